// The monitor's logs: folder and file names, retention, the overshoot window,
// CSV cells and rows, and the fleet logger writing daily files on a fake
// wall clock into a real folder.
#include "DailyLogFiles.h"
#include "FleetLogger.h"
#include "MeasurementLog.h"
#include "MonitorTestSupport.h"
#include "OvershootWindow.h"
#include "RdsChangeLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using monitortest::ReadLines;

namespace {

// Creates an empty file, making its folders first. An ASSERT failure here returns only from this
// helper, so the calling test goes on and its later checks report the missing file.
void Touch(const QString& Path) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
}

// The ID leads, surrounding spaces are trimmed, and slashes, backslashes, brackets, spaces and the
// character ü each become one underscore. So "../../etc/passwd" turns into a single folder name
// with no separator, and an empty name leaves just the ID.
TEST(MonitorLogNames, FolderNamesStayInsideTheDataFolder) {
    const struct {
        uint32_t id;
        const char* name;
        const char* folder;
    } cases[] = {
        {7, "Norvik (simulated)", "7-Norvik__simulated_"},
        {3, "../../etc/passwd", "3-.._.._etc_passwd"},
        {4, "a/b\\c", "4-a_b_c"},
        {5, "", "5"},
        {6, "  Hill  ", "6-Hill"},
        {8, "Z\xC3\xBCrich 1", "8-Z_rich_1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceLogFolderName(c.id, QString::fromUtf8(c.name)), QString::fromLatin1(c.folder))
            << c.name;
    // The daily file name is the kind, the ISO date and, when no extension is given, csv.
    EXPECT_EQ(DailyLogFileName(QStringLiteral("rds"), QDate(2026, 1, 2)),
              QStringLiteral("rds-2026-01-02.csv"));
    // A long name is cut, so the path stays well within what a file system takes.
    EXPECT_LE(DeviceLogFolderName(1, QString(500, QLatin1Char('x'))).size(), 70);
}

// With a retention of 90 days on 2026-12-13, the day 90 days back is kept and the day 91 back is
// removed. The cases show a file goes only when its kind, extension and date all match a daily
// log: a wrong extension, another kind, month 13 or a .bak suffix are left alone however old.
TEST(MonitorLogRetention, RemovesOnlyItsOwnDaysPastTheRetention) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QDate today(2026, 12, 13);
    // The trailing slash lets file names be appended directly; the first Touch creates this
    // folder.
    const QString dev = data.filePath(QStringLiteral("1-Hill/"));
    const struct {
        QString name;
        bool removed;
    } files[] = {
        {DailyLogFileName(QStringLiteral("measurements"), today), false},
        {DailyLogFileName(QStringLiteral("measurements"), today.addDays(-90)), false},
        {DailyLogFileName(QStringLiteral("measurements"), today.addDays(-91)), true},
        {DailyLogFileName(QStringLiteral("rds"), today.addDays(-400)), true},
        {DailyLogFileName(QStringLiteral("statistics"), today.addDays(-90), QStringLiteral("txt")), false},
        {DailyLogFileName(QStringLiteral("statistics"), today.addDays(-91), QStringLiteral("txt")), true},
        {QStringLiteral("statistics-2001-01-01.csv"), false},
        {QStringLiteral("measurements-2001-01-01.txt"), false},
        {QStringLiteral("notes-2001-01-01.csv"), false},
        {QStringLiteral("measurements-2001-13-45.csv"), false},
        {QStringLiteral("measurements-2001-01-01.csv.bak"), false},
    };
    for (const auto& f : files)
        Touch(dev + f.name);
    // An old file in a folder reached through a link is not the monitor's.
    QTemporaryDir outside;
    Touch(outside.filePath(QStringLiteral("rds-2001-01-01.csv")));
    // A symbolic link leads to a folder outside the data folder that holds a file old enough to
    // prune; it must survive and must not count among the removed.
    ASSERT_TRUE(QFile::link(outside.path(), data.filePath(QStringLiteral("2-Link"))));

    // A retention of zero turns pruning off and removes nothing.
    EXPECT_EQ(PruneDailyLogs(data.path(), today, 0).Removed, 0) << "0 keeps every day";
    const TPruneResult r = PruneDailyLogs(data.path(), today, 90);
    // Three: measurements 91 days back, rds 400 days back and statistics txt 91 days back.
    EXPECT_EQ(r.Removed, 3);
    EXPECT_TRUE(r.Errors.isEmpty());
    for (const auto& f : files)
        EXPECT_EQ(QFile::exists(dev + f.name), !f.removed) << f.name.toStdString();
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("rds-2001-01-01.csv"))));
}

TEST(MonitorOvershoot, ShareOfTheLastMinutesFramesAtOrOverTheLimit) {
    TOvershootWindow w;
    // Add takes a time in milliseconds, a deviation and the limit; Ratio is the share of frames in
    // the window at or over the limit, and with no frames it is 0 rather than a division by zero.
    EXPECT_EQ(w.Ratio(0), 0.0) << "no frame, no overshoot";
    // Four frames in the first second: at the limit counts, under it does not.
    w.Add(100, 75000, 75000);
    w.Add(200, 74900, 75000);
    w.Add(300, 80000, 75000);
    w.Add(400, 10000, 75000);
    // 75000 and 80000 reach the limit, 74900 and 10000 do not: 2 of 4 is 0.5.
    EXPECT_DOUBLE_EQ(w.Ratio(500), 0.5);
    // Thirty seconds later one more frame under the limit.
    w.Add(30000, 70000, 75000);
    // A fifth frame under the limit: 2 of 5 is 0.4.
    EXPECT_DOUBLE_EQ(w.Ratio(30000), 0.4);
    // The first second leaves the window once a minute has passed after it.
    EXPECT_DOUBLE_EQ(w.Ratio(60999), 0.4);
    // The frame at 400 ms still counts at 60999 although it is more than 60 s old, so the window
    // drops a whole second at a time. At 61000 only the frame at 30000 remains, under the limit,
    // giving 0 of 1.
    EXPECT_DOUBLE_EQ(w.Ratio(61000), 0.0);
    // Clear empties the window, and an empty window gives 0 again.
    w.Clear();
    EXPECT_EQ(w.Ratio(61000), 0.0);
}

// A cell holding a comma, quote, line break or leading or trailing space is wrapped in quotes with
// inner quotes doubled. A leading =, +, - or @ gets an apostrophe so a spreadsheet reads text, not
// a formula, and both rules apply together to the HYPERLINK case.
TEST(MonitorLogCsv, TextCellsAreQuotedAndNeverFormulas) {
    const struct {
        const char* text;
        const char* cell;
    } cases[] = {
        {"RADIO 1", "RADIO 1"},
        {"News, weather", "\"News, weather\""},
        {"Say \"hi\"", "\"Say \"\"hi\"\"\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+44 20", "'+44 20"},
        {"-5 dB", "'-5 dB"},
        {"@home", "'@home"},
        {"line\nbreak", "\"line\nbreak\""},
        {" PS ", "\" PS \""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvTextCell(QString::fromLatin1(c.text)), QString::fromLatin1(c.cell)) << c.text;
}

// Builds a frame in the receiver's raw units, which the row test converts: 98500 kHz to Hz, 612 to
// 61.2 dBµV, mpx 690 to 69000 Hz, pilot 675 to 6750 Hz and power -5 to -0.5 dBr. Zero-initialising
// leaves every other field zero.
RES_RMT_GET_PAR_BASIC Basic(int MpxLevel, bool Rds) {
    RES_RMT_GET_PAR_BASIC r{};
    r.Frequency = 98500;
    r.rf_lvl = 612;
    r.mpx_lvl = static_cast<int16_t>(MpxLevel);
    r.pilot_lvl = 675;
    r.mpx_power_lvl = -5;
    r.dev_flags.stereo = SWSTEREO_STEREO;
    r.dev_flags.rds = Rds ? RDSSTATUS_YES : RDSSTATUS_NO;
    return r;
}

// Three frames with mpx 700, 812 and 690. The deviation cell comes from the last frame (69000 Hz),
// while the peak is the interval's highest (812 to 81200 Hz). Also checked: the frame count, the
// UTC time to the millisecond with Z, the PI as four hex digits and the ratio to four decimals.
TEST(MonitorLogCsv, RowHoldsTheLastFrameAndTheIntervalsPeak) {
    TIntervalFrames frames;
    for (const int mpx : {700, 812, 690})
        frames.Add(Basic(mpx, true));
    const QStringList header = MeasurementCsvHeader().split(QLatin1Char(','));
    const QStringList row =
        MeasurementCsvRow(QDateTime(QDate(2026, 12, 13), QTime(10, 0, 1, 5), Qt::UTC), frames, 0x54A8, 0.25)
            .split(QLatin1Char(','));
    ASSERT_EQ(row.size(), header.size());
    const auto cell = [&](const char* Column) { return row[header.indexOf(QString::fromLatin1(Column))]; };
    EXPECT_EQ(cell("time"), QStringLiteral("2026-12-13T10:00:01.005Z"));
    EXPECT_EQ(cell("frames"), QStringLiteral("3"));
    EXPECT_EQ(cell("frequency_hz"), QStringLiteral("98500000"));
    EXPECT_EQ(cell("rf_level_dbuv"), QStringLiteral("61.2"));
    EXPECT_EQ(cell("mpx_deviation_hz"), QStringLiteral("69000"));
    EXPECT_EQ(cell("mpx_deviation_peak_hz"), QStringLiteral("81200"));
    EXPECT_EQ(cell("pilot_injection_hz"), QStringLiteral("6750"));
    EXPECT_EQ(cell("mpx_power_dbr"), QStringLiteral("-0.5"));
    EXPECT_EQ(cell("stereo"), QStringLiteral("1"));
    EXPECT_EQ(cell("rds_pi"), QStringLiteral("54A8"));
    EXPECT_EQ(cell("overshoot_ratio"), QStringLiteral("0.2500"));
}

// Builds an RDS frame; the text is copied one byte short of its field, so the zeroed last byte
// ends it.
RES_RMT_PER_RDS Rds(uint16_t PI, const char* PS, const char* RTA) {
    RES_RMT_PER_RDS r{};
    r.RDSBasic.PI = PI;
    std::strncpy(r.RDSBasic.PS, PS, sizeof(r.RDSBasic.PS));
    std::strncpy(r.RDSTextA.RT, RTA, sizeof(r.RDSTextA.RT) - 1);
    r.RDSBasic.PTY = 10;
    r.RDSBasic.Flags = 0x0002 | 0x0004; // TA on, TP off
    return r;
}

// From no earlier identity every field comes out, seven in a fixed order with PS second. Between
// equal identities nothing comes out; otherwise only the changed fields do, here PI then RT A.
TEST(MonitorRdsLog, FirstIdentityInFullThenOnlyWhatChanged) {
    const TRdsIdentity first = RdsIdentityOf(Rds(0x54A8, "NORVIK", "Hello"), RDSMODE_RDS);
    EXPECT_EQ(first.PI, QStringLiteral("54A8"));
    EXPECT_EQ(first.TA, QStringLiteral("ON"));
    EXPECT_EQ(first.TP, QStringLiteral("OFF"));
    const auto all = RdsChanges(std::nullopt, first);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[1], std::make_pair(QStringLiteral("PS"), QStringLiteral("NORVIK")));
    EXPECT_TRUE(RdsChanges(first, first).empty());
    const auto changed = RdsChanges(first, RdsIdentityOf(Rds(0x54A9, "NORVIK", "Bye"), RDSMODE_RDS));
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0], std::make_pair(QStringLiteral("PI"), QStringLiteral("54A9")));
    EXPECT_EQ(changed[1], std::make_pair(QStringLiteral("RT A"), QStringLiteral("Bye")));
}

// The fleet logger on a fake wall clock, fed the frames a receiver sends.
class FleetLoggerTest : public ::testing::Test {
protected:
    // The device's callbacks are stubs. The logger gets the data path, 1000, a retention of 2
    // days, a sink that collects its messages in Log and a clock that reads Now, so the tests move
    // time by assigning Now.
    FleetLoggerTest()
        : Device(
              Target(), TReconnectPolicy{}, [](const QString&) {}, [] { return int64_t{0}; },
              [] { return 0.0; }),
          Logger(
              {Data.path(), 1000, 2}, [this](const QString& Line) { Log << Line; }, [this] { return Now; }) {}
    // A target with ID 9, name Hill and no group, which is how the failure message names it.
    static TMonitorTarget Target() {
        TMonitorTarget t;
        t.ID = 9;
        t.Name = QStringLiteral("Hill");
        t.Config = monitortest::TcpDevice(t.Name, 0, 1);
        return t;
    }
    // Path of a daily file for Now's date, so it follows Now across midnight.
    QString FileOf(const char* Kind) const {
        return QDir(Logger.FolderOf(Device))
            .filePath(DailyLogFileName(QString::fromLatin1(Kind), Now.date()));
    }

    // Members are built in declaration order: Data, Now and Log must stay above Device and Logger,
    // whose initialisers read Data's path and capture this for Log and Now.
    QTemporaryDir Data;
    // Two seconds before midnight UTC, so two steps of one second reach the next day.
    QDateTime Now{QDate(2026, 12, 13), QTime(23, 59, 58), Qt::UTC};
    QStringList Log;
    TMonitoredDevice Device;
    TFleetLogger Logger;
};

TEST_F(FleetLoggerTest, OneRowPerIntervalWithFramesAndRdsChangesInDailyFiles) {
    ASSERT_EQ(Logger.Prepare(), QString());
    Logger.Track(Device);
    Logger.WriteInterval();
    EXPECT_FALSE(QFile::exists(FileOf("measurements"))) << "no frames, no row";

    emit Device.BasicFrameReceived(Basic(700, true));
    emit Device.RdsFrameReceived(Rds(0x54A8, "NORVIK", "Hello"));
    emit Device.BasicFrameReceived(Basic(760, true));
    // Two basic frames so far give a row with frames 2 at 23:59:58, and the RDS frame gives the
    // header plus seven identity lines.
    Logger.WriteInterval();
    Now = Now.addSecs(1);
    emit Device.BasicFrameReceived(Basic(710, false)); // RDS lost
    emit Device.RdsFrameReceived(Rds(0x54A8, "NORVIK", "Hello"));
    // The second RDS frame repeats the identity, so the only new RDS line is "RDS,lost" from the
    // basic frame's flag.
    Logger.WriteInterval();

    const QStringList rows = ReadLines(FileOf("measurements"));
    ASSERT_EQ(rows.size(), 3) << rows.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rows[0], MeasurementCsvHeader());
    EXPECT_TRUE(rows[1].startsWith(QLatin1String("2026-12-13T23:59:58.000Z,2,"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].startsWith(QLatin1String("2026-12-13T23:59:59.000Z,1,"))) << rows[2].toStdString();
    const QStringList rds = ReadLines(FileOf("rds"));
    ASSERT_EQ(rds.size(), 1 + 7 + 1) << rds.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rds[0], QStringLiteral("time,field,value"));
    EXPECT_EQ(rds[1], QStringLiteral("2026-12-13T23:59:58.000Z,PI,54A8"));
    EXPECT_EQ(rds[8], QStringLiteral("2026-12-13T23:59:59.000Z,RDS,lost"));

    // A new UTC day starts new files and removes days past the retention.
    const QString old = QDir(Logger.FolderOf(Device)).filePath(QStringLiteral("rds-2026-12-10.csv"));
    // On 2026-12-14, with a retention of 2 days, a file from 2026-12-10 is past it and goes when
    // the day changes.
    Touch(old);
    Now = Now.addSecs(1);
    emit Device.BasicFrameReceived(Basic(700, true));
    Logger.WriteInterval();
    // Header plus one row: the new day starts fresh files.
    EXPECT_EQ(ReadLines(FileOf("measurements")).size(), 2);
    EXPECT_EQ(ReadLines(FileOf("rds")).size(), 2) << "RDS received again, on the new day";
    EXPECT_FALSE(QFile::exists(old));
}

TEST_F(FleetLoggerTest, AFailedWriteIsLoggedOnceAndTheRdsChangesWait) {
    ASSERT_EQ(Logger.Prepare(), QString());
    Logger.Track(Device);
    // A file where the receiver's folder should be: nothing can be written.
    Touch(Logger.FolderOf(Device));
    // Three failing intervals yield one message, not three.
    for (int i = 0; i < 3; ++i) {
        emit Device.BasicFrameReceived(Basic(700, true));
        Logger.WriteInterval();
    }
    ASSERT_EQ(Log.size(), 1) << Log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Log[0].contains(QLatin1String("\"Hill\" (no group, ID 9): log not written")))
        << Log[0].toStdString();

    // An RDS change arriving while writes fail is held back until a write succeeds.
    emit Device.RdsFrameReceived(Rds(0x54A8, "NORVIK", "Hello"));
    Logger.WriteInterval();
    // Removing the blocking file lets the next interval make the folder and write, which logs the
    // recovery.
    ASSERT_TRUE(QFile::remove(Logger.FolderOf(Device)));
    emit Device.BasicFrameReceived(Basic(700, true));
    Logger.WriteInterval();
    EXPECT_EQ(Log.size(), 2);
    EXPECT_TRUE(Log.back().contains(QLatin1String("log written again")));
    EXPECT_EQ(ReadLines(FileOf("rds")).size(), 1 + 7) << "the change seen while failing is kept";
}

// A data folder under a plain file cannot be created, so Prepare returns a message for it; on
// success it returns an empty string.
TEST(MonitorLogFolder, AFolderThatCannotBeMadeIsReportedAtStart) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("file"));
    Touch(file);
    TFleetLogger logger(
        {file + QStringLiteral("/data"), 1000, 90}, [](const QString&) {},
        [] { return QDateTime::currentDateTimeUtc(); });
    EXPECT_TRUE(logger.Prepare().startsWith(QLatin1String("cannot create the data folder")));
}

} // namespace
