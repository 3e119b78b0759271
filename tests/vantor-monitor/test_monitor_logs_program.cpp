// The program's logs and overshoot end to end against the simulator: what the
// receivers sent is in the CSV and RDS logs, and the overshoot follows each
// device's own deviation limit.
#include "DailyLogFiles.h"
#include "MeasurementLog.h"
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"

#include "BandPlan.h"
#include "SimProcess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace monitortest;

namespace {

// The first sim port serves "Low limit" and the second "High limit", so each device reads its own
// simulated receiver.
TEST(MonitorProgramLogs, LogsHoldWhatWasSentAndOvershootFollowsEachLimit) {
    TSimProcess sim(2);
    // Each device below takes one of these ports, so two are needed before the store is built.
    ASSERT_EQ(sim.Ports.size(), 2);
    QTemporaryDir conf;
    QTemporaryDir data;
    ASSERT_TRUE(conf.isValid() && data.isValid());
    // One limit every frame reaches, one no frame reaches.
    TDeviceConfig low = TcpDevice(QStringLiteral("Low limit"), 0, sim.Ports[0]);
    // The page reports this as 10000 Hz (checked further down), so MPXMin is in kHz and 10 kHz is
    // below any frame's deviation.
    low.MPXMin = 10.0;
    TDeviceConfig high = TcpDevice(QStringLiteral("High limit"), 0, sim.Ports[1]);
    // At 120 kHz no frame reaches the limit, so this device's overshoot must stay 0.
    high.MPXMin = 120.0;
    StoreBuilder store;
    store.Device(1, low).Device(2, high);
    // An empty string means the store was written; any text is the error and is printed by the
    // assertion.
    ASSERT_EQ(store.Write(conf.path()), QString());

    // Port 0 lets the monitor bind a free port, which MetricsPort then reports; the data folder is
    // the temporary one so the logs can be read and removed afterwards.
    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), data.path()});
    const quint16 port = m.MetricsPort();
    // A port of 0 here means the metrics endpoint never came up; the monitor's log is printed to
    // show why.
    ASSERT_NE(port, 0) << m.Log().toStdString();
    const QString lowLabels = QStringLiteral("{device=\"Low limit\",group=\"\",id=\"1\"}");
    const QString highLabels = QStringLiteral("{device=\"High limit\",group=\"\",id=\"2\"}");
    QString page;
    // Waiting for "High limit" to be up as well means its overshoot of 0 checked below comes from
    // real frames and is not just a missing reading.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = Scrape(port);
            return Sample(page, QStringLiteral("vantor_mpx_deviation_overshoot_ratio") + lowLabels) == 1.0 &&
                   Sample(page, QStringLiteral("vantor_receiver_up") + highLabels) == 1.0;
        },
        kWait))
        << page.toStdString() << m.Log().toStdString();
    EXPECT_EQ(Sample(page, QStringLiteral("vantor_mpx_deviation_overshoot_ratio") + highLabels), 0.0);
    // The limits come out in Hz: 10 kHz becomes 10000 and 120 kHz becomes 120000.
    EXPECT_EQ(Sample(page, QStringLiteral("vantor_mpx_deviation_limit_hertz") + lowLabels), 10000.0);
    EXPECT_EQ(Sample(page, QStringLiteral("vantor_mpx_deviation_limit_hertz") + highLabels), 120000.0);
    // This limit and the RF low level are not set by the test; they are whatever TcpDevice puts in
    // the config.
    EXPECT_EQ(Sample(page, QStringLiteral("vantor_pilot_injection_limit_hertz") + lowLabels), 7500.0);
    EXPECT_EQ(Sample(page, QStringLiteral("vantor_rf_level_low_dbuv") + lowLabels), 20.0);

    // Two rows of measurements, and the station's identity in the RDS log.
    const QString folder = QDir(data.path()).filePath(DeviceLogFolderName(1, QStringLiteral("Low limit")));
    // Log file names carry the current UTC date in ISO form, e.g. measurements-YYYY-MM-DD.csv.
    const QString day = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    const QString csv = QDir(folder).filePath(QStringLiteral("measurements-%1.csv").arg(day));
    const QString rds = QDir(folder).filePath(QStringLiteral("rds-%1.csv").arg(day));
    // Three lines means the header plus at least two rows in each file.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ReadLines(csv).size() >= 3 && ReadLines(rds).size() >= 3; }, kWait))
        << ReadLines(csv).join(QLatin1Char('\n')).toStdString() << m.Log().toStdString();
    // The monitor is stopped before the files are read so that nothing more is appended; exit code
    // 0 shows SIGTERM gives a normal shutdown.
    ASSERT_TRUE(m.StopWith(SIGTERM));
    EXPECT_EQ(m.Proc().exitCode(), 0);

    const QStringList rows = ReadLines(csv);
    EXPECT_EQ(rows[0], MeasurementCsvHeader());
    const QStringList header = rows[0].split(QLatin1Char(','));
    const QStringList last = rows.back().split(QLatin1Char(','));
    ASSERT_EQ(last.size(), header.size()) << rows.back().toStdString();
    // Columns are looked up by their header name, so the check does not depend on column order.
    const auto cell = [&](const char* Column) { return last[header.indexOf(QString::fromLatin1(Column))]; };
    // The CSV holds Hz and FindStation takes kHz: 98700000 / 1000 gives 98700.
    const vsim::Station* station =
        vsim::FindStation(static_cast<int32_t>(cell("frequency_hz").toDouble() / 1000));
    ASSERT_NE(station, nullptr) << rows.back().toStdString();
    EXPECT_NEAR(cell("rf_level_dbuv").toDouble(), station->levelDbuV,
                1.6); // the simulator fades by up to 1.5 dB
    EXPECT_GE(cell("mpx_deviation_peak_hz").toDouble(), cell("mpx_deviation_hz").toDouble());
    // The ratio is written with four decimals, and every frame of the low-limit device overshoots,
    // so it is exactly 1.
    EXPECT_EQ(cell("overshoot_ratio"), QStringLiteral("1.0000"));
    EXPECT_GE(cell("frames").toInt(), 1);
    if (station->rds) {
        const QStringList lines = ReadLines(rds);
        EXPECT_EQ(lines[0], QStringLiteral("time,field,value"));
        // The PI is four uppercase hex digits with zero padding, e.g. 0x54A8 becomes "54A8", and
        // it is the first record after the header.
        EXPECT_TRUE(lines[1].endsWith(
            QStringLiteral(",PI,%1").arg(station->eu.pi, 4, 16, QLatin1Char('0')).toUpper()))
            << lines.join(QLatin1Char('\n')).toStdString();
        // The PS may appear on any line; it is compared with its surrounding spaces removed.
        EXPECT_TRUE(lines.join(QLatin1Char('\n'))
                        .contains(QStringLiteral(",PS,") + QString::fromStdString(station->eu.ps).trimmed()))
            << lines.join(QLatin1Char('\n')).toStdString();
    }
    // Nothing went to the default data folder, and nothing into the configuration folder.
    EXPECT_FALSE(QDir(m.DefaultDataDir()).exists());
    // The configuration folder holds only the store written above.
    EXPECT_EQ(QDir(conf.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("vantor.dev")});
}

// A data folder the service cannot use is a failure at start, not a day of
// measurements silently lost.
TEST(MonitorProgramLogs, UnusableDataFolderEndsWithStatusOne) {
    QTemporaryDir tmp;
    // A plain file is created so that a folder below it cannot be made.
    QFile blocker(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // --allow-empty lets the monitor start with an empty store, so the only reason left for it to
    // fail is the data folder.
    MonitorProcess m({QStringLiteral("--conf"), tmp.path(), QStringLiteral("--allow-empty"),
                      QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                      blocker.fileName() + QStringLiteral("/data")});
    // The process must end by itself, since a data folder it cannot create stops it at start.
    ASSERT_TRUE(m.Proc().waitForFinished(kWait));
    EXPECT_EQ(m.Proc().exitCode(), 1);
    EXPECT_TRUE(m.Proc().readAllStandardError().contains("cannot create the data folder"));
}

} // namespace
