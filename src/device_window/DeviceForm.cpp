#include "DeviceForm.h"

#include "Freq.h"
#include "TColor.h"
#include "lang.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

namespace {

int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

TDeviceForm::TDeviceForm(QWidget* Owner) : TCustomDeviceForm(Owner) {
    InitPanelResources(); // the front panel's and the group detector's pictures
    BuildLayout();
    // The client area never shrinks below 776 x 615, nor below what the
    // controls need to show their captions whole.
    setMinimumSize(layout()->minimumSize().expandedTo(QSize(776, 615)));

    MD = std::make_unique<TMultiDisplay>();
    QImage black(291, 52, QImage::Format_RGB32);
    black.fill(Qt::black);
    imgDisplay->SetPicture(black);
    MD->AddArea(imgDisplay, 0, 0);

    TBBasic = std::make_unique<TTimeredBuffer>();
    TBSignal = std::make_unique<TTimeredBuffer>();
    for (TTimeredBuffer* b : {TBBasic.get(), TBSignal.get()}) {
        b->SetOnTime([this](TTimeredBuffer* s, const TFrameInfo* i) { OnTime(s, i); });
        b->SetOnRateUp([this](TTimeredBuffer* s, const TFrameInfo* i) { OnRateUp(s, i); });
    }

    for (auto& c : FMCA)
        c = std::make_unique<TValueCollector>();
    for (int ch : {fmcMPX, fmcMPXPos, fmcMPXNeg})
        FMCA[static_cast<size_t>(ch)]->SetCalcDeviation(true);
    FMCA[fmcMPXPower]->SetMaxArrayDuration(1800000);
    FMCA[fmcMPXPower]->SetWindowSpan(900000);
    FLastMPXPower = -32000;
    FLastMPXPowerAdd = NowMs();

    FMGraphPage->tbWindowSpan->setMinimum(1);
    FMGraphPage->tbWindowSpan->setMaximum(FMCA[fmcMPX]->MaxArrayDuration() / 60000);

    pcMain->setTabVisible(dpDebug, false);
    ConnectLegend();
    MainPage->OnBalloonShow = [this](int ch) { RefreshBalloon(ch); };

    FStatusTimer = new QTimer(this);
    FStatusTimer->setInterval(500);
    connect(FStatusTimer, &QTimer::timeout, this, &TDeviceForm::StatusBlinkTick);
    DrawStatus(lang::tr("Idle") + QStringLiteral("."), QColor(0x00, 0xFF, 0xFF), Qt::black, false);

    edFreq->setMinimum(87);
    edFreq->setValue(87);
    edFreq->setMaximum(108);
    UnitsS = QStringLiteral("kHz");
    EnableForm(false);
    EnableRadio(false);
    Reset();
    Clear();
    pcMain->setCurrentIndex(dpMain);
    FCurrentPage = dpMain;
    FAuthenticated = asNoAuth;

    FPresetBalloon = new TBalloon(this);
    FPresetBalloon->SetAlignV(blnTop);
    FPresetBalloon->SetAlignH(blnCenter);
    FPresetBalloon->SetArrowPos(blnArrowBottomRight);
    FPresetBalloon->LoadIcon(QStringLiteral(":/INFO"));
    FPresetBalloon->SetDuration(5000);
    FPresetBalloon->SetHideNoFocus(false);

    StereoPage->cbxLRDraw->setCurrentIndex(0);

    // Page changes: the stream of the page left stops before the new page's starts.
    connect(pcMain, &QTabWidget::currentChanged, this, [this](int index) {
        pcMainChanging(FCurrentPage);
        FCurrentPage = index;
        pcMainChange(index);
    });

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
    for (auto& b : MainPage->Balloons)
        b.reset();
    if (TDev* dev = Device())
        dev->Disconnect();
    TCustomDeviceForm::SetDevice(nullptr);
    StopBasic();
    // The buffers' handlers use the displays and collectors: stop the threads
    // (serving what they hand over meanwhile) before anything else goes.
    TBBasic->Stop();
    TBSignal->Stop();
    FStatusTimer->stop();
    TBaseForm::CleanUp();
}

void TDeviceForm::SetDevice(TDev* Device) {
    TCustomDeviceForm::SetDevice(Device);
    if (Device != nullptr)
        AlterDeviceConfig();
}

// ---------------------------------------------------------------------------
// Units, enabling, page change
// ---------------------------------------------------------------------------

void TDeviceForm::AlterRBDS(bool kHzUnits) {
    UnitsS = kHzUnits ? QStringLiteral("kHz") : QStringLiteral("%");
    const double factor = kHzUnits ? 1.0 : 0.75;
    FUnitFactor = factor;
    for (int ch : {fmcMPX, fmcMPXNeg, fmcMPXPos}) {
        TLedMatrix* m = MainPage->Meters[static_cast<size_t>(ch)];
        m->Clear();
        if (ch == fmcMPX)
            m->SetUnits(UnitsS);
        m->SetMax(100 / factor);
        FillScale(m, 10);
    }
    FMGraphPage->CheckBoxes[2]->setText(QStringLiteral("MPX Neg [") + UnitsS + QStringLiteral("]"));
    FMGraphPage->CheckBoxes[1]->setText(QStringLiteral("MPX Pos [") + UnitsS + QStringLiteral("]"));
    FMGraphPage->CheckBoxes[0]->setText(QStringLiteral("MPX [") + UnitsS + QStringLiteral("]"));
    TLedMatrix* pilot = MainPage->Meters[fmcPilot];
    pilot->Clear();
    pilot->SetUnits(UnitsS);
    pilot->SetMax(12 / factor);
    FMGraphPage->CheckBoxes[9]->setText(QStringLiteral("PILOT [") + UnitsS + QStringLiteral("]"));
    FillScale(pilot, 1);
    DeviationPage->chMPXDev->SetBottomFormat(QStringLiteral("#,##0.### ") + UnitsS);
    if (TDev* dev = Device(); dev != nullptr && dev->Config() != nullptr)
        dev->Config()->UnitFactor = factor;
    SC.SetUnitsMod(factor);
    const int src = OscPage->cbSRC->currentIndex();
    if (src == 1 || src == 2)
        OscPage->Chart->SetLeftAxisTitle(SC.ConvertUnits() ? UnitsS : QStringLiteral("kHz"));
    AlterDeviceConfig();
    Request(dfrStoreDevice);
}

void TDeviceForm::EnableForm(bool Enabled) {
    pcMain->setEnabled(Enabled);
}

void TDeviceForm::EnableRadio(bool Enabled) {
    MD->SetEnabled(Enabled);
    edFreq->setEnabled(Enabled);
    btnSetFreq->setEnabled(Enabled);
    for (size_t i = 0; i < 4; ++i) {
        pr[i]->setEnabled(Enabled);
        prs[i]->setEnabled(Enabled);
    }
    // The widgets first, so a meter that repaints on its own switch already
    // draws with the palette of its new state.
    EnableControl(MainPage, Enabled);
    for (TLedMatrix* m : MainPage->Meters)
        m->SetEnabled(Enabled);
    for (QGroupBox* g : SwitchGroups)
        EnableControl(g, Enabled);
    btnSettings->setEnabled(Enabled);
    btnPrint->setEnabled(Enabled);
}

void TDeviceForm::pcMainChanging(int FromPage) {
    if (FromPage == dpOscilloscope || FromPage == dpMPXSpectrum || FromPage == dpRFSpectrum ||
        FromPage == dpStereo) {
        GetFFT(TS.ATT, TS.SCA, FFTWIN_HAMM, SRC_IF, REFRESH_OFF);
        MarkSignalChange(false);
    }
}

void TDeviceForm::pcMainChange(int ToPage) {
    switch (ToPage) {
    case dpOscilloscope:
        SC.Reset();
        OscPage->cbSRC->setCurrentIndex(0);
        OscPage->cbAutoZoom->setChecked(true);
        OscPage->Chart->SetLeftAxisTitle(QStringLiteral("µV"));
        OscPage->Chart->SetBottomFormat(QStringLiteral("#,##0.### ms"));
        RequestPageSignal(ToPage);
        break;
    case dpStereo:
        SC.Reset();
        StereoPage->cbAutoZoom->setChecked(true);
        StereoPage->chLR->SetLeftAxisTitle(QStringLiteral("%"));
        StereoPage->chLR->SetBottomFormat(QStringLiteral("#,##0.### %"));
        RequestPageSignal(ToPage);
        break;
    case dpMPXSpectrum:
    case dpRFSpectrum: {
        TTracePage* page = ToPage == dpMPXSpectrum ? MpxPage : FFTPage;
        SC.Reset();
        page->cbAverage->setChecked(true);
        page->cbSource->setChecked(false);
        page->cbSRC->setCurrentIndex(0);
        page->cbAutoZoom->setChecked(true);
        RequestPageSignal(ToPage);
        page->Chart->SetLeftAxisTitle(ToPage == dpMPXSpectrum ? QStringLiteral("dBr")
                                                              : QStringLiteral("dBµV"));
        page->cbxAvg->setCurrentIndex(3);
        page->Chart->SetBottomFormat(QStringLiteral("#,##0.### kHz"));
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------

void TDeviceForm::ToggleFreeze() {
    if (!FFreezed && !FRequestFreeze) {
        FRequestFreeze = true;
        btnFreeze->setText(lang::tr("UnFreeze"));
    } else if (FFreezed) {
        FFreezed = false;
        btnFreeze->setText(lang::tr("Freeze"));
    }
    // A second click while the request is still pending leaves it pending.
}

void TDeviceForm::ConnectClick() {
    TDev* dev = Device();
    if (dev == nullptr)
        return;
    if (dev->Connected())
        dev->Disconnect();
    else
        dev->Connect();
}

bool TDeviceForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == edFreq && Event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            SetFrequency();
    }
    for (size_t i = 0; i < pr.size(); ++i) {
        if (Watched != pr[i])
            continue;
        if (Event->type() == QEvent::Enter && FPresetBalloon) {
            FPresetBalloon->hide();
            const QString alias = pr[i]->toolTip();
            if (pr[i]->isEnabled() && !alias.isEmpty()) {
                FPresetBalloon->SetCaption(alias);
                FPresetBalloon->SetAlignControl(pr[i]);
                FPresetBalloon->ShowBalloon();
            }
            return true;
        }
        if (Event->type() == QEvent::Leave && FPresetBalloon)
            FPresetBalloon->hide();
        if (Event->type() == QEvent::ToolTip)
            return true; // the balloon shows the alias
    }
    return TCustomDeviceForm::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// FM Graph legend and window spans: changes go into the device's
// configuration, which the device hands back to the window, and are stored.
// ---------------------------------------------------------------------------

void TDeviceForm::ConnectLegend() {
    for (size_t i = 0; i < FMGraphPage->CheckBoxes.size(); ++i) {
        const int entry = static_cast<int>(i);
        connect(FMGraphPage->CheckBoxes[i], &QCheckBox::toggled, this, [this, entry](bool on) {
            ChangeConfig([&](TDeviceConfig& C) { C.Values[entry].Visible = on ? 1 : 0; });
        });
        connect(FMGraphPage->ColourButtons[i], &QToolButton::clicked, this, [this, entry] {
            QToolButton* b = FMGraphPage->ColourButtons[static_cast<size_t>(entry)];
            const QColor current = b->icon().pixmap(b->iconSize()).toImage().pixelColor(0, 0);
            const QColor chosen = QColorDialog::getColor(current, this);
            if (!chosen.isValid())
                return; // cancelled: nothing changes
            ColorizeButton(b, chosen);
            ChangeConfig([&](TDeviceConfig& C) { C.Values[entry].Color = QColorToTColor(chosen); });
        });
    }
    connect(FMGraphPage->tbWindowSpan, &QSlider::valueChanged, this, [this](int p) {
        FMGraphPage->lbTimeSpan->setText(QString::asprintf("%d min", p));
        for (int ch = 0; ch < fmcMPXPower; ++ch)
            FMCA[static_cast<size_t>(ch)]->SetWindowSpan(p * 60000);
        ChangeConfig([&](TDeviceConfig& C) { C.WindowSpan = p; });
    });
    connect(PowerPage->tbMPXPowerWindowSpan, &QSlider::valueChanged, this, [this](int p) {
        PowerPage->lbPowerTimeSpan->setText(QString::asprintf("%d min", p * 15));
        FMCA[fmcMPXPower]->SetWindowSpan(p * 900000);
        ChangeConfig([&](TDeviceConfig& C) { C.MPXPowerWindowSpan = p; });
    });
}

void TDeviceForm::ChangeConfig(const std::function<void(TDeviceConfig&)>& Change) {
    TDev* dev = Device();
    if (dev == nullptr || dev->Config() == nullptr)
        return;
    Change(*dev->Config());
    dev->SetConfig(*dev->Config());
    Request(dfrStoreDevice);
}
