// The endpoint's parts in process: the web configuration file as read, the
// password check and what it costs, and the process metrics' /proc parsing.
#include "WebTestSupport.h"

#include "BasicAuth.h"
#include "ProcessMetrics.h"
#include "WebConfig.h"

#include <gtest/gtest.h>

using namespace monitortest;

namespace {

// File names are the config file's folder's, wherever the program runs; the
// client CA turns client certificates on; and a user's hash is taken whole.
TEST(WebConfig, RelativeNamesComeFromTheFilesFolder) {
    TTestPki pki;
    ASSERT_TRUE(pki.Ok()) << pki.Log().toStdString();
    const std::string hash = BcryptHash("secret");
    const QString file = pki.Path("web.yml");
    ASSERT_TRUE(WriteText(file, QByteArray("tls_server_config:\n"
                                           "  cert_file: server.crt\n"
                                           "  key_file: ./server.key\n"
                                           "  client_ca_file: ca.crt\n"
                                           "  client_auth_type: RequireAndVerifyClientCert\n"
                                           "basic_auth_users:\n"
                                           "  alice: '") +
                                    QByteArray::fromStdString(hash) + "'\n"));
    ASSERT_NE(QDir::currentPath(), pki.Folder());
    const TWebConfigResult r = ReadWebConfig(file);
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    ASSERT_NE(r.Config.Tls, nullptr);
    EXPECT_EQ(r.Config.Tls->ClientAuth(), TClientAuth::RequireAndVerify);
    ASSERT_EQ(r.Config.Users.size(), 1u);
    EXPECT_EQ(r.Config.Users[0].Name, "alice");
    EXPECT_EQ(r.Config.Users[0].Hash, hash);
}

// Either section may be left out, and an empty file asks for nothing.
TEST(WebConfig, SectionsAreOptional) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("web.yml"));
    ASSERT_TRUE(
        WriteText(file, "basic_auth_users:\n  bob: " + QByteArray::fromStdString(BcryptHash("x")) + "\n"));
    TWebConfigResult r = ReadWebConfig(file);
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    EXPECT_EQ(r.Config.Tls, nullptr);
    EXPECT_EQ(r.Config.Users.size(), 1u);
    ASSERT_TRUE(WriteText(file, ""));
    r = ReadWebConfig(file);
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    EXPECT_EQ(r.Config.Tls, nullptr);
    EXPECT_TRUE(r.Config.Users.empty());
}

TEST(BasicAuth, TakesOnlyWellFormedBcryptHashes) {
    const std::string good = BcryptHash("x");
    ASSERT_TRUE(IsBcryptHash(good)) << good;
    for (const char* prefix : {"$2a$", "$2b$", "$2y$"})
        EXPECT_TRUE(IsBcryptHash(prefix + good.substr(4))) << prefix;
    const std::string refused[] = {
        "$2x$" + good.substr(4),                    // a variant the exporters do not take
        "$2y$03$" + good.substr(7),                 // cost below 4
        "$2y$32$" + good.substr(7),                 // cost above 31
        good.substr(0, 59),                         // cut short
        good + "A",                                 // too long
        good.substr(0, 20) + "!" + good.substr(21), // not of bcrypt's alphabet
        "$6$salt$" + std::string(52, 'a'),          // SHA-512 crypt
        "$apr1$abcdefgh$" + std::string(45, 'b'),   // htpasswd's MD5
        "",
    };
    for (const std::string& h : refused)
        EXPECT_FALSE(IsBcryptHash(h)) << h;
}

// Every check that is not the remembered pair pays for a bcrypt: a wrong
// password, an unknown user, another user's password, a password with a NUL.
TEST(BasicAuth, RemembersAVerifiedPairAndChargesEveryMiss) {
    std::string error;
    const auto auth =
        TBasicAuth::Create({{"alice", BcryptHash("right")}, {"bob", BcryptHash("other")}}, error);
    ASSERT_NE(auth, nullptr) << error;
    const struct {
        std::string_view user;
        std::string_view password;
        bool ok;
        uint64_t hashes; // computed so far
    } steps[] = {
        {"alice", "right", true, 1},
        {"alice", "right", true, 1}, // remembered
        {"alice", "wrong", false, 2},
        {"alice", "righ", false, 3},
        {"alice", "right", true, 3}, // still remembered after the misses
        {"mallory", "right", false, 4},
        {"bob", "right", false, 5},
        {"alice", std::string_view("right\0", 6), false, 6},
        {"bob", "other", true, 7},
        {"bob", "other", true, 7},
        {"alice", "right", true, 7},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(auth->Check(s.user, s.password), s.ok) << s.user << " " << s.password;
        EXPECT_EQ(auth->HashesComputed(), s.hashes) << s.user << " " << s.password;
    }
}

// One cost for every user, at most kMaxBcryptCost: the configuration file
// names the user whose hash is refused, and the password check refuses the
// same users if given them directly.
TEST(BasicAuth, EveryUserHasOneCostAtMostTheMost) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("web.yml"));
    const std::string cheap = BcryptHash("a", 4);
    const std::string dear = BcryptHash("b", 5);
    const std::string tooDear = "$2y$15$" + cheap.substr(7);
    const struct {
        const char* name;
        std::vector<TBasicAuthUser> users;
        QString error; // empty: taken
    } cases[] = {
        {"SameCost", {{"alice", cheap}, {"bob", BcryptHash("c", 4)}}, {}},
        {"CostsDiffer",
         {{"alice", cheap}, {"bob", dear}},
         QStringLiteral(
             "web config: basic_auth_users.bob: bcrypt cost 5, but alice's is 4: every user's hash "
             "must have the same cost")},
        {"AboveTheMost",
         {{"alice", tooDear}},
         QStringLiteral("web config: basic_auth_users.alice: bcrypt cost 15 is above 14, the most")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray yaml = "basic_auth_users:\n";
        for (const TBasicAuthUser& u : c.users)
            yaml +=
                "  " + QByteArray::fromStdString(u.Name) + ": '" + QByteArray::fromStdString(u.Hash) + "'\n";
        ASSERT_TRUE(WriteText(file, yaml));
        const TWebConfigResult r = ReadWebConfig(file);
        std::string error;
        const auto auth = TBasicAuth::Create(c.users, error);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(r.Ok()) << r.Error.toStdString();
            EXPECT_NE(auth, nullptr) << error;
        } else {
            EXPECT_TRUE(r.Error.startsWith(c.error)) << r.Error.toStdString();
            EXPECT_FALSE(r.Error.contains(QString::fromStdString(c.users.back().Hash)));
            EXPECT_EQ(auth, nullptr);
            EXPECT_FALSE(error.empty());
        }
    }
}

// Failed logins per address on a fake clock: an address is refused once it
// has failed Failures times within Window, until the oldest of those is
// Window old; another address is not.
TEST(LoginGuard, RefusesAnAddressOverItsFailuresUntilTheOldestAges) {
    auto now = std::chrono::steady_clock::time_point{};
    TLoginGuard guard({3, std::chrono::seconds(10), 2}, [&] { return now; });
    const std::string a = "192.0.2.1";
    const std::string b = "2001:db8::1";
    const struct {
        int at;            // seconds
        const char* fails; // an address failing at that time, or ""
        bool starts;       // the failure starts a refusal
        int aRefusedFor;   // seconds after the step
        int bRefusedFor;
    } steps[] = {
        {0, "a", false, 0, 0},  {1, "a", false, 0, 0}, {2, "b", false, 0, 0}, {4, "a", true, 6, 0},
        {9, "", false, 1, 0},   {10, "", false, 0, 0}, // the failure at 0 s is 10 s old
        {12, "a", false, 0, 0}, {13, "a", true, 1, 0}, {14, "", false, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(s.at);
        if (*s.fails != 0) {
            EXPECT_EQ(guard.NoteFailure(*s.fails == 'a' ? a : b), s.starts);
        }
        EXPECT_EQ(guard.RefusedFor(a), s.aRefusedFor);
        EXPECT_EQ(guard.RefusedFor(b), s.bRefusedFor);
    }
    // At most MaxAddresses remembered: a third address takes the place of
    // one whose failures have aged, and is refused in its turn.
    for (int i = 0; i < 3; ++i)
        guard.NoteFailure("198.51.100.7");
    EXPECT_GT(guard.RefusedFor("198.51.100.7"), 0);
}

TEST(ProcessMetrics, StatLineFieldsCountFromTheNamesLastParenthesis) {
    // The program's name holds spaces and parentheses; fields 14, 15 (CPU
    // ticks), 22 (start, ticks after boot), 23 (virtual bytes), 24 (pages).
    const char* line = "1234 (a) b) c) S 1 2 3 4 5 6 7 8 9 10 250 150 0 0 20 0 1 0 5000 8192000 300 "
                       "18446744073709551615 1 1\n";
    const auto s = ParseProcStat(line, 100, 4096, 1.7e9);
    ASSERT_TRUE(s.has_value());
    EXPECT_DOUBLE_EQ(s->CpuSeconds, 4.0);
    EXPECT_DOUBLE_EQ(s->StartTimeSeconds, 1.7e9 + 50);
    EXPECT_DOUBLE_EQ(s->VirtualBytes, 8192000);
    EXPECT_DOUBLE_EQ(s->ResidentBytes, 300.0 * 4096);
    EXPECT_FALSE(ParseProcStat("1234 (a) S 1 2 3", 100, 4096, 0).has_value());
    EXPECT_FALSE(
        ParseProcStat("1234 (a) S 1 2 3 4 5 6 7 8 9 10 2x0 150 0 0 20 0 1 0 5000 8192000 300", 100, 4096, 0)
            .has_value());
    EXPECT_FALSE(ParseProcStat("no name here", 100, 4096, 0).has_value());
}

} // namespace
