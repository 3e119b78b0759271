#pragma once
// HTTP basic authentication of the metrics endpoint against bcrypt hashes.
//
// The hashes are checked by the system's crypt library (libxcrypt), which
// knows bcrypt ($2a$, $2b$, $2y$). A bcrypt costs tens of milliseconds by
// design, and Prometheus sends the same user and password with every scrape:
// a pair that was verified once is remembered as a keyed digest (HMAC-SHA256
// under a key drawn at start and never stored), never as the password, so
// later scrapes are answered without a bcrypt. Anything that does not match
// the remembered digest pays for a full bcrypt, an unknown user too (against
// a hash of the same cost made at start), so a wrong password is no cheaper
// to try for one user name than for another. Comparisons take constant time.
//
// A bcrypt takes a core for its whole time: at most a few run at once
// (MaxConcurrentHashes, the cores the endpoint may take), and the checks over
// that wait for a place, so guesses queue here and never take the CPU from a
// scrape whose pair is remembered. Every user's hash has the same cost, and
// at most kMaxBcryptCost: with a cheaper hash for one user, answer times
// would tell which names are users.
//
// Check() is called from the HTTP server's threads at once.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The highest bcrypt cost taken: 2^14 rounds is about a second on a core of
// today; more would make each scrape's first check, and each guess, a stall.
constexpr int kMaxBcryptCost = 14;

struct TBasicAuthUser {
    std::string Name;
    std::string Hash; // bcrypt
};

// True for a well-formed bcrypt hash: $2a$, $2b$ or $2y$, a cost from 04 to
// 31, and 53 characters of salt and digest.
[[nodiscard]] bool IsBcryptHash(std::string_view Hash);
// The cost of a well-formed hash (IsBcryptHash).
[[nodiscard]] int BcryptCost(std::string_view Hash);

class TBasicAuth {
public:
    // Users must hold well-formed hashes (IsBcryptHash) of one cost, at
    // most kMaxBcryptCost. Null, with Error set, when they do not or the
    // crypt library cannot make the stand-in hash.
    [[nodiscard]] static std::unique_ptr<TBasicAuth> Create(const std::vector<TBasicAuthUser>& Users,
                                                            std::string& Error, int MaxConcurrentHashes = 2);
    ~TBasicAuth();
    TBasicAuth(const TBasicAuth&) = delete;
    TBasicAuth& operator=(const TBasicAuth&) = delete;

    [[nodiscard]] bool Check(std::string_view User, std::string_view Password);
    // True when User and Password are the pair remembered for User: no bcrypt.
    [[nodiscard]] bool Remembered(std::string_view User, std::string_view Password);
    // Check() that, once its bcrypt has a place to run, first asks Wanted
    // whether it is still wanted: false from Wanted ends it with no bcrypt.
    // Failed is called on a mismatch before the place is given up, so a
    // check waiting for the place sees the failure in Wanted.
    enum class TVerdict { Match, Mismatch, Skipped };
    [[nodiscard]] TVerdict Check(std::string_view User, std::string_view Password,
                                 const std::function<bool()>& Wanted,
                                 const std::function<void()>& Failed = {});
    // How many bcrypt hashes Check() has computed: the cost it paid.
    [[nodiscard]] uint64_t HashesComputed() const { return FHashesComputed.load(); }
    // The most bcrypt hashes computed at once since the start.
    [[nodiscard]] int MostHashesAtOnce() const { return FMostAtOnce.load(); }

private:
    using TDigest = std::array<unsigned char, 32>;

    TBasicAuth() = default;
    [[nodiscard]] TDigest Digest(std::string_view User, std::string_view Password) const;
    [[nodiscard]] bool MatchesHash(std::string_view Password, const std::string& Hash);

    std::map<std::string, std::string, std::less<>> FHashes;
    // Stands in for an unknown user's hash, so that user costs a bcrypt too.
    std::string FStandIn;
    std::array<unsigned char, 32> FKey{};
    std::mutex FMutex;
    std::map<std::string, TDigest, std::less<>> FVerified;
    std::atomic<uint64_t> FHashesComputed{0};
    // The places for bcrypts running at once.
    int FPlaces = 2;
    int FRunning = 0;
    std::mutex FPlacesMutex;
    std::condition_variable FPlaceFree;
    std::atomic<int> FMostAtOnce{0};
};

// Failed logins per client (its address as text; the endpoint counts an
// IPv6 network's /64 as one client): after Failures of them within Window,
// that address's requests that do not carry a remembered pair are refused at
// once (HTTP 429) until the oldest of those failures is Window old, so each
// address costs at most Failures bcrypts per Window, and a scraper on the
// same host whose pair is remembered keeps being answered. The addresses
// remembered are bounded (the most recent MaxAddresses).
struct TLoginLimits {
    int Failures = 5;
    std::chrono::milliseconds Window{60000};
    int MaxAddresses = 4096;
};

class TLoginGuard {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    explicit TLoginGuard(TLoginLimits Limits, TClock Clock = {});

    // Zero when Address (as text) may try a password; else the seconds
    // until it may.
    [[nodiscard]] int RefusedFor(const std::string& Address);
    // Notes a failure of Address; true when it is the one that starts a refusal.
    bool NoteFailure(const std::string& Address);
    [[nodiscard]] const TLoginLimits& Limits() const { return FLimits; }

private:
    [[nodiscard]] std::chrono::steady_clock::time_point Now() const;
    void Forget(std::chrono::steady_clock::time_point Now);

    const TLoginLimits FLimits;
    const TClock FClock;
    std::mutex FMutex;
    // The times of each address's recent failures, oldest first.
    std::unordered_map<std::string, std::deque<std::chrono::steady_clock::time_point>> FFailures;
};
