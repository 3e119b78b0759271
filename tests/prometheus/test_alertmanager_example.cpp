// The packaged Alertmanager example in a real Alertmanager (Debian's), given
// the alerts Prometheus would send from the packaged rules: a receiver's lost
// link keeps back that receiver's other alerts and nobody else's (not those of
// a receiver of the same name in another group); a monitor that cannot be
// scraped keeps back the alerts of its own receivers only; and a receiver's
// alerts are gathered into one notification per receiver and severity, a
// monitor's per monitor. (amtool's route tests, beside this program in
// CMakeLists.txt, prove where each severity goes.)
#include "PrometheusRig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace promtest;

namespace {

// One request to the Alertmanager's API; the body, empty when none came.
QByteArray AmRequest(quint16 Port, const QString& Path, const QByteArray& Json = {}) {
    return LoopbackRequest(Port, Path, Json, "application/json");
}

// The Alertmanager on a loopback port of its own, alone (no cluster peers
// looked for or listened to), with Config.
class TAlertmanager {
public:
    TAlertmanager(const QString& Folder, const QString& Config) {
        // The port may be taken between its choice and the bind: start again.
        for (int attempt = 0; attempt < 3 && !FReady; ++attempt) {
            Port = FreePort();
            FServer = std::make_unique<TChild>(
                QStringLiteral(VANTOR_ALERTMANAGER),
                QStringList{QStringLiteral("--config.file=") + Config,
                            QStringLiteral("--storage.path=") + Folder + QStringLiteral("/data"),
                            QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(Port),
                            QStringLiteral("--cluster.listen-address=")});
            // Logged once the port is bound, not before.
            FReady = FServer->WaitForLog(QStringLiteral("Listening on")) && FServer->Running();
        }
    }
    [[nodiscard]] bool Ready() const { return FReady; }
    [[nodiscard]] QString Log() { return FServer ? FServer->Log() : QString(); }

    quint16 Port = 0;

private:
    std::unique_ptr<TChild> FServer;
    bool FReady = false;
};

// An alert as Prometheus sends it: the rule's name and severity, the series'
// labels, and the job and instance of the monitor it was scraped from.
QJsonObject ReceiverAlert(const char* Name, const char* Severity, const char* Device, const char* Group,
                          const char* ID, const char* Kind, const char* Monitor) {
    return {{QStringLiteral("labels"), QJsonObject{{QStringLiteral("alertname"), QLatin1String(Name)},
                                                   {QStringLiteral("severity"), QLatin1String(Severity)},
                                                   {QStringLiteral("device"), QLatin1String(Device)},
                                                   {QStringLiteral("group"), QLatin1String(Group)},
                                                   {QStringLiteral("id"), QLatin1String(ID)},
                                                   {QStringLiteral("kind"), QLatin1String(Kind)},
                                                   {QStringLiteral("job"), QStringLiteral("vantor-monitor")},
                                                   {QStringLiteral("instance"), QLatin1String(Monitor)}}}};
}

QJsonObject MonitorAlert(const char* Name, const char* Severity, const char* Monitor) {
    return {{QStringLiteral("labels"), QJsonObject{{QStringLiteral("alertname"), QLatin1String(Name)},
                                                   {QStringLiteral("severity"), QLatin1String(Severity)},
                                                   {QStringLiteral("job"), QStringLiteral("vantor-monitor")},
                                                   {QStringLiteral("instance"), QLatin1String(Monitor)}}}};
}

// An alert's name and the receiver (or monitor) it is about.
QString AlertKey(const QJsonValue& Labels) {
    const QString device = Labels[QLatin1String("device")].toString();
    return Labels[QLatin1String("alertname")].toString() + QLatin1Char(' ') +
           (device.isEmpty() ? Labels[QLatin1String("instance")].toString()
                             : device + QLatin1Char('/') + Labels[QLatin1String("group")].toString());
}

constexpr char kMonitorUp[] = "127.0.0.1:9464";
constexpr char kMonitorGone[] = "192.0.2.7:9464";

TEST(AlertmanagerExample, LostLinkAndDownMonitorKeepBackTheirOwnAlerts) {
    // The example as it ships, its placeholder webhook moved to a port of
    // this machine that nothing serves now, whatever serves the placeholder's.
    QFile example(QStringLiteral(VANTOR_ALERTMANAGER_EXAMPLE));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    QByteArray config = example.readAll();
    const QByteArray placeholder = "http://127.0.0.1:5001/";
    ASSERT_TRUE(config.contains(placeholder));
    config.replace(placeholder, QStringLiteral("http://127.0.0.1:%1/").arg(FreePort()).toUtf8());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString configPath = folder.filePath(QStringLiteral("alertmanager.yml"));
    QFile copy(configPath);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(config) == config.size());
    copy.close();
    TAlertmanager am(folder.path(), configPath);
    ASSERT_TRUE(am.Ready()) << am.Log().toStdString();

    // Alert key -> the key of the alert that must keep it back ("" for none).
    const std::map<QString, QString> expected = {
        {QStringLiteral("VantorAlarmLinkLost Ridge/North"), {}},
        {QStringLiteral("VantorAlarmRDSLost Ridge/North"), QStringLiteral("VantorAlarmLinkLost Ridge/North")},
        {QStringLiteral("VantorAlarmAudioSilence Ridge/North"),
         QStringLiteral("VantorAlarmLinkLost Ridge/North")},
        {QStringLiteral("VantorAlarmRFLevelLow Hill/North"), {}},
        {QStringLiteral("VantorAlarmPilotLost Ridge/South"), {}},
        {QStringLiteral("VantorMonitorDown 192.0.2.7:9464"), {}},
        {QStringLiteral("VantorAlarmAudioSilence Valley/East"),
         QStringLiteral("VantorMonitorDown 192.0.2.7:9464")},
    };
    const QJsonArray alerts = {
        ReceiverAlert("VantorAlarmLinkLost", "critical", "Ridge", "North", "12", "link_lost", kMonitorUp),
        ReceiverAlert("VantorAlarmRDSLost", "warning", "Ridge", "North", "12", "rds_lost", kMonitorUp),
        ReceiverAlert("VantorAlarmAudioSilence", "critical", "Ridge", "North", "12", "audio_silence",
                      kMonitorUp),
        ReceiverAlert("VantorAlarmRFLevelLow", "critical", "Hill", "North", "10", "rf_low", kMonitorUp),
        // Another receiver of the same name, in another group.
        ReceiverAlert("VantorAlarmPilotLost", "critical", "Ridge", "South", "14", "pilot_lost", kMonitorUp),
        MonitorAlert("VantorMonitorDown", "critical", kMonitorGone),
        ReceiverAlert("VantorAlarmAudioSilence", "critical", "Valley", "East", "20", "audio_silence",
                      kMonitorGone),
    };
    ASSERT_EQ(alerts.size(), static_cast<qsizetype>(expected.size()));
    const QByteArray posted =
        AmRequest(am.Port, QStringLiteral("/api/v2/alerts"), QJsonDocument(alerts).toJson());
    ASSERT_FALSE(QJsonDocument::fromJson(posted).isObject()) << "refused: " << posted.toStdString();

    // Alert key -> the keys of the alerts that keep it back.
    std::map<QString, QString> inhibitedBy;
    QByteArray body;
    const bool settled = QTest::qWaitFor(
        [&] {
            body = AmRequest(am.Port, QStringLiteral("/api/v2/alerts"));
            const QJsonArray now = QJsonDocument::fromJson(body).array();
            std::map<QString, QString> byFingerprint;
            for (const QJsonValue a : now)
                byFingerprint[a[QLatin1String("fingerprint")].toString()] =
                    AlertKey(a[QLatin1String("labels")]);
            inhibitedBy.clear();
            for (const QJsonValue a : now) {
                QStringList by;
                for (const QJsonValue f : a[QLatin1String("status")][QLatin1String("inhibitedBy")].toArray())
                    by << byFingerprint[f.toString()];
                inhibitedBy[AlertKey(a[QLatin1String("labels")])] = by.join(QLatin1Char(','));
            }
            return inhibitedBy == expected;
        },
        kServerWait);
    EXPECT_TRUE(settled) << body.toStdString();

    // The notifications: one per receiver and severity, one per monitor.
    struct TGroupSeen {
        QString Receiver;
        QJsonObject Labels;
        QStringList Alerts;
    };
    const std::map<QString, TGroupSeen> groups = {
        {QStringLiteral("VantorAlarmLinkLost Ridge/North"),
         {QStringLiteral("vantor-critical"),
          {{QStringLiteral("device"), QStringLiteral("Ridge")},
           {QStringLiteral("group"), QStringLiteral("North")},
           {QStringLiteral("id"), QStringLiteral("12")}},
          {QStringLiteral("VantorAlarmAudioSilence Ridge/North"),
           QStringLiteral("VantorAlarmLinkLost Ridge/North")}}},
        {QStringLiteral("VantorAlarmRDSLost Ridge/North"),
         {QStringLiteral("vantor-warning"),
          {{QStringLiteral("device"), QStringLiteral("Ridge")},
           {QStringLiteral("group"), QStringLiteral("North")},
           {QStringLiteral("id"), QStringLiteral("12")}},
          {QStringLiteral("VantorAlarmRDSLost Ridge/North")}}},
        {QStringLiteral("VantorMonitorDown 192.0.2.7:9464"),
         {QStringLiteral("vantor-critical"),
          {{QStringLiteral("job"), QStringLiteral("vantor-monitor")},
           {QStringLiteral("instance"), QLatin1String(kMonitorGone)}},
          {QStringLiteral("VantorMonitorDown 192.0.2.7:9464")}}},
    };
    std::map<QString, TGroupSeen> seen;
    const bool grouped = QTest::qWaitFor(
        [&] {
            body = AmRequest(am.Port, QStringLiteral("/api/v2/alerts/groups"));
            seen.clear();
            for (const QJsonValue g : QJsonDocument::fromJson(body).array()) {
                TGroupSeen group{g[QLatin1String("receiver")][QLatin1String("name")].toString(),
                                 g[QLatin1String("labels")].toObject(),
                                 {}};
                for (const QJsonValue a : g[QLatin1String("alerts")].toArray())
                    group.Alerts << AlertKey(a[QLatin1String("labels")]);
                group.Alerts.sort();
                for (const QString& key : group.Alerts)
                    seen[key] = group;
            }
            for (const auto& [key, want] : groups) {
                const auto it = seen.find(key);
                if (it == seen.end() || it->second.Receiver != want.Receiver ||
                    it->second.Labels != want.Labels || it->second.Alerts != want.Alerts)
                    return false;
            }
            return true;
        },
        kServerWait);
    EXPECT_TRUE(grouped) << body.toStdString();
}

} // namespace
