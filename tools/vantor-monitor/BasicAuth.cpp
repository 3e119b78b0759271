/*
 * Checks basic-auth pairs against bcrypt hashes and limits clients that keep failing.
 * TBasicAuth::Create loads the users, requires one shared cost, draws the HMAC key and computes
 * FStandIn at that cost. Check first looks for the pair's HMAC in FVerified; on a miss it takes a
 * place through TBcryptPlace, runs one crypt_rn in MatchesHash, and stores the digest only for a
 * known user who matched. FMutex guards FVerified, while FPlacesMutex, FPlaceFree and FRunning
 * bound how many bcrypts run at once. TLoginGuard keeps each address's failure times in a deque
 * under a mutex of its own.
 */
#include "BasicAuth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <crypt.h>

#include <algorithm>
#include <cstring>

namespace {

// Accepts the 64 characters of bcrypt's base-64 alphabet: letters, digits, '.' and '/'.
bool IsBcryptAlphabet(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '.' || C == '/';
}

// Reads the two digits at positions 4 and 5, so "$2b$12$..." gives 12. It checks nothing, so the
// caller must pass at least six characters.
int CostOf(std::string_view Hash) {
    return (Hash[4] - '0') * 10 + (Hash[5] - '0');
}

// Holds one of the places for a bcrypt while it lives.
class TBcryptPlace {
public:
    // Waits under FMutex until FRunning is below Places, then counts itself in. It then raises
    // Most to FRunning if FRunning is higher: a failed exchange reloads most, and the loop stops
    // once Most is at least FRunning.
    TBcryptPlace(std::mutex& Mutex, std::condition_variable& Free, int& Running, int Places,
                 std::atomic<int>& Most)
        : FMutex(Mutex), FFree(Free), FRunning(Running) {
        std::unique_lock lock(FMutex);
        FFree.wait(lock, [&] { return FRunning < Places; });
        ++FRunning;
        int most = Most.load();
        while (FRunning > most && !Most.compare_exchange_weak(most, FRunning)) {
        }
    }
    // Gives the place back under the lock and wakes one waiter after unlocking. The place lasts as
    // long as the object, so a scope around the bcrypt bounds it.
    ~TBcryptPlace() {
        {
            std::lock_guard lock(FMutex);
            --FRunning;
        }
        FFree.notify_one();
    }
    TBcryptPlace(const TBcryptPlace&) = delete;
    TBcryptPlace& operator=(const TBcryptPlace&) = delete;

private:
    std::mutex& FMutex;
    std::condition_variable& FFree;
    int& FRunning;
};

// Strings of unequal length return false at once. Strings of equal length are compared in a time
// that does not depend on where they differ.
bool SameBytes(std::string_view A, std::string_view B) {
    return A.size() == B.size() && CRYPTO_memcmp(A.data(), B.data(), A.size()) == 0;
}

} // namespace

int BcryptCost(std::string_view Hash) {
    return CostOf(Hash);
}

bool IsBcryptHash(std::string_view H) {
    // A bcrypt hash has a 7-character header "$2x$NN$" followed by 53 characters, 60 in all.
    if (H.size() != 60 || H.substr(0, 2) != "$2" || (H[2] != 'a' && H[2] != 'b' && H[2] != 'y') ||
        H[3] != '$' || H[6] != '$')
        return false;
    // The digits are checked before CostOf is called, because CostOf only does arithmetic on the
    // two characters.
    if (H[4] < '0' || H[4] > '9' || H[5] < '0' || H[5] > '9' || CostOf(H) < 4 || CostOf(H) > 31)
        return false;
    return std::all_of(H.begin() + 7, H.end(), IsBcryptAlphabet);
}

std::unique_ptr<TBasicAuth> TBasicAuth::Create(const std::vector<TBasicAuthUser>& Users, std::string& Error,
                                               int MaxConcurrentHashes) {
    std::unique_ptr<TBasicAuth> out(new TBasicAuth);
    // A MaxConcurrentHashes below 1 becomes 1, so a check can always get a place in the end.
    out->FPlaces = std::max(1, MaxConcurrentHashes);
    // The first user's cost is the reference for all the others. An empty list uses 4, the lowest
    // bcrypt cost, for FStandIn.
    int cost = Users.empty() ? 4 : CostOf(Users.front().Hash);
    for (const TBasicAuthUser& u : Users) {
        out->FHashes[u.Name] = u.Hash;
        // With kMaxBcryptCost at 14, a hash "$2b$15$..." stops here with the message "cost 15 is
        // above 14".
        if (CostOf(u.Hash) > kMaxBcryptCost) {
            Error = u.Name + ": cost " + std::to_string(CostOf(u.Hash)) + " is above " +
                    std::to_string(kMaxBcryptCost) + ", the most taken";
            return nullptr;
        }
        if (CostOf(u.Hash) != cost) {
            Error = u.Name + ": cost " + std::to_string(CostOf(u.Hash)) + ", but " + Users.front().Name +
                    "'s is " + std::to_string(cost) + ": every user's hash must have the same cost";
            return nullptr;
        }
    }
    // The 32-byte HMAC key comes from OpenSSL's random generator, and creation fails if it cannot
    // be drawn.
    if (RAND_bytes(out->FKey.data(), static_cast<int>(out->FKey.size())) != 1) {
        Error = "no random bytes for the password cache's key";
        return nullptr;
    }
    // The stand-in hash: a password nobody knows under a fresh salt (drawn by
    // the crypt library from the system) at the users' highest cost.
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // crypt_gensalt_rn returns null and sets errno when it fails; errno is reported here.
    if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, setting, sizeof setting) ==
        nullptr) {
        Error = std::string("the crypt library cannot make a bcrypt salt: ") + std::strerror(errno);
        return nullptr;
    }
    std::array<unsigned char, 24> secret{};
    RAND_bytes(secret.data(), static_cast<int>(secret.size()));
    std::string phrase;
    for (const unsigned char b : secret)
        phrase += static_cast<char>('A' + b % 26);
    auto data = std::make_unique<crypt_data>();
    const char* standIn = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
    OPENSSL_cleanse(phrase.data(), phrase.size());
    // The result must also be a well-formed bcrypt hash, which rejects a crypt library that
    // answers "$2b$" with some other format.
    if (standIn == nullptr || !IsBcryptHash(standIn)) {
        Error = "the crypt library does not compute bcrypt hashes";
        return nullptr;
    }
    out->FStandIn = standIn;
    return out;
}

TBasicAuth::~TBasicAuth() {
    // The key is wiped when the object is destroyed.
    OPENSSL_cleanse(FKey.data(), FKey.size());
}

TBasicAuth::TDigest TBasicAuth::Digest(std::string_view User, std::string_view Password) const {
    // The user name and the password, told apart by a NUL (which a user name
    // from the configuration never holds).
    std::string message;
    // Reserving the full size first means the appends never reallocate, so no freed buffer is left
    // holding an unwiped copy of the password.
    message.reserve(User.size() + 1 + Password.size());
    message.append(User).append(1, '\0').append(Password);
    TDigest d{};
    unsigned int size = 0;
    // HMAC-SHA256 writes its 32 bytes straight into d.
    HMAC(EVP_sha256(), FKey.data(), static_cast<int>(FKey.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), d.data(), &size);
    OPENSSL_cleanse(message.data(), message.size());
    return d;
}

bool TBasicAuth::MatchesHash(std::string_view Password, const std::string& Hash) {
    // The counter goes up before crypt_rn runs, so HashesComputed includes unknown users and
    // passwords that hold a NUL.
    ++FHashesComputed;
    // (The caller holds a place: see Check.)
    // crypt takes a C string: a password holding a NUL is checked as the
    // stand-in, which it never matches, so it costs a bcrypt like any other.
    const bool clean = Password.find('\0') == std::string_view::npos;
    const std::string phrase(clean ? Password : std::string_view("\x01"));
    auto data = std::make_unique<crypt_data>();
    const char* result =
        crypt_rn(phrase.c_str(), clean ? Hash.c_str() : FStandIn.c_str(), data.get(), sizeof(crypt_data));
    // A correct password makes bcrypt reproduce the stored hash exactly, so matching is a byte
    // comparison with Hash. A password holding a NUL never matches.
    const bool match = clean && result != nullptr && SameBytes(result, Hash);
    // crypt_data holds working state derived from the password, so it is wiped before it is freed.
    OPENSSL_cleanse(data.get(), sizeof(crypt_data));
    return match;
}

bool TBasicAuth::Remembered(std::string_view User, std::string_view Password) {
    // The HMAC is computed before FMutex is taken, which keeps the lock short.
    const TDigest digest = Digest(User, Password);
    std::lock_guard lock(FMutex);
    const auto seen = FVerified.find(User);
    // A user with no remembered digest gives false. Otherwise the 32 bytes are compared in
    // constant time.
    return seen != FVerified.end() && CRYPTO_memcmp(seen->second.data(), digest.data(), digest.size()) == 0;
}

bool TBasicAuth::Check(std::string_view User, std::string_view Password) {
    // With no Wanted callback the verdict is never Skipped, so only Match gives true.
    return Check(User, Password, {}) == TVerdict::Match;
}

TBasicAuth::TVerdict TBasicAuth::Check(std::string_view User, std::string_view Password,
                                       const std::function<bool()>& Wanted,
                                       const std::function<void()>& Failed) {
    // A remembered pair skips both the wait for a place and the bcrypt.
    if (Remembered(User, Password))
        return TVerdict::Match;
    const auto known = FHashes.find(User);
    bool match = false;
    {
        // Wanted is asked only after the wait for a place, so it can see a failure that an earlier
        // check reported through Failed.
        const TBcryptPlace place(FPlacesMutex, FPlaceFree, FRunning, FPlaces, FMostAtOnce);
        if (Wanted && !Wanted())
            return TVerdict::Skipped;
        // An unknown user is checked against FStandIn at the same cost. Even a match there counts
        // as a mismatch below, because known is end.
        match = MatchesHash(Password, known != FHashes.end() ? known->second : FStandIn);
        // Failed runs while the place is still held, so the next waiter's Wanted already sees this
        // failure.
        if ((!match || known == FHashes.end()) && Failed)
            Failed();
    }
    if (!match || known == FHashes.end())
        return TVerdict::Mismatch;
    // Only a known user who matched gets a digest stored, under the stored name. A new verified
    // password for that user replaces the old digest.
    const TDigest digest = Digest(User, Password);
    std::lock_guard lock(FMutex);
    FVerified[known->first] = digest;
    return TVerdict::Match;
}

TLoginGuard::TLoginGuard(TLoginLimits Limits, TClock Clock) : FLimits(Limits), FClock(std::move(Clock)) {}

std::chrono::steady_clock::time_point TLoginGuard::Now() const {
    // An empty Clock falls back to steady_clock.
    return FClock ? FClock() : std::chrono::steady_clock::now();
}

// Drops every failure that is at least Window old and erases addresses left with none. It expects
// FMutex to be held, and NoteFailure calls it that way.
void TLoginGuard::Forget(std::chrono::steady_clock::time_point Now) {
    for (auto a = FFailures.begin(); a != FFailures.end();) {
        auto& times = a->second;
        while (!times.empty() && Now - times.front() >= FLimits.Window)
            times.pop_front();
        a = times.empty() ? FFailures.erase(a) : std::next(a);
    }
}

// Prunes this address's expired failures, then refuses only when Failures of them remain. The wait
// runs until the oldest is Window old, rounded up to whole seconds: with Window 60 s and the
// oldest 45.2 s ago, the answer is 15.
int TLoginGuard::RefusedFor(const std::string& Address) {
    const auto now = Now();
    std::lock_guard lock(FMutex);
    const auto a = FFailures.find(Address);
    if (a == FFailures.end())
        return 0;
    auto& times = a->second;
    while (!times.empty() && now - times.front() >= FLimits.Window)
        times.pop_front();
    if (static_cast<int>(times.size()) < FLimits.Failures)
        return 0;
    const auto left = times.front() + FLimits.Window - now;
    return std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count()));
}

bool TLoginGuard::NoteFailure(const std::string& Address) {
    const auto now = Now();
    std::lock_guard lock(FMutex);
    // Room is made only for an address not yet in the table, and only when the table already holds
    // MaxAddresses of them.
    if (FFailures.count(Address) == 0 && static_cast<int>(FFailures.size()) >= FLimits.MaxAddresses) {
        Forget(now);
        // Still full: the address whose last failure is oldest goes.
        if (static_cast<int>(FFailures.size()) >= FLimits.MaxAddresses) {
            // A linear scan finds the address whose newest failure is oldest. back() is valid here
            // because Forget erased the empty deques and every stored deque got a push.
            auto oldest = FFailures.begin();
            for (auto a = FFailures.begin(); a != FFailures.end(); ++a)
                if (a->second.back() < oldest->second.back())
                    oldest = a;
            FFailures.erase(oldest);
        }
    }
    auto& times = FFailures[Address];
    while (!times.empty() && now - times.front() >= FLimits.Window)
        times.pop_front();
    times.push_back(now);
    // Trimming to Failures entries keeps each deque bounded.
    while (static_cast<int>(times.size()) > FLimits.Failures)
        times.pop_front();
    // True whenever the deque is full after this push: with Failures 5, this first happens on the
    // fifth failure within Window.
    return static_cast<int>(times.size()) == FLimits.Failures;
}
