// A real Prometheus server (Debian's) scrapes a monitor that watches
// simulated receivers, with the packaged alert rules loaded: its query API
// must return one series per receiver with the simulator's levels, the rules
// must evaluate, and receivers that go away must be reported down, with the
// lost link's alert firing. Over TLS with a password too, set up as an
// operator sets it up.
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"
#include "PrometheusRig.h"
#include "WebTestSupport.h"

#include "Alarm.h"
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
using namespace promtest;

namespace {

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

    // A lost link raises after two seconds, not the default half minute.
    const QString ini = conf.filePath(QStringLiteral("vantor.ini"));
    ASSERT_TRUE(WriteText(ini, "[Alarms]\nlink_lost_raise_s=2\n"));
    // Its logs go to the process's own temporary data folder.
    MonitorProcess monitor({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                            QStringLiteral("127.0.0.1:0"), QStringLiteral("--alarms-ini"), ini});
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

    // The alert rules are loaded, both groups, and every one of them evaluates.
    QJsonArray rules;
    const bool evaluated = QTest::qWaitFor(
        [&] {
            const QJsonDocument doc =
                QJsonDocument::fromJson(Http(prometheus.Port, QStringLiteral("/api/v1/rules")));
            rules = {};
            int groups = 0;
            for (const QJsonValue g : doc[QLatin1String("data")][QLatin1String("groups")].toArray())
                if (g[QLatin1String("name")] == QLatin1String("vantor-monitor") ||
                    g[QLatin1String("name")] == QLatin1String("vantor-alarms")) {
                    ++groups;
                    for (const QJsonValue r : g[QLatin1String("rules")].toArray())
                        rules.append(r);
                }
            if (groups != 2 || rules.size() != ALARM_KIND_COUNT + 2)
                return false;
            for (const QJsonValue r : rules)
                if (r[QLatin1String("health")] != QLatin1String("ok") ||
                    r[QLatin1String("lastEvaluation")].toString().startsWith(QLatin1String("0001")))
                    return false;
            return true;
        },
        kServerWait);
    ASSERT_TRUE(evaluated) << QJsonDocument(rules).toJson().toStdString() << prometheus.Log().toStdString();

    // The receivers go away: each is reported down, and the lost link's
    // alert fires for each.
    sim.reset();
    TByDevice down, alerts;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            down = Query(prometheus.Port, QStringLiteral("vantor_receiver_up == 0"));
            alerts = Query(prometheus.Port,
                           QStringLiteral("ALERTS{alertname=\"VantorAlarmLinkLost\",alertstate=\"firing\"}"));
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
