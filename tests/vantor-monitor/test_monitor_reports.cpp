// The monitor's compliance reports: periods and file names, retention, the
// `report` command run as a program on statistics files written by
// TDayStatistics, the daily reports the keeper's day change brings on a fake
// clock, and the web console's report URLs over a real loopback endpoint.
#include "BasicAuth.h"
#include "DailyLogFiles.h"
#include "DailyReports.h"
#include "MetricsEndpoint.h"
#include "MonitorTestSupport.h"
#include "ReportCommand.h"
#include "StatisticsKeeper.h"
#include "WebConsole.h"
#include "WebTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <future>

#include <gtest/gtest.h>

namespace {

// Wait in milliseconds for pdftotext, for runs of the report command, for endpoint replies and for
// the raw socket below. Twenty seconds leaves room on a loaded machine without hanging a broken
// test for long.
constexpr int kRepWait = 20000;
// The fixed day that most tests write statistics for. The month it falls in is the period of the
// month reports that the console fixture writes.
const QDate kRepDay(2026, 12, 13);

// Gives milliseconds since the epoch for a wall time on Day, taken as UTC. Because Qt::UTC is
// given, a frame built for 10:00:00 lands on Day whatever the machine's local zone is, and so does
// each fake clock built from this.
int64_t RepMs(QDate Day, int H, int M, int S) {
    return QDateTime(Day, QTime(H, M, S), Qt::UTC).toMSecsSinceEpoch();
}

// Builds one frame whose deviation is the figure under test. It keeps 50 dBuV RF, which is above
// the 30 dBuV floor these tests pass, and -1 dBr MPX, which is below the 0 dBr limit, so those
// figures stay inside their limits.
TBasicValues RepFrame(double DeviationHz, double RFDbuv = 50, double MPXDbr = -1) {
    TBasicValues v;
    v.DeviationHz = DeviationHz;
    v.RFLevelDbuv = RFDbuv;
    v.MPXPowerDbr = MPXDbr;
    v.PilotHz = 6800;
    v.Stereo = true;
    v.MultipathRatio = 0.05;
    return v;
}

// Frames a second apart from 10:00:00, the deviations given (limit 75 kHz,
// floor 30 dBuV, MPX limit 0 dBr), the link up from 09:00 to 11:00.
TDayStatistics RepDay(QDate Day, const std::vector<double>& DeviationsHz) {
    TDayStatistics d(Day);
    // Frame i is stamped at 10:00:i. QTime refuses a second of 60, so callers give at most 60
    // deviations.
    for (size_t i = 0; i < DeviationsHz.size(); ++i)
        d.AddFrame(RepMs(Day, 10, 0, static_cast<int>(i)), RepFrame(DeviationsHz[i]), 75000, 30, 0);
    // The link span, 09:00 to 11:00, encloses every frame this helper writes.
    d.AddLinkTime(RepMs(Day, 9, 0, 0), RepMs(Day, 11, 0, 0), true);
    return d;
}

// Writes a day's statistics where the report command, the daily reports and the console look for
// them. The folder is the one DeviceLogFolderName gives, such as "1-Hill", and the file name comes
// from DailyLogFileName and the day. An ASSERT in a void helper returns from this helper only, so
// a failed write shows up as a later mismatch in the caller.
void RepWriteDay(const QString& DataDir, uint32_t ID, const QString& Name, const TDayStatistics& Day) {
    const QString folder = QDir(DataDir).filePath(DeviceLogFolderName(ID, Name));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(QDir(folder).filePath(
        DailyLogFileName(QStringLiteral("statistics"), Day.Day(), QStringLiteral("txt"))));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string text = Day.Serialize();
    // The whole serialized text must go out in one write. A short count fails the test instead of
    // leaving a file cut off.
    ASSERT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
}

// Returns false rather than asserting, so callers can wrap it in ASSERT_TRUE. Parent folders are
// made first, and Truncate replaces any existing file in full.
bool RepWriteText(const QString& Path, const QByteArray& Text) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Text) == Text.size();
}

// A PDF's text as poppler's pdftotext reads it.
QString RepPdfText(const QString& Path) {
    QProcess p;
    // "-layout" keeps the page's columns, and "-" as the output sends the text to stdout, which is
    // read below.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Path, QStringLiteral("-")});
    // On a timeout, a crash or a non-zero status, it returns a marker that carries stderr instead
    // of an empty string. A contains() check then fails and shows why pdftotext failed.
    if (!p.waitForFinished(kRepWait) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("(pdftotext failed: %1)").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray RepRead(const QString& Path) {
    QFile f(Path);
    // An unreadable or missing file gives an empty array, so a comparison fails cleanly instead of
    // aborting.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The value of a figure's row in a report's CSV ("Frames,8," gives "8").
QString RepCsvValue(const QByteArray& Csv, const QString& Figure) {
    // Report CSVs end their lines with CRLF. The comma after Figure keeps "Frames" from matching
    // "Frames over the deviation limit". For "Frames,8,x", mid() gives "8,x" and section 0 gives
    // "8".
    for (const QString& line : QString::fromUtf8(Csv).split(QStringLiteral("\r\n")))
        if (line.startsWith(Figure + QLatin1Char(',')))
            return line.mid(Figure.size() + 1).section(QLatin1Char(','), 0, 0);
    // A visible marker, so a missing row reads differently from an empty value in the failure
    // message.
    return QStringLiteral("(no row)");
}

TEST(MonitorReportPeriods, OnlyRealDaysAndMonthsSpelledExactly) {
    // Each accepted spelling with its first day, its last day and whether it names a month.
    // February runs to the 28th in an ordinary year, and the 29th is accepted only in the leap
    // year of the table.
    const struct {
        const char* text;
        QDate first, last;
        bool month;
    } good[] = {
        {"2026-12-13", QDate(2026, 12, 13), QDate(2026, 12, 13), false},
        {"2026-12", QDate(2026, 12, 1), QDate(2026, 12, 31), true},
        {"2026-02", QDate(2026, 2, 1), QDate(2026, 2, 28), true},
        {"2028-02-29", QDate(2028, 2, 29), QDate(2028, 2, 29), false},
    };
    // Every good text must parse to exactly these bounds. It must also come back unchanged from
    // Name() and give the file name report-<text>.<ext>, the pattern that the retention and web
    // tests below build on.
    for (const auto& c : good) {
        const std::optional<TReportPeriod> p = ParseReportPeriod(QString::fromLatin1(c.text));
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(*p, (TReportPeriod{c.first, c.last, c.month})) << c.text;
        EXPECT_EQ(p->Name(), QString::fromLatin1(c.text));
        EXPECT_EQ(ReportFileName(*p, QStringLiteral("pdf")), QStringLiteral("report-%1.pdf").arg(c.text));
    }
    // Refused inputs: impossible days and months, unpadded or two-digit fields, leading or
    // trailing spaces, path pieces, words, the empty string and full-width digits. The period
    // becomes part of a file name, so nothing but the exact spelling may pass.
    for (const char* bad : {"2026-02-29", "2026-13", "2026-12-32", "2026-1-13", "26-12-13", " 2026-12-13",
                            "2026-12-13 ", "2026-12-13/../x", "../2026-12", "today", "", "２０２６-12-13"})
        EXPECT_FALSE(ParseReportPeriod(QString::fromUtf8(bad))) << bad;
    // These titles are the headings that the PDFs and the report logs are later searched for.
    EXPECT_EQ(DayReportPeriod(kRepDay).Title(), QStringLiteral("Day report 2026-12-13"));
    EXPECT_EQ(MonthReportPeriod(kRepDay).Title(), QStringLiteral("Month report 2026-12"));
}

TEST(MonitorReportRetention, ReportsGoWithTheLogsAMonthByItsLastDay) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QDate today(2026, 12, 13);
    const QString dev = QStringLiteral("1-Hill/");
    // Each file says whether pruning with a 90-day keep removes it. A day report goes once its day
    // is more than 90 days old, and a month report once its last day is. A name that is not
    // exactly report-<period> with an accepted extension stays, and in the top (fleet) folder only
    // PDFs are pruned.
    const struct {
        QString name;
        bool removed;
    } files[] = {
        {dev + QStringLiteral("report-2026-09-14.pdf"), false}, // 90 days before
        {dev + QStringLiteral("report-2026-09-14.csv"), false},
        {dev + QStringLiteral("report-2026-09-13.pdf"), true},
        {dev + QStringLiteral("report-2026-09-13.csv"), true},
        {dev + QStringLiteral("report-2026-09.pdf"), false}, // ends on 09-30
        {dev + QStringLiteral("report-2026-08.csv"), true},  // ended on 08-31
        {dev + QStringLiteral("report-2026-08.txt"), false},
        {dev + QStringLiteral("report-2026-02-30.pdf"), false},
        {dev + QStringLiteral("old-report-2001-01-01.pdf"), false},
        {QStringLiteral("report-2026-09-13.pdf"), true}, // the fleet's
        {QStringLiteral("report-2026-08.pdf"), true},
        {QStringLiteral("report-2026-09-14.pdf"), false},
        {QStringLiteral("report-2026-08-01.csv"), false}, // the fleet writes no CSV
    };
    // The files are left empty, so only their names can decide what pruning does.
    for (const auto& f : files) {
        QDir().mkpath(QFileInfo(data.filePath(f.name)).absolutePath());
        QFile file(data.filePath(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Prunes as of today, keeping 90 days. In the table, a day exactly 90 days back survives and
    // the day before it goes, and a month whose last day is within the 90 days survives while the
    // month before it goes.
    const TPruneResult r = PruneDailyLogs(data.path(), today, 90);
    EXPECT_TRUE(r.Errors.isEmpty());
    int removed = 0;
    for (const auto& f : files) {
        EXPECT_EQ(QFile::exists(data.filePath(f.name)), !f.removed) << f.name.toStdString();
        removed += f.removed ? 1 : 0;
    }
    // Removed must count just the deleted files, seven here, and none of the kept ones.
    EXPECT_EQ(r.Removed, removed);
}

TEST(MonitorReportOptions, PeriodsReceiversAndMistakes) {
    // Today is the day after kRepDay, so both no period at all and --yesterday are expected to
    // mean kRepDay.
    const QDate today(2026, 12, 14);
    const struct {
        QStringList args;
        TReportPeriod period;
        const char* error; // a part of it; nullptr: understood
    } cases[] = {
        {{}, DayReportPeriod(QDate(2026, 12, 13)), nullptr},
        {{QStringLiteral("--today")}, DayReportPeriod(today), nullptr},
        {{QStringLiteral("--yesterday")}, DayReportPeriod(QDate(2026, 12, 13)), nullptr},
        {{QStringLiteral("--day=2026-11-30")}, DayReportPeriod(QDate(2026, 11, 30)), nullptr},
        {{QStringLiteral("--month"), QStringLiteral("2026-11")},
         MonthReportPeriod(QDate(2026, 11, 1)),
         nullptr},
        {{QStringLiteral("--day"), QStringLiteral("2026-11")}, {}, "--day needs a date"},
        {{QStringLiteral("--month"), QStringLiteral("2026-11-01")}, {}, "--month needs a month"},
        {{QStringLiteral("--day"), QStringLiteral("2026-02-30")}, {}, "--day needs a date"},
        {{QStringLiteral("--today"), QStringLiteral("--day=2026-12-01")}, {}, "give one period"},
        {{QStringLiteral("--day=2026-12-01"), QStringLiteral("--day=2026-12-02")}, {}, "give one period"},
        {{QStringLiteral("--receiver"), QStringLiteral("0")}, {}, "--receiver needs a store ID"},
        {{QStringLiteral("--receiver=-3")}, {}, "--receiver needs a store ID"},
        {{QStringLiteral("--group=")}, {}, "--group needs a group name"},
        {{QStringLiteral("--output=")}, {}, "--output needs a folder"},
        {{QStringLiteral("--week")}, {}, "unknown option"},
        {{QStringLiteral("yesterday")}, {}, "unexpected argument"},
        {{QStringLiteral("--day")}, {}, "day"},
    };
    // A case that should be understood must give no error and exactly the expected period. A case
    // that should fail is checked only for the piece of its message.
    for (const auto& c : cases) {
        const TReportOptionsResult r = ParseReportOptions(c.args, today);
        // Names the arguments in any failure inside this iteration, since the table rows carry no
        // other label.
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        if (c.error == nullptr) {
            EXPECT_EQ(r.Error, QString());
            EXPECT_EQ(r.Options.Period, c.period);
        } else {
            EXPECT_TRUE(r.Error.contains(QString::fromLatin1(c.error))) << r.Error.toStdString();
        }
    }
    // --receiver is repeated as 7, 3, 7 in mixed forms. The result below keeps the first-seen
    // order and drops the repeat, giving {7, 3}. --data and --output are parsed in both forms.
    const TReportOptionsResult r =
        ParseReportOptions({QStringLiteral("--receiver=7"), QStringLiteral("--receiver"), QStringLiteral("3"),
                            QStringLiteral("--receiver=7"), QStringLiteral("--group=North"),
                            QStringLiteral("--data=/d"), QStringLiteral("--output"), QStringLiteral("/o")},
                           today);
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    EXPECT_EQ(r.Options.Receivers, (std::vector<uint32_t>{7, 3}));
    EXPECT_EQ(r.Options.Groups, QStringList{QStringLiteral("North")});
    EXPECT_EQ(r.Options.DataDir, QStringLiteral("/d"));
    EXPECT_EQ(r.Options.OutputDir, QStringLiteral("/o"));
}

struct TRepRun {
    // Stays -1 when the program did not end normally in time, so any status the tests expect
    // fails.
    int Status = -1;
    QString Out;
    QString Err;
};

// Runs the report subcommand of the vantor-monitor binary found in the folder named by the
// VANTOR_BIN_DIR environment variable. Stdout and stderr are read only once it has ended.
TRepRun RepRunReport(const QStringList& Args) {
    QProcess p;
    p.start(qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-monitor"),
            QStringList{QStringLiteral("report")} + Args);
    TRepRun r;
    // After a timeout or a crash the run keeps Status -1 and empty output.
    if (!p.waitForFinished(kRepWait) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.Status = p.exitCode();
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A store of three receivers (Hill and Lake in North, Dune in South) and the
// statistics of Hill and Lake: Hill's day of 2026-12-13 in two folders (it
// was renamed that day), Lake's 12-12 and 12-13, nothing of Dune.
class MonitorReportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Conf.isValid() && Data.isValid());
        monitortest::StoreBuilder store;
        store.Group(1, QStringLiteral("North")).Group(2, QStringLiteral("South"));
        store.Device(1, monitortest::TcpDevice(QStringLiteral("Hill"), 1, 9));
        store.Device(2, monitortest::TcpDevice(QStringLiteral("Lake"), 1, 9));
        store.Device(3, monitortest::TcpDevice(QStringLiteral("Dune"), 2, 9));
        ASSERT_EQ(store.Write(Conf.path()), QString());
        // Hill: 4 frames, one over the limit, under its old name; 2 more, both over, under the new.
        RepWriteDay(Data.path(), 1, QStringLiteral("Hill old"),
                    RepDay(kRepDay, {60000, 80000, 50000, 74900}));
        // Frames at 12:00:00 and 12:00:01, at 90 kHz and 76 kHz. With the 80 kHz frame in the old
        // folder they make the three over 75 kHz, and they give the 90.00 peak.
        TDayStatistics later(kRepDay);
        later.AddFrame(RepMs(kRepDay, 12, 0, 0), RepFrame(90000), 75000, 30, 0);
        later.AddFrame(RepMs(kRepDay, 12, 0, 1), RepFrame(76000), 75000, 30, 0);
        RepWriteDay(Data.path(), 1, QStringLiteral("Hill"), later);
        // Lake has one frame on the day before and two on kRepDay. A day report therefore counts 2
        // frames over 1 day, and the month report 3 frames over 2 days.
        RepWriteDay(Data.path(), 2, QStringLiteral("Lake"), RepDay(kRepDay.addDays(-1), {10000}));
        RepWriteDay(Data.path(), 2, QStringLiteral("Lake"), RepDay(kRepDay, {20000, 30000}));
    }
    // Every run points at the fixture's store and data folder, and the tests add only the period
    // and the filters.
    TRepRun Run(const QStringList& Args) const {
        return RepRunReport(
            QStringList{QStringLiteral("--conf"), Conf.path(), QStringLiteral("--data"), Data.path()} + Args);
    }
    [[nodiscard]] QString At(const QString& Relative) const { return Data.filePath(Relative); }

    QTemporaryDir Conf;
    QTemporaryDir Data;
};

TEST_F(MonitorReportCommand, WritesEachReceiversReportsAndTheFleetsFromTheirFiles) {
    const TRepRun r = Run({QStringLiteral("--day"), QStringLiteral("2026-12-13")});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QStringList written = {At(QStringLiteral("1-Hill/report-2026-12-13.csv")),
                                 At(QStringLiteral("1-Hill/report-2026-12-13.pdf")),
                                 At(QStringLiteral("2-Lake/report-2026-12-13.csv")),
                                 At(QStringLiteral("2-Lake/report-2026-12-13.pdf")),
                                 At(QStringLiteral("report-2026-12-13.pdf"))};
    // Stdout lists each written file on its own line. Receivers come in ID order, each CSV before
    // its PDF, and the fleet PDF comes last. Dune, which has no statistics, adds nothing.
    EXPECT_EQ(r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), written);
    // PDFs must start with the "%PDF" signature. CSVs pass this check whatever they hold, because
    // their rows are read below.
    for (const QString& path : written)
        EXPECT_TRUE(RepRead(path).startsWith("%PDF") || path.endsWith(QLatin1String(".csv")))
            << path.toStdString();
    // A receiver without files is only a warning on stderr, and the run still ends with status 0
    // because others had data.
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Dune (ID 3) has no statistics for 2026-12-13")))
        << r.Err.toStdString();
    // Hill's day is both its folders' frames: 6, three of them over 75 kHz.
    const QByteArray hill = RepRead(written[0]);
    EXPECT_EQ(RepCsvValue(hill, QStringLiteral("Receiver")), QStringLiteral("Hill"));
    EXPECT_EQ(RepCsvValue(hill, QStringLiteral("Group")), QStringLiteral("North"));
    EXPECT_EQ(RepCsvValue(hill, QStringLiteral("Frames")), QStringLiteral("6"));
    EXPECT_EQ(RepCsvValue(hill, QStringLiteral("Frames over the deviation limit")), QStringLiteral("3"));
    // The peak is in kHz with two decimals: 90000 Hz is written as 90.00.
    EXPECT_EQ(RepCsvValue(hill, QStringLiteral("Peak deviation")), QStringLiteral("90.00"));
    // The PDFs read back: each receiver's page, and the fleet's with both.
    const QString hillPdf = RepPdfText(written[1]);
    EXPECT_TRUE(hillPdf.contains(QStringLiteral("Day report 2026-12-13")) &&
                hillPdf.contains(QStringLiteral("Hill")))
        << hillPdf.toStdString();
    // A receiver's PDF holds that receiver alone, while the fleet PDF names both.
    EXPECT_FALSE(hillPdf.contains(QStringLiteral("Lake")));
    const QString fleetPdf = RepPdfText(written[4]);
    EXPECT_TRUE(fleetPdf.contains(QStringLiteral("Hill")) && fleetPdf.contains(QStringLiteral("Lake")))
        << fleetPdf.toStdString();
    const QByteArray lake = RepRead(written[2]);
    EXPECT_EQ(RepCsvValue(lake, QStringLiteral("Frames")), QStringLiteral("2"));
    // Lake's frames from the day before fall outside a day report, so only kRepDay counts.
    EXPECT_EQ(RepCsvValue(lake, QStringLiteral("Days with data")), QStringLiteral("1"));
}

TEST_F(MonitorReportCommand, MonthOneReceiverAndAnotherFolder) {
    QTemporaryDir out;
    // Asks for a month, for Lake alone, and for the files to go into another folder.
    const TRepRun month = Run({QStringLiteral("--month=2026-12"), QStringLiteral("--receiver=2"),
                               QStringLiteral("--output"), out.path()});
    ASSERT_EQ(month.Status, 0) << month.Err.toStdString();
    const QString csv = out.filePath(QStringLiteral("2-Lake/report-2026-12.csv"));
    // With one receiver selected, no fleet PDF is written.
    EXPECT_EQ(month.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{csv, out.filePath(QStringLiteral("2-Lake/report-2026-12.pdf"))}))
        << "one receiver: no fleet report";
    // Both of Lake's December days count, and their frames add up to 1 + 2 = 3.
    EXPECT_EQ(RepCsvValue(RepRead(csv), QStringLiteral("Days with data")), QStringLiteral("2"));
    EXPECT_EQ(RepCsvValue(RepRead(csv), QStringLiteral("Frames")), QStringLiteral("3"));
    // A month report starts on the month's first day, even though Lake's data begins later.
    EXPECT_EQ(RepCsvValue(RepRead(csv), QStringLiteral("First day (UTC)")), QStringLiteral("2026-12-01"));
    EXPECT_FALSE(QFile::exists(At(QStringLiteral("2-Lake/report-2026-12.csv"))))
        << "--output, not the data folder";
    // The group's receivers: Hill and Lake again, with the fleet's.
    const TRepRun group = Run({QStringLiteral("--day=2026-12-13"), QStringLiteral("--group=North")});
    EXPECT_EQ(group.Status, 0);
    // Group North is Hill and Lake, so there are five lines, as in the full day run: 2 × (CSV +
    // PDF) + fleet PDF.
    EXPECT_EQ(group.Out.count(QLatin1Char('\n')), 5) << group.Out.toStdString();
}

TEST_F(MonitorReportCommand, MistakesAreStatusTwoNothingToReportOne) {
    QTemporaryDir empty;
    // A statistics file for a third day that cannot be parsed. Asking for that day must name the
    // file and its fault.
    ASSERT_TRUE(RepWriteText(Data.filePath(QStringLiteral("2-Lake/statistics-2026-12-11.txt")), "damaged"));
    const struct {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--day=2026-12-14")}, 1, "nothing to report for 2026-12-14"},
        {{QStringLiteral("--day=2026-12-13"), QStringLiteral("--receiver=3")},
         1,
         "Dune (ID 3) has no statistics"},
        {{QStringLiteral("--day=2026-12-11")}, 1, "2-Lake/statistics-2026-12-11.txt: damaged"},
        {{QStringLiteral("--receiver=9")}, 2, "has no receiver with ID 9"},
        {{QStringLiteral("--group=West")}, 2, "has no group \"West\""},
        {{QStringLiteral("--day=2026-12-13"), QStringLiteral("--receiver=3"),
          QStringLiteral("--group=North")},
         1,
         "no receiver"},
        {{QStringLiteral("--day=13.12.2026")}, 2, "--day needs a date YYYY-MM-DD"},
        {{QStringLiteral("--bogus")}, 2, "unknown option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const TRepRun r = Run(c.args);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_TRUE(r.Err.contains(QString::fromLatin1(c.says))) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
    }
    // A conf folder with no store in it ends with status 1, not 2, since the arguments themselves
    // are sound.
    const TRepRun noStore =
        RepRunReport({QStringLiteral("--conf"), empty.path(), QStringLiteral("--data"), Data.path()});
    EXPECT_EQ(noStore.Status, 1);
    EXPECT_TRUE(noStore.Err.contains(QStringLiteral("there is no such file"))) << noStore.Err.toStdString();
    // A report that cannot be written: the output is a file.
    ASSERT_TRUE(RepWriteText(empty.filePath(QStringLiteral("file")), "x"));
    // The --output path is an existing plain file, so the receiver folders cannot be created under
    // it.
    const TRepRun unwritable = Run({QStringLiteral("--day=2026-12-13"), QStringLiteral("--output"),
                                    empty.filePath(QStringLiteral("file"))});
    EXPECT_EQ(unwritable.Status, 1);
    EXPECT_TRUE(unwritable.Err.contains(QStringLiteral("cannot create the folder")))
        << unwritable.Err.toStdString();
}

// The keeper on a fake clock keeps two receivers through the last seconds of
// a month; its day change brings the day's and the month's reports.
TEST(MonitorDailyReports, WrittenAfterTheKeepersDayChange) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QDate last(2026, 12, 31);
    // The fake clock starts ten seconds before midnight on the month's last day. The loop then
    // feeds one frame a second per receiver, 23:59:50 through 23:59:59, which is 10 frames each.
    int64_t now = RepMs(last, 23, 59, 50);
    QStringList log;
    TStatisticsKeeper keeper(
        data.path(), [&log](const QString& L) { log << L; }, [&now] { return now; });
    TDailyReports reports(data.path(), [&log](const QString& L) { log << L; });
    QObject::connect(&keeper, &TStatisticsKeeper::DayFinished, &reports, &TDailyReports::DayFinished);
    keeper.AddReceiver(1, QStringLiteral("Hill"), true);
    keeper.AddReceiver(2, QStringLiteral("Lake"), true);
    reports.AddReceiver({1, QStringLiteral("Hill"), QStringLiteral("North")});
    reports.AddReceiver({2, QStringLiteral("Lake"), QString()});
    const TStatisticsLimits limits{75000, 30, 0};
    // The loop stops at midnight itself, so every frame it feeds belongs to the old day.
    for (; now < RepMs(last.addDays(1), 0, 0, 0); now += 1000) {
        keeper.TakeFrame(1, RepFrame(80000), limits);
        keeper.TakeFrame(2, RepFrame(40000), limits);
    }
    // Frames up to the last second do not finish the day, and the report would appear only after
    // the day change.
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("1-Hill/report-2026-12-31.csv"))))
        << "not before the day has ended";
    bool finished = false;
    QObject::connect(&keeper, &TStatisticsKeeper::DayFinished, [&finished] { finished = true; });
    // Half a second past midnight, the first frame of the new day brings the day change. This 40
    // kHz frame belongs to the new day, so the old day keeps its 10 frames.
    now += 500;
    keeper.TakeFrame(1, RepFrame(40000), limits);
    // Said once the finished days are on disk; the reports' run follows it.
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 60'000));
    // Blocks until the reports' run has written its files, so the checks below see them.
    reports.Wait();
    // Ending the month's last day brings both the day's reports and the month's. Lake's month CSV
    // is read below instead of being listed here.
    for (const char* name :
         {"1-Hill/report-2026-12-31.csv", "1-Hill/report-2026-12-31.pdf", "2-Lake/report-2026-12-31.csv",
          "2-Lake/report-2026-12-31.pdf", "report-2026-12-31.pdf", "1-Hill/report-2026-12.csv",
          "1-Hill/report-2026-12.pdf", "2-Lake/report-2026-12.pdf", "report-2026-12.pdf"})
        EXPECT_TRUE(QFile::exists(data.filePath(QString::fromLatin1(name)))) << name;
    const QByteArray day = RepRead(data.filePath(QStringLiteral("1-Hill/report-2026-12-31.csv")));
    // All 10 of Hill's frames were at 80 kHz against the 75 kHz limit, so every one is over.
    EXPECT_EQ(RepCsvValue(day, QStringLiteral("Frames")), QStringLiteral("10"));
    EXPECT_EQ(RepCsvValue(day, QStringLiteral("Frames over the deviation limit")), QStringLiteral("10"));
    EXPECT_EQ(RepCsvValue(day, QStringLiteral("Group")), QStringLiteral("North"));
    const QByteArray month = RepRead(data.filePath(QStringLiteral("2-Lake/report-2026-12.csv")));
    EXPECT_EQ(RepCsvValue(month, QStringLiteral("Last day (UTC)")), QStringLiteral("2026-12-31"));
    // Lake has no earlier December files here, so the month holds only the 10 frames of its last
    // day.
    EXPECT_EQ(RepCsvValue(month, QStringLiteral("Frames")), QStringLiteral("10"));
    // The new day has not ended, so it has no report yet.
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("1-Hill/report-2027-01-01.csv"))));
    // Five files for the month: CSV and PDF for each of the two receivers, plus the fleet PDF.
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("Month report 2026-12: 5 file(s)")))
        << log.join(QLatin1Char('\n')).toStdString();
}

TEST(MonitorDailyReports, DaysThatEndedWhileStoppedAreWrittenAtStart) {
    // Statistics of the day before, three days before and nine days before;
    // the report of three days before is there already.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QDate today(2027, 1, 2);
    // Each day gets two frames, one over the limit.
    for (const int back : {1, 3, 9})
        RepWriteDay(data.path(), 1, QStringLiteral("Hill"), RepDay(today.addDays(-back), {80000, 40000}));
    const QString kept = data.filePath(QStringLiteral("1-Hill/report-2026-12-30.pdf"));
    ASSERT_TRUE(RepWriteText(kept, "kept"));
    QStringList log;
    TDailyReports reports(data.path(), [&log](const QString& L) { log << L; });
    reports.AddReceiver({1, QStringLiteral("Hill"), QString()});
    // Reports are written at start for the days that ended without them: the day before here, and
    // not the day nine days back. An existing report is not written again.
    reports.CatchUp(today);
    reports.Wait();
    const QByteArray day = RepRead(data.filePath(QStringLiteral("1-Hill/report-2027-01-01.csv")));
    // The day before holds the two frames RepDay wrote.
    EXPECT_EQ(RepCsvValue(day, QStringLiteral("Frames")), QStringLiteral("2"));
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("1-Hill/report-2027-01-01.pdf"))));
    EXPECT_EQ(RepRead(kept), QByteArray("kept")) << "a report there already is left as it is";
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("1-Hill/report-2026-12-24.pdf"))))
        << "older than a week: left to the report command";
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("Day report 2027-01-01")))
        << log.join(QLatin1Char('\n')).toStdString();
}

// What the endpoint answered.
struct TRepReply {
    int Status = 0;
    QByteArray Head;
    QByteArray Body;
    // Matches the header name without regard to case. Splitting on '\n' leaves a '\r' at each
    // line's end, and trimmed() removes it along with the space after the colon. An absent header
    // gives an empty array.
    [[nodiscard]] QByteArray Header(const QByteArray& Name) const {
        for (const QByteArray& line : Head.split('\n'))
            if (line.toLower().startsWith(Name.toLower() + ':'))
                return line.mid(Name.size() + 1).trimmed();
        return {};
    }
};

TRepReply RepGet(quint16 Port, const QByteArray& Path, const QByteArray& Headers = {}) {
    const QByteArray raw = monitortest::HttpGet(QHostAddress(QHostAddress::LocalHost), Port, Path, Headers);
    TRepReply r;
    // The head ends at the first blank line. Without one, left(-1) keeps the whole reply as the
    // head and the body stays empty.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    r.Head = raw.left(end);
    r.Body = end >= 0 ? raw.mid(end + 4) : QByteArray();
    // From a status line such as "HTTP/1.1 200 OK", the second word gives 200. A missing or empty
    // reply gives status 0.
    const QList<QByteArray> first = r.Head.left(r.Head.indexOf('\r')).split(' ');
    r.Status = first.size() > 1 ? first[1].toInt() : 0;
    return r;
}

TMonitorTarget RepTarget(uint32_t ID, const QString& Name, const QString& Group) {
    TMonitorTarget t;
    t.ID = ID;
    t.Name = Name;
    t.Group = Group;
    // Only the ID, the name and the group vary between targets. The rest is the default device
    // configuration.
    GetDefaultDeviceConfig(t.Config);
    return t;
}

// A console over a loopback endpoint whose data folder holds the reports of
// 2026-12-13 and of the month, for Hill (1) and Lake (2), and whose keeper
// holds today's frames of Hill.
class MonitorReportWeb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Data.isValid());
        RepWriteDay(Data.path(), 1, QStringLiteral("Hill"), RepDay(kRepDay, {60000, 80000}));
        RepWriteDay(Data.path(), 2, QStringLiteral("Lake"), RepDay(kRepDay, {20000}));
        const std::vector<TReportReceiver> both{{1, QStringLiteral("Hill"), QStringLiteral("North")},
                                                {2, QStringLiteral("Lake"), QStringLiteral("North")}};
        // Each period gives five files: CSV and PDF for Hill and for Lake, plus the fleet PDF.
        ASSERT_EQ(WriteReports({Data.path(), {}}, both, DayReportPeriod(kRepDay)).Written.size(), 5);
        ASSERT_EQ(WriteReports({Data.path(), {}}, both, MonthReportPeriod(kRepDay)).Written.size(), 5);
        // The keeper runs on the fixture's clock at 08:00 on the day after kRepDay. Hill's three
        // 77 kHz frames, a second apart, are the today report's three frames over 75 kHz.
        Keeper = std::make_unique<TStatisticsKeeper>(
            Data.path(), [](const QString&) {}, [this] { return Now; });
        Keeper->AddReceiver(1, QStringLiteral("Hill"), true);
        for (int i = 0; i < 3; ++i, Now += 1000)
            Keeper->TakeFrame(1, RepFrame(77000), {75000, 30, 0});

        Console = std::make_shared<TWebConsole>(TWebAssetLookup{});
        Console->AddReceiver(RepTarget(1, QStringLiteral("Hill"), QStringLiteral("North")));
        Console->SetReports(std::make_shared<TConsoleReports>(Data.path(), TodayFromKeeper(*Keeper)));
        Console->AddReceiver(RepTarget(2, QStringLiteral("Lake"), QStringLiteral("North")));
        Console->AddReceiver(RepTarget(3, QStringLiteral("Dune"), QString()));
        TEndpointSettings s;
        // Port 0 lets the system choose a free port, and it is read back through Port() below.
        s.Port = 0;
        s.Web = Console;
        // Null in this fixture, so no password is asked. The guarded fixture sets it before
        // calling this SetUp.
        s.Auth = Auth;
        QString error;
        Endpoint = TMetricsEndpoint::Start(
            s, [] { return std::string("up 1\n"); }, error);
        ASSERT_TRUE(Endpoint) << error.toStdString();
        Port = Endpoint->Port();
    }
    void TearDown() override {
        Console->Shutdown();
        Endpoint.reset();
    }
    // A request answered while this thread runs its events (today's reports ask the keeper on it).
    TRepReply Get(const QByteArray& Path, const QByteArray& Headers = {}) const {
        std::future<TRepReply> reply =
            std::async(std::launch::async, [=, this] { return RepGet(Port, Path, Headers); });
        // Polls the future without blocking, so that qWaitFor keeps running this thread's events
        // while the request is served.
        const bool answered = QTest::qWaitFor(
            [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kRepWait);
        EXPECT_TRUE(answered) << Path.constData();
        // If no answer came in time, the failure is already recorded, and get() still waits for
        // RepGet's own timeout to end.
        return reply.get();
    }

    QTemporaryDir Data;
    // 08:00 UTC on the day after kRepDay, which makes that next day the console's "today".
    int64_t Now = RepMs(QDate(2026, 12, 14), 8, 0, 0);
    std::unique_ptr<TStatisticsKeeper> Keeper;
    std::shared_ptr<TBasicAuth> Auth;
    std::shared_ptr<TWebConsole> Console;
    std::unique_ptr<TMetricsEndpoint> Endpoint;
    quint16 Port = 0;
};

TEST_F(MonitorReportWeb, ListsAndServesAReceiversReportsAndTheFleets) {
    const TRepReply list = Get("/api/reports?id=1");
    ASSERT_EQ(list.Status, 200) << list.Head.toStdString();
    // Content-Type is compared exactly, charset included.
    EXPECT_EQ(list.Header("Content-Type"), "application/json; charset=utf-8");
    const QJsonObject l = QJsonDocument::fromJson(list.Body).object();
    // Every listed receiver gets links to a today report built from the keeper.
    EXPECT_EQ(l.value(QLatin1String("today")).toObject(),
              (QJsonObject{{QStringLiteral("pdf"), QStringLiteral("/api/report.pdf?id=1&period=today")},
                           {QStringLiteral("csv"), QStringLiteral("/api/report.csv?id=1&period=today")}}));
    const QJsonArray reports = l.value(QLatin1String("reports")).toArray();
    ASSERT_EQ(reports.size(), 2) << list.Body.toStdString();
    EXPECT_EQ(reports.at(0).toObject().value(QLatin1String("period")).toString(), QStringLiteral("2026-12"))
        << "the month ends after the day";
    const QJsonObject day = reports.at(1).toObject();
    EXPECT_EQ(day, (QJsonObject{
                       {QStringLiteral("period"), QStringLiteral("2026-12-13")},
                       {QStringLiteral("kind"), QStringLiteral("day")},
                       {QStringLiteral("pdf"), QStringLiteral("/api/report.pdf?id=1&period=2026-12-13")},
                       {QStringLiteral("csv"), QStringLiteral("/api/report.csv?id=1&period=2026-12-13")}}));

    const TRepReply pdf = Get(day.value(QLatin1String("pdf")).toString().toLatin1());
    ASSERT_EQ(pdf.Status, 200);
    EXPECT_EQ(pdf.Header("Content-Type"), "application/pdf");
    // The download name carries the receiver's ID and the period, not the folder name.
    EXPECT_EQ(pdf.Header("Content-Disposition"), "attachment; filename=\"1-report-2026-12-13.pdf\"");
    EXPECT_EQ(pdf.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_TRUE(pdf.Header("Content-Security-Policy").contains("default-src 'none'"));
    // The PDF is served byte for byte as it lies in the receiver's folder.
    EXPECT_EQ(pdf.Body, RepRead(Data.filePath(QStringLiteral("1-Hill/report-2026-12-13.pdf"))));
    EXPECT_TRUE(pdf.Body.startsWith("%PDF"));
    const TRepReply csv = Get(day.value(QLatin1String("csv")).toString().toLatin1());
    ASSERT_EQ(csv.Status, 200);
    EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_TRUE(csv.Header("Content-Disposition").startsWith("attachment"));
    // Hill's day holds the two frames written in SetUp.
    EXPECT_EQ(RepCsvValue(csv.Body, QStringLiteral("Frames")), QStringLiteral("2"));

    const TRepReply fleet = Get("/api/reports");
    ASSERT_EQ(fleet.Status, 200);
    const QJsonArray fleetReports =
        QJsonDocument::fromJson(fleet.Body).object().value(QLatin1String("reports")).toArray();
    // Without an ID, the list is the fleet's, with its day and month PDFs.
    ASSERT_EQ(fleetReports.size(), 2) << fleet.Body.toStdString();
    EXPECT_EQ(fleetReports.at(1).toObject().value(QLatin1String("pdf")).toString(),
              QStringLiteral("/api/report.pdf?period=2026-12-13"));
    // The fleet's entries offer no CSV link, which matches the report command writing no fleet
    // CSV.
    EXPECT_FALSE(fleetReports.at(1).toObject().contains(QLatin1String("csv")));
    const TRepReply fleetPdf = Get("/api/report.pdf?period=2026-12");
    EXPECT_EQ(fleetPdf.Status, 200);
    EXPECT_EQ(fleetPdf.Body, RepRead(Data.filePath(QStringLiteral("report-2026-12.pdf"))));
    // Dune, watched, has no reports yet: an empty list.
    EXPECT_EQ(QJsonDocument::fromJson(Get("/api/reports?id=3").Body).object().value(QLatin1String("reports")),
              QJsonArray());
}

TEST_F(MonitorReportWeb, TodaySoFarIsMadeFromTheKeepersDay) {
    const TRepReply csv = Get("/api/report.csv?id=1&period=today");
    ASSERT_EQ(csv.Status, 200) << csv.Body.toStdString();
    // Today's file name is dated with the keeper's day, not with kRepDay.
    EXPECT_EQ(csv.Header("Content-Disposition"), "attachment; filename=\"1-report-2026-12-14.csv\"");
    EXPECT_EQ(RepCsvValue(csv.Body, QStringLiteral("First day (UTC)")), QStringLiteral("2026-12-14"));
    // The three 77 kHz frames from SetUp are all above the 75 kHz limit.
    EXPECT_EQ(RepCsvValue(csv.Body, QStringLiteral("Frames")), QStringLiteral("3"));
    EXPECT_EQ(RepCsvValue(csv.Body, QStringLiteral("Frames over the deviation limit")), QStringLiteral("3"));
    const TRepReply pdf = Get("/api/report.pdf?id=1&period=today");
    EXPECT_EQ(pdf.Status, 200);
    EXPECT_EQ(pdf.Header("Content-Type"), "application/pdf");
    EXPECT_TRUE(pdf.Body.startsWith("%PDF"));
    EXPECT_EQ(Get("/api/report.pdf?period=today").Status, 200) << "the fleet's: Hill alone has data";
    // Lake is watched, yet not kept by this keeper; nothing yet.
    EXPECT_EQ(Get("/api/report.csv?id=2&period=today").Status, 404);
    // A keeper gone: nothing today, and no crash.
    Keeper.reset();
    // With the keeper gone, today's report is a 404 instead of a failed request.
    EXPECT_EQ(Get("/api/report.csv?id=1&period=today").Status, 404);
}

TEST_F(MonitorReportWeb, NoRequestNamesAFile) {
    // A file the server must never hand out, beside the reports.
    ASSERT_TRUE(
        RepWriteText(Data.filePath(QStringLiteral("1-Hill/statistics-2026-12-13.pdf")), "%PDF secret"));
    // Each path below must give 404. The IDs, periods, kinds and routes are all wrong or unknown,
    // and some carry path pieces that reach for a file such as the one planted above.
    for (const QByteArray path : {
             "/api/report.pdf?id=9&period=2026-12-13",                      // not watched
             "/api/report.pdf?id=01&period=2026-12-13",                     // not an ID as written
             "/api/report.pdf?id=1%2F..&period=2026-12-13",                 //
             "/api/report.pdf?id=1&period=2026-12-14",                      // no such report
             "/api/report.pdf?id=1&period=2026-13-01",                      // no such day
             "/api/report.pdf?id=1&period=2026-02-30",                      //
             "/api/report.pdf?id=1&period=..%2F2-Lake%2Freport-2026-12-13", //
             "/api/report.pdf?id=1&period=2026-12-13%2F..%2F..%2Fetc",      //
             "/api/report.pdf?id=1&period=statistics-2026-12-13",           //
             "/api/report.pdf?id=1",                                        // no period
             "/api/report.csv?period=2026-12-13",                           // the fleet has no CSV
             "/api/report.csv?period=today",                                //
             "/api/report.txt?id=1&period=2026-12-13",                      // no such kind
             "/api/reports/1/report-2026-12-13.pdf",                        //
             "/api/reports?id=x",                                           //
             "/api/reports?id=9",                                           //
             "/1-Hill/report-2026-12-13.pdf",                               //
         }) {
        const TRepReply r = Get(path);
        EXPECT_EQ(r.Status, 404) << path.constData() << "\n" << r.Body.toStdString();
        // The planted file's contents must never appear in a reply body.
        EXPECT_FALSE(r.Body.contains("secret"));
        // Status 0 means no parsable reply, so the header is checked only when an answer came.
        if (r.Status != 0) {
            EXPECT_EQ(r.Header("X-Frame-Options"), "DENY") << path.constData();
        }
    }
    TRepReply post;
    post.Status = 0;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, Port);
    ASSERT_TRUE(s.waitForConnected(kRepWait));
    // An HTTP/1.0 request asks the server to close after one reply, so the loop below reads until
    // the close or until the wait runs out.
    s.write("POST /api/report.pdf?id=1&period=2026-12-13 HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    QByteArray raw;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(kRepWait))
        raw += s.readAll();
    // Picks up any bytes that arrived together with the close.
    raw += s.readAll();
    // A POST to a report URL is answered with 405 rather than served.
    EXPECT_TRUE(raw.startsWith("HTTP/1.1 405")) << raw.left(80).toStdString();
}

class MonitorReportWebGuarded : public MonitorReportWeb {
protected:
    void SetUp() override {
        std::string problem;
        // One account whose password is stored only as a bcrypt hash. It must exist before the
        // base SetUp, which hands Auth to the endpoint.
        Auth = TBasicAuth::Create({{"op", monitortest::BcryptHash("pw")}}, problem);
        ASSERT_TRUE(Auth) << problem;
        MonitorReportWeb::SetUp();
    }
};

TEST_F(MonitorReportWebGuarded, ReportsNeedThePassword) {
    // The Basic credentials, followed by CRLF so the header can be added to the request's own
    // lines.
    const QByteArray pass = "Authorization: Basic " + QByteArray("op:pw").toBase64() + "\r\n";
    for (const QByteArray path :
         {"/api/reports?id=1", "/api/reports", "/api/report.pdf?id=1&period=2026-12-13",
          "/api/report.csv?id=1&period=today"}) {
        // Without credentials each route gives 401, and the body holds no PDF or CSV content.
        const TRepReply refused = Get(path);
        EXPECT_EQ(refused.Status, 401) << path.constData();
        EXPECT_FALSE(refused.Body.contains("%PDF") || refused.Body.contains("Frames"));
        // The same path with the credentials is served normally.
        EXPECT_EQ(Get(path, pass).Status, 200) << path.constData();
    }
}

} // namespace
