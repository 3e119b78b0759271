// A station that spells a frame of the receiver's protocol in its radio text,
// end to end: the monitor against the simulator broadcasting it keeps the
// receiver up, exports and logs the station's levels, and logs the radio
// text as broadcast - also when the line damages the records that carry the
// text, which lays the spelled frame bare inside a record whose CRC fails.
#include "Cp1252Text.h"
#include "DailyLogFiles.h"
#include "ForgedRadioText.h"
#include "MeasurementLog.h"
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"
#include "RdsChangeLog.h"

#include "BandPlan.h"
#include "SimProcess.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace monitortest;

namespace {

using forged::TForgery;

class MonitorForgedRadioText : public ::testing::TestWithParam<TForgery> {};

TEST_P(MonitorForgedRadioText, KeepsTheReceiverUpWithTheStationsLevels) {
    const QByteArray text = forged::RadioText(GetParam().Payload);
    TSimProcess sim(1, forged::SimArgs(text) + GetParam().Faults);
    ASSERT_EQ(sim.Ports.size(), 1);
    QTemporaryDir conf;
    QTemporaryDir data;
    ASSERT_TRUE(conf.isValid() && data.isValid());
    StoreBuilder store;
    store.Group(1, QStringLiteral("Air")).Device(5, TcpDevice(QStringLiteral("Spelled"), 1, sim.Ports[0]));
    ASSERT_EQ(store.Write(conf.path()), QString());
    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), data.path()});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();

    const QString labels = QStringLiteral("{device=\"Spelled\",group=\"Air\",id=\"5\"}");
    const auto metric = [&](const QString& Page, const char* Series) {
        return Sample(Page, QString::fromLatin1(Series) + labels);
    };
    const QString folder = QDir(data.path()).filePath(DeviceLogFolderName(5, QStringLiteral("Spelled")));
    const QString day = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    const QString csv = QDir(folder).filePath(QStringLiteral("measurements-%1.csv").arg(day));
    const QString rds = QDir(folder).filePath(QStringLiteral("rds-%1.csv").arg(day));
    // The RDS log's line for text A, as the record carrying the frame gives it.
    const QByteArray fieldA = forged::RecordRoom(text).left(sizeof(LCD_RDS_RT));
    const QString textA = FromCp1252(fieldA.left(fieldA.indexOf('\0')));
    const QString lineA = QStringLiteral(",RT A,") + CsvTextCell(textA);

    // The records carrying the frame come in: the station's PI is exported
    // and its radio text logged. The waits do not end the test: whatever went
    // wrong, the checks after them say what the monitor took the frame for.
    QString page;
    const vsim::Station* station = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            page = Scrape(port);
            // Until the first frame the series is absent (NaN), which no
            // integer can hold.
            const double tuned = metric(page, "vantor_tuned_frequency_hertz");
            station = std::isfinite(tuned) ? vsim::FindStation(static_cast<int32_t>(tuned / 1000)) : nullptr;
            return station != nullptr && metric(page, "vantor_rds_pi") == station->eu.pi &&
                   ReadLines(rds).join(QLatin1Char('\n')).contains(lineA);
        },
        kWait))
        << page.toStdString() << m.Log().toStdString()
        << ReadLines(rds).join(QLatin1Char('\n')).toStdString();
    // Four more seconds of measurements, and with them as many records again;
    // on a damaging line twelve, so that the line damages records around the
    // text (each with odds of three in ten).
    const qsizetype rows = ReadLines(csv).size();
    const qsizetype more = GetParam().Faults.isEmpty() ? 4 : 12;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadLines(csv).size() >= rows + more; }, 2 * kWait))
        << m.Log().toStdString();

    page = Scrape(port);
    EXPECT_EQ(metric(page, "vantor_receiver_up"), 1.0) << m.Log().toStdString();
    EXPECT_EQ(metric(page, "vantor_receiver_reconnects_total"), 0.0);
    EXPECT_FALSE(m.Log().contains(QLatin1String("disconnected"))) << m.Log().toStdString();
    EXPECT_FALSE(m.Log().contains(QLatin1String("connecting again"))) << m.Log().toStdString();
    EXPECT_FALSE(m.Log().contains(QLatin1String("dropped an answer"))) << m.Log().toStdString();

    // No row of the measurement log holds a level of the spelled frame: not
    // its RF level, and not its deviation even as an interval's peak.
    const QStringList lines = ReadLines(csv);
    ASSERT_FALSE(lines.isEmpty());
    ASSERT_EQ(lines[0], MeasurementCsvHeader());
    EXPECT_GE(lines.size(), 5);
    const QStringList header = lines[0].split(QLatin1Char(','));
    const qsizetype rf = header.indexOf(QStringLiteral("rf_level_dbuv"));
    const qsizetype peak = header.indexOf(QStringLiteral("mpx_deviation_peak_hz"));
    QStringList spelled;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), header.size()) << lines[i].toStdString();
        if (cells[rf].toDouble() == forged::kRfLevel / 10.0 ||
            cells[peak].toDouble() >= forged::kDeviation * 100.0) {
            spelled << lines[i];
        } else if (station != nullptr) {
            EXPECT_NEAR(cells[rf].toDouble(), station->levelDbuV, 1.6) << lines[i].toStdString(); // fading
        }
    }
    EXPECT_TRUE(spelled.isEmpty()) << spelled.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(m.StopWith(SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(Frames, MonitorForgedRadioText, ::testing::ValuesIn(forged::Forgeries()),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
