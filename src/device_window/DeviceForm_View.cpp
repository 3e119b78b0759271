// What the session reports, rendered: the status line, enabling, banners,
// the front panel, the Main page, balloons, MPX power and the trace pages'
// display sets.
#include "DeviceForm.h"

#include "DeviationPage.h"
#include "FMGraphPage.h"
#include "FrontPanel.h"
#include "HistoryChartViews.h"
#include "HistoryRedraw.h"
#include "MainPage.h"
#include "PowerPage.h"
#include "RdsPage.h"
#include "StereoPage.h"
#include "TraceChart.h"
#include "TracePage.h"
#include "lang.h"

#include <QDateTime>
#include <QTabWidget>
#include <QTimer>

namespace {

struct TLookColours {
    QColor Bg;
    QColor Fg;
};

TLookColours ColoursOf(TStatusLook Look) {
    switch (Look) {
    case TStatusLook::Idle:
        return {QColor(0x00, 0xFF, 0xFF), QColor(0x00, 0x00, 0x00)};
    case TStatusLook::Progress:
        return {QColor(0xFF, 0x00, 0x00), QColor(0xFF, 0xFF, 0x00)};
    case TStatusLook::Good:
        return {QColor(0x00, 0x80, 0x00), QColor(0xFF, 0xFF, 0xFF)};
    case TStatusLook::Fault:
        break;
    }
    return {QColor(0xFF, 0x00, 0x00), QColor(0xFF, 0xFF, 0xFF)};
}

// The redraw group of a trace page.
TRedrawGroup TraceGroup(int Page) {
    switch (Page) {
    case dpRFSpectrum:
        return rgRFSpectrum;
    case dpMPXSpectrum:
        return rgMPXSpectrum;
    default:
        return rgOscilloscope;
    }
}

} // namespace

void TDeviceForm::ConnectSession() {
    TReceiverSession* s = &FSession;
    connect(s, &TReceiverSession::StatusChanged, this, &TDeviceForm::ShowStatus);
    connect(s, &TReceiverSession::EnablingChanged, this, &TDeviceForm::ShowEnabling);
    connect(s, &TReceiverSession::LinkControlsChanged, this,
            [this] { FFrontPanel->ShowLinkControls(FSession.LinkControls()); });
    connect(s, &TReceiverSession::ConnectionChosen, this,
            [this](TConnKind kind) { FFrontPanel->ShowConnectionKind(kind); });
    connect(s, &TReceiverSession::BannerChanged, this, &TDeviceForm::ShowBanner);
    connect(s, &TReceiverSession::Retuned, this,
            [this](int32_t displayFreq) { FFrontPanel->ShowTunedFrequency(displayFreq); });
    connect(s, &TReceiverSession::BasicFrameShown, this, &TDeviceForm::ShowBasicFrame);
    connect(s, &TReceiverSession::SignalFrameShown, this, &TDeviceForm::ShowSignalFrame);
    // The switch buttons and the frequency field are the receiver's controls:
    // they follow its newest frame and what was just commanded, not the
    // frames the buffer shows seconds later.
    connect(s, &TReceiverSession::ReceiverSwitchesChanged, this, [this] {
        const TTunerSwitches& receiver = FSession.ReceiverSwitches();
        if (receiver.Initialized)
            FFrontPanel->PressSwitches(receiver);
        if (receiver.Frequency > 0)
            FFrontPanel->ShowReceiverFrequency(receiver.Frequency);
    });
    connect(s, &TReceiverSession::UnitsChanged, this, &TDeviceForm::ShowUnits);
    connect(s, &TReceiverSession::RdsChanged, this, [this] { FRdsPage->Show(FSession.RdsTexts()); });
    connect(s, &TReceiverSession::Cleared, this, &TDeviceForm::ClearValues);
    connect(s, &TReceiverSession::StatisticsChanged, this, &TDeviceForm::RefreshShownBalloons);
    connect(s, &TReceiverSession::PowerMeasured, this, &TDeviceForm::ShowPower);
    connect(s, &TReceiverSession::RedrawRequested, this, &TDeviceForm::ApplyFMC);
    connect(s, &TReceiverSession::FreezeChanged, this,
            [this] { FFrontPanel->ShowFreeze(FSession.RequestFreeze() || FSession.Freezed()); });
    connect(s, &TReceiverSession::TuneRequested, this,
            [this](int32_t kHz) { FFrontPanel->ShowEnteredFrequency(kHz); });
    connect(s, &TReceiverSession::TraceChoiceChanged, this, [this](int page) {
        if (TTracePage* trace = TracePage(page))
            trace->ShowChoice(FSession.Trace(page));
    });
    connect(s, &TReceiverSession::StoreRequested, this, [this] { Request(dfrStoreDevice); });
}

void TDeviceForm::ShowStatus(const TSessionStatus& Status) {
    const TLookColours c = ColoursOf(Status.Look);
    DrawStatus(Status.Text, c.Bg, c.Fg, Status.Blink);
}

void TDeviceForm::ShowEnabling() {
    EnableForm(FSession.FormEnabled());
    EnableRadio(FSession.RadioEnabled());
}

THistoryChart* TDeviceForm::BasicPageChart() const {
    return BasicChartOf(FPages->currentIndex());
}

THistoryChart* TDeviceForm::BasicChartOf(int Page) const {
    switch (Page) {
    case dpMain:
    case dpRDS:
    case dpFMGraph:
        return FFMGraphPage->Chart();
    case dpMPXDeviation:
        return FDeviationPage->Chart();
    case dpMPXPower:
        return FPowerPage->Chart();
    default:
        return nullptr;
    }
}

void TDeviceForm::ShowBanner(TFrameSource Source, const QString& Text, bool Inverse) {
    if (Source == TFrameSource::Basic) {
        if (THistoryChart* chart = BasicPageChart())
            chart->SetBanner(Text, Inverse);
    } else if (TTracePage* trace = TracePage(FPages->currentIndex())) {
        trace->SetBanner(Text, Inverse);
    } else if (FPages->currentIndex() == dpStereo) {
        FStereoPage->SetBanner(Text, Inverse);
    }
}

void TDeviceForm::DropBannersOffPage(int Page) {
    // A banner speaks of the page on show. The ticks that end buffering
    // clear the banner of the page showing then, so one left on a page the
    // operator went away from would greet them there, long stale, on return.
    // The page now shown keeps its own; the next tick puts it right.
    const QWidget* kept = nullptr;
    if (Page == dpFMGraph || Page == dpMPXDeviation || Page == dpMPXPower)
        kept = BasicChartOf(Page);
    for (THistoryChart* chart : {static_cast<THistoryChart*>(FFMGraphPage->Chart()),
                                 static_cast<THistoryChart*>(FDeviationPage->Chart()),
                                 static_cast<THistoryChart*>(FPowerPage->Chart())})
        if (chart != kept)
            chart->SetBanner(QString(), false);
    for (const int page : {dpOscilloscope, dpMPXSpectrum, dpRFSpectrum})
        if (page != Page)
            TracePage(page)->SetBanner(QString(), false);
    if (Page != dpStereo)
        FStereoPage->SetBanner(QString(), false);
}

void TDeviceForm::ShowBasicFrame(const RES_RMT_GET_PAR_BASIC& Record) {
    const TBasicLevels L = ScaleBasic(Record, FSession.UnitFactor());
    FFrontPanel->ShowIndicators(Record, L.RFBars, L.Quality, L.StereoLit, L.RDSLit);
}

void TDeviceForm::ShowSignalFrame(const RES_RMT_PER_SIGNAL& Record) {
    FDisplaySet = 0;
    TSignalCollector& traces = FSession.Collector();
    traces.SetATT(Display().ATT());
    const int page = FPages->currentIndex();
    const bool spectrum = Record.IsFFT != 0;
    TTracePage* trace = nullptr;
    if (spectrum && (page == dpRFSpectrum || page == dpMPXSpectrum))
        trace = TracePage(page);
    else if (!spectrum && Record.Source != SRC_LRMEASURE && page == dpOscilloscope)
        trace = FOscilloscopePage;
    if (trace != nullptr) {
        FDisplaySet = trace->DisplaySet(traces);
        // While frozen the chart keeps what it shows.
        if (!FSession.Freezed())
            ApplyFMC(TraceGroup(page));
        return;
    }
    if (!spectrum && Record.Source == SRC_LRMEASURE && page == dpStereo) {
        FDisplaySet = FStereoPage->DisplaySet();
        if (!FSession.Freezed())
            ApplyFMC(rgStereo);
    }
}

void TDeviceForm::RedrawTraces(TRedrawGroups Groups) {
    // Only the page on show draws: the collector holds its source alone. A
    // hidden window draws nothing; the next frame after showing it does.
    const int page = FPages->currentIndex();
    TTracePage* trace = TracePage(page);
    if (trace == nullptr || !Groups.testFlag(TraceGroup(page)) || !isVisible() || isMinimized())
        return;
    trace->Redraw(FSession.Collector(), FDisplaySet, FSession.IsBufferingSignal());
}

void TDeviceForm::ShowUnits() {
    const QString& units = FSession.Units();
    FMainPage->SetDeviationUnits(units, FSession.UnitFactor());
    FFMGraphPage->SetDeviationUnits(units, FSession.UnitFactor());
    FDeviationPage->SetDeviationUnits(units);
    FOscilloscopePage->SetDeviationUnits(units, FSession.Collector().ConvertUnits());
    AlterDeviceConfig();
}

void TDeviceForm::ShowPower() {
    const TValueCollector& pc = FSession.Statistics(fmcMPXPower);
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    FPowerPage->ShowPower(
        TPowerChart::PowerText(FSession.LastMPXPower(), pc.GetAverage(), now - pc.TimeAnchor()));
}

void TDeviceForm::ClearValues() {
    FMainPage->ClearValues();
    FDeviationPage->ClearInfo();
    FPowerPage->ClearPower();
    for (const int page : {dpOscilloscope, dpMPXSpectrum, dpRFSpectrum})
        TracePage(page)->ClearTraces();
}

void TDeviceForm::RefreshBalloon(int Channel) {
    switch (FSession.StatisticsState()) {
    case TStatisticsState::None:
        break;
    case TStatisticsState::Buffering: {
        const QString t = lang::tr("Buffering");
        FMainPage->ShowStatistics(Channel, t, t, t);
        break;
    }
    case TStatisticsState::Values: {
        const TValueCollector& c = FSession.Statistics(Channel);
        FMainPage->ShowStatistics(Channel, QString::asprintf("%.1f", c.GetMin()),
                                  QString::asprintf("%.1f", c.GetAverage()),
                                  QString::asprintf("%.1f", c.GetMax()));
        break;
    }
    }
}

void TDeviceForm::RefreshShownBalloons() {
    // Only a balloon on screen needs its texts now; the others take them when
    // they are shown.
    for (int ch = 0; ch < fmcMPXPower; ++ch)
        if (FMainPage->BalloonShown(ch))
            RefreshBalloon(ch);
}

void TDeviceForm::ApplyFMC(TRedrawGroups Groups) {
    FLastRepaint = QDateTime::currentMSecsSinceEpoch();
    // The history groups (FM graph, deviation, power) are drawn once at the
    // end of the tick that asked for them, in their order, and only for the
    // page on show; the trace groups draw the trace page on show at once.
    if (FHistory != nullptr) {
        FHistory->Request(static_cast<int>(Groups.toInt()));
        ScheduleHistory();
    }
    if (Groups.testFlag(rgMainMeters) && FSession.HasLastBasic())
        FMainPage->ShowLevels(FSession.LastBasic(), FSession.UnitFactor());
    RedrawTraces(Groups);
    if (Groups.testFlag(rgStereo))
        DrawStereo();
}

void TDeviceForm::DrawStereo() {
    if (FPages->currentIndex() != dpStereo)
        return;
    if (!isVisible() || isMinimized()) {
        FStereoStale = true;
        return;
    }
    FStereoStale = false;
    // For the first seconds after the stream was confirmed (or the window
    // reset) the plot only blinks its banner over what it showed before.
    const bool buffering = FSession.IsBufferingSignal();
    if (buffering)
        FStereoPage->SetBanner(lang::tr("Buffering..."),
                               (QDateTime::currentMSecsSinceEpoch() / 500) % 2 == 0);
    FStereoPage->ShowFrame(buffering);
}

void TDeviceForm::ScheduleHistory() {
    if (FHistoryFlush != nullptr && FHistory != nullptr && FHistory->Pending() != 0)
        FHistoryFlush->start();
}

void TDeviceForm::FlushHistory() {
    const bool onScreen = isVisible() && !isMinimized();
    const int page = FPages->currentIndex();
    const THistoryShown shown{onScreen && page == dpFMGraph, onScreen && page == dpMPXDeviation,
                              onScreen && page == dpMPXPower};
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    // For the first seconds after a reset the graph pages say that their
    // statistics are still filling, blinking every 500 ms.
    if (shown.FMGraph || shown.Deviation) {
        const QString banner = FSession.IsBuffering() ? lang::tr("Buffering...") : QString();
        BasicPageChart()->SetBanner(banner, (now / 500) % 2 == 0);
    }
    const THistoryTexts texts = FHistory->Flush(shown, now);
    // No point at the limit yet: the text keeps its last value.
    if (texts.DeviationInfo)
        FDeviationPage->ShowInfo(*texts.DeviationInfo);
}
