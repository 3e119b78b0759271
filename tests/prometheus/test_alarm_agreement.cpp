// The desktop and Prometheus alarm together. One simulated station
// misbehaves on cue (a scenario: every fault the alarms know, one after the
// other, a silent link last); two receivers hear it. One is connected as the
// desktop connects it, its alarms fed by the desktop's own feed; the other is
// watched by the monitor, whose vantor_alarm_active a real Prometheus server
// evaluates with the packaged rules. Both read the same [Alarms] settings and
// the same expected identity: a PS the station does not send, until the
// operator takes it back (the desktop's alarms told, the monitor's
// expected.ini rewritten). Every kind raises on the desktop and clears once
// its fault is over; every kind the desktop raised must have fired in
// Prometheus, with the library's severity, and nothing else; and once the
// faults are over nothing fires.
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"
#include "PrometheusRig.h"

#include "AlarmFeed.h"
#include "AlarmSettingsFile.h"
#include "Dev.h"
#include "ExpectedIdentity.h"
#include "FleetAlarms.h"
#include "ReceiverSession.h"
#include "SimProcess.h"
#include "VantorParser.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace monitortest;
using namespace promtest;

namespace {

// Times from the simulator's start; the first fault leaves the monitor and
// the server time to start, even in the sanitizer build on a busy machine. The
// silent link comes last, longer than the 15 s after which both sides call a
// silent link lost: the desktop's link stays open and receives again when the
// station speaks, the monitor's is connected again.
constexpr char kScenario[] = "40s   *  power +12dB        for 8s\n"
                             "52s   *  pilot off          for 8s\n"
                             "64s   *  overdeviate 95kHz  for 8s\n"
                             "76s   *  rf fade 10dBuV     for 8s\n"
                             "88s   *  rds off            for 8s\n"
                             "100s  *  pi 0x54A9          for 8s\n"
                             "112s  *  pilot 9kHz         for 8s\n"
                             "124s  *  pilot 7.8kHz       for 8s\n"
                             "136s  *  audio silence      for 8s\n"
                             "148s  *  audio left off     for 8s\n"
                             "160s  *  audio phase invert for 8s\n"
                             "172s  *  link silent        for 25s\n";

// Short times, so a fault of 8 s raises and clears; the overshoot's window
// forgets a fault within seconds.
constexpr char kAlarmsIni[] = "[Alarms]\n"
                              "link_lost_raise_s=2\nlink_lost_clear_s=2\n"
                              "rf_low_raise_s=2\nrf_low_clear_s=2\n"
                              "overshoot_raise_s=2\novershoot_clear_s=2\novershoot_window_s=5\n"
                              "pilot_limit_raise_s=2\npilot_limit_clear_s=2\n"
                              "pilot_warning_raise_s=2\npilot_warning_clear_s=2\n"
                              "pilot_lost_raise_s=2\npilot_lost_clear_s=2\n"
                              "mpx_power_high_raise_s=2\nmpx_power_high_clear_s=2\n"
                              "pi_changed_raise_s=2\npi_changed_clear_s=2\n"
                              "rds_lost_raise_s=2\nrds_lost_clear_s=2\n"
                              "ps_changed_raise_s=2\nps_changed_clear_s=2\n"
                              "audio_silence_raise_s=2\naudio_silence_clear_s=2\n"
                              "audio_channel_lost_raise_s=2\naudio_channel_lost_clear_s=2\n"
                              "audio_phase_inverted_raise_s=2\naudio_phase_inverted_clear_s=2\n"
                              "mpx_power_limit_dbr=3\n";

// Both receivers' thresholds: the station's pilot (6.75 kHz) below the
// warning band, 7.8 kHz in it, 9 kHz over the limit; its MPX power (+0.5 dBr)
// under the test's limit of 3 dBr. The receiver's MPX power is the mean of the
// last minute: 12 dB more for 8 s take it over the limit within seconds, and
// it is under again once those seconds have left the minute, so that fault
// comes first and clears while the others play.
TDeviceConfig Receiver(const QString& Name, quint16 Port) {
    TDeviceConfig c = TcpDevice(Name, 1, Port);
    c.PILOTMin = 7.0;
    c.PILOTMax = 8.5;
    return c;
}

bool WriteFile(const QString& Path, const char* Text) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Text) == static_cast<qint64>(qstrlen(Text));
}

// The desktop's side: a device and its session, the alarms fed by the
// desktop's feed, as the main window connects a receiver with its window hidden.
struct TDesktopReceiver {
    TDesktopReceiver(const TAlarmSettings& Settings, const TDeviceConfig& Config, uint32_t ID)
        : Alarms(Settings), Feed(Alarms) {
        Dev.SetID(ID);
        Dev.SetPA(std::make_unique<TpaVantor>());
        Dev.SetConfig(Config);
        Dev.SetSilent(false);
        Session.SetDevice(&Dev);
        Feed.Watch(&Dev);
        Feed.WatchSession(&Session);
    }
    ~TDesktopReceiver() {
        Feed.UnwatchAll();
        Dev.Disconnect();
        Session.Stop();
    }
    // Kinds raised (or cleared) at any time, by key.
    [[nodiscard]] std::set<std::string> Logged(TAlarmChange Change = TAlarmChange::Raised) const {
        std::set<std::string> kinds;
        for (const TFleetAlarmEvent& e : Alarms.Log())
            if (e.Event.Change == Change)
                kinds.insert(AlarmKindKey(e.Event.Kind));
        return kinds;
    }

    TFleetAlarms Alarms;
    TAlarmFeed Feed;
    TDev Dev;
    TReceiverSession Session{nullptr, TSessionKind::Headless};
};

// Kinds whose rule fired within the last Window (empty: firing now), with
// the severity label.
std::map<std::string, std::string> Fired(quint16 Port, const QString& Window = {}) {
    const QString firing = QStringLiteral("ALERTS{alertstate=\"firing\",alertname=~\"VantorAlarm.+\"}");
    const QByteArray body =
        Http(Port, QStringLiteral("/api/v1/query"),
             "query=" + QUrl::toPercentEncoding(
                            Window.isEmpty() ? firing
                                             : QStringLiteral("max_over_time(%1[%2])").arg(firing, Window)));
    std::map<std::string, std::string> out;
    for (const QJsonValue r :
         QJsonDocument::fromJson(body)[QLatin1String("data")][QLatin1String("result")].toArray())
        out[r[QLatin1String("metric")][QLatin1String("kind")].toString().toStdString()] =
            r[QLatin1String("metric")][QLatin1String("severity")].toString().toStdString();
    return out;
}

std::string Joined(const std::set<std::string>& Kinds) {
    std::string s;
    for (const std::string& k : Kinds)
        s += k + " ";
    return s;
}

TEST(AlarmAgreement, PrometheusFiresWhatTheDesktopRaises) {
    QTemporaryDir conf;
    QTemporaryDir server;
    ASSERT_TRUE(conf.isValid() && server.isValid());
    const QString scenario = conf.filePath(QStringLiteral("faults.scenario"));
    const QString ini = conf.filePath(QStringLiteral("vantor.ini"));
    ASSERT_TRUE(WriteFile(scenario, kScenario));
    ASSERT_TRUE(WriteFile(ini, kAlarmsIni));
    TAlarmSettings settings;
    ASSERT_TRUE(ReadAlarmSettingsFile(ini, settings).isEmpty());
    // The operator expects the station to send a PS it never sends.
    TExpectedIdentity wrongPS;
    wrongPS.PS = QStringLiteral("NOTTHIS");
    wrongPS.Accepted = true;
    ASSERT_EQ(StoreExpectedIdentity(conf.path(), 40, wrongPS), QString());

    TSimProcess sim(2, {QStringLiteral("--scenario"), scenario});
    ASSERT_EQ(sim.Ports.size(), 2);
    TDesktopReceiver desktop(settings, Receiver(QStringLiteral("Seen"), sim.Ports[1]), 41);
    desktop.Alarms.SetExpected(41, wrongPS);
    desktop.Dev.Connect();
    StoreBuilder store;
    store.Group(1, QStringLiteral("North"));
    store.Device(40, Receiver(QStringLiteral("Watched"), sim.Ports[0]));
    ASSERT_EQ(store.Write(conf.path()), QString());
    MonitorProcess monitor({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                            QStringLiteral("127.0.0.1:0"), QStringLiteral("--alarms-ini"), ini,
                            QStringLiteral("--log-interval"), QStringLiteral("0")});
    const quint16 metrics = monitor.MetricsPort();
    ASSERT_NE(metrics, 0) << monitor.Log().toStdString();
    TPrometheus prometheus(server.path(), metrics);
    ASSERT_TRUE(prometheus.Ready()) << prometheus.Log().toStdString();

    // The wrong PS has raised on both sides; the operator takes it back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desktop.Logged().count("ps_changed") != 0 &&
                   Fired(prometheus.Port, QStringLiteral("10m")).count("ps_changed") != 0;
        },
        120000))
        << "desktop: " << Joined(desktop.Logged()) << "\n"
        << monitor.Log().toStdString();
    desktop.Alarms.SetExpected(41, TExpectedIdentity{});
    ASSERT_EQ(StoreExpectedIdentity(conf.path(), 40, TExpectedIdentity{}), QString());

    // The scenario has run to its silent link, and the link is back on both sides.
    const auto over = [&] {
        return desktop.Logged(TAlarmChange::Cleared).count("link_lost") != 0 &&
               Fired(prometheus.Port, QStringLiteral("10m")).count("link_lost") != 0 &&
               Fired(prometheus.Port).empty();
    };
    ASSERT_TRUE(QTest::qWaitFor(over, 400000))
        << "desktop raised: " << Joined(desktop.Logged())
        << "\ndesktop cleared: " << Joined(desktop.Logged(TAlarmChange::Cleared)) << "\n"
        << monitor.Log().toStdString();

    // Every kind raised on the desktop, and cleared once its fault was over.
    const std::set<std::string> raised = desktop.Logged();
    const std::set<std::string> cleared = desktop.Logged(TAlarmChange::Cleared);
    EXPECT_EQ(raised.size(), static_cast<size_t>(ALARM_KIND_COUNT)) << "raised: " << Joined(raised);
    for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
        const std::string kind = AlarmKindKey(static_cast<TAlarmKind>(k));
        EXPECT_EQ(raised.count(kind), 1u) << kind << " not raised; raised: " << Joined(raised);
        EXPECT_EQ(cleared.count(kind), 1u) << kind << " not cleared; cleared: " << Joined(cleared);
    }
    // Prometheus fired exactly those, each with the library's severity, and
    // fires none now.
    const std::map<std::string, std::string> fired = Fired(prometheus.Port, QStringLiteral("10m"));
    std::set<std::string> firedKinds;
    for (const auto& [kind, severity] : fired)
        firedKinds.insert(kind);
    EXPECT_EQ(firedKinds, raised) << "fired: " << Joined(firedKinds) << "\nraised: " << Joined(raised);
    for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
        const auto kind = static_cast<TAlarmKind>(k);
        const auto it = fired.find(AlarmKindKey(kind));
        if (it == fired.end())
            continue;
        EXPECT_EQ(it->second, SeverityOf(kind) == TAlarmSeverity::Critical ? "critical" : "warning")
            << AlarmKindKey(kind);
    }
    EXPECT_TRUE(Fired(prometheus.Port).empty());
    EXPECT_TRUE(desktop.Alarms.Active(41).empty());
}

} // namespace
