// The program's metrics endpoint with a web configuration: TLS, passwords and
// client certificates as a scraper meets them, the web configurations it
// refuses to start with, IPv6, and the landing page and process metrics every
// exporter has.
#include "MonitorProcess.h"
#include "WebTestSupport.h"

#include <QDateTime>
#include <QTcpServer>

#include <gtest/gtest.h>
#include <zlib.h>

using namespace monitortest;

namespace {

const QByteArray kOk = "HTTP/1.1 200 OK";

// A monitor of an empty store (started with --allow-empty), serving on a free loopback port with the web
// configuration Yaml (written into the PKI's folder, so its relative names
// are the PKI's files).
class WebEndpoint : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so every test below can count on
    // the PKI's files, a TLS library in Qt and an empty configuration folder.
    void SetUp() override {
        ASSERT_TRUE(FPki.Ok()) << FPki.Log().toStdString();
        ASSERT_TRUE(QSslSocket::supportsSsl());
        ASSERT_TRUE(FConf.isValid());
    }
    // Writes Yaml as web.yml in the PKI's folder, replacing the file of any earlier call, and
    // starts the monitor on FConf with --allow-empty, since that folder holds no store. The result
    // is nullptr only when the file cannot be written; a monitor that refuses the configuration is
    // still returned, and the caller reads its exit or its port.
    std::unique_ptr<MonitorProcess> Start(const QByteArray& Yaml,
                                          const QString& Metrics = QStringLiteral("127.0.0.1:0")) {
        const QString file = FPki.Path("web.yml");
        if (!WriteText(file, Yaml))
            return nullptr;
        return std::make_unique<MonitorProcess>(
            QStringList{QStringLiteral("--conf"), FConf.path(), QStringLiteral("--allow-empty"),
                        QStringLiteral("--log-interval"), QStringLiteral("0"), QStringLiteral("--metrics"),
                        Metrics, QStringLiteral("--web-config"), file});
    }
    // The CA file makes the client trust ca.crt, the CA the tests' server.crt must chain to.
    // Credentials go as "user:password", and an empty value sends none.
    THttpsRequest Request(const QByteArray& Credentials = {}) const {
        THttpsRequest r;
        r.CaFile = FPki.Path("ca.crt");
        r.Credentials = Credentials;
        return r;
    }

    // The PKI's folder doubles as web.yml's folder, so names such as server.crt in the YAML
    // resolve to its files.
    TTestPki FPki;
    QTemporaryDir FConf;
};

// Ends with a newline, so a test can append two-space-indented lines (client_ca_file,
// client_auth_type, min_version) and they fall under tls_server_config.
const QByteArray kTlsOnly = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";

TEST_F(WebEndpoint, PasswordsGuardEveryPageAndPlainHttpGetsNothing) {
    // The bcrypt hash goes into the YAML as is; the plain "s3cret" is only ever sent by the
    // clients.
    const std::string hash = BcryptHash("s3cret");
    auto m = Start(kTlsOnly + "basic_auth_users:\n  prometheus: " + QByteArray::fromStdString(hash) + "\n");
    // The scheme of the URL the monitor reports shows whether the web configuration's TLS was
    // taken up: https here.
    const QUrl url = m->MetricsUrl();
    ASSERT_EQ(url.scheme(), QStringLiteral("https")) << m->Log().toStdString();
    const auto port = static_cast<quint16>(url.port());

    QByteArray page = HttpsGet(port, Request("prometheus:s3cret"));
    EXPECT_TRUE(page.startsWith(kOk)) << page.left(300).toStdString();
    EXPECT_TRUE(page.contains("\nvantor_monitor_build_info{version=\"")) << page.toStdString();

    // Wrong, unknown or missing credentials: 401 asking for basic
    // authentication, and nothing of the metrics or the landing page.
    for (const QByteArray& path : {QByteArray("/metrics"), QByteArray("/")}) {
        // Two paths times three credentials make six requests, each refused alike, whether the
        // landing page or the metrics was asked for.
        for (const QByteArray& credentials :
             {QByteArray("prometheus:wrong"), QByteArray("nobody:s3cret"), QByteArray()}) {
            THttpsRequest r = Request(credentials);
            r.Path = path;
            page = HttpsGet(port, r);
            EXPECT_TRUE(page.startsWith("HTTP/1.1 401 Unauthorized")) << page.toStdString();
            EXPECT_TRUE(page.contains("\r\nWWW-Authenticate: Basic realm=")) << page.toStdString();
            EXPECT_FALSE(page.contains("vantor_")) << page.toStdString();
            EXPECT_FALSE(page.contains("<html")) << page.toStdString();
        }
    }
    // Plain HTTP to the TLS port: no answer that holds anything.
    page = HttpGet(QHostAddress(QHostAddress::LocalHost), port, "/metrics");
    EXPECT_FALSE(page.contains("vantor_")) << page.toStdString();
    EXPECT_FALSE(page.startsWith(kOk)) << page.toStdString();

    // The endpoint still serves after all that, and nothing secret was
    // logged: the failed logins are, with the client's address and without
    // the name tried (it may be a password typed in the wrong field).
    EXPECT_TRUE(HttpsGet(port, Request("prometheus:s3cret")).startsWith(kOk));
    EXPECT_TRUE(m->WaitForLog(QStringLiteral("failed login from 127.0.0.1"))) << m->Log().toStdString();
    // SIGTERM first, so the log is complete before it is counted; the stop must end with status 0.
    ASSERT_TRUE(m->StopWith(SIGTERM));
    EXPECT_EQ(m->Proc().exitCode(), 0);
    // Four: the two wrong pairs on each of the two paths. The two requests without credentials and
    // the plain HTTP attempt do not add to this count.
    EXPECT_EQ(m->Log().count(QStringLiteral("failed login from 127.0.0.1")), 4) << m->Log().toStdString();
    EXPECT_FALSE(m->Log().contains(QStringLiteral("nobody"))) << m->Log().toStdString();
    EXPECT_FALSE(m->Log().contains(QString::fromStdString(hash)));
    EXPECT_FALSE(m->Log().contains(QStringLiteral("s3cret")));
}

TEST_F(WebEndpoint, RequiredClientCertificateMustComeFromTheClientCa) {
    // Two keys appended under tls_server_config: client certificates are verified against ca.crt,
    // and a connection without a valid one gets no page.
    auto m = Start(kTlsOnly + "  client_ca_file: ca.crt\n  client_auth_type: RequireAndVerifyClientCert\n");
    const auto port = static_cast<quint16>(m->MetricsUrl().port());
    ASSERT_NE(port, 0) << m->Log().toStdString();
    EXPECT_TRUE(m->Log().contains(QStringLiteral("client certificates required"))) << m->Log().toStdString();

    // Three clients in turn: no certificate, the stranger's from another CA, then client.crt; only
    // the last may see metrics.
    THttpsRequest r = Request();
    QByteArray page = HttpsGet(port, r);
    EXPECT_FALSE(page.contains("vantor_")) << "no client certificate: " << page.toStdString();
    r.CertFile = FPki.Path("stranger.crt");
    r.KeyFile = FPki.Path("stranger.key");
    page = HttpsGet(port, r);
    EXPECT_FALSE(page.contains("vantor_")) << "a certificate of another CA: " << page.toStdString();
    r.CertFile = FPki.Path("client.crt");
    r.KeyFile = FPki.Path("client.key");
    page = HttpsGet(port, r);
    EXPECT_TRUE(page.startsWith(kOk)) << page.toStdString() << m->Log().toStdString();
    EXPECT_TRUE(page.contains("\nvantor_monitor_build_info{")) << page.toStdString();
}

// A web configuration that cannot be used ends the start with status 1 and
// one message naming the field, and never shows a hash.
TEST_F(WebEndpoint, BadConfigurationsStopTheStartNamingTheField) {
    // Also checked against every case's standard error below, so no message may echo a hash given
    // in basic_auth_users.
    const QByteArray notBcrypt = "$1$saltsalt$2vnaRpHa6Jxjz5n83ok8Z0"; // MD5 crypt
    ASSERT_TRUE(QDir(FPki.Folder()).mkpath(QStringLiteral("a-folder")));
    // Expected messages hold absolute paths from FPki.Path, because relative names resolve against
    // web.yml's folder. For the cost case, BcryptHash("a").mid(7) drops the seven characters
    // "$2y$NN$" and "$2y$31$" takes their place, so only the cost is wrong. In the last case,
    // alice's cost 4 comes first, so the message names bob, cost 5.
    const struct {
        const char* name;
        QByteArray yaml;
        QString expected; // after "web config: "
    } cases[] = {
        {"MissingKeyFile", "tls_server_config:\n  cert_file: server.crt\n  key_file: gone.key\n",
         QStringLiteral("tls_server_config.key_file: cannot read %1: No such file or directory")
             .arg(FPki.Path("gone.key"))},
        {"UnreadableKeyFile", "tls_server_config:\n  cert_file: server.crt\n  key_file: a-folder\n",
         QStringLiteral("tls_server_config.key_file: cannot read %1: Is a directory")
             .arg(FPki.Path("a-folder"))},
        {"KeyOfAnotherCertificate", "tls_server_config:\n  cert_file: server.crt\n  key_file: client.key\n",
         QStringLiteral("tls_server_config.key_file: %1 is not the key of the certificate in cert_file")
             .arg(FPki.Path("client.key"))},
        {"NoKeyFile", "tls_server_config:\n  cert_file: server.crt\n",
         QStringLiteral("tls_server_config.key_file: missing")},
        {"HashNotBcrypt", "basic_auth_users:\n  alice: " + notBcrypt + "\n",
         QStringLiteral("basic_auth_users.alice: not a bcrypt hash")},
        {"UnknownTopLevelField",
         "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
         "basic_auth_user:\n  alice: x\n",
         QStringLiteral("basic_auth_user: unknown field")},
        {"UnknownTlsField",
         "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n  ca_file: ca.crt\n",
         QStringLiteral("tls_server_config.ca_file: unknown field")},
        {"ExporterFieldNotTaken", kTlsOnly + "  min_version: TLS13\n",
         QStringLiteral("tls_server_config.min_version: not supported")},
        {"ClientAuthNotEnforceable",
         kTlsOnly + "  client_ca_file: ca.crt\n  client_auth_type: RequireAnyClientCert\n",
         QStringLiteral("tls_server_config.client_auth_type: RequireAnyClientCert is not supported")},
        {"VerificationWithoutCa", kTlsOnly + "  client_auth_type: RequireAndVerifyClientCert\n",
         QStringLiteral("tls_server_config.client_ca_file: missing")},
        {"UserGivenTwice",
         "basic_auth_users:\n  alice: " + QByteArray::fromStdString(BcryptHash("a")) +
             "\n  alice: " + QByteArray::fromStdString(BcryptHash("b")) + "\n",
         QStringLiteral("basic_auth_users.alice: given twice")},
        {"NotYaml", "tls_server_config: [\n", QStringLiteral("%1: line ").arg(FPki.Path("web.yml"))},
        // A check at cost 31 would take days: refused before anything starts.
        {"BcryptCostAboveTheMost",
         "basic_auth_users:\n  alice: '$2y$31$" + QByteArray::fromStdString(BcryptHash("a")).mid(7) + "'\n",
         QStringLiteral("basic_auth_users.alice: bcrypt cost 31 is above 14")},
        {"BcryptCostsDiffer",
         "basic_auth_users:\n  alice: '" + QByteArray::fromStdString(BcryptHash("a", 4)) + "'\n  bob: '" +
             QByteArray::fromStdString(BcryptHash("b", 5)) + "'\n",
         QStringLiteral("basic_auth_users.bob: bcrypt cost 5, but alice's is 4")},
    };
    // Each case starts its own monitor, which must end by itself within kWait; with no "metrics
    // on" in its output, it stopped before it listened.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Start(c.yaml);
        ASSERT_TRUE(m->Proc().waitForFinished(kWait));
        // Read after the process ended, so the whole standard error is in hand.
        const QString log = QString::fromUtf8(m->Proc().readAllStandardError());
        EXPECT_EQ(m->Proc().exitCode(), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("vantor-monitor: web config: ") + c.expected))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("metrics on"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(notBcrypt))) << log.toStdString();
    }
    // Started without Start, so no web.yml is written: the --web-config path names a file that
    // does not exist, and that alone must end the start with status 1.
    MonitorProcess missing(
        {QStringLiteral("--conf"), FConf.path(), QStringLiteral("--web-config"), FPki.Path("nowhere.yml")});
    ASSERT_TRUE(missing.Proc().waitForFinished(kWait));
    EXPECT_EQ(missing.Proc().exitCode(), 1);
    EXPECT_TRUE(missing.Proc().readAllStandardError().contains(
        QStringLiteral("web config: cannot read %1: No such file or directory")
            .arg(FPki.Path("nowhere.yml"))
            .toUtf8()));
}

// The IPv6 loopback, when the machine has one; TLS passes through to the
// server whichever way a connection comes in.
TEST_F(WebEndpoint, ServesOnIpv6) {
    {
        // Binding port 0 on ::1 tells whether the host has an IPv6 loopback; the probe closes at
        // the end of its block, before any monitor starts.
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QHostAddress::LocalHostIPv6), 0))
            GTEST_SKIP() << "no IPv6 loopback: " << probe.errorString().toStdString();
    }
    // Without a web configuration the endpoint answers plain HTTP. The bracketed address with port
    // 0 lets the monitor pick the port, and MetricsUrl reports the host as "::1", without
    // brackets.
    MonitorProcess plain({QStringLiteral("--conf"), FConf.path(), QStringLiteral("--allow-empty"),
                          QStringLiteral("--log-interval"), QStringLiteral("0"), QStringLiteral("--metrics"),
                          QStringLiteral("[::1]:0")});
    const QUrl url = plain.MetricsUrl();
    EXPECT_EQ(url.host(), QStringLiteral("::1")) << plain.Log().toStdString();
    ASSERT_GT(url.port(), 0) << plain.Log().toStdString();
    QByteArray page =
        HttpGet(QHostAddress(QHostAddress::LocalHostIPv6), static_cast<quint16>(url.port()), "/metrics");
    EXPECT_TRUE(page.startsWith(kOk)) << page.toStdString();
    EXPECT_TRUE(page.contains("\nvantor_monitor_build_info{")) << page.toStdString();

    // A second process beside the first, with TLS and a password, also bound to [::1] on a port of
    // its own.
    auto secure =
        Start(kTlsOnly + "basic_auth_users:\n  p: " + QByteArray::fromStdString(BcryptHash("pw")) + "\n",
              QStringLiteral("[::1]:0"));
    const auto port = static_cast<quint16>(secure->MetricsUrl().port());
    ASSERT_NE(port, 0) << secure->Log().toStdString();
    THttpsRequest r = Request("p:pw");
    r.Address = QHostAddress(QHostAddress::LocalHostIPv6);
    page = HttpsGet(port, r);
    EXPECT_TRUE(page.contains("\nvantor_monitor_build_info{")) << page.toStdString();
    r.Credentials = "p:wrong";
    // Only the password differs from the request before, so the 401 shows the password is checked
    // over IPv6 too.
    EXPECT_TRUE(HttpsGet(port, r).startsWith("HTTP/1.1 401"));
}

// What every exporter serves: a landing page that links the metrics, the
// build's version, and the process' own figures, plausible ones.
TEST(MonitorEndpoint, LandingPageAndProcessMetrics) {
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    // No web configuration: plain HTTP on the IPv4 loopback, so HttpGet can reach every page.
    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--allow-empty"),
                      QStringLiteral("--log-interval"), QStringLiteral("0"), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0")});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();
    const QHostAddress local(QHostAddress::LocalHost);
    const QByteArray landing = HttpGet(local, port, "/");
    EXPECT_TRUE(landing.startsWith(kOk)) << landing.toStdString();
    EXPECT_TRUE(landing.contains("Content-Type: text/html")) << landing.toStdString();
    EXPECT_TRUE(landing.contains("<a href=\"/metrics\">")) << landing.toStdString();
    EXPECT_TRUE(landing.contains("vantor-monitor")) << landing.toStdString();
    EXPECT_TRUE(HttpGet(local, port, "/elsewhere").startsWith("HTTP/1.1 404"));

    const QString page = Scrape(port);
    // Taken after the scrape, so a start time read from it lies between an hour before and a
    // second after this moment, the second allowing for whole-second clocks.
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    EXPECT_GT(Sample(page, QStringLiteral("process_open_fds")), 0) << page.toStdString();
    EXPECT_GE(Sample(page, QStringLiteral("process_max_fds")),
              Sample(page, QStringLiteral("process_open_fds")));
    // 1 << 20 is 1 MiB, a floor that any running Qt process exceeds.
    EXPECT_GT(Sample(page, QStringLiteral("process_resident_memory_bytes")), 1 << 20);
    EXPECT_GE(Sample(page, QStringLiteral("process_cpu_seconds_total")), 0);
    const double started = Sample(page, QStringLiteral("process_start_time_seconds"));
    EXPECT_GT(started, now - 3600) << page.toStdString();
    EXPECT_LE(started, now + 1);
    EXPECT_TRUE(page.contains(QStringLiteral("# TYPE process_cpu_seconds_total counter")))
        << page.toStdString();
    // The label must equal the project version the build passes in as VANTOR_TEST_PROJECT_VERSION,
    // with the sample 1.
    EXPECT_EQ(Sample(page, QStringLiteral("vantor_monitor_build_info{version=\"%1\"}")
                               .arg(QStringLiteral(VANTOR_TEST_PROJECT_VERSION))),
              1.0)
        << page.toStdString();

    // A Prometheus server asks for gzip and gets the same page packed.
    const QByteArray packed = HttpGet(local, port, "/metrics", "Accept-Encoding: gzip\r\n");
    ASSERT_TRUE(packed.startsWith(kOk)) << packed.left(300).toStdString();
    EXPECT_TRUE(packed.contains("Content-Encoding: gzip\r\n"));
    // The body starts after the blank line "\r\n\r\n", 4 bytes skipped, and is taken as one raw
    // gzip stream, so the answer must not come chunked.
    const QByteArray body = packed.mid(packed.indexOf("\r\n\r\n") + 4);
    // 8 << 20 is an 8 MiB output buffer; the whole page must unpack into it in the single inflate
    // call below.
    std::string plain(8u << 20, '\0');
    z_stream z{};
    // A windowBits of 15 + 16 makes zlib expect the gzip wrapper with a 32 KiB window, rather than
    // a zlib header.
    ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(plain.data());
    z.avail_out = static_cast<uInt>(plain.size());
    // With Z_FINISH and room enough, Z_STREAM_END means the whole stream was unpacked and its gzip
    // trailer matched.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    // total_out counts the bytes unpacked, so the resize cuts the unused zeros off the buffer.
    plain.resize(z.total_out);
    // Reached after every successful inflateInit2, even when the EXPECT above fails, so zlib's
    // state is always released.
    inflateEnd(&z);
    // The unpacked text must hold the same families as the plain page: the build's version and the
    // process' figures.
    EXPECT_NE(plain.find("vantor_monitor_build_info{"), std::string::npos);
    EXPECT_NE(plain.find("process_open_fds "), std::string::npos);
}

} // namespace
