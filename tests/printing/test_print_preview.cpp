// The preview window's controls: pages and navigation, the print range,
// orientation and margins, monochrome without legend, the header memo and
// "Default", and what a screen reader finds.
#include "printing_test_support.h"

#include "PreviewBox.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace printtest;

namespace {

// Drops the alpha byte so pixels compare by colour alone; opaque black, 0xFF000000, becomes 0,
// which is what the dashed-margin test counts as black.
QRgb Rgb(QRgb P) {
    return P & 0x00FFFFFFu;
}

// A missing control is recorded as a non-fatal failure that names it, and the null result from
// findChild is still handed back to the caller.
template <class T> T* Find(QWidget& Root, const char* Name) {
    T* w = Root.findChild<T*>(QString::fromLatin1(Name));
    EXPECT_NE(w, nullptr) << "no control named " << Name;
    return w;
}

} // namespace

// ReportRig(signal) decides whether the report gets the fourth, Oscilloscope page. Each pass
// checks that the count reaches every place that shows it: the page text, the "/n" label and the
// 1-based page spin box maximum.
TEST(PrintPreview, ThreePagesWithoutSignalPageAndFourWithOne) {
    for (const bool signal : {false, true}) {
        ReportRig rig(signal);
        TPrintPreviewForm& f = *rig.Form;
        const int n = signal ? 4 : 3;
        EXPECT_EQ(f.PageCount(), n);
        EXPECT_EQ(f.ActivePage(), 0);
        EXPECT_EQ(f.PageText(), QStringLiteral("Page 1 of %1").arg(n));
        EXPECT_EQ(Find<QLabel>(f, "lbPageCount")->text(), QStringLiteral("/%1").arg(n));
        EXPECT_EQ(Find<QSpinBox>(f, "sePage")->maximum(), n);
        // A page's header text begins with its title line, so the last page's title shows which
        // report was built.
        EXPECT_TRUE(f.Page(n - 1).Finfo.startsWith(signal ? QStringLiteral("Oscilloscope\n")
                                                          : QStringLiteral("MPX Power\n")));
        EXPECT_TRUE(f.Page(0).FFit);
    }
}

// Four pages (signal page included), so the last page is index 3 and the first view starts with
// "first" and "previous" disabled.
TEST(PrintPreview, GoToButtonsFollowTheShownPage) {
    ReportRig rig(true);
    TPrintPreviewForm& f = *rig.Form;
    auto* first = Find<QToolButton>(f, "tbFirst");
    auto* prev = Find<QToolButton>(f, "tbPrevious");
    auto* next = Find<QToolButton>(f, "tbNext");
    auto* last = Find<QToolButton>(f, "tbLast");
    auto enabled = [&] {
        return std::vector<bool>{first->isEnabled(), prev->isEnabled(), next->isEnabled(), last->isEnabled()};
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true, true}));
    next->click();
    EXPECT_EQ(f.ActivePage(), 1);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
    last->click();
    EXPECT_EQ(f.ActivePage(), 3);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false}));
    // The spin box is 1-based: the value 2 selects index 1, and the header memo follows with that
    // page's text.
    Find<QSpinBox>(f, "sePage")->setValue(2);
    EXPECT_EQ(f.ActivePage(), 1);
    EXPECT_EQ(Find<QPlainTextEdit>(f, "memHeader")->toPlainText(), f.Page(1).Finfo);
    // Outside the pages, or the page on show: nothing changes.
    for (const int n : {-1, 4, 1}) {
        f.setActivePage(n);
        EXPECT_EQ(f.ActivePage(), 1);
    }
    first->click();
    EXPECT_EQ(f.PageText(), QStringLiteral("Page 1 of 4"));
}

// Three pages. "All" is the starting choice, with its bounds fixed to 1..3 and the From/To boxes
// disabled.
TEST(PrintPreview, RangeControls) {
    ReportRig rig(false);
    TPrintPreviewForm& f = *rig.Form;
    auto* from = Find<QSpinBox>(f, "seFrom");
    auto* to = Find<QSpinBox>(f, "seTo");
    EXPECT_FALSE(from->isEnabled());
    EXPECT_EQ(f.Range().From, 1);
    EXPECT_EQ(f.Range().To, 3);

    f.setActivePage(1);
    Find<QRadioButton>(f, "rbCurrent")->click();
    // "Current" reports the shown page in 1-based form, index 1 giving 2..2, and moves with it.
    EXPECT_EQ(f.Range().From, 2);
    EXPECT_EQ(f.Range().To, 2);
    f.setActivePage(2); // the current page follows the shown page
    EXPECT_EQ(f.Range().From, 3);

    Find<QRadioButton>(f, "rbPages")->click();
    EXPECT_TRUE(from->isEnabled());
    EXPECT_TRUE(to->isEnabled());
    from->setValue(3);
    to->setValue(1);
    // Bounds entered the wrong way round, 3 then 1, come back ordered as 1..3, and From is capped
    // at the page count.
    EXPECT_EQ(f.Range().From, 1);
    EXPECT_EQ(f.Range().To, 3);
    EXPECT_EQ(from->maximum(), 3);

    Find<QRadioButton>(f, "rbAll")->click();
    EXPECT_FALSE(from->isEnabled());
    EXPECT_EQ(f.Range().To, 3);
}

// "Pages" stays disabled until a second page exists, since one page leaves no range to choose.
TEST(PrintPreview, PagesRangeNeedsTwoPages) {
    TPrintPreviewForm f;
    auto* pages = Find<QRadioButton>(f, "rbPages");
    EXPECT_FALSE(pages->isEnabled());
    f.addPage();
    EXPECT_FALSE(pages->isEnabled());
    f.addPage();
    EXPECT_TRUE(pages->isEnabled());
}

// FdefInfo keeps the header the report was made with (it carries the rig's stamp), while Finfo
// holds what the operator types; "Default" copies the first back over the second in both the page
// and the memo.
TEST(PrintPreview, DefaultBringsBackTheHeaderTheReportWasMadeWith) {
    ReportRig rig(false);
    TPrintPreviewForm& f = *rig.Form;
    f.setActivePage(1);
    auto* memo = Find<QPlainTextEdit>(f, "memHeader");
    const QString made = f.Page(1).FdefInfo;
    EXPECT_TRUE(made.contains(rig.Stamp));
    memo->selectAll();
    QTest::keyClicks(memo, QStringLiteral("Transmitter A, night test"));
    EXPECT_EQ(f.Page(1).Finfo, QStringLiteral("Transmitter A, night test"));
    EXPECT_EQ(f.Page(1).FdefInfo, made);
    // The edit belongs to its page only.
    EXPECT_TRUE(f.Page(0).Finfo.startsWith(QStringLiteral("FM Graph\n")));
    Find<QPushButton>(f, "btnDefault")->click();
    EXPECT_EQ(f.Page(1).Finfo, made);
    EXPECT_EQ(memo->toPlainText(), made);
}

// The same page is drawn twice into one 1400x1000 target, in colour and then monochrome, so the
// two layouts can be compared directly.
TEST(PrintPreview, MonochromeDrawsNoLegendAndGivesItsBandToTheChart) {
    ReportRig rig(false);
    TPrintPreviewForm& f = *rig.Form;
    f.resize(1100, 760);
    auto* mono = Find<QCheckBox>(f, "cbMonochrome");
    (void)f.Preview().Render();
    TCanvasParams p = f.PreviewParams();
    p.Target = QRect(0, 0, 1400, 1000);
    QImage img(p.Target.size(), QImage::Format_RGB32);
    QPainter painter(&img);
    const TCanvasLayout colour = DrawCanvas(painter, f.Page(0), p);
    mono->click();
    p = f.PreviewParams();
    p.Target = QRect(0, 0, 1400, 1000);
    ASSERT_TRUE(p.Monochrome);
    const TCanvasLayout grey = DrawCanvas(painter, f.Page(0), p);
    painter.end();
    EXPECT_FALSE(colour.Legend.isEmpty());
    EXPECT_TRUE(grey.Legend.isEmpty());
    // With no legend band, the chart area reaches the inner area's bottom edge, so the chart can
    // only grow or stay the same.
    EXPECT_DOUBLE_EQ(grey.ChartArea.bottom(), QRectF(grey.Inner).bottom());
    EXPECT_LT(colour.ChartArea.bottom(), grey.ChartArea.bottom());
    EXPECT_GE(grey.Chart.height(), colour.Chart.height());
    // The preview itself turns grey.
    EXPECT_EQ(MaxSaturation(f.Preview().Render()), 0);
}

// A4 landscape is 297x210 mm and a margin may take at most a third of its side: 99 mm for left and
// right, 70 mm for top and bottom.
TEST(PrintPreview, MarginsHeldBetweenTheBorderAndAThirdOfTheSheet) {
    ReportRig rig(false);
    TPrintPreviewForm& f = *rig.Form;
    auto* left = Find<QDoubleSpinBox>(f, "seLeft");
    auto* top = Find<QDoubleSpinBox>(f, "seTop");
    // The PDF printer keeps an office printer's border; A4 landscape to begin with.
    EXPECT_TRUE(Find<QRadioButton>(f, "rbLandscape")->isChecked());
    const TPrinterParams& p = f.PrinterParams();
    EXPECT_GT(p.PageRect.width(), p.PageRect.height());
    EXPECT_DOUBLE_EQ(left->minimum(), PdfBorderMM);
    EXPECT_DOUBLE_EQ(left->value(), PdfBorderMM);
    EXPECT_NEAR(left->maximum(), 297.0 / 3, 0.1);
    EXPECT_NEAR(top->maximum(), 210.0 / 3, 0.1);
    // 500 is clamped to the 99 mm maximum.
    left->setValue(500);
    EXPECT_NEAR(left->value(), 99.0, 0.1);
    top->setValue(20);

    // Portrait swaps the sides, so the maxima swap too: 70 mm across, 99 mm down.
    Find<QRadioButton>(f, "rbPortrait")->click();
    EXPECT_LT(f.PrinterParams().PageRect.width(), f.PrinterParams().PageRect.height());
    EXPECT_NEAR(left->maximum(), 210.0 / 3, 0.1);
    EXPECT_NEAR(top->maximum(), 297.0 / 3, 0.1);
    // A change of orientation starts again from the least margins.
    EXPECT_DOUBLE_EQ(top->value(), PdfBorderMM);
    top->setValue(20);
    // Values under the border are held at PdfBorderMM, the same value "Minimal" restores.
    top->setValue(1); // below the border: held at it
    EXPECT_DOUBLE_EQ(top->value(), PdfBorderMM);
    top->setValue(20);
    Find<QPushButton>(f, "btnMinimal")->click();
    EXPECT_DOUBLE_EQ(top->value(), PdfBorderMM);
    EXPECT_DOUBLE_EQ(f.MarginsMM().top(), PdfBorderMM);

    // The entered margins move the page's inner area by as many printer pixels.
    top->setValue(30);
    TCanvasParams cp = f.PreviewParams();
    // The canvas is drawn at a tenth of the printer page, so the 30 mm margin shrinks tenfold in
    // pixels: at 300 dpi, for instance, 30 mm is about 354 px, so about 35.4 px plus one.
    cp.Target = QRect(QPoint(0, 0), f.PrinterParams().PageRect.size() / 10);
    QImage img(cp.Target.size(), QImage::Format_RGB32);
    QPainter painter(&img);
    const TCanvasLayout l = DrawCanvas(painter, f.Page(0), cp);
    EXPECT_NEAR(l.Inner.top() - l.Page.top(), MMToPixels(30, f.PrinterParams().Y_resolution) / 10.0 + 1, 1.5);
}

// Walks every button, spin box, combo box, memo and preview box and requires a non-empty
// accessible name on each.
TEST(PrintPreview, EveryControlIsNamedAndThePagesAreText) {
    ReportRig rig(false);
    TPrintPreviewForm& f = *rig.Form;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    int controls = 0;
    for (QWidget* w : f.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                             qobject_cast<TPreviewBox*>(w);
        // Widgets inside a spin box are part of that spin box, and a parentless widget is a window
        // rather than a control, so neither is counted.
        if (!control || w->parent() == nullptr || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;
        ++controls;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
    EXPECT_GE(controls, 24);
    // Joins name, value and description, so each check below passes whichever of the three carries
    // the wording.
    auto text = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a->text(QAccessible::Name) + QLatin1Char('|') + a->text(QAccessible::Value) +
               QLatin1Char('|') + a->text(QAccessible::Description);
    };
    f.setActivePage(2);
    EXPECT_TRUE(text(Find<QLabel>(f, "lbPageInfo")).contains(QStringLiteral("Page 3 of 3")));
    EXPECT_TRUE(text(Find<QLabel>(f, "lbPageCount")).contains(QStringLiteral("3 pages")));
    EXPECT_TRUE(text(&f.Preview()).contains(QStringLiteral("Page 3 of 3: MPX Power")));
    f.Preview().Render().save(OutputPath(QStringLiteral("preview-page3.png")));
    f.grab().save(OutputPath(QStringLiteral("preview-window.png")));
}

// The chart is recorded into the page's picture (Fmf), while the on-screen series keeps its white.
TEST(PrintPreview, WhiteSeriesPrintDarkGreyInTheChartAndTheLegend) {
    // The pilot's default colour is white: on paper it would vanish.
    std::unique_ptr<TChart> chart = MakeChart(QStringLiteral("kHz"), {Qt::white});
    TPreviewPage page;
    page.AssignChart(*chart);
    page.addLegend(Qt::white, QStringLiteral("PILOT [kHz]"));
    EXPECT_EQ(chart->Series().front()->Color(), QColor(Qt::white)) << "the screen keeps its colour";

    QImage chartOnly(page.ChartSize, QImage::Format_RGB32);
    chartOnly.fill(Qt::white);
    QPainter p(&chartOnly);
    p.drawPicture(0, 0, page.Fmf);
    p.end();
    // A tolerance of 4 per channel allows for antialiasing; over 200 pixels near
    // PaperColour(white) shows the series was drawn in its paper colour.
    EXPECT_GT(CountColour(chartOnly, PaperColour(Qt::white), 4), 200);

    TCanvasParams params;
    params.Target = QRect(0, 0, 1200, 850);
    // The sheet is drawn at about a third of its 300 dpi size.
    params.PageArea = params.PhysicalPage = QSize(3508, 2480); // A4 landscape at 300 dpi
    params.XResolution = params.YResolution = 300;
    QImage sheet(params.Target.size(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter s(&sheet);
    const TCanvasLayout l = DrawCanvas(s, page, params);
    s.end();
    EXPECT_GT(CountColour(sheet.copy(l.Legend.toAlignedRect()), PaperColour(Qt::white), 4), 10);
    // Colours that already show on paper, such as yellow, pass through PaperColour unchanged.
    EXPECT_EQ(PaperColour(Qt::yellow), QColor(Qt::yellow));
    sheet.save(OutputPath(QStringLiteral("white-series.png")));
}

// Clicking "Setup" blocks in the dialog's modal loop, so a zero-delay timer queued beforehand
// finds the dialog, picks portrait and accepts it.
TEST(PrintPreview, SetupDialogsChoiceOfOrientationIsTakenOver) {
    ReportRig rig(false);
    TPrintPreviewForm& f = *rig.Form;
    auto* left = Find<QDoubleSpinBox>(f, "seLeft");
    left->setValue(40);
    bool served = false;
    QTimer::singleShot(0, &f, [&] {
        served = QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000);
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr)
            return;
        if (auto* portrait = dialog->findChild<QRadioButton*>(QStringLiteral("portrait")))
            portrait->click();
        else
            served = false;
        qobject_cast<QDialog*>(dialog)->accept();
    });
    Find<QPushButton>(f, "btnSetup")->click();
    ASSERT_TRUE(served) << "the set-up dialog with its orientation choice";
    EXPECT_TRUE(Find<QRadioButton>(f, "rbPortrait")->isChecked());
    EXPECT_LT(f.PrinterParams().PageRect.width(), f.PrinterParams().PageRect.height());
    EXPECT_NEAR(left->maximum(), 210.0 / 3, 0.1);
    // Taking over the dialog's orientation resets the 40 mm margin to the border, as any
    // orientation change does.
    EXPECT_DOUBLE_EQ(left->value(), PdfBorderMM);
}

// The left margin is set to 30 mm before the top edge of the inner area is sampled.
TEST(PrintPreview, ShowInPreviewDrawsTheMarginsDashed) {
    ReportRig rig(false);
    TPrintPreviewForm& f = *rig.Form;
    Find<QDoubleSpinBox>(f, "seLeft")->setValue(30);
    auto blackOnTopEdge = [&](bool Outline) {
        Find<QCheckBox>(f, "cbShowMargins")->setChecked(Outline);
        TCanvasParams p = f.PreviewParams();
        EXPECT_EQ(p.Outline, Outline);
        p.Target = QRect(0, 0, 1400, 1000);
        QImage img(p.Target.size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        const TCanvasLayout l = DrawCanvas(painter, f.Page(0), p);
        painter.end();
        int black = 0, white = 0;
        // Along the top edge, left of the centred header.
        for (int x = l.Inner.left(); x < l.Inner.left() + l.Inner.width() / 4; ++x)
            (Rgb(img.pixel(x, l.Inner.top())) == 0 ? black : white)++;
        return std::pair(black, white);
    };
    const auto [offBlack, offWhite] = blackOnTopEdge(false);
    EXPECT_EQ(offBlack, 0);
    const auto [onBlack, onWhite] = blackOnTopEdge(true);
    EXPECT_GT(onBlack, 50);
    // Both colours along the edge, each over 50 pixels, distinguish a dashed outline from a solid
    // one.
    EXPECT_GT(onWhite, 50) << "dashed, not solid";
}

// Making all eleven values visible gives the FM graph its longest legend, which has to wrap.
TEST(PrintPreview, ALongLegendWrapsInsideThePageAndTheChartKeepsClear) {
    TDeviceConfig c = DefaultConfig();
    for (int i = 0; i < 11; ++i)
        c.Values[i].Visible = 1;
    std::unique_ptr<TChart> chart = MakeChart(QStringLiteral("kHz"), {Qt::red});
    TPreviewPage page;
    page.AssignChart(*chart);
    for (const TLegend& l : FMGraphLegend(c, QStringLiteral("kHz")))
        page.addLegend(l.Color, l.Caption);
    page.setInfo(HeaderText({QStringLiteral("FM Graph"), QStringLiteral("Freq: 98.50 MHz, x, y")}));
    // Each A4 orientation at 300 dpi is drawn at a third of its size with 10 mm margins, checking
    // that the legend stays inside the margins and that the chart sits below the header and above
    // the legend.
    for (const QSize sheet : {QSize(3508, 2480), QSize(2480, 3508)}) { // A4 at 300 dpi, both ways
        TCanvasParams p;
        p.PageArea = p.PhysicalPage = sheet;
        p.Target = QRect(QPoint(0, 0), sheet / 3);
        p.XResolution = p.YResolution = 300;
        p.MarginsMM = QMarginsF(10, 10, 10, 10);
        QImage img(p.Target.size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        const TCanvasLayout l = DrawCanvas(painter, page, p);
        painter.end();
        EXPECT_TRUE(QRectF(l.Inner).contains(l.Legend)) << sheet.width();
        // The half-pixel slack allows for rounding where the chart area meets the legend.
        EXPECT_LE(l.ChartArea.bottom(), l.Legend.top() + 0.5) << sheet.width();
        EXPECT_LE(l.Chart.bottom(), l.Legend.top() + 0.5) << sheet.width();
        EXPECT_GE(l.Chart.top(), l.Header.bottom()) << sheet.width();
        img.save(OutputPath(
            QStringLiteral("legend-%1.png").arg(sheet.width() > sheet.height() ? "landscape" : "portrait")));
    }
}
