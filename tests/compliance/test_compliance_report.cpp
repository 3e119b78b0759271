// The report's outputs: the CSV holds every figure in its unit and defuses
// hostile names; the PDF's cross-reference table is right, poppler reads back
// every figure as text (a hostile name too) and renders every page.
#include "ComplianceFixture.h"
#include "ComplianceReport.h"
#include "PdfDocument.h"
#include "ReportLayout.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds one report row from the station's ID, name and group and the figures of Days over First
// to Last, the same aggregation that the figures tests check.
TReportStation ReportStationOf(uint32_t ID, const QString& Name, const QString& Group,
                               const std::vector<TDayStatistics>& Days, QDate First, QDate Last) {
    TReportStation s;
    s.ID = ID;
    s.Name = Name;
    s.Group = Group;
    s.Figures = FiguresOf(Days, First, Last);
    return s;
}

// Runs a poppler tool; its standard output, or a failure with its errors.
struct TToolRun {
    // Ok is true only when the tool exited normally with code 0; a crash, a timeout or a missing
    // program leaves it false.
    bool Ok = false;
    QByteArray Out;
    // Error holds standard error even after a good run, so EveryPageRenders can demand that it is
    // empty.
    QString Error;
};

TToolRun RunReportTool(const QString& Tool, const QStringList& Args) {
    TToolRun r;
    // findExecutable searches PATH. Without the tool, the run fails with a message naming the
    // package instead of being skipped.
    const QString program = QStandardPaths::findExecutable(Tool);
    if (program.isEmpty()) {
        r.Error = Tool + " is not installed (poppler-utils)";
        return r;
    }
    QProcess p;
    p.start(program, Args);
    // A generous deadline: the tool ends on its own long before.
    if (!p.waitForFinished(120000)) {
        r.Error = Tool + " did not finish";
        // After a timeout the process is killed and then waited for, so it has ended before p goes
        // out of scope.
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.Out = p.readAllStandardOutput();
    r.Error = QString::fromLocal8Bit(p.readAllStandardError());
    // A crash counts as a failure whatever exitCode reads.
    r.Ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

// pdftotext's text of File (one page, or all with Page 0), in the page's layout.
QString ReportPdfText(const QString& File, int Page = 0) {
    // -layout keeps each line's columns, and -enc UTF-8 lets letters such as Ä come back intact.
    QStringList args = {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    // Setting both -f and -l to Page makes the first and last page the same, so only that page is
    // read.
    if (Page > 0) {
        args << QStringLiteral("-f") << QString::number(Page) << QStringLiteral("-l")
             << QString::number(Page);
    }
    // The output file "-" sends the text to standard output, which RunReportTool collects; File is
    // appended to args inside the call.
    const TToolRun r = RunReportTool(QStringLiteral("pdftotext"), args << File << QStringLiteral("-"));
    // This is EXPECT, not ASSERT: a failing tool records a failure and the caller goes on with
    // whatever text came back, so its contains checks fail too.
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    return QString::fromUtf8(r.Out);
}

// Writes Bytes to Name in Dir and returns the path. f is closed when it goes out of scope, before
// the path reaches a tool.
QString ReportWrite(const QTemporaryDir& Dir, const QString& Name, const QByteArray& Bytes) {
    const QString path = Dir.filePath(Name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
    return path;
}

// Whitespace runs as one space, so figures are found whatever the columns.
QString ReportSimplified(const QString& Text) {
    // simplified also trims both ends and turns line breaks into spaces, so a label and its value
    // in separate columns read as "Limit 75.0 kHz".
    return Text.simplified();
}

// Mixes what a PDF string must escape (parentheses, backslashes), five letters outside
// WinAnsiEncoding, one letter inside it, and the trailer marker "%%EOF"; the CSV and PDF tests
// pass it in as a station name.
const QString HostileName = QStringLiteral("Ch (1) \\) \\\\ \u0420\u0430\u0434\u0438\u043e \u00c4rger %%EOF");
// What the PDF shows of it: letters outside WinAnsiEncoding become '?'.
const QString HostileShown = QStringLiteral("Ch (1) \\) \\\\ ????? \u00c4rger %%EOF");

} // namespace

// Each case lists whole lines that the CSV must contain; the lines are CRLF-separated, with the
// columns Figure, Value and Unit.
TEST(ComplianceReport, CsvHoldsEveryFigureInItsUnit) {
    using namespace fixture;
    const std::vector<TDayStatistics> days = {MakeDayA(), MakeDayB()};
    struct TCase {
        const char* What;
        QDate First, Last;
        std::vector<const char*> Rows;
    };
    // Day A: 2 of 6 valid frames over the limit is 33.3333 %, milliseconds print as seconds with
    // three decimals (3 h up is 10800.000 s), and Hz print as kHz with two decimals. RBDS: 80000
    // Hz is 80000 / 75000 = 106.67 % and 90000 Hz is 120.00 %. December: the period is 31 x 86400
    // = 2678400 s, and its peak is in % because the mode is day B's. The 74.9 kHz frame fills the
    // 74 to 75 kHz bin.
    const TCase cases[] = {
        {"day A, kHz",
         DayA,
         DayA,
         {"Receiver ID,7,",
          "First day (UTC),2026-12-13,",
          "Deviation limit,75.00,kHz",
          "Peak deviation,80.00,kHz",
          "Deviation 99th percentile,80.00,kHz",
          "Frames over the deviation limit,2,",
          "Share of valid frames over the deviation limit,33.3333,%",
          "Time over the deviation limit,2.000,s",
          "Frames,8,",
          "Valid frames,6,",
          "Frames left out,2,",
          "Time left out,2.000,s",
          "Maximum MPX power,1.50,dBr",
          "Minute of the maximum MPX power (UTC),2026-12-13 10:00,",
          "MPX power minutes over the limit,1,min",
          "MPX power minutes measured,2,min",
          "Pilot deviation mean,6.800,kHz",
          "RF level median,50.0,dBuV",
          "Multipath maximum,0.05,",
          "Link up,10800.000,s",
          "Link lost,1800.000,s",
          "Valid reception,6.000,s",
          "Validity floor,30.0,dBuV",
          "Audio silence,2.000,s",
          "Audio silence level,-40.0,dB",
          "Identity since 2026-12-13 10:00:00 (UTC),C201 RADIO 1,PI PS",
          "Deviation 74 to 75 kHz,1,frames",
          "MPX power 10:00 (UTC),1.50,dBr",
          "MPX power 11:30 (UTC),-2.00,dBr"}},
        // RBDS: deviations in % of 75 kHz.
        {"day B, percent",
         DayB,
         DayB,
         {"Deviation unit,% of 75 kHz (RBDS),", "Deviation limit,106.67,%", "Peak deviation,120.00,%",
          "MPX power limit,1.00,dBr", "Time over the deviation limit,1.000,s",
          "Identity since 2026-12-20 00:00:01 (UTC),C201 NEWS,PI PS"}},
        {"December",
         QDate(2026, 12, 1),
         QDate(2026, 12, 31),
         {"Last day (UTC),2026-12-31,", "Days with data,2,", "Peak deviation,120.00,%",
          "Frames over the deviation limit,3,", "Maximum MPX power 2026-12-13,1.50,dBr",
          "Maximum MPX power 2026-12-20,2.00,dBr", "Period,2678400.000,s", "Audio silence,3.000,s",
          "Audio silence level,-45.0,dB"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QString csv = QString::fromUtf8(
            ReportCsv(ReportStationOf(7, QStringLiteral("Kahlenberg"), {}, days, c.First, c.Last)));
        // Splitting on CRLF leaves each row as one string to compare.
        const QStringList lines = csv.split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.front(), "Figure,Value,Unit");
        for (const char* row : c.Rows) {
            // contains on a QStringList needs an exact line, so a value in another unit or
            // precision fails.
            EXPECT_TRUE(lines.contains(QString::fromUtf8(row))) << row << "\n" << csv.toStdString();
        }
    }
    // A name a spreadsheet would run, and one with the separator and quotes.
    const QString csv = QString::fromUtf8(ReportCsv(ReportStationOf(
        8, QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("North, \"A\""), days, DayA, DayA)));
    // A value starting with "=" gets a leading apostrophe so a spreadsheet takes it as text; the
    // field is quoted, and each inner quote is doubled.
    EXPECT_TRUE(csv.contains(QStringLiteral("\r\nReceiver,\"'=HYPERLINK(\"\"x\"\")\",\r\n")))
        << csv.toStdString();
    // A comma inside a value makes the field quoted, so it stays one field; the trailing comma is
    // the empty unit.
    EXPECT_TRUE(csv.contains(QStringLiteral("\r\nGroup,\"North, \"\"A\"\"\",\r\n"))) << csv.toStdString();
}

// Checks the cross-reference table by hand: each entry's byte offset must point at the start of
// its own object.
TEST(ComplianceReport, PdfCrossReferenceGivesEveryObject) {
    using namespace fixture;
    const std::vector<TDayStatistics> days = {MakeDayA()};
    // The hostile name's escaped string sits before later objects, so its byte count shifts every
    // offset that follows it.
    const QByteArray pdf = ReportPdf({ReportStationOf(1, HostileName, {}, days, DayA, DayA),
                                      ReportStationOf(2, QStringLiteral("B"), {}, days, DayA, DayA)},
                                     QStringLiteral("Day report 2026-12-13"));
    ASSERT_TRUE(pdf.startsWith("%PDF-1.4\n"));
    // The file must end with the real "%%EOF" line, even though the hostile name contains the same
    // text inside.
    ASSERT_TRUE(pdf.endsWith("%%EOF\n"));
    // lastIndexOf finds the final startxref. The line after its 10 characters holds the byte
    // offset of the xref table.
    const qsizetype startxref = pdf.lastIndexOf("startxref\n");
    ASSERT_GT(startxref, 0);
    const qsizetype xref = pdf.mid(startxref + 10).split('\n').front().toLongLong();
    // The table must open with a single subsection that starts at object 0.
    ASSERT_TRUE(pdf.mid(xref).startsWith("xref\n0 "));
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    // lines[1] reads "0 N", where N counts the entries, including the free object 0.
    const int count = lines[1].split(' ')[1].toInt();
    ASSERT_GT(count, 5);
    // Entry 0 is the head of the free list, with generation 65535.
    EXPECT_EQ(lines[2], "0000000000 65535 f ");
    for (int i = 1; i < count; ++i) {
        const QByteArray& entry = lines[2 + i];
        // Entries are fixed at 20 bytes: a 10-digit offset, a 5-digit generation, "n", and a
        // two-byte line end, here a space and a newline. Splitting on the newline leaves 19.
        ASSERT_EQ(entry.size(), 19) << i; // 20 bytes with the line end
        const qsizetype at = entry.left(10).toLongLong();
        // Object i must start exactly at its offset, with its header "i 0 obj".
        EXPECT_TRUE(pdf.mid(at).startsWith(QByteArray::number(i) + " 0 obj\n")) << "object " << i;
    }
    // The trailer's /Size must equal the number of entries.
    EXPECT_TRUE(pdf.contains("/Size " + QByteArray::number(count) + " "));
}

// The whole document's text, with its whitespace collapsed, is searched for each expected phrase;
// the hostile name must read back as HostileShown.
TEST(ComplianceReport, PdfTextHoldsEveryFigure) {
    using namespace fixture;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TDayStatistics> days = {MakeDayA(), MakeDayB()};
    struct TCase {
        const char* What;
        QDate First, Last;
        QString Title;
        std::vector<QString> Texts;
    };
    // Valid reception of 6000 ms out of an 86,400,000 ms day is 0.0069 %, shown as 0.007 %. Times
    // print as h:m:s with tenths, so 2000 ms is 0:00:02.0 and December's period is 31 x 24 = 744
    // h. The PDF gives RBDS percentages with one decimal, 106.7 % where the CSV has 106.67. Month
    // identity lines carry the month and day.
    const TCase cases[] = {
        {"day A",
         DayA,
         DayA,
         QStringLiteral("Day report 2026-12-13"),
         {QStringLiteral("Day report 2026-12-13"),
          HostileShown,
          QStringLiteral("Receiver ID 7"),
          QStringLiteral("Group: North"),
          QStringLiteral("Period: 2026-12-13 (UTC)"),
          QStringLiteral("Deviation in kHz (RDS)"),
          QStringLiteral("Limit 75.0 kHz"),
          QStringLiteral("Peak 80.0 kHz"),
          QStringLiteral("99th percentile 80.0 kHz"),
          QStringLiteral("99.9th percentile 80.0 kHz"),
          QStringLiteral("Frames at or over the limit 2 frames"),
          QStringLiteral("Share of valid frames 33.333 %"),
          QStringLiteral("Time at or over the limit 0:00:02.0 h:m:s"),
          QStringLiteral("Period 24:00:00.0 h:m:s"),
          QStringLiteral("Link up 3:00:00.0 h:m:s"),
          QStringLiteral("Link lost 0:30:00.0 h:m:s"),
          QStringLiteral("Valid reception 0:00:06.0 h:m:s"),
          QStringLiteral("Valid reception of the period 0.007 %"),
          QStringLiteral("Validity floor (RF level) 30.0 dBuV"),
          QStringLiteral("Frames received 8 frames"),
          QStringLiteral("Frames valid 6 frames"),
          QStringLiteral("Frames left out (below floor) 2 frames"),
          QStringLiteral("Time left out 0:00:02.0 h:m:s"),
          QStringLiteral("Audio silence (L+R below -40 dB) 0:00:02.0 h:m:s"),
          QStringLiteral("Limit 0.00 dBr"),
          QStringLiteral("Maximum 1.50 dBr"),
          QStringLiteral("Minute of the maximum 10:00 UTC"),
          QStringLiteral("Minutes over the limit 1 min"),
          QStringLiteral("Minutes measured 2 min"),
          QStringLiteral("Pilot deviation minimum 6.80 kHz"),
          QStringLiteral("Pilot deviation mean 6.80 kHz"),
          QStringLiteral("Pilot deviation maximum 6.80 kHz"),
          QStringLiteral("RF level minimum 50.0 dBuV"),
          QStringLiteral("RF level median 50.0 dBuV"),
          QStringLiteral("Multipath median 0.05"),
          QStringLiteral("Multipath maximum 0.05"),
          QStringLiteral("10:00:00 C201 RADIO 1"),
          QStringLiteral("limit 75.0 kHz"),
          QStringLiteral("Deviation (kHz)"),
          QStringLiteral("limit 0.00 dBr"),
          QStringLiteral("Time of day (UTC)"),
          QStringLiteral("Signed:"),
          QStringLiteral("Date:")}},
        {"day B in percent",
         DayB,
         DayB,
         QStringLiteral("Day report 2026-12-20"),
         {QStringLiteral("Deviation in % of 75 kHz (RBDS)"), QStringLiteral("Limit 106.7 %"),
          QStringLiteral("Peak 120.0 %"), QStringLiteral("Deviation (% of 75 kHz)"),
          QStringLiteral("limit 106.7 %"), QStringLiteral("00:00:01 C201 NEWS"),
          QStringLiteral("Limit 1.00 dBr"), QStringLiteral("Maximum 2.00 dBr")}},
        {"December",
         QDate(2026, 12, 1),
         QDate(2026, 12, 31),
         QStringLiteral("Month report 2026-12"),
         {QStringLiteral("Period: 2026-12-01 to 2026-12-31 (UTC)"), QStringLiteral("Days with data 2 days"),
          QStringLiteral("Period 744:00:00.0 h:m:s"),
          QStringLiteral("Audio silence (L+R below -45 dB) 0:00:03.0 h:m:s"),
          QStringLiteral("Minute of the maximum 2026-12-20 00:00 UTC"),
          QStringLiteral("Frames at or over the limit 3 frames"),
          QStringLiteral("12-13 10:00:00 C201 RADIO 1"), QStringLiteral("12-20 00:00:01 C201 NEWS"),
          QStringLiteral("Highest MPX power of each day")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case overwrites station.pdf; pdftotext reads it before the next case writes it
        // again.
        const QString file = ReportWrite(
            dir, QStringLiteral("station.pdf"),
            ReportPdf({ReportStationOf(7, HostileName, QStringLiteral("North"), days, c.First, c.Last)},
                      c.Title));
        const QString text = ReportSimplified(ReportPdfText(file));
        for (const QString& t : c.Texts) {
            EXPECT_TRUE(text.contains(t)) << t.toStdString() << "\n" << text.toStdString();
        }
    }
}

TEST(ComplianceReport, FleetSummaryRanksByMinutesOverTheLimits) {
    using namespace fixture;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Day A: 2 s over the deviation limit and 1 MPX minute; day B: 1 s and
    // 1 minute; an empty day: nothing.
    const std::vector<TReportStation> stations = {
        ReportStationOf(30, QStringLiteral("Quiet"), QStringLiteral("South"), {}, DayA, DayA),
        ReportStationOf(20, QStringLiteral("Second"), QStringLiteral("North"), {MakeDayB()}, DayB, DayB),
        ReportStationOf(10, QStringLiteral("First"), QStringLiteral("North"), {MakeDayA()}, DayA, DayA),
    };
    const QString file =
        ReportWrite(dir, QStringLiteral("fleet.pdf"), ReportPdf(stations, QStringLiteral("Day report")));
    const TToolRun info = RunReportTool(QStringLiteral("pdfinfo"), {file});
    ASSERT_TRUE(info.Ok) << info.Error.toStdString();
    // The four pages are one summary page and then one per station.
    EXPECT_TRUE(QString::fromUtf8(info.Out).contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n"))));
    const QString summary = ReportSimplified(ReportPdfText(file, 1));
    // Two stations have something over a limit, and Quiet has nothing.
    EXPECT_TRUE(summary.contains(QStringLiteral("Fleet summary: 3 receivers, 2 over a limit")))
        << summary.toStdString();
    // Each row is looked up as one string, so the order of the columns is checked too. Second's
    // peak is in % because day B is RBDS, and Quiet's NaN peak shows "-".
    const qsizetype first = summary.indexOf(QStringLiteral("1 10 First North 1.0 0:00:02.0 1 80.0 kHz"));
    const qsizetype second = summary.indexOf(QStringLiteral("2 20 Second North 1.0 0:00:01.0 1 120.0 %"));
    const qsizetype third = summary.indexOf(QStringLiteral("3 30 Quiet South 0.0 0:00:00.0 0 - 0.000"));
    EXPECT_GE(first, 0) << summary.toStdString();
    EXPECT_GT(second, first);
    EXPECT_GT(third, second);
    // The station pages follow in the same order.
    EXPECT_TRUE(ReportPdfText(file, 2).contains(QStringLiteral("First")));
    EXPECT_TRUE(ReportPdfText(file, 4).contains(QStringLiteral("Quiet")));
}

// Renders every page of a day's report of one station and a month's of a
// fleet larger than a summary page; with $VANTOR_TEST_OUTPUT set the PDFs stay
// in its compliance folder for people to look at.
TEST(ComplianceReport, EveryPageRenders) {
    using namespace fixture;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TDayStatistics> days = {MakeDayA(), MakeDayB()};
    std::vector<TReportStation> fleet;
    // A fleet of FleetRowsPerPage + 2 stations needs a second summary page, and station 3 carries
    // the hostile name.
    for (uint32_t id = 1; id <= FleetRowsPerPage + 2; ++id) {
        fleet.push_back(ReportStationOf(id, id == 3 ? HostileName : QStringLiteral("Receiver %1").arg(id),
                                        QStringLiteral("Group"), days, QDate(2026, 12, 1),
                                        QDate(2026, 12, 31)));
    }
    ASSERT_EQ(FleetSummaryPageCount(fleet.size()), 2);
    std::vector<TDayStatistics> busyMonth;
    for (int day = 1; day <= 31; day += day == 9 ? 4 : 1) { // the 10th to the 12th missing
        // Each busy day is RBDS and holds 82800 frames, one per second minus the hour skipped at
        // 03:00, so the 28 days give the month report 2,318,400 frames.
        busyMonth.push_back(MakeBusyDay(QDate(2026, 12, day), true));
    }
    struct TCase {
        QString File;
        std::vector<TReportStation> Stations;
        int Pages;
    };
    // A single-station report has exactly one page and no summary page; the fleet's report has its
    // two summary pages plus one page per station.
    const TCase cases[] = {
        {QStringLiteral("day"),
         {ReportStationOf(7, HostileName, QStringLiteral("North"), days, DayA, DayA)},
         1},
        {QStringLiteral("month"), fleet, 2 + int(fleet.size())},
        {QStringLiteral("busy-day"),
         {ReportStationOf(9, QStringLiteral("City FM"), QStringLiteral("East"), {MakeBusyDay(DayA, false)},
                          DayA, DayA)},
         1},
        {QStringLiteral("busy-month"),
         {ReportStationOf(9, QStringLiteral("City FM"), QStringLiteral("East"), busyMonth, QDate(2026, 12, 1),
                          QDate(2026, 12, 31))},
         1},
    };
    const QString keep = qEnvironmentVariable("VANTOR_TEST_OUTPUT");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        const QByteArray pdf = ReportPdf(c.Stations, QStringLiteral("Report ") + c.File);
        const QString file = ReportWrite(dir, c.File + QStringLiteral(".pdf"), pdf);
        // QFile::copy does not overwrite an existing file, so the old copy is removed first. If
        // mkpath fails, nothing is kept.
        if (!keep.isEmpty() && QDir().mkpath(keep + QStringLiteral("/compliance"))) {
            QFile::remove(keep + QStringLiteral("/compliance/") + c.File + QStringLiteral(".pdf"));
            QFile::copy(file, keep + QStringLiteral("/compliance/") + c.File + QStringLiteral(".pdf"));
        }
        const TToolRun run =
            RunReportTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                                       QStringLiteral("20"), file, dir.filePath(c.File)});
        ASSERT_TRUE(run.Ok) << run.Error.toStdString();
        // poppler says nothing about a file it reads without trouble.
        EXPECT_TRUE(run.Error.isEmpty()) << run.Error.toStdString();
        // Only this case's pages match the pattern, because the whole file name must start with
        // the prefix followed by "-"; "month-*" does not match the busy month's files.
        const QStringList pngs = QDir(dir.path()).entryList({c.File + QStringLiteral("-*.png")}, QDir::Files);
        EXPECT_EQ(pngs.size(), c.Pages);
        for (const QString& png : pngs) {
            // Each page image must be larger than 500 bytes, so a page that renders to almost
            // nothing fails.
            EXPECT_GT(QFileInfo(dir.filePath(png)).size(), 500) << png.toStdString();
        }
    }
}
