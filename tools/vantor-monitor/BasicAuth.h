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
// Check() is called from the HTTP server's threads at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct TBasicAuthUser {
    std::string Name;
    std::string Hash; // bcrypt
};

// True for a well-formed bcrypt hash: $2a$, $2b$ or $2y$, a cost from 04 to
// 31, and 53 characters of salt and digest.
[[nodiscard]] bool IsBcryptHash(std::string_view Hash);

class TBasicAuth {
public:
    // Users must hold well-formed hashes (IsBcryptHash). Null, with Error
    // set, when the crypt library cannot make the stand-in hash.
    [[nodiscard]] static std::unique_ptr<TBasicAuth> Create(const std::vector<TBasicAuthUser>& Users,
                                                            std::string& Error);
    ~TBasicAuth();
    TBasicAuth(const TBasicAuth&) = delete;
    TBasicAuth& operator=(const TBasicAuth&) = delete;

    [[nodiscard]] bool Check(std::string_view User, std::string_view Password);
    // How many bcrypt hashes Check() has computed: the cost it paid.
    [[nodiscard]] uint64_t HashesComputed() const { return FHashesComputed.load(); }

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
};
