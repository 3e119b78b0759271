// "Print": the chart report of the window's measurement pages.
#include "DeviceForm.h"

#include "ChartReport.h"
#include "DayReportPage.h"
#include "DeviationPage.h"
#include "FMGraphPage.h"
#include "HistoryChartViews.h"
#include "HistoryRedraw.h"
#include "MultiDisplay.h"
#include "PowerPage.h"
#include "PrintPreviewForm.h"
#include "StereoCharts.h"
#include "StereoPage.h"
#include "TraceChart.h"
#include "TracePage.h"

#include <QDateTime>
#include <QLayout>
#include <QPointer>
#include <QTabWidget>

TChart* TDeviceForm::SignalPageReportChart() const {
    const int shown = FPages->currentIndex();
    if (shown == dpStereo)
        return FStereoPage->Plot();
    const TTracePage* trace = TracePage(shown);
    return trace != nullptr ? trace->Chart() : nullptr;
}

void TDeviceForm::LayOutReportPages() {
    // A page never shown has not laid its chart out yet: give it the shown
    // page's place, so every chart is captured at the size it has on screen.
    const QRect place = FPages->currentWidget()->geometry();
    for (QWidget* page : {static_cast<QWidget*>(FFMGraphPage), static_cast<QWidget*>(FDeviationPage),
                          static_cast<QWidget*>(FPowerPage)}) {
        if (page->isVisible())
            continue;
        page->setGeometry(place);
        if (page->layout() != nullptr)
            page->layout()->activate();
    }
}

TReportPageInput TDeviceForm::SignalReportPage(const QString& Stamp) const {
    TReportPageInput page;
    page.Chart = SignalPageReportChart();
    TDev* dev = Device();
    if (page.Chart == nullptr || dev == nullptr || dev->Config() == nullptr)
        return {};
    TSignalReportState state;
    state.Attenuator = FSession.Switches().ATT;
    state.Sca = FSession.Switches().SCA;
    const int shown = FPages->currentIndex();
    if (const TTracePage* trace = TracePage(shown)) {
        state.Kind = shown == dpOscilloscope  ? TSignalReportKind::Oscilloscope
                     : shown == dpMPXSpectrum ? TSignalReportKind::MPXSpectrum
                                              : TSignalReportKind::RFSpectrum;
        state.Source = trace->SelectedSource();
        state.Window = trace->SelectedWindow();
        state.SourceTicked = SigHas(FDisplaySet, stRAW);
    } else {
        state.Kind = TSignalReportKind::StereoMeasure;
    }
    page.Legend = SignalLegend(*dev->Config(), state);
    page.Header = SignalHeader(state, Stamp);
    return page;
}

void TDeviceForm::PrintReport() {
    TDev* dev = Device();
    if (dev == nullptr || dev->Config() == nullptr)
        return;
    // The report is one moment: the statistics are frozen, and the three
    // history charts are drawn from them now, shown or not.
    const bool wasLive = !FSession.Freezed() && !FSession.RequestFreeze();
    if (wasLive) {
        FSession.ToggleFreeze();
        FHistory->Request(hgAll);
    }
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    const THistoryTexts texts = FHistory->Flush(THistoryShown{true, true, true}, now);
    if (texts.DeviationInfo)
        FDeviationPage->ShowInfo(*texts.DeviationInfo);
    LayOutReportPages();

    TReportSources sources;
    sources.FMGraph = FFMGraphPage->Chart();
    sources.Deviation = FDeviationPage->Chart();
    sources.Power = FPowerPage->Chart();
    sources.Units = FSession.Units();
    sources.UnitFactor = FSession.UnitFactor();
    sources.DeviationInfo = FDeviationPage->InfoText();
    sources.PowerText = FPowerPage->PowerText();
    sources.Stamp = ReportStamp(Display().Freq() / 100.0, QDateTime::fromMSecsSinceEpoch(now));
    // The preview belongs to the window: should the window go while the
    // preview is open (the device removed, the program shutting down), the
    // preview goes with it and nothing below touches either.
    const QPointer<TDeviceForm> self(this);
    const QPointer<TPrintPreviewForm> preview = new TPrintPreviewForm(this);
    BuildReport(*preview, ReportPages(sources, *dev->Config(), SignalReportPage(sources.Stamp)));
    // "Add day report..." opens at this receiver's folder when the monitor keeps one.
    preview->SetStatisticsFolder(StatisticsFolderOf(MonitorDataFolder(), dev->ID()));
    preview->SetKnownStation(dev->ID(), dev->Config()->Name.Text());
    emit ReportOpened(preview);
    preview->exec();
    if (self.isNull())
        return;
    delete preview.data();
    // The window goes back to what the operator left: live again after a
    // report made from a live window, frozen when it was frozen before.
    if (wasLive && FSession.Freezed())
        FSession.ToggleFreeze();
    else if (wasLive)
        FSession.CancelFreezeRequest(); // no packet came while the preview was open
}
