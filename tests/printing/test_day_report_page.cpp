// A receiver's day report in the chart report: "Add day report..." reads the
// statistics file the monitor writes (made here by the statistics class
// itself), the page joins the chart pages, previews with the station on it
// and prints into the PDF; a file that is not a day's statistics gives the
// operator a reason and adds nothing. And the painter canvas the page is
// drawn on puts points where the layout means them.
#include "printing_test_support.h"

#include "DayReportPage.h"
#include "DayStatistics.h"
#include "PainterReportCanvas.h"
#include "PreviewBox.h"

#include <QAccessible>
#include <QPainter>
#include <QPushButton>

#include <cmath>

using namespace printtest;

namespace {

const QDate kReportDay(2026, 12, 13);

// A day of a receiver: a frame every 2 s from 06:00 to 18:00, deviation
// swinging up to 78 kHz (over the 75 kHz limit a few times an hour), MPX
// power rising over the day, and one change of identity.
TDayStatistics ReportTestDay() {
    TDayStatistics day(kReportDay);
    const int64_t start = QDateTime(kReportDay, QTime(6, 0), Qt::UTC).toMSecsSinceEpoch();
    const int64_t end = QDateTime(kReportDay, QTime(18, 0), Qt::UTC).toMSecsSinceEpoch();
    day.AddIdentity(start, 0xC201, QStringLiteral("NORD FM"));
    day.AddIdentity(start + 3 * 3600000LL, 0xC201, QStringLiteral("NORD INF"));
    int i = 0;
    for (int64_t t = start; t < end; t += 2000, ++i) {
        TBasicValues v;
        v.DeviationHz = std::round(600.0 + 150.0 * std::sin(i * 0.05) + (i % 997 == 0 ? 30.0 : 0.0)) * 100.0;
        v.RFLevelDbuv = 55.0 + (i % 7);
        v.MPXPowerDbr = -4.0 + 5.0 * double(t - start) / double(end - start);
        v.PilotHz = 6800.0 + (i % 5) * 10.0;
        v.Stereo = true;
        v.MultipathRatio = (i % 20) / 100.0;
        day.AddFrame(t, v, 75000.0, 30.0, 0.0);
    }
    day.AddLinkTime(start, end, true);
    return day;
}

// The day's file where the monitor keeps it: <data>/<ID>-<name>/statistics-<day>.txt.
QString WriteStatisticsFile(const QString& DataFolder, const QString& Receiver, const std::string& Text) {
    const QString folder = QDir(DataFolder).filePath(Receiver);
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("statistics-2026-12-13.txt"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text.data(), static_cast<qint64>(Text.size()));
    return path;
}

bool IsInk(QRgb P) {
    return qGray(P) < 160;
}

// Dark pixels inside Area.
int InkIn(const QImage& Image, const QRect& Area) {
    int n = 0;
    const QRect a = Area.intersected(Image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            n += IsInk(Image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The smallest rectangle holding every dark pixel.
QRect InkBounds(const QImage& Image) {
    QRect r;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (IsInk(Image.pixel(x, y)))
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

QString AccessibleName(QWidget* W) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W);
    return a != nullptr ? a->text(QAccessible::Name) : QString();
}

QString AccessibleDescription(QWidget* W) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W);
    return a != nullptr ? a->text(QAccessible::Description) : QString();
}

} // namespace

TEST(DayReportPage, AddedFromTheMonitorsFileItPreviewsAndPrintsAmongTheChartPages) {
    ReportRig rig(false);
    TPrintPreviewForm& f = *rig.Form;
    const QString path =
        WriteStatisticsFile(rig.Dir.path(), QStringLiteral("7-Radio_Nord"), ReportTestDay().Serialize());
    f.SetStatisticsFolder(rig.Dir.path());
    QString askedIn;
    f.AskStatisticsFile = [&] {
        askedIn = f.StatisticsFolder();
        return path;
    };
    QStringList messages;
    f.OnReportFailed = [&](const QString& Reason) { messages << Reason; };

    // Found as a screen reader finds it: a push button with its name.
    QPushButton* add = nullptr;
    for (QPushButton* b : f.findChildren<QPushButton*>())
        if (AccessibleName(b) == QStringLiteral("Add day report"))
            add = b;
    ASSERT_NE(add, nullptr);
    add->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(askedIn, rig.Dir.path());

    ASSERT_EQ(f.PageCount(), 4);
    EXPECT_EQ(f.ActivePage(), 3) << "the new page is shown";
    const TPreviewPage& page = f.Page(3);
    ASSERT_TRUE(page.IsReport());
    EXPECT_EQ(page.Caption(), QStringLiteral("Day report 2026-12-13, Radio_Nord"));
    EXPECT_TRUE(
        AccessibleDescription(&f.Preview()).contains(QStringLiteral("Page 4 of 4: Day report 2026-12-13")));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(f.Page(i).IsReport());

    // The preview: a white page with the report's ink on it.
    f.resize(1100, 900);
    f.Preview().resize(760, 860);
    const QImage shown = f.Preview().Render();
    (void)f.Preview().grab(); // lays the page out as painted
    const QRect sheet = f.Preview().LastLayout().Chart.toAlignedRect();
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_GT(InkIn(shown, sheet), sheet.width() * sheet.height() / 200);
    shown.save(OutputPath(QStringLiteral("day-report-preview.png")));
    f.grab().save(OutputPath(QStringLiteral("day-report-window.png")));

    // A monochrome print draws the page in greys only.
    TCanvasParams mono = f.PreviewParams();
    mono.Monochrome = true;
    mono.Target = QRect(0, 0, 1000, 1400);
    QImage grey(mono.Target.size(), QImage::Format_RGB32);
    grey.fill(Qt::white);
    QPainter painter(&grey);
    const TCanvasLayout greyLayout = DrawCanvas(painter, page, mono);
    painter.end();
    EXPECT_EQ(MaxSaturation(grey.copy(greyLayout.Chart.toAlignedRect())), 0);
    // The page alone at twice its size in points, to read.
    QImage large(QSize(1190, 1684), QImage::Format_RGB32);
    QPainter largePainter(&large);
    (void)DrawReportDrawing(largePainter, *page.Report, QRectF(large.rect()), false);
    largePainter.end();
    large.save(OutputPath(QStringLiteral("day-report-page.png")));

    // Printed with the chart pages, as the fourth page, the station on it.
    const TPrintOutcome out = f.Print();
    ASSERT_TRUE(out.Ok) << out.Error.toStdString();
    ASSERT_EQ(PdfPageCount(rig.Pdf), 4);
    EXPECT_EQ(PdfText(rig.Pdf, 3).section(QLatin1Char('\n'), 0, 0).trimmed(), QStringLiteral("MPX Power"));
    const QString text = PdfText(rig.Pdf, 4);
    EXPECT_TRUE(text.contains(QStringLiteral("Radio_Nord"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Day report 2026-12-13"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("NORD INF"))) << text.toStdString();
    const std::vector<QImage> pdfPages = PdfPages(rig.Pdf, QStringLiteral("pdf-with-day-report"));
    ASSERT_EQ(pdfPages.size(), 4u);
    EXPECT_GT(InkIn(pdfPages[3], pdfPages[3].rect()), pdfPages[3].width() * pdfPages[3].height() / 200);

    // From the receiver's own window the store's name stands in for the
    // folder's; another receiver's file keeps its folder's name.
    f.SetKnownStation(7, QStringLiteral("Radio Nord & Co"));
    ASSERT_TRUE(f.AddDayReport(path));
    EXPECT_EQ(f.Page(4).Caption(), QStringLiteral("Day report 2026-12-13, Radio Nord & Co"));
    f.SetKnownStation(8, QStringLiteral("Elsewhere"));
    ASSERT_TRUE(f.AddDayReport(path));
    EXPECT_EQ(f.Page(5).Caption(), QStringLiteral("Day report 2026-12-13, Radio_Nord"));
}

TEST(DayReportPage, AFileThatIsNoDaysStatisticsGivesTheReasonAndAddsNothing) {
    const std::string good = ReportTestDay().Serialize();
    std::string flipped = good;
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == '1' ? '2' : '1';
    struct Case {
        const char* Name;
        std::optional<std::string> Text; // none: no file at all
        QString Reason;
    };
    const Case cases[] = {
        {"a figure changed", flipped, QStringLiteral("damaged")},
        {"cut short", good.substr(0, good.size() * 2 / 3), QStringLiteral("damaged")},
        {"empty", std::string(), QStringLiteral("damaged")},
        {"some other text", std::string("Hello\n"), QStringLiteral("not a day statistics file")},
        {"missing", std::nullopt, QStringLiteral("Cannot read the statistics file")},
    };
    for (const Case& k : cases) {
        ReportRig rig(false);
        TPrintPreviewForm& f = *rig.Form;
        f.setActivePage(1);
        const QString path =
            k.Text ? WriteStatisticsFile(rig.Dir.path(), QStringLiteral("7-Radio_Nord"), *k.Text)
                   : rig.Dir.filePath(QStringLiteral("7-Radio_Nord/statistics-2026-12-13.txt"));
        f.AskStatisticsFile = [&] { return path; };
        QStringList messages;
        f.OnReportFailed = [&](const QString& Reason) { messages << Reason; };
        f.findChild<QPushButton*>(QStringLiteral("btnAddDayReport"))->click();
        ASSERT_EQ(messages.size(), 1) << k.Name;
        EXPECT_TRUE(messages.front().contains(k.Reason)) << k.Name << ": " << messages.front().toStdString();
        EXPECT_TRUE(messages.front().contains(path)) << k.Name;
        EXPECT_EQ(f.LastReportError(), messages.front()) << k.Name;
        EXPECT_EQ(f.PageCount(), 3) << k.Name;
        EXPECT_EQ(f.ActivePage(), 1) << k.Name;
    }
    // A dialog cancelled: no page, no message.
    ReportRig rig(false);
    rig.Form->AskStatisticsFile = [] { return QString(); };
    QStringList messages;
    rig.Form->OnReportFailed = [&](const QString& Reason) { messages << Reason; };
    rig.Form->findChild<QPushButton*>(QStringLiteral("btnAddDayReport"))->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(rig.Form->PageCount(), 3);
}

TEST(DayReportPage, TheReceiverIsNamedByItsFolderAndTheDialogOpensThere) {
    struct Case {
        const char* Folder;
        uint32_t ID;
        const char* Name;
    };
    const Case cases[] = {{"7-Radio_Nord", 7, "Radio_Nord"},
                          {"12", 12, ""},
                          {"3-a-b", 3, "a-b"},
                          {"99999999999-x", 0, "99999999999-x"},
                          {"statistics", 0, "statistics"}};
    for (const Case& k : cases) {
        TReportStation s;
        NameStationByFolder(s, QString::fromLatin1(k.Folder));
        EXPECT_EQ(s.ID, k.ID) << k.Folder;
        EXPECT_EQ(s.Name, QString::fromLatin1(k.Name)) << k.Folder;
    }
    QTemporaryDir data;
    for (const char* folder : {"7-Radio_Nord", "17-Other", "70"})
        ASSERT_TRUE(QDir(data.path()).mkdir(QString::fromLatin1(folder)));
    EXPECT_EQ(StatisticsFolderOf(data.path(), 7), QDir(data.path()).filePath(QStringLiteral("7-Radio_Nord")));
    EXPECT_EQ(StatisticsFolderOf(data.path(), 70), QDir(data.path()).filePath(QStringLiteral("70")));
    EXPECT_EQ(StatisticsFolderOf(data.path(), 1), data.path()) << "no folder of its own";
}

TEST(DayReportPage, PainterCanvasDrawsInPointsWithTextOnItsBaseline) {
    // Two device pixels a point: every place below doubles.
    constexpr double kScale = 2.0;
    struct Case {
        const char* Name;
        std::function<void(TPainterReportCanvas&)> Draw;
        QRectF Expected; // in points
        double Slack;    // points
    };
    const Case cases[] = {
        {"rect",
         [](TPainterReportCanvas& c) {
             c.Rect(100, 200, 50, 20, {0, 0, 0});
         },
         {100, 200, 50, 20},
         0.5},
        {"line", [](TPainterReportCanvas& c) { c.Line(40, 300, 240, 300, 2, {}); }, {40, 299, 200, 2}, 0.6},
        {"polyline",
         [](TPainterReportCanvas& c) {
             c.Polyline({{10, 10}, {60, 40}, {110, 10}}, 1, {0, 0, 0});
         },
         {10, 9.5, 100, 31},
         1.0},
        // Capitals stand on the baseline and reach about 0.72 of the size up.
        {"text",
         [](TPainterReportCanvas& c) { c.Text(100, 400, 20, true, QStringLiteral("HEH")); },
         {100, 400 - 0.72 * 20, 0, 0.72 * 20},
         2.0},
    };
    for (const Case& k : cases) {
        QImage img(QSize(595, 842) * kScale, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.scale(kScale, kScale);
        TPainterReportCanvas canvas(p);
        k.Draw(canvas);
        p.end();
        const QRect ink = InkBounds(img);
        ASSERT_FALSE(ink.isEmpty()) << k.Name;
        const QRectF got(ink.left() / kScale, ink.top() / kScale, ink.width() / kScale,
                         ink.height() / kScale);
        EXPECT_NEAR(got.left(), k.Expected.left(), k.Slack) << k.Name;
        EXPECT_NEAR(got.top(), k.Expected.top(), k.Slack) << k.Name;
        EXPECT_NEAR(got.bottom(), k.Expected.bottom(), k.Slack) << k.Name;
        if (k.Expected.width() > 0) {
            EXPECT_NEAR(got.right(), k.Expected.right(), k.Slack) << k.Name;
        } else {
            // The ink is as wide as the canvas says the text is, less the
            // letters' side bearings.
            TPainterReportCanvas measure(p);
            const double width = measure.TextWidth(20, true, QStringLiteral("HEH"));
            EXPECT_LE(got.width(), width + 0.5) << k.Name;
            EXPECT_GE(got.width(), width - 0.25 * 20) << k.Name;
        }
    }
    // Monochrome: a red fill goes down as its grey.
    QImage img(QSize(20, 20), QImage::Format_RGB32);
    QPainter p(&img);
    TPainterReportCanvas grey(p, true);
    grey.Rect(0, 0, 20, 20, {255, 0, 0});
    p.end();
    const QRgb px = img.pixel(10, 10);
    EXPECT_EQ(qRed(px), qGray(255, 0, 0));
    EXPECT_EQ(qRed(px), qGreen(px));
    EXPECT_EQ(qRed(px), qBlue(px));
}
