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
