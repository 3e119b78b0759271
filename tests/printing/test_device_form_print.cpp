// "Print" in a device window talking to the receiver simulator: the report
// of the live window, its freeze, and the window's freeze state afterwards.
#include "TraceChart.h"
#include "form_test_support.h"
#include "printing_test_support.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using namespace formtest;

namespace {

constexpr int kWait = 20000;

// Answers request 3 as the main window does: the logo on the chart being painted.
struct LogoAnswer {
    void OnRequest(const TDeviceFormRequestSubject& Subject, int32_t Kind) {
        const auto* object = std::get_if<QObject*>(&Subject);
        const auto* chart = object != nullptr ? qobject_cast<TChart*>(*object) : nullptr;
        if (Kind == dfrDrawLogo && chart != nullptr && chart->Canvas() != nullptr) {
            DrawChartLogo(chart->Canvas()->Painter, chart->Canvas()->PlotRect, chart->Canvas()->Tag);
            ++Drawn[chart->Canvas()->Tag == CHART_TAG_PRINT ? 1 : 0];
        }
    }
    std::array<int, 2> Drawn{};
};

// Ready, and "Print" enabled.
bool WaitForPrintable(Rig& rig) {
    return WaitForReady(rig, kWait) &&
           QTest::qWaitFor(
               [&] { return rig.Form().findChild<QPushButton*>(QStringLiteral("btnPrint"))->isEnabled(); },
               kWait);
}

// What the preview showed, and what it printed, while it was open.
struct PreviewSeen {
    int Pages = 0;
    bool FrozenWhileOpen = false;
    QStringList Titles;
    TPrintOutcome Printed;
};

// Closes the preview once the freeze has taken hold, after printing it into Pdf.
void ServePreview(TDeviceForm& Form, const QString& Pdf, PreviewSeen& Seen) {
    QObject::connect(
        &Form, &TDeviceForm::ReportOpened, &Form, [&Form, Pdf, &Seen](TPrintPreviewForm* preview) {
            Seen.Pages = preview->PageCount();
            for (int i = 0; i < preview->PageCount(); ++i)
                Seen.Titles << preview->Page(i).Finfo.section(QLatin1Char('\n'), 0, 0);
            QTimer::singleShot(0, preview, [&Form, Pdf, &Seen, preview] {
                Seen.FrozenWhileOpen = QTest::qWaitFor([&] { return Form.Session().Freezed(); }, kWait);
                preview->grab().save(printtest::OutputPath(QStringLiteral("device-preview.png")));
                preview->SelectPrinter(TPrintPreviewForm::PdfPrinterName());
                preview->SetPdfFileName(Pdf);
                preview->OnPrintFailed = [](const QString&) {};
                Seen.Printed = preview->Print();
                preview->reject();
            });
        });
}

} // namespace

TEST(DeviceFormPrint, ReportOfALiveWindowFreezesWhileOpenAndGoesLiveAfter) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    Rig rig(TcpConfig(QStringLiteral("Print Live"), sim.Port));
    LogoAnswer logo;
    rig.Form().SetOnRequest(&logo, &LogoAnswer::OnRequest);
    TDeviceForm& f = rig.Form();
    f.show();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForPrintable(rig)) << rig.History();
    // Some history for the charts.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.Session().Statistics(fmcMPX).Values().size() > 20; }, kWait));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("live.pdf"));
    PreviewSeen seen;
    ServePreview(f, pdf, seen);
    Find<QPushButton>(f, "btnPrint")->click();

    EXPECT_EQ(seen.Pages, 3); // the Main page is open: no signal page
    EXPECT_EQ(seen.Titles, (QStringList{"FM Graph", "MPX Deviation", "MPX Power"}));
    EXPECT_TRUE(seen.FrozenWhileOpen);
    ASSERT_TRUE(seen.Printed.Ok) << seen.Printed.Error.toStdString();
    EXPECT_GT(logo.Drawn[1], 0) << "the charts asked for the printed logo";
    // Live again, and the caption says so.
    EXPECT_FALSE(rig.Session().Freezed());
    EXPECT_FALSE(rig.Session().RequestFreeze());
    EXPECT_EQ(Find<QPushButton>(f, "btnFreeze")->text(), QStringLiteral("Freeze"));

    ASSERT_EQ(printtest::PdfPageCount(pdf), 3);
    const QString text = printtest::PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Vantor")));
    EXPECT_TRUE(text.contains(QStringLiteral("Freq: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Current:")));
    (void)printtest::PdfPages(pdf, QStringLiteral("device-window"), 80);
}

// With the Oscilloscope page open the report has its fourth page, and a
// window frozen before stays frozen.
TEST(DeviceFormPrint, AFrozenWindowStaysFrozen) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    Rig rig(TcpConfig(QStringLiteral("Print Frozen"), sim.Port));
    TDeviceForm& f = rig.Form();
    f.show();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForPrintable(rig)) << rig.History();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.Session().Statistics(fmcMPX).Values().size() > 20; }, kWait));
    f.findChild<QTabWidget*>()->setCurrentIndex(dpOscilloscope);
    auto* scope = f.findChild<TTraceChart*>(QStringLiteral("chOscilloscope"));
    ASSERT_NE(scope, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope->Trace(0)->Count() > 0; }, kWait));
    Find<QPushButton>(f, "btnFreeze")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Freezed(); }, kWait));

    QTemporaryDir dir;
    PreviewSeen seen;
    ServePreview(f, dir.filePath(QStringLiteral("frozen.pdf")), seen);
    Find<QPushButton>(f, "btnPrint")->click();
    EXPECT_EQ(seen.Pages, 4);
    EXPECT_EQ(seen.Titles, (QStringList{"FM Graph", "MPX Deviation", "MPX Power", "Oscilloscope"}));
    EXPECT_TRUE(seen.Printed.Ok) << seen.Printed.Error.toStdString();
    EXPECT_TRUE(rig.Session().Freezed());
    EXPECT_EQ(Find<QPushButton>(f, "btnFreeze")->text(), QStringLiteral("UnFreeze"));
    // The FM graph page was never shown, yet the report drew its chart.
    auto* graph = f.findChild<TFMGraphChart*>();
    ASSERT_NE(graph, nullptr);
    EXPECT_GT(graph->SeriesOf(fmcMPX)->Count(), 0);
}

TEST(DeviceFormPrint, AWindowThatGoesWhileThePreviewIsOpenTakesThePreviewWithIt) {
    // As the main window removes a device: the device frees its window at once.
    auto dev = std::make_unique<TDev>();
    dev->SetPA(std::make_unique<TpaVantor>());
    dev->SetConfig(BaseConfig(QStringLiteral("Removed")));
    dev->SetForm(TDeviceViewPtr(new TDeviceForm));
    auto* form = static_cast<TDeviceForm*>(FormOf(dev->ExistingForm()));
    ASSERT_NE(form, nullptr);
    QPointer<TPrintPreviewForm> seen;
    QObject::connect(form, &TDeviceForm::ReportOpened, form, [&](TPrintPreviewForm* preview) {
        seen = preview;
        QTimer::singleShot(0, preview, [&] { dev.reset(); });
    });
    form->PrintReport();
    EXPECT_EQ(dev, nullptr);
    EXPECT_TRUE(seen.isNull()) << "the preview went with its window";
}
