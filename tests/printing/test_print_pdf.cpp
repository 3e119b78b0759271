// Printing the report into PDF files, read back with the poppler tools as a
// station engineer's reader would show them: which pages, the legend's
// colours, a monochrome print without any colour, the vector logo; and a
// print that cannot be done is reported with its reason.
#include "printing_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>

using namespace printtest;

namespace {

// The header's first line of every page of the PDF, in order.
QStringList PageTitles(const QString& Pdf) {
    QStringList titles;
    const int n = PdfPageCount(Pdf);
    for (int i = 1; i <= n; ++i)
        titles << PdfText(Pdf, i).section(QLatin1Char('\n'), 0, 0).trimmed();
    return titles;
}

} // namespace

TEST(PrintPdf, AllPagesInColourWithLegendAndVectorLogo) {
    ReportRig rig(true);
    const TPrintOutcome out = rig.Form->Print();
    ASSERT_TRUE(out.Ok) << out.Error.toStdString();
    EXPECT_TRUE(rig.Failures.isEmpty());
    EXPECT_EQ(out.PagesPrinted, 4);
    ASSERT_EQ(PdfPageCount(rig.Pdf), 4);
    EXPECT_EQ(PageTitles(rig.Pdf), (QStringList{"FM Graph", "MPX Deviation", "MPX Power", "Oscilloscope"}));
    const QString deviation = PdfText(rig.Pdf, 2);
    EXPECT_TRUE(deviation.contains(QStringLiteral("Total: 0.2 % over 75.0 kHz")));
    EXPECT_TRUE(deviation.contains(QStringLiteral("Freq: 98.50 MHz")));
    EXPECT_TRUE(deviation.contains(QStringLiteral("75.0kHz - 80.0kHz"))) << deviation.toStdString();
    // The logo is drawn as vectors: its lettering is text in the PDF.
    for (int page = 1; page <= 4; ++page)
        EXPECT_TRUE(PdfText(rig.Pdf, page).contains(QStringLiteral("Vantor"))) << "page " << page;

    const std::vector<QImage> pages = PdfPages(rig.Pdf, QStringLiteral("colour"));
    ASSERT_EQ(pages.size(), 4u);
    // The deviation legend's yellow and green swatches, and the logo's blue.
    EXPECT_GT(CountColour(pages[1], QColor(0xFF, 0xFF, 0x00)), 20);
    EXPECT_GT(CountColour(pages[1], QColor(0x00, 0x80, 0x00)), 20);
    EXPECT_GT(CountColour(pages[0], QColor(30, 60, 120), 20), 10);
    // Print colours: a white chart background, not the screen's black.
    const QImage& p1 = pages[0];
    EXPECT_LT(CountColour(p1, Qt::black, 40), p1.width() * p1.height() / 20);
}

TEST(PrintPdf, MonochromeHasNoColourAtAll) {
    ReportRig rig(false);
    rig.Form->findChild<QCheckBox*>(QStringLiteral("cbMonochrome"))->click();
    const TPrintOutcome out = rig.Form->Print();
    ASSERT_TRUE(out.Ok) << out.Error.toStdString();
    const std::vector<QImage> pages = PdfPages(rig.Pdf, QStringLiteral("mono"));
    ASSERT_EQ(pages.size(), 3u);
    for (const QImage& page : pages)
        EXPECT_EQ(MaxSaturation(page), 0);
    // No legend captions; the logo is still there.
    const QString text = PdfText(rig.Pdf, 2);
    EXPECT_FALSE(text.contains(QStringLiteral("75.0kHz - 80.0kHz")));
    EXPECT_TRUE(text.contains(QStringLiteral("Vantor")));
}

TEST(PrintPdf, RangesPrintTheirPagesOnly) {
    struct Case {
        const char* Name;
        std::function<void(TPrintPreviewForm&)> Choose;
        QStringList Titles;
    };
    const Case cases[] = {
        {"current page 2",
         [](TPrintPreviewForm& f) {
             f.setActivePage(1);
             f.findChild<QRadioButton*>(QStringLiteral("rbCurrent"))->click();
         },
         {"MPX Deviation"}},
        {"from 3 to 1",
         [](TPrintPreviewForm& f) {
             f.findChild<QRadioButton*>(QStringLiteral("rbPages"))->click();
             f.findChild<QSpinBox*>(QStringLiteral("seFrom"))->setValue(3);
             f.findChild<QSpinBox*>(QStringLiteral("seTo"))->setValue(1);
         },
         {"FM Graph", "MPX Deviation", "MPX Power"}},
        {"pages 2 to 3",
         [](TPrintPreviewForm& f) {
             f.findChild<QRadioButton*>(QStringLiteral("rbPages"))->click();
             f.findChild<QSpinBox*>(QStringLiteral("seFrom"))->setValue(2);
             f.findChild<QSpinBox*>(QStringLiteral("seTo"))->setValue(3);
         },
         {"MPX Deviation", "MPX Power"}},
    };
    for (const Case& k : cases) {
        ReportRig rig(false);
        k.Choose(*rig.Form);
        const TPrintOutcome out = rig.Form->Print();
        ASSERT_TRUE(out.Ok) << k.Name << ": " << out.Error.toStdString();
        EXPECT_EQ(PageTitles(rig.Pdf), k.Titles) << k.Name;
    }
}

TEST(PrintPdf, AFailedPrintIsReportedWithItsReason) {
    struct Case {
        const char* Name;
        std::function<void(ReportRig&)> Spoil;
        QString Reason; // a part of the text the operator reads
    };
    const Case cases[] = {
        {"folder missing",
         [](ReportRig& r) {
             r.Form->SetPdfFileName(r.Dir.filePath(QStringLiteral("no/such/folder/report.pdf")));
         },
         QStringLiteral("No such file or directory")},
        {"a folder in the file's place", [](ReportRig& r) { r.Form->SetPdfFileName(r.Dir.path()); },
         QStringLiteral("Cannot write the PDF file")},
        {"file chooser cancelled",
         [](ReportRig& r) {
             r.Form->SetPdfFileName(QString());
             r.Form->AskPdfFileName = [] { return QString(); };
         },
         QStringLiteral("cancelled")},
        {"a printer that is not there",
         [](ReportRig& r) {
             // Listed when the window opened, gone since.
             r.Form->findChild<QComboBox*>(QStringLiteral("cbPrinters"))
                 ->addItem(QStringLiteral("Gone Printer"));
             r.Form->SelectPrinter(QStringLiteral("Gone Printer"));
         },
         QStringLiteral("not available")},
    };
    for (const Case& k : cases) {
        ReportRig rig(false);
        k.Spoil(rig);
        const TPrintOutcome out = rig.Form->Print();
        EXPECT_FALSE(out.Ok) << k.Name;
        ASSERT_EQ(rig.Failures.size(), 1) << k.Name;
        EXPECT_TRUE(rig.Failures.front().contains(k.Reason))
            << k.Name << ": " << rig.Failures.front().toStdString();
        EXPECT_EQ(rig.Form->LastPrintError(), rig.Failures.front());
    }
}
