// Life cycle of a session, the operator's intents and the configuration.
#include "ReceiverSession.h"

#include "lang.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The source a trace page asks for when it is shown or its stream restarts.
TTraceChoice DefaultTrace(int Page) {
    TTraceChoice c;
    c.Source = Page == dpMPXSpectrum ? SRC_MPX : SRC_IF;
    return c;
}

} // namespace

TReceiverSession::TReceiverSession(QObject* Parent, TSessionKind Kind) : QObject(Parent), FKind(Kind) {
    FBasicBuffer = std::make_unique<TTimeredBuffer>();
    FSignalBuffer = std::make_unique<TTimeredBuffer>(Kind == TSessionKind::Window);
    for (TTimeredBuffer* b : {FBasicBuffer.get(), FSignalBuffer.get()}) {
        b->SetOnTime([this](TTimeredBuffer* s, const TFrameInfo* i) { OnTime(s, i); });
        b->SetOnRateUp([this](TTimeredBuffer* s, const TFrameInfo* i) { OnRateUp(s, i); });
        b->SetOnRateDn([this](TTimeredBuffer* s, const TFrameInfo* i) { OnRateDn(s, i); });
    }
    for (auto& c : FStatistics)
        c = std::make_unique<TValueCollector>();
    for (int ch : {fmcMPX, fmcMPXPos, fmcMPXNeg})
        FStatistics[static_cast<size_t>(ch)]->SetCalcDeviation(true);
    FStatistics[fmcMPXPower]->SetMaxArrayDuration(1800000);
    FStatistics[fmcMPXPower]->SetWindowSpan(900000);
    FLastMPXPower = NO_MPX_POWER;
    FLastMPXPowerAdd = NowMs();
    for (int page = 0; page < dpCount; ++page)
        FTraceChoice[static_cast<size_t>(page)] = DefaultTrace(page);
    DrawStatus(lang::tr("Idle") + QStringLiteral("."), TStatusLook::Idle, false);
    Reset();
    Clear();
}

TReceiverSession::~TReceiverSession() {
    Stop();
    SetDevice(nullptr);
}

void TReceiverSession::Stop() {
    if (FStopped)
        return;
    FStopped = true;
    StopBasic();
    // The buffers' handlers use the collectors and the view: stop the threads
    // (serving what they hand over meanwhile) before anything else goes.
    FBasicBuffer->Stop();
    FSignalBuffer->Stop();
}

void TReceiverSession::ToggleDeviceListeners(TDev* Device) {
    Device->SetOnDeviceStatus(this, &TReceiverSession::OnStatus);
    Device->SetOnDevicePacket(this, &TReceiverSession::OnPacket);
    Device->SetOnDeviceAction(this, &TReceiverSession::OnAction);
}

void TReceiverSession::SetDevice(TDev* Device) {
    if (Device == FDevice)
        return;
    // Registration toggles: one call with the old device undoes its registration.
    if (FDevice != nullptr)
        ToggleDeviceListeners(FDevice);
    FDevice = Device;
    if (FDevice != nullptr) {
        ToggleDeviceListeners(FDevice);
        ApplyConfig();
    }
}

QString TReceiverSession::DeviceName() const {
    return FDevice != nullptr && FDevice->Config() != nullptr ? FDevice->Config()->Name.Text() : QString();
}

const TTraceChoice& TReceiverSession::Trace(int Page) const {
    return FTraceChoice[static_cast<size_t>(std::clamp(Page, 0, dpCount - 1))];
}

// ---------------------------------------------------------------------------
// Intents
// ---------------------------------------------------------------------------

void TReceiverSession::ToggleConnection() {
    if (FDevice == nullptr)
        return;
    if (FDevice->Connected())
        FDevice->Disconnect();
    else
        FDevice->Connect();
}

int32_t TReceiverSession::Tune(double MHz) {
    const int32_t kHz = validateFreq(0, MHz);
    emit TuneRequested(kHz);
    Push(MakeRmtSetFreq(kHz));
    if (FDevice != nullptr) {
        TTunerSwitches sent = FReceiver;
        sent.Frequency = kHz;
        Commanded(sent, sfFrequency);
    }
    return kHz;
}

void TReceiverSession::SelectPreset(int Index) {
    if (FDevice == nullptr || FDevice->Config() == nullptr || Index < 0 || Index >= PRESET_COUNT)
        return;
    const int32_t f = FDevice->Config()->Presets[Index].Freq;
    (void)Tune(PresetTuningKHz(f) / 1000.0);
}

void TReceiverSession::StorePreset(int Index) {
    if (FDevice == nullptr || FDevice->Config() == nullptr || Index < 0 || Index >= PRESET_COUNT)
        return;
    TDeviceConfig* C = FDevice->Config();
    // The frequency the receiver is on (its newest frame, or the retune just
    // sent), on the display's raster and band: the station whose name the
    // RDS fields show, not the one the buffered frames still measure.
    C->Presets[Index].Freq = ValidateDisplayFreq(Int2Freq(std::max(FReceiver.Frequency / 10, 0))) * 10;
    if (C->UsePSForPreset != 0)
        C->Presets[Index].Caption.SetText(FRds.PS.left(8));
    FDevice->SetConfig(*C);
    emit StoreRequested();
}

void TReceiverSession::SetSwitches(TSwitchButton Pressed) {
    // The command carries every setting, so it starts from the receiver's
    // own (its newest frame, and what was commanded since): the buffered
    // frames are seconds old and would undo a retune or the switch before.
    if (FDevice == nullptr || !FReceiver.Initialized)
        return;
    TTunerSwitches sent = FReceiver;
    switch (Pressed) {
    case swANT:
        sent.Input = SINPUT_RF;
        break;
    case swMPX:
        sent.Input = SINPUT_MPXIN;
        break;
    case swATT_OFF:
    case swATT_10:
    case swATT_20:
    case swATT_30:
    case swATT_AUTO:
        sent.ATT = static_cast<E_ATT>(Pressed - swATT_OFF);
        break;
    case swMono:
        sent.Stereo = SWSTEREO_FMONO;
        break;
    case swStereo:
        sent.Stereo = SWSTEREO_STEREO;
        break;
    case swDMPH_OFF:
    case swDMPH_50:
    case swDMPH_75:
        sent.DMPH = static_cast<E_DMPH>(Pressed - swDMPH_OFF);
        break;
    case swSCA38:
        sent.SCA = SCA_38;
        break;
    case swSCA57:
        sent.SCA = SCA_57;
        break;
    case swRDS:
        sent.RDS = RDSMODE_RDS;
        break;
    case swRBDS:
        sent.RDS = RDSMODE_RBDS;
        break;
    case swCount:
        return;
    }
    Push(
        MakeRmtSetSwitches(sent.Frequency, sent.DMPH, sent.SCA, sent.Stereo, sent.Input, sent.ATT, sent.RDS));
    // The receiver takes every field of the command.
    Commanded(sent, sfFrequency | sfInput | sfATT | sfDMPH | sfStereo | sfSCA | sfRDS);
}

void TReceiverSession::ToggleFreeze() {
    if (!FFreezed && !FRequestFreeze)
        FRequestFreeze = true;
    else if (FFreezed)
        FFreezed = false;
    // A second click while the request is still pending leaves it pending.
    emit FreezeChanged();
}

void TReceiverSession::CancelFreezeRequest() {
    if (!FRequestFreeze)
        return;
    FRequestFreeze = false;
    emit FreezeChanged();
}

void TReceiverSession::ShowPage(int Page) {
    // The stream of the page left stops before the new page's starts.
    const bool leftTraces = IsSignalPage(FPage);
    if (leftTraces) {
        GetFFT(FReceiver.ATT, FReceiver.SCA, FFTWIN_HAMM, SRC_IF, REFRESH_OFF);
        MarkSignalChange(false);
    }
    FPage = Page;
    if (IsSignalPage(Page)) {
        FTraces.Reset();
        RequestPageSignal(Page);
    } else if (leftTraces && FDevice != nullptr && FDevice->Connected() && FAuthenticated == asAuth &&
               !FBasicBuffer->Buffering()) {
        // The trace page may have left its buffering or its missing stream on
        // the status line and the radio controls held. The basic frames are
        // flowing: at the fastest period every tick shows one, and no tick
        // in between would say so.
        ShowReady();
    }
}

void TReceiverSession::ChooseTrace(int Page, E_SRC Source, E_FFTWIN Window) {
    if (Page < 0 || Page >= dpCount)
        return;
    FTraceChoice[static_cast<size_t>(Page)] = {Source, Window};
    const E_REFRESH refresh = SignalRefresh();
    FTraces.Reset();
    if (Page == dpOscilloscope)
        GetSCOPE(FReceiver.ATT, FReceiver.SCA, Source, refresh);
    else
        GetFFT(FReceiver.ATT, FReceiver.SCA, Window, Source, refresh);
}

void TReceiverSession::SetDeviationUnits(bool kHzUnits) {
    FUnits = kHzUnits ? QStringLiteral("kHz") : QStringLiteral("%");
    FUnitFactor = kHzUnits ? 1.0 : 0.75;
    if (FDevice != nullptr && FDevice->Config() != nullptr)
        FDevice->Config()->UnitFactor = FUnitFactor;
    FTraces.SetUnitsMod(FUnitFactor);
    // The view redraws its scales and applies the configuration's thresholds
    // in the new units; then the session's part of the configuration follows.
    emit UnitsChanged();
    ApplyConfig();
    emit StoreRequested();
}

int TReceiverSession::MaxWindowSpan() const {
    return std::max(1, FStatistics[fmcMPX]->MaxArrayDuration() / 60000);
}

int TReceiverSession::MaxPowerWindowSpan() const {
    return std::max(1, FStatistics[fmcMPXPower]->MaxArrayDuration() / 900000);
}

void TReceiverSession::SetWindowSpan(int Minutes) {
    const int span = std::clamp(Minutes, 1, MaxWindowSpan());
    for (int ch = 0; ch < fmcMPXPower; ++ch)
        FStatistics[static_cast<size_t>(ch)]->SetWindowSpan(span * 60000);
}

void TReceiverSession::SetPowerWindowSpan(int Steps) {
    FStatistics[fmcMPXPower]->SetWindowSpan(std::clamp(Steps, 1, MaxPowerWindowSpan()) * 900000);
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

bool TReceiverSession::IsBuffering() {
    const int64_t t = NowMs() - FBuffering;
    FBuffInverse = (t / 500) % 2 == 0;
    return t < 3000;
}

bool TReceiverSession::IsBufferingSignal() {
    const int64_t t = NowMs() - FBufferingSignal;
    FBuffInverseSignal = (t / 500) % 2 == 0;
    return t < 3000;
}

void TReceiverSession::Reset() {
    for (auto& c : FStatistics)
        c->Clear();
    FSwitches.Initialized = false;
    FTraces.Reset();
    FBasicBuffer->Clear();
    FSignalBuffer->Clear();
    FRds.GroupsA.fill(false);
    FRds.GroupsB.fill(false);
    emit RdsChanged();
    FBuffering = NowMs();
    FBufferingSignal = FBuffering;
    // The emptied power history takes the next frame's power whatever it
    // reads, not only once it changes or ten seconds have passed.
    FLastMPXPower = NO_MPX_POWER;
    // The emptied collectors read 0 for every figure: until new values come
    // the pop-ups say that the statistics are filling, not a minimum of 0.0.
    // (Before the first values of all they keep their bare texts.)
    if (FStatisticsState != TStatisticsState::None) {
        FStatisticsState = TStatisticsState::Buffering;
        emit StatisticsChanged();
    }
}

void TReceiverSession::Clear() {
    const auto groupsA = FRds.GroupsA;
    const auto groupsB = FRds.GroupsB;
    FRds = TRdsTexts::Cleared();
    FRds.GroupsA = groupsA;
    FRds.GroupsB = groupsB;
    emit Cleared();
    emit RdsChanged();
}

void TReceiverSession::ApplyConfig() {
    if (FDevice == nullptr || FDevice->Config() == nullptr)
        return;
    const TDeviceConfig C = *FDevice->Config();
    SetWindowSpan(C.WindowSpan);
    SetPowerWindowSpan(C.MPXPowerWindowSpan);

    // The limits are stored in kHz and read in the unit the levels are
    // measured in: the session's, which follows the receiver's RDS mode. A
    // new limit is read off the distribution at once, not with the next frame.
    const bool limitsMoved = FStatistics[fmcMPX]->DevMin() != C.MPXMin / FUnitFactor ||
                             FStatistics[fmcMPX]->DevMax() != C.MPXMax / FUnitFactor;
    for (int ch : {fmcMPX, fmcMPXPos, fmcMPXNeg}) {
        FStatistics[static_cast<size_t>(ch)]->SetDevMin(C.MPXMin / FUnitFactor);
        FStatistics[static_cast<size_t>(ch)]->SetDevMax(C.MPXMax / FUnitFactor);
    }
    if (limitsMoved && !FFreezed)
        emit RedrawRequested(rgMPXDeviation);

    // Signal refresh rate.
    const int rateS = RefreshCode(C.RefreshRateS) * 100;
    if (rateS != FSignalBuffer->FrameRate()) {
        FSignalBuffer->SetFrameRate(rateS);
        ResendSignalRequest(static_cast<E_REFRESH>(RefreshCode(C.RefreshRateS)));
        FSignalBuffer->Clear();
    }
    // Basic refresh rate: the operator's choice replaces whatever period a
    // slow link is running at.
    const int rateB = RefreshCode(C.RefreshRateB) * 100;
    if (rateB != FConfiguredRateB) {
        FConfiguredRateB = rateB;
        FBasicBuffer->RestartKeepUp();
        FBasicBuffer->SetFrameRate(rateB);
        FBasicBuffer->Clear();
        if (FDevice->Connected() && FAuthenticated == asAuth)
            GetBasic(rateB);
        Reset();
        Clear();
    }
}
