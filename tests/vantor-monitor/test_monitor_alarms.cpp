// The alarms in the monitor: the program judges each receiver with the alarm
// library, reads the times from --alarms-ini, and exports
// vantor_alarm_active per kind; a link that goes down clears the measurement
// alarms and raises LinkLost.
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"

#include "SimProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace monitortest;

namespace {

TEST(MonitorAlarms, RaisedAndClearedAsTheLibraryJudges) {
    std::optional<TSimProcess> sim(std::in_place, 1);
    ASSERT_EQ(sim->Ports.size(), 1);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    // No station reaches 200 dBuV: the device's RF Low is always crossed.
    TDeviceConfig device = TcpDevice(QStringLiteral("Ridge"), 3, sim->Ports[0]);
    device.RFLow = 200;
    StoreBuilder store;
    store.Group(3, QStringLiteral("East"));
    store.Device(4, device);
    ASSERT_EQ(store.Write(conf.path()), QString());
    // The operator's times: a second each way, so the test needs not wait
    // the defaults; a foreign key and a bad value are shrugged off.
    const QString ini = conf.filePath(QStringLiteral("vantor.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Application]\nWIDTH=800\n[Alarms]\nsite=hill\nrf_low_raise_s=1\nrf_low_clear_s=1\n"
            "link_lost_raise_s=1\nlink_lost_clear_s=1\novershoot_share=oops\n");
    f.close();

    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--alarms-ini"), ini});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();
    const auto alarm = [](const char* Kind) {
        return QStringLiteral("vantor_alarm_active{device=\"Ridge\",group=\"East\",id=\"4\",kind=\"%1\"}")
            .arg(QLatin1String(Kind));
    };
    QString page;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = Scrape(port);
            return Sample(page, alarm("rf_low")) == 1.0 && Sample(page, alarm("link_lost")) == 0.0;
        },
        kWait))
        << page.toStdString() << m.Log().toStdString();
    // Every kind is a line of its own, 0 or 1.
    for (const char* kind : {"overshoot", "pilot_limit", "pilot_warning", "pilot_lost", "mpx_power_high",
                             "pi_changed", "rds_lost"}) {
        const double v = Sample(page, alarm(kind));
        EXPECT_TRUE(v == 0.0 || v == 1.0) << kind << " " << v;
    }

    // The receiver goes away: its last RF reading is stale and holds nothing;
    // the lost link speaks for it.
    sim.reset();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = Scrape(port);
            return Sample(page, alarm("rf_low")) == 0.0 && Sample(page, alarm("link_lost")) == 1.0;
        },
        kWait))
        << page.toStdString() << m.Log().toStdString();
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
