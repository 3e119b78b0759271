// The program's series against the simulator: the receiver's info, frame
// counter and last frame's time, the monitor's own receiver counts, and the
// level series absent while there is nothing measured - before a receiver's
// first frame, and while its link is down - and back once it measures again.
#include "ClosedPort.h"
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"

#include "BandPlan.h"
#include "SimProcess.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

using namespace monitortest;

namespace {

// The level series: what a receiver measured, absent when it measured nothing.
const char* const kReadings[] = {
    "vantor_tuned_frequency_hertz",
    "vantor_rf_level_dbuv",
    "vantor_multipath_ratio",
    "vantor_mpx_deviation_hertz",
    "vantor_mpx_deviation_positive_hertz",
    "vantor_mpx_deviation_negative_hertz",
    "vantor_pilot_injection_hertz",
    "vantor_sca_injection_hertz",
    "vantor_audio_level_db",
    "vantor_mpx_power_dbr",
    "vantor_stereo",
    "vantor_rds_present",
    "vantor_rds_pi",
    "vantor_mpx_deviation_overshoot_ratio",
};
// The state: there whatever the link does.
const char* const kState[] = {
    "vantor_receiver_up",
    "vantor_receiver_reconnects_total",
    "vantor_receiver_frames_total",
    "vantor_receiver_info",
    "vantor_mpx_deviation_limit_hertz",
    "vantor_pilot_injection_warning_hertz",
    "vantor_pilot_injection_limit_hertz",
    "vantor_rf_level_low_dbuv",
    "vantor_alarm_active",
    "vantor_alarm_held",
    "vantor_alarm_disabled",
};

// The lines of Family for the device Name (any further labels).
int LinesOf(const QString& Page, const char* Family, const QString& Name) {
    int n = 0;
    for (const QString& line : Page.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String(Family) + QLatin1Char('{')) &&
            line.contains(QStringLiteral("device=\"%1\"").arg(Name)))
            ++n;
    return n;
}

// The info line's pi, ps and firmware for the device Name; empty when none.
struct TInfo {
    bool Found = false;
    QString PI, PS, Firmware;
};
TInfo InfoOf(const QString& Page, const QString& Name) {
    static const QRegularExpression form(QStringLiteral(
        "^vantor_receiver_info\\{device=\"([^\"]*)\",group=\"[^\"]*\",id=\"\\d+\",pi=\"([^\"]*)\","
        "ps=\"((?:[^\"\\\\]|\\\\.)*)\",firmware=\"([^\"]*)\"\\} 1$"));
    for (const QString& line : Page.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = form.match(line);
        if (m.hasMatch() && m.captured(1) == Name)
            return {true, m.captured(2), m.captured(3), m.captured(4)};
    }
    return {};
}

TEST(MonitorSeriesProgram, InfoFramesAndLevelsAbsentWithoutMeasurements) {
    // The link is cut off and refused from the 6th to the 10th second of
    // every 12: whenever the test gets there, a drop comes.
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    const QString scenario = conf.filePath(QStringLiteral("drops.scenario"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("6s * link drop for 4s\nrepeat 12s\n");
    }
    TSimProcess sim(1, {QStringLiteral("--scenario"), scenario});
    ASSERT_EQ(sim.Ports.size(), 1);
    const quint16 refused = ClosedPort(); // a port nothing answers on: refused
    ASSERT_NE(refused, 0);
    StoreBuilder store;
    store.Group(3, QStringLiteral("East"));
    store.Device(4, TcpDevice(QStringLiteral("Ridge"), 3, sim.Ports[0]));
    store.Device(5, TcpDevice(QStringLiteral("Nowhere"), 3, refused));
    ASSERT_EQ(store.Write(conf.path()), QString());
    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--log-interval"), QStringLiteral("0")});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();

    const QString ridge = QStringLiteral("Ridge");
    const QString labels = QStringLiteral("{device=\"Ridge\",group=\"East\",id=\"4\"}");
    const QString up = QStringLiteral("vantor_receiver_up") + labels;
    const QString frames = QStringLiteral("vantor_receiver_frames_total") + labels;
    const QString lastFrame = QStringLiteral("vantor_receiver_last_frame_timestamp_seconds") + labels;

    // Up, with the station's identity and the receiver's firmware.
    QString page;
    const vsim::Station* station = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = Scrape(port);
            if (Sample(page, up) != 1.0)
                return false;
            station = vsim::FindStation(static_cast<int32_t>(
                Sample(page, QStringLiteral("vantor_tuned_frequency_hertz") + labels) / 1000));
            const TInfo info = InfoOf(page, ridge);
            // The count is taken as the page begins: a link remade while the
            // page is written shows in the next one.
            return Sample(page, QStringLiteral("vantor_monitor_receivers{state=\"up\"}")) == 1.0 &&
                   station != nullptr && station->rds && !info.PI.isEmpty() &&
                   info.PS.trimmed() == QString::fromStdString(station->eu.ps).trimmed();
        },
        kWait))
        << page.toStdString() << m.Log().toStdString();
    const TInfo info = InfoOf(page, ridge);
    EXPECT_EQ(info.PI, QString::asprintf("%04X", static_cast<unsigned>(station->eu.pi)));
    EXPECT_EQ(info.Firmware, QStringLiteral("2.14.3"));
    EXPECT_EQ(Sample(page, QStringLiteral("vantor_rds_pi") + labels), station->eu.pi);
    EXPECT_EQ(Sample(page, QStringLiteral("vantor_monitor_receivers{state=\"monitored\"}")), 2.0);
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    EXPECT_GT(Sample(page, lastFrame), now - 30) << page.toStdString();
    EXPECT_LE(Sample(page, lastFrame), now + 1);
    const double framesSeen = Sample(page, frames);
    EXPECT_GT(framesSeen, 0);
    for (const char* series : kReadings)
        EXPECT_GE(LinesOf(page, series, ridge), 1) << series;
    for (const char* series : kState)
        EXPECT_GE(LinesOf(page, series, ridge), 1) << series;

    // The receiver that never answered: its state, and none of its levels.
    for (const char* series : kReadings)
        EXPECT_EQ(LinesOf(page, series, QStringLiteral("Nowhere")), 0) << series;
    for (const char* series : kState)
        EXPECT_GE(LinesOf(page, series, QStringLiteral("Nowhere")), 1) << series;
    EXPECT_EQ(LinesOf(page, "vantor_receiver_last_frame_timestamp_seconds", QStringLiteral("Nowhere")), 0);
    EXPECT_EQ(Sample(page, QStringLiteral(
                               "vantor_receiver_frames_total{device=\"Nowhere\",group=\"East\",id=\"5\"}")),
              0.0);
    const TInfo nowhere = InfoOf(page, QStringLiteral("Nowhere"));
    EXPECT_TRUE(nowhere.Found && nowhere.PI.isEmpty() && nowhere.PS.isEmpty() && nowhere.Firmware.isEmpty())
        << page.toStdString();

    // The link drops: the levels go, the state and the last frame's time stay.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = Scrape(port);
            return Sample(page, up) == 0.0 &&
                   Sample(page, QStringLiteral("vantor_monitor_receivers{state=\"up\"}")) == 0.0;
        },
        kWait))
        << page.toStdString() << m.Log().toStdString();
    for (const char* series : kReadings)
        EXPECT_EQ(LinesOf(page, series, ridge), 0) << series << "\n" << page.toStdString();
    for (const char* series : kState)
        EXPECT_GE(LinesOf(page, series, ridge), 1) << series;
    EXPECT_GE(Sample(page, frames), framesSeen);
    EXPECT_FALSE(std::isnan(Sample(page, lastFrame)));
    const TInfo down = InfoOf(page, ridge);
    EXPECT_TRUE(down.PI.isEmpty() && down.PS.isEmpty()) << page.toStdString();
    EXPECT_EQ(down.Firmware, QStringLiteral("2.14.3"));

    // Connected again: the levels are back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = Scrape(port);
            return Sample(page, up) == 1.0;
        },
        kWait))
        << page.toStdString() << m.Log().toStdString();
    for (const char* series : kReadings) {
        // The PI comes with the first RDS frame, a moment after the first basic frame.
        if (QLatin1String(series) != QLatin1String("vantor_rds_pi")) {
            EXPECT_GE(LinesOf(page, series, ridge), 1) << series;
        }
    }
    EXPECT_GT(Sample(page, frames), framesSeen);
    ASSERT_TRUE(m.StopWith(SIGTERM));
    EXPECT_EQ(m.Proc().exitCode(), 0);
}

} // namespace
