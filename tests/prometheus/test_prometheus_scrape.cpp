// A real Prometheus server (Debian's) scrapes a monitor that watches
// simulated receivers, with the packaged alert rules loaded: its query API
// must return one series per receiver with the simulator's levels, the rules
// must evaluate, and receivers that go away must be reported down, with the
// unreachable alert under way. Over TLS with a password too, set up as an
// operator sets it up.
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"
#include "WebTestSupport.h"

#include "BandPlan.h"
#include "SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <map>
#include <memory>

using namespace monitortest;

namespace {

// Generous: the sanitizer build starts slowly, and Prometheus opens its
// database and scrapes once a second.
constexpr int kServerWait = 60000;

// A child program that is stopped with SIGTERM when the test leaves, however
// it leaves, and killed if it does not end; its output is kept for messages.
class TChild {
public:
    TChild(const QString& Program, const QStringList& Args) {
        FProc.setProcessChannelMode(QProcess::MergedChannels);
        FProc.setProgram(Program);
        FProc.setArguments(Args);
        FProc.start();
    }
    ~TChild() { Stop(); }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    void Stop() {
        if (FProc.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(FProc.processId()), SIGTERM);
        if (!FProc.waitForFinished(kServerWait)) {
            FProc.kill();
            FProc.waitForFinished(kServerWait);
        }
    }
    [[nodiscard]] bool Running() const { return FProc.state() != QProcess::NotRunning; }
    [[nodiscard]] bool WaitForLog(const QString& Text) {
        return QTest::qWaitFor([&] { return Log().contains(Text) || !Running(); }, kServerWait) &&
               Log().contains(Text);
    }
    [[nodiscard]] const QString& Log() {
        FLog += QString::fromUtf8(FProc.readAll());
        return FLog;
    }

private:
    QProcess FProc;
    QString FLog;
};

// A loopback port free at the moment; the caller binds it soon after.
quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// One request to the Prometheus server; the body, empty when it failed.
QByteArray Http(quint16 Port, const QString& Path, const QByteArray& Form = {}) {
    QNetworkAccessManager net;
    net.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(Port).arg(Path)));
    std::unique_ptr<QNetworkReply> reply;
    if (Form.isEmpty()) {
        reply.reset(net.get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        reply.reset(net.post(request, Form));
    }
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kServerWait) ||
        reply->error() != QNetworkReply::NoError)
        return {};
    return reply->readAll();
}

// An instant query: value by device label ("" for a series without one).
using TByDevice = std::map<QString, double>;
TByDevice Query(quint16 Port, const QString& PromQL) {
    const QByteArray body =
        Http(Port, QStringLiteral("/api/v1/query"), "query=" + QUrl::toPercentEncoding(PromQL));
    TByDevice out;
    for (const QJsonValue r :
         QJsonDocument::fromJson(body)[QLatin1String("data")][QLatin1String("result")].toArray())
        out[r[QLatin1String("metric")][QLatin1String("device")].toString()] =
            r[QLatin1String("value")][1].toString().toDouble();
    return out;
}

QString Text(const TByDevice& Values) {
    QString s;
    for (const auto& [device, value] : Values)
        s += QStringLiteral("%1=%2 ").arg(device).arg(value);
    return s;
}

// The Prometheus server, on a loopback port of its own, scraping Target every
// second and evaluating the packaged rules every second. Job: more settings
// of the scrape job (scheme, TLS, credentials), indented as its fields.
class TPrometheus {
public:
    TPrometheus(const QString& Folder, quint16 Target, const QString& Job = {}) {
        const QString config = Folder + QStringLiteral("/prometheus.yml");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral("global:\n"
                               "  scrape_interval: 1s\n"
                               "  evaluation_interval: 1s\n"
                               "rule_files:\n"
                               "  - %1\n"
                               "scrape_configs:\n"
                               "  - job_name: vantor-monitor\n"
                               "%3"
                               "    static_configs:\n"
                               "      - targets: ['127.0.0.1:%2']\n")
                    .arg(QStringLiteral(VANTOR_ALERT_RULES))
                    .arg(Target)
                    .arg(Job)
                    .toUtf8());
        f.close();
        // The port is chosen before the server binds it: another program may
        // take it in between, so a server that could not listen is started again.
        for (int attempt = 0; attempt < 3 && !FReady; ++attempt) {
            Port = FreePort();
            FServer = std::make_unique<TChild>(
                QStringLiteral(VANTOR_PROMETHEUS),
                QStringList{QStringLiteral("--config.file=") + config,
                            QStringLiteral("--storage.tsdb.path=") + Folder + QStringLiteral("/data"),
                            QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(Port)});
            // Its own log, not an answer on the port, which another server may hold.
            FReady = FServer->WaitForLog(QStringLiteral("Server is ready to receive web requests"));
        }
    }
    [[nodiscard]] bool Ready() const { return FReady; }
    [[nodiscard]] QString Log() { return FServer ? FServer->Log() : QString(); }

    quint16 Port = 0;

private:
    std::unique_ptr<TChild> FServer;
    bool FReady = false;
};

TEST(PrometheusScrape, ServerSeesEveryReceiverAndTheirLoss) {
    constexpr int kReceivers = 3;
    auto sim = std::make_unique<TSimProcess>(kReceivers);
    ASSERT_EQ(sim->Ports.size(), kReceivers);
    QTemporaryDir conf;
    QTemporaryDir server;
    ASSERT_TRUE(conf.isValid() && server.isValid());
    const QString names[kReceivers] = {QStringLiteral("Hill"), QStringLiteral("Coast"),
                                       QStringLiteral("Valley")};
    StoreBuilder store;
    store.Group(1, QStringLiteral("North"));
    for (int i = 0; i < kReceivers; ++i)
        store.Device(10 + i, TcpDevice(names[i], 1, sim->Ports[i]));
    ASSERT_EQ(store.Write(conf.path()), QString());

    // Its logs go to the process's own temporary data folder.
    MonitorProcess monitor(
        {QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    const quint16 metrics = monitor.MetricsPort();
    ASSERT_NE(metrics, 0) << monitor.Log().toStdString();

    TPrometheus prometheus(server.path(), metrics);
    ASSERT_TRUE(prometheus.Ready()) << prometheus.Log().toStdString();

    // Every receiver up, tuned to a station of the simulated band, at that station's level.
    TByDevice up, tuned, level;
    const bool measured = QTest::qWaitFor(
        [&] {
            up = Query(prometheus.Port,
                       QStringLiteral("vantor_receiver_up{job=\"vantor-monitor\",group=\"North\"}"));
            tuned = Query(prometheus.Port, QStringLiteral("vantor_tuned_frequency_hertz"));
            level = Query(prometheus.Port, QStringLiteral("vantor_rf_level_dbuv"));
            if (up.size() != kReceivers)
                return false;
            for (const QString& name : names) {
                const vsim::Station* station = vsim::FindStation(static_cast<int32_t>(tuned[name] / 1000));
                if (up[name] != 1 || !station || std::abs(level[name] - station->levelDbuV) > 1.6)
                    return false;
            }
            return true;
        },
        kServerWait);
    ASSERT_TRUE(measured) << "up: " << Text(up).toStdString() << "\ntuned: " << Text(tuned).toStdString()
                          << "\nlevel: " << Text(level).toStdString() << "\n"
                          << monitor.Log().toStdString();

    // The alert rules are loaded and every one of them evaluates.
    QJsonArray rules;
    const bool evaluated = QTest::qWaitFor(
        [&] {
            const QJsonDocument doc =
                QJsonDocument::fromJson(Http(prometheus.Port, QStringLiteral("/api/v1/rules")));
            for (const QJsonValue g : doc[QLatin1String("data")][QLatin1String("groups")].toArray())
                if (g[QLatin1String("name")] == QLatin1String("vantor-receivers"))
                    rules = g[QLatin1String("rules")].toArray();
            if (rules.isEmpty())
                return false;
            for (const QJsonValue r : rules)
                if (r[QLatin1String("health")] != QLatin1String("ok"))
                    return false;
            return true;
        },
        kServerWait);
    ASSERT_TRUE(evaluated) << QJsonDocument(rules).toJson().toStdString() << prometheus.Log().toStdString();

    // The receivers go away: each is reported down, and the unreachable alert
    // starts for each (pending for minutes before it fires).
    sim.reset();
    TByDevice down, alerts;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            down = Query(prometheus.Port, QStringLiteral("vantor_receiver_up == 0"));
            alerts =
                Query(prometheus.Port, QStringLiteral("ALERTS{alertname=\"VantorReceiverUnreachable\"}"));
            return down.size() == kReceivers && alerts.size() == kReceivers;
        },
        kServerWait))
        << "down: " << Text(down).toStdString() << "\nalerts: " << Text(alerts).toStdString() << "\n"
        << monitor.Log().toStdString();
}

} // namespace

namespace {

// The endpoint over TLS with a password, scraped as the README tells an
// operator to set Prometheus up: https, the CA that signed the monitor's
// certificate, and the password in a file of its own.
TEST(PrometheusScrape, ServerScrapesOverTlsWithAPassword) {
    TSimProcess sim(1);
    ASSERT_EQ(sim.Ports.size(), 1);
    TTestPki pki;
    ASSERT_TRUE(pki.Ok()) << pki.Log().toStdString();
    QTemporaryDir conf;
    QTemporaryDir server;
    ASSERT_TRUE(conf.isValid() && server.isValid());
    StoreBuilder store;
    store.Group(1, QStringLiteral("North"));
    store.Device(20, TcpDevice(QStringLiteral("Tower"), 1, sim.Ports[0]));
    ASSERT_EQ(store.Write(conf.path()), QString());
    const QString webConfig = pki.Path("web.yml");
    ASSERT_TRUE(WriteText(webConfig, "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                                     "basic_auth_users:\n  prometheus: " +
                                         QByteArray::fromStdString(BcryptHash("scrape-me")) + "\n"));
    const QString passwordFile = server.filePath(QStringLiteral("password"));
    ASSERT_TRUE(WriteText(passwordFile, "scrape-me\n"));

    MonitorProcess monitor({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                            QStringLiteral("127.0.0.1:0"), QStringLiteral("--web-config"), webConfig});
    const QUrl url = monitor.MetricsUrl();
    ASSERT_EQ(url.scheme(), QStringLiteral("https")) << monitor.Log().toStdString();
    TPrometheus prometheus(server.path(), static_cast<quint16>(url.port()),
                           QStringLiteral("    scheme: https\n"
                                          "    tls_config:\n"
                                          "      ca_file: %1\n"
                                          "      server_name: localhost\n"
                                          "    basic_auth:\n"
                                          "      username: prometheus\n"
                                          "      password_file: %2\n")
                               .arg(pki.Path("ca.crt"), passwordFile));
    ASSERT_TRUE(prometheus.Ready()) << prometheus.Log().toStdString();

    TByDevice scraped, up, build;
    const bool seen = QTest::qWaitFor(
        [&] {
            scraped = Query(prometheus.Port, QStringLiteral("up{job=\"vantor-monitor\"}"));
            up = Query(prometheus.Port, QStringLiteral("vantor_receiver_up"));
            build = Query(prometheus.Port, QStringLiteral("vantor_monitor_build_info{version=\"%1\"}")
                                               .arg(QStringLiteral(VANTOR_TEST_PROJECT_VERSION)));
            return scraped[QString()] == 1 && up[QStringLiteral("Tower")] == 1 && build[QString()] == 1;
        },
        kServerWait);
    ASSERT_TRUE(seen) << "scraped: " << Text(scraped).toStdString() << "\nup: " << Text(up).toStdString()
                      << "\nbuild: " << Text(build).toStdString() << "\n"
                      << monitor.Log().toStdString() << prometheus.Log().toStdString();
}

} // namespace
