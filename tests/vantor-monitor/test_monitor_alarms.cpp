// The alarms in the monitor, end to end against the simulator: the program
// judges each receiver with the alarm library, reads the times from
// --alarms-ini and the stations' expected identities from expected.ini,
// exports vantor_alarm_active, _held and _disabled per kind, and writes each
// alarm event to its journal and its daily alarm CSV.
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"

#include "AlarmEventLog.h"
#include "ExpectedIdentity.h"
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace monitortest;

namespace {

// Scrapes the monitor until Done says the page shows what the test waits
// for; Page keeps the last page read, for the failure's message.
bool ScrapeUntil(quint16 Port, QString& Page, const std::function<bool(const QString&)>& Done,
                 int TimeoutMs = kWait) {
    return QTest::qWaitFor(
        [&] {
            Page = Scrape(Port);
            return Done(Page);
        },
        TimeoutMs);
}

bool WriteAlarmTestFile(const QString& Path, const char* Text) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Text) == static_cast<qint64>(qstrlen(Text));
}

// "vantor_alarm_active{device=...,kind="rf_low"}" of the receiver "Ridge" (East, ID 4).
QString RidgeSeries(const char* Family, const char* Kind) {
    return QStringLiteral("%1{device=\"Ridge\",group=\"East\",id=\"4\",kind=\"%2\"}")
        .arg(QLatin1String(Family), QLatin1String(Kind));
}
QString Active(const char* Kind) {
    return RidgeSeries("vantor_alarm_active", Kind);
}

// The one store of these tests: "Ridge" in group "East", ID 4.
QString WriteRidgeStore(const QString& ConfDir, const TDeviceConfig& Device) {
    StoreBuilder store;
    store.Group(3, QStringLiteral("East"));
    store.Device(4, Device);
    return store.Write(ConfDir);
}

// Every line of the alarm CSVs in the data folder, the header lines left out.
QStringList AlarmCsvRows(const QString& DataDir) {
    QStringList rows;
    const QDir data(DataDir);
    for (const QString& name : data.entryList({QStringLiteral("alarms-*.csv")}, QDir::Files, QDir::Name))
        for (const QString& line : ReadLines(data.filePath(name)))
            if (line != AlarmCsvHeader())
                rows << line;
    return rows;
}

// Whether a row of the CSV has this event for Ridge and this kind.
bool HasRow(const QStringList& Rows, const char* Event, const char* Kind) {
    const QString cells =
        QStringLiteral(",%1,Ridge,4,East,%2,").arg(QLatin1String(Event), QLatin1String(Kind));
    for (const QString& row : Rows)
        if (row.contains(cells))
            return true;
    return false;
}

TEST(MonitorAlarms, RaisedAndHeldAsTheLibraryJudges) {
    std::optional<TSimProcess> sim(std::in_place, 1);
    ASSERT_EQ(sim->Ports.size(), 1);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    // No station reaches 200 dBuV: the device's RF Low is always crossed. A
    // PILOT Max that is no number turns the two pilot level kinds off.
    TDeviceConfig device = TcpDevice(QStringLiteral("Ridge"), 3, sim->Ports[0]);
    device.RFLow = 200;
    device.PILOTMax = std::nan("");
    ASSERT_EQ(WriteRidgeStore(conf.path(), device), QString());
    // The operator's times: a second each way, so the test needs not wait
    // the defaults; a foreign key and a bad value are shrugged off.
    const QString ini = conf.filePath(QStringLiteral("vantor.ini"));
    ASSERT_TRUE(WriteAlarmTestFile(
        ini, "[Application]\nWIDTH=800\n[Alarms]\nsite=hill\nrf_low_raise_s=1\nrf_low_clear_s=1\n"
             "link_lost_raise_s=1\nlink_lost_clear_s=1\novershoot_share=oops\n"));

    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--alarms-ini"), ini});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();
    QString page;
    ASSERT_TRUE(ScrapeUntil(port, page,
                            [&](const QString& Shown) {
                                return Sample(Shown, Active("rf_low")) == 1.0 &&
                                       Sample(Shown, Active("link_lost")) == 0.0;
                            }))
        << page.toStdString() << m.Log().toStdString();
    // Every kind is a line of its own in each family, 0 or 1.
    for (int k = 0; k < ALARM_KIND_COUNT; ++k)
        for (const char* family : {"vantor_alarm_active", "vantor_alarm_held", "vantor_alarm_disabled"}) {
            const char* kind = AlarmKindKey(static_cast<TAlarmKind>(k));
            const double v = Sample(page, RidgeSeries(family, kind));
            EXPECT_TRUE(v == 0.0 || v == 1.0) << family << " " << kind << " " << v;
        }
    EXPECT_EQ(Sample(page, RidgeSeries("vantor_alarm_held", "rf_low")), 0.0);
    EXPECT_EQ(Sample(page, RidgeSeries("vantor_alarm_disabled", "pilot_limit")), 1.0);
    EXPECT_EQ(Sample(page, RidgeSeries("vantor_alarm_disabled", "pilot_warning")), 1.0);
    EXPECT_EQ(Sample(page, RidgeSeries("vantor_alarm_disabled", "rf_low")), 0.0);
    EXPECT_TRUE(
        m.WaitForLog(QStringLiteral("\"Ridge\" (East, ID 4): alarm off: Pilot injection at its limit: ")));
    EXPECT_TRUE(m.WaitForLog(QStringLiteral("\"Ridge\" (East, ID 4): alarm raised: RF level low (")));

    // The receiver goes away: its last RF reading is stale. The alarm stands
    // as it was, held back, never cleared by a reading that is not there; the
    // lost link speaks for the receiver.
    sim.reset();
    ASSERT_TRUE(ScrapeUntil(port, page,
                            [&](const QString& Shown) { return Sample(Shown, Active("link_lost")) == 1.0; }))
        << page.toStdString() << m.Log().toStdString();
    EXPECT_EQ(Sample(page, Active("rf_low")), 1.0);
    EXPECT_EQ(Sample(page, RidgeSeries("vantor_alarm_held", "rf_low")), 1.0);
    EXPECT_EQ(Sample(page, RidgeSeries("vantor_alarm_held", "link_lost")), 0.0);
    EXPECT_FALSE(m.Log().contains(QLatin1String("alarm cleared: RF level low"))) << m.Log().toStdString();
}

// Asked to connect, a receiver is connecting, not lost: a start with a raise
// time shorter than the connect sequence and the timing buffer's fill pages
// nobody. The device's own refresh rates (not the tests' quick ones) make the
// start as slow as it is in the field.
TEST(MonitorAlarms, ConnectingIsNoLostLink) {
    TSimProcess sim(1);
    ASSERT_EQ(sim.Ports.size(), 1);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    TDeviceConfig device = TcpDevice(QStringLiteral("Ridge"), 3, sim.Ports[0]);
    TDeviceConfig defaults{};
    GetDefaultDeviceConfig(defaults);
    device.RefreshRateB = defaults.RefreshRateB;
    device.RefreshRateS = defaults.RefreshRateS;
    // RF level low raises after three seconds of frames: by then a start
    // taken for a lost link would have raised, and a raise stays a minute.
    device.RFLow = 200;
    ASSERT_EQ(WriteRidgeStore(conf.path(), device), QString());
    const QString ini = conf.filePath(QStringLiteral("vantor.ini"));
    ASSERT_TRUE(WriteAlarmTestFile(ini, "[Alarms]\nlink_lost_raise_s=3\nlink_lost_clear_s=60\n"
                                        "rf_low_raise_s=3\nrf_low_clear_s=1\n"));

    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--alarms-ini"), ini});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();
    double linkLost = 0;
    QString page;
    ASSERT_TRUE(ScrapeUntil(port, page,
                            [&](const QString& Shown) {
                                linkLost = std::max(linkLost, Sample(Shown, Active("link_lost")));
                                return Sample(Shown, Active("rf_low")) == 1.0;
                            }))
        << page.toStdString() << m.Log().toStdString();
    EXPECT_EQ(linkLost, 0.0) << m.Log().toStdString();
    EXPECT_EQ(Sample(page, Active("link_lost")), 0.0);
    (void)m.WaitForLog(QStringLiteral("alarm raised: RF level low"));
    EXPECT_FALSE(m.Log().contains(QLatin1String("Link lost"))) << m.Log().toStdString();
}

// A receiver that falls silent is lost from its last frame: "Link lost"
// raises, the reconnects are logged beside it, and it clears once the
// receiver sends again. The journal and the day's alarm CSV hold each event.
TEST(MonitorAlarms, ASilentLinkIsLostAndEveryEventIsLogged) {
    QTemporaryDir conf;
    QTemporaryDir data;
    ASSERT_TRUE(conf.isValid() && data.isValid());
    // Silent longer than the monitor's 15 s of patience.
    const QString scenario = conf.filePath(QStringLiteral("silent.scenario"));
    ASSERT_TRUE(WriteAlarmTestFile(scenario, "6s * link silent for 20s\n"));
    TSimProcess sim(1, {QStringLiteral("--scenario"), scenario});
    ASSERT_EQ(sim.Ports.size(), 1);
    ASSERT_EQ(WriteRidgeStore(conf.path(), TcpDevice(QStringLiteral("Ridge"), 3, sim.Ports[0])), QString());
    const QString ini = conf.filePath(QStringLiteral("vantor.ini"));
    ASSERT_TRUE(WriteAlarmTestFile(ini, "[Alarms]\nlink_lost_raise_s=3\nlink_lost_clear_s=1\n"));

    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--alarms-ini"), ini,
                      QStringLiteral("--data"), data.path()});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();
    double linkLost = 0;
    QString page;
    ASSERT_TRUE(ScrapeUntil(
        port, page,
        [&](const QString& Shown) {
            linkLost = std::max(linkLost, Sample(Shown, Active("link_lost")));
            return linkLost == 1.0 && Sample(Shown, Active("link_lost")) == 0.0;
        },
        120000))
        << page.toStdString() << m.Log().toStdString();
    EXPECT_TRUE(m.WaitForLog(QStringLiteral("\"Ridge\" (East, ID 4): alarm raised: Link lost (")));
    EXPECT_TRUE(m.WaitForLog(QStringLiteral("\"Ridge\" (East, ID 4): alarm cleared: Link lost (")));

    QStringList rows;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            rows = AlarmCsvRows(data.path());
            return HasRow(rows, "Raised", "link_lost") && HasRow(rows, "Cleared", "link_lost") &&
                   HasRow(rows, "Reconnecting", "link_lost");
        },
        kWait))
        << rows.join(QLatin1Char('\n')).toStdString();
    // Raised before cleared, the reconnect in between, each stamped in UTC.
    int raised = -1, reconnecting = -1, cleared = -1;
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].contains(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z,"))))
            << rows[i].toStdString();
        if (raised < 0 && rows[i].contains(QLatin1String(",Raised,")))
            raised = i;
        if (reconnecting < 0 && rows[i].contains(QLatin1String(",Reconnecting,")))
            reconnecting = i;
        if (rows[i].contains(QLatin1String(",Cleared,")))
            cleared = i;
    }
    EXPECT_LT(raised, reconnecting);
    EXPECT_LT(reconnecting, cleared);
    EXPECT_TRUE(rows[reconnecting].contains(QLatin1String(",link_lost,Link lost,")))
        << rows[reconnecting].toStdString();
    EXPECT_TRUE(rows[reconnecting].contains(QLatin1String(",s,\"attempt 1: no measurements for 15 s\"")) ||
                rows[reconnecting].contains(QLatin1String(",s,attempt 1: ")))
        << rows[reconnecting].toStdString();
}

// The stations' expected identities are the desktop's expected.ini, read at
// start and again whenever the desktop replaces it: an operator's "Accept as
// normal" clears the monitor's alarm too, without a restart. A file that
// cannot be read keeps the set read last.
TEST(MonitorAlarms, ExpectedIdentitiesFollowTheFile) {
    TSimProcess sim(1);
    ASSERT_EQ(sim.Ports.size(), 1);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    ASSERT_EQ(WriteRidgeStore(conf.path(), TcpDevice(QStringLiteral("Ridge"), 3, sim.Ports[0])), QString());
    const QString ini = conf.filePath(QStringLiteral("vantor.ini"));
    ASSERT_TRUE(WriteAlarmTestFile(ini, "[Alarms]\npi_changed_raise_s=1\npi_changed_clear_s=1\n"
                                        "ps_changed_raise_s=1\nps_changed_clear_s=1\n"));
    // No station of the simulator's band sends this PI or PS.
    TExpectedIdentity wrong;
    wrong.PI = 0x1111;
    wrong.PS = QStringLiteral("NOTTHIS");
    wrong.Accepted = true;
    ASSERT_EQ(StoreExpectedIdentity(conf.path(), 4, wrong), QString());

    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--alarms-ini"), ini,
                      QStringLiteral("--log-interval"), QStringLiteral("0")});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();
    QString page;
    ASSERT_TRUE(ScrapeUntil(port, page,
                            [&](const QString& Shown) {
                                return Sample(Shown, Active("pi_changed")) == 1.0 &&
                                       Sample(Shown, Active("ps_changed")) == 1.0;
                            }))
        << page.toStdString() << m.Log().toStdString();
    const double sent =
        Sample(page, QStringLiteral("vantor_rds_pi{device=\"Ridge\",group=\"East\",id=\"4\"}"));
    ASSERT_GE(sent, 0);
    ASSERT_NE(sent, 0x1111);

    // A file that cannot be read (here a folder by its name) is logged; the
    // alarms are judged as before.
    const QString path = conf.filePath(QLatin1String(EXPECTED_IDENTITY_FILE));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_TRUE(m.WaitForLog(QStringLiteral("expected identities not read, the last ones read stay: ")));
    page = Scrape(port);
    EXPECT_EQ(Sample(page, Active("pi_changed")), 1.0);

    // The operator accepts what the station sends (the desktop rewrites the file).
    ASSERT_TRUE(QDir().rmdir(path));
    TExpectedIdentity accepted;
    accepted.PI = static_cast<int32_t>(sent);
    accepted.Accepted = true;
    ASSERT_EQ(StoreExpectedIdentity(conf.path(), 4, accepted), QString());
    ASSERT_TRUE(ScrapeUntil(port, page,
                            [&](const QString& Shown) {
                                return Sample(Shown, Active("pi_changed")) == 0.0 &&
                                       Sample(Shown, Active("ps_changed")) == 0.0;
                            }))
        << page.toStdString() << m.Log().toStdString();
    EXPECT_TRUE(m.WaitForLog(QStringLiteral("alarm cleared: RDS PI changed"))) << m.Log().toStdString();
}

TEST(MonitorAlarms, UnreadableAlarmSettingsEndTheStart) {
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--alarms-ini"),
                      conf.filePath(QStringLiteral("missing.ini"))});
    ASSERT_TRUE(m.Proc().waitForFinished(kWait));
    EXPECT_EQ(m.Proc().exitCode(), 1);
    EXPECT_TRUE(m.Proc().readAllStandardError().contains("--alarms-ini"));
}

} // namespace
