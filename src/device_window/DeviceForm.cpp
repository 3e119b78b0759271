// Composition of the device window: its pages, the front panel, the status
// line, and what the operator's actions ask of the session.
#include "DeviceForm.h"

#include "DeviationPage.h"
#include "DeviceSettingsForm.h"
#include "FMGraphPage.h"
#include "FrontPanel.h"
#include "HistoryChartViews.h"
#include "HistoryRedraw.h"
#include "MainPage.h"
#include "PanelDisplays.h"
#include "PowerPage.h"
#include "RdsPage.h"
#include "StereoPage.h"
#include "TColor.h"
#include "TraceChart.h"
#include "TracePage.h"
#include "lang.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

TDeviceForm::TDeviceForm(QWidget* Owner) : TCustomDeviceForm(Owner) {
    InitPanelResources(); // the front panel's and the group detector's pictures
    BuildLayout();
    // The client area never shrinks below 776 x 615, nor below what the
    // controls need to show their captions whole.
    setMinimumSize(layout()->minimumSize().expandedTo(QSize(776, 615)));
    FFMGraphPage->SetSpanLimit(FSession.MaxWindowSpan());
    FPowerPage->SetSpanLimit(FSession.MaxPowerWindowSpan());
    FPages->setTabVisible(dpDebug, false);
    ConnectPages();
    ConnectFrontPanel();
    ConnectSession();
    FMainPage->OnBalloonShow = [this](int ch) { RefreshBalloon(ch); };
    THistoryRedraw::TCollectors collectors{};
    for (int ch = 0; ch < fmcCount; ++ch)
        collectors[static_cast<size_t>(ch)] = &FSession.Statistics(ch);
    FHistory = std::make_unique<THistoryRedraw>(FFMGraphPage->Chart(), FDeviationPage->Chart(),
                                                FPowerPage->Chart(), collectors);
    FHistoryFlush = new QTimer(this);
    FHistoryFlush->setSingleShot(true);
    FHistoryFlush->setInterval(0);
    connect(FHistoryFlush, &QTimer::timeout, this, &TDeviceForm::FlushHistory);
    // Every chart tells the owner when it has been painted (the logo).
    for (THistoryChart* chart : {static_cast<THistoryChart*>(FFMGraphPage->Chart()),
                                 static_cast<THistoryChart*>(FDeviationPage->Chart()),
                                 static_cast<THistoryChart*>(FPowerPage->Chart())})
        chart->OnPainted = [this](TChart* painted) { Request(dfrDrawLogo, painted); };
    for (const int page : {dpOscilloscope, dpMPXSpectrum, dpRFSpectrum})
        TracePage(page)->Chart()->OnPainted = [this](TChart* painted) { Request(dfrDrawLogo, painted); };
    FStereoPage->SetCollector(&FSession.Collector());
    FStereoPage->Plot()->OnPainted = [this](TChart* painted) { Request(dfrDrawLogo, painted); };
    FStereoPage->Channels()->OnPainted = [this](TChart* painted) { Request(dfrDrawLogo, painted); };

    // What the session holds from its start.
    ShowStatus(FSession.Status());
    EnableForm(false);
    EnableRadio(false);
    ClearValues();
    FRdsPage->Show(FSession.RdsTexts());
    FPages->setCurrentIndex(dpMain);
    FCurrentPage = dpMain;
    connect(FPages, &QTabWidget::currentChanged, this, &TDeviceForm::ShowPage);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        resize(minimumSize());
        move(area.center() - rect().center());
    }
    FFormCreated = true;
}

TDeviceForm::~TDeviceForm() {
    // CleanUp normally ran already (TBaseForm destruction paths); a plain
    // delete still must not leave the buffer threads running.
    if (!CleanedUp())
        TDeviceForm::CleanUp();
}

void TDeviceForm::CleanUp() {
    if (!FFormCreated)
        return;
    FFormCreated = false;
    FMainPage->CloseBalloons();
    if (TDev* dev = Device())
        dev->Disconnect();
    TCustomDeviceForm::SetDevice(nullptr);
    FSession.SetDevice(nullptr);
    // The buffers' handlers reach the pages through the session's signals:
    // stop the threads before anything else goes.
    FSession.Stop();
    FStatusLine->StopBlinking();
    TBaseForm::CleanUp();
}

void TDeviceForm::closeEvent(QCloseEvent* Event) {
    // Closing the window is the operator's disconnect: the receiver stops
    // streaming, and its alarms and notifications end with the link. The
    // window itself stays the device's, hidden, until it is shown again.
    // A device kept connected ("Keep connected") stays connected: its
    // watchdog holds the link whether the window is shown or not. A link
    // already down (as when the device is going) is left alone.
    TDev* dev = Device();
    if (dev != nullptr && (dev->Connected() || FSession.LinkInUse()) &&
        !(FKeptConnected && FKeptConnected(dev)))
        dev->Disconnect();
    TCustomDeviceForm::closeEvent(Event);
}

void TDeviceForm::SetDevice(TDev* Device) {
    TCustomDeviceForm::SetDevice(Device);
    if (Device != nullptr)
        AlterDeviceConfig();
    // The session listens after the window, so the window has taken a new
    // configuration before the session restarts buffers for it.
    FSession.SetDevice(Device);
}

void TDeviceForm::OnAction(TDev* Sender, TdAction Action) {
    TCustomDeviceForm::OnAction(Sender, Action);
    if (Action == daChangeConfig)
        AlterDeviceConfig();
}

void TDeviceForm::BuildLayout() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 0);
    v->setSpacing(4);
    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("pcMain"));
    FMainPage = new TMainPage;
    FRdsPage = new TRdsPage;
    FFMGraphPage = new TFMGraphPage;
    FDeviationPage = new TDeviationPage;
    FPowerPage = new TPowerPage;
    FOscilloscopePage = new TTracePage(TTraceKind::Oscilloscope);
    FMPXSpectrumPage = new TTracePage(TTraceKind::MPXSpectrum);
    FRFSpectrumPage = new TTracePage(TTraceKind::RFSpectrum);
    FStereoPage = new TStereoPage;
    const std::array<std::pair<QWidget*, const char*>, 10> pages = {{{FMainPage, "Main"},
                                                                     {FRdsPage, "RDS"},
                                                                     {FFMGraphPage, "FM Graph"},
                                                                     {FDeviationPage, "MPX Deviation"},
                                                                     {FPowerPage, "MPX Power"},
                                                                     {FOscilloscopePage, "Oscilloscope"},
                                                                     {FMPXSpectrumPage, "MPX Spectrum"},
                                                                     {FRFSpectrumPage, "RF Spectrum"},
                                                                     {FStereoPage, "Stereo Measure"},
                                                                     {new QWidget, "Debug"}}};
    for (const auto& [page, title] : pages) {
        const QString caption = lang::tr(title);
        page->setAccessibleName(caption);
        FPages->addTab(page, caption);
    }
    // The names tests and scripts find the pages by.
    FMainPage->setObjectName(QStringLiteral("MainPage"));
    FRdsPage->setObjectName(QStringLiteral("RdsPage"));
    FFMGraphPage->setObjectName(QStringLiteral("FMGraphPage"));
    FDeviationPage->setObjectName(QStringLiteral("DeviationPage"));
    FPowerPage->setObjectName(QStringLiteral("PowerPage"));
    FOscilloscopePage->setObjectName(QStringLiteral("OscPage"));
    FMPXSpectrumPage->setObjectName(QStringLiteral("MpxPage"));
    FRFSpectrumPage->setObjectName(QStringLiteral("FFTPage"));
    FStereoPage->setObjectName(QStringLiteral("StereoPage"));
    v->addWidget(FPages, 1);
    FFrontPanel = new TFrontPanel(this);
    v->addWidget(FFrontPanel, 0);
    FStatusLine = new TStatusLine(this);
    v->addWidget(FStatusLine, 0);
}

void TDeviceForm::ConnectPages() {
    // FM Graph legend and the window spans: changes go into the device's
    // configuration, which the device hands back to the window, and are stored.
    connect(FFMGraphPage, &TFMGraphPage::LegendVisibilityChanged, this, [this](int entry, bool on) {
        ChangeConfig([&](TDeviceConfig& C) { C.Values[entry].Visible = on ? 1 : 0; });
    });
    connect(FFMGraphPage, &TFMGraphPage::LegendColourChanged, this, [this](int entry, const QColor& colour) {
        ChangeConfig([&](TDeviceConfig& C) { C.Values[entry].Color = QColorToTColor(colour); });
    });
    connect(FFMGraphPage, &TFMGraphPage::WindowSpanChanged, this, [this](int minutes) {
        FSession.SetWindowSpan(minutes);
        ChangeConfig([&](TDeviceConfig& C) { C.WindowSpan = minutes; });
        ApplyFMC(rgFMGraph);
    });
    connect(FPowerPage, &TPowerPage::PowerSpanChanged, this, [this](int steps) {
        FSession.SetPowerWindowSpan(steps);
        ChangeConfig([&](TDeviceConfig& C) { C.MPXPowerWindowSpan = steps; });
        ApplyFMC(rgMPXPower);
    });
    connect(FDeviationPage, &TDeviationPage::ModeChanged, this, [this] { ApplyFMC(rgMPXDeviation); });
    // "Reset" and "Max" show at once, not only with the next frame.
    connect(FStereoPage, &TStereoPage::RedrawWanted, this, [this] {
        if (!FSession.Freezed())
            ApplyFMC(rgStereo);
    });
    // A jog bar hands the axes to the operator on every signal page.
    const auto untickAutoZoom = [this] {
        for (const int other : {dpOscilloscope, dpMPXSpectrum, dpRFSpectrum})
            TracePage(other)->SetAutoZoom(false);
        FStereoPage->SetAutoZoom(false);
    };
    for (const int page : {dpOscilloscope, dpMPXSpectrum, dpRFSpectrum}) {
        connect(TracePage(page), &TTracePage::ChoiceChanged, this,
                [this, page](E_SRC source, E_FFTWIN window) { FSession.ChooseTrace(page, source, window); });
        connect(TracePage(page), &TTracePage::Jogged, this, untickAutoZoom);
    }
    connect(FStereoPage, &TStereoPage::Jogged, this, untickAutoZoom);
}

void TDeviceForm::ConnectFrontPanel() {
    TFrontPanel* panel = FFrontPanel;
    connect(panel, &TFrontPanel::TuneRequested, this, [this](double mhz) { (void)FSession.Tune(mhz); });
    connect(panel, &TFrontPanel::PresetSelected, this, [this](int i) { FSession.SelectPreset(i); });
    connect(panel, &TFrontPanel::PresetStored, this, [this](int i) { FSession.StorePreset(i); });
    connect(panel, &TFrontPanel::SwitchPressed, this, [this](TSwitchButton which) {
        FSession.SetSwitches(which);
        // The buttons show the receiver's settings with what was just
        // commanded; a press that sent nothing goes back.
        if (FSession.ReceiverSwitches().Initialized)
            FFrontPanel->PressSwitches(FSession.ReceiverSwitches());
    });
    connect(panel, &TFrontPanel::FreezeClicked, this, [this] { FSession.ToggleFreeze(); });
    connect(panel, &TFrontPanel::PrintClicked, this, &TDeviceForm::PrintReport);
    connect(panel, &TFrontPanel::MapClicked, this, [this] { Request(dfrShowOnMap); });
    connect(panel, &TFrontPanel::SettingsClicked, this, &TDeviceForm::EditSettings);
    connect(panel, &TFrontPanel::ConnectClicked, this, [this] { FSession.ToggleConnection(); });
    connect(panel, &TFrontPanel::ConnectionSelected, this,
            [this](TConnKind kind) { FSession.SelectConnection(kind); });
}

void TDeviceForm::ChangeConfig(const std::function<void(TDeviceConfig&)>& Change) {
    TDev* dev = Device();
    if (dev == nullptr || dev->Config() == nullptr)
        return;
    Change(*dev->Config());
    dev->SetConfig(*dev->Config());
    Request(dfrStoreDevice);
}

void TDeviceForm::EditSettings() {
    TDev* dev = Device();
    if (dev == nullptr || dev->Config() == nullptr)
        return;
    // The dialog opens on the page that matches the tab on show. It edits a
    // copy: the receiver's reports go on while it is open and may change the
    // record's units meanwhile, which "OK" must not undo.
    TDeviceConfig edited = *dev->Config();
    // The thresholds are offered in the unit the window shows, whatever
    // unit the record was last stored under; the factor is not copied back.
    edited.UnitFactor = FSession.UnitFactor();
    const TDeviceConfig opened = edited;
    if (!EditDeviceSettings(this, edited, DeviceSettingsPageForTab(CurrentPage())))
        return;
    // Only what the operator changed goes back: a signal period that a slow
    // link raised while the dialog was open stays raised. The device hands
    // the changed record back to the window and the session (new refresh
    // speeds are requested there); then it is stored.
    ChangeConfig([&](TDeviceConfig& C) { CopyChangedDialogFields(C, opened, edited); });
}

void TDeviceForm::ShowPage(int Page) {
    DropBannersOffPage(Page);
    FCurrentPage = Page;
    if (TTracePage* trace = TracePage(Page))
        trace->ResetForShow();
    if (Page == dpStereo)
        FStereoPage->ResetForShow();
    FSession.ShowPage(Page);
    // A history page shows at once what was measured while it was hidden.
    ScheduleHistory();
}

void TDeviceForm::showEvent(QShowEvent* Event) {
    TCustomDeviceForm::showEvent(Event);
    ScheduleHistory();
    if (FStereoStale)
        DrawStereo();
}

void TDeviceForm::changeEvent(QEvent* Event) {
    TCustomDeviceForm::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange && !isMinimized()) {
        ScheduleHistory();
        if (FStereoStale)
            DrawStereo();
    }
}

int TDeviceForm::CurrentPage() const {
    return FPages->currentIndex();
}

void TDeviceForm::SetCurrentPage(int Page) {
    FPages->setCurrentIndex(Page);
}

bool TDeviceForm::PagesEnabled() const {
    return FPages->isEnabled();
}

TMultiDisplay& TDeviceForm::Display() {
    return FFrontPanel->Display();
}

TBalloon* TDeviceForm::PresetBalloon() const {
    return FFrontPanel->PresetBalloon();
}

void TDeviceForm::AlterDeviceConfig() {
    TDev* dev = Device();
    if (dev == nullptr || dev->Config() == nullptr)
        return;
    const TDeviceConfig C = *dev->Config();
    setWindowTitle(C.Name.Text());
    FFrontPanel->ApplyConfig(C);
    FFMGraphPage->ApplyConfig(C);
    FDeviationPage->ApplyConfig(C, FSession.UnitFactor());
    FPowerPage->ApplyConfig(C);
    FMainPage->ApplyConfig(C, FSession.UnitFactor());
    for (const int page : {dpOscilloscope, dpMPXSpectrum, dpRFSpectrum})
        TracePage(page)->ApplyConfig(C);
    FStereoPage->ApplyConfig(C);
}

void TDeviceForm::AlterRBDS(bool kHzUnits) {
    FSession.SetDeviationUnits(kHzUnits);
}

void TDeviceForm::EnableForm(bool Enabled) {
    FPages->setEnabled(Enabled);
}

void TDeviceForm::EnableRadio(bool Enabled) {
    FFrontPanel->SetRadioEnabled(Enabled);
    FMainPage->SetControlsEnabled(Enabled);
}

void TDeviceForm::DrawStatus(const QString& Text, const QColor& Bg, const QColor& Fg, bool Blink) {
    FStatusLine->Show(Text, Bg, Fg, Blink);
    emit StatusChanged(Text);
}

void TDeviceForm::StatusBlinkTick() {
    FStatusLine->BlinkTick();
}

TTracePage* TDeviceForm::TracePage(int Page) const {
    switch (Page) {
    case dpOscilloscope:
        return FOscilloscopePage;
    case dpMPXSpectrum:
        return FMPXSpectrumPage;
    case dpRFSpectrum:
        return FRFSpectrumPage;
    default:
        return nullptr;
    }
}
