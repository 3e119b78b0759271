// The frame timing events of both buffers: basic frames (statistics, MPX
// power, retune detection, switch echo), signal frames, buffering and
// "Ready", and the rate changes of a slow link.
#include "ReceiverSession.h"

#include "lang.h"

#include <QDateTime>

#include <algorithm>

namespace {

int64_t WallClockMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

void TReceiverSession::OnTime(TTimeredBuffer* Sender, const TFrameInfo* Info) {
    if (FDevice == nullptr || !FDevice->Connected() || Info == nullptr)
        return;
    if (Sender == FBasicBuffer.get())
        OnTimeBasic(*Info);
    else if (Sender == FSignalBuffer.get())
        OnTimeSignal(*Info);
    // A receiver that sends far more than it was asked for (or with a stuck
    // clock) fills the queue past its bound: the oldest frames were dropped,
    // and the operator is told as for a slow link.
    if (Info->Dropped > 0)
        DrawStatus(lang::tr("Receiver Sends Too Many Frames. Oldest Frames Dropped") + QLatin1Char('!'),
                   TStatusLook::Fault, true);
}

void TReceiverSession::ShowBuffering(const TFrameInfo& Info, TFrameSource Source) {
    const TTimeredBuffer& buffer = Source == TFrameSource::Basic ? *FBasicBuffer : *FSignalBuffer;
    const QString text = BufferingText(Info, buffer.FrameRate());
    bool inverse = false;
    if (Source == TFrameSource::Basic) {
        (void)IsBuffering(); // updates the blink phase
        inverse = FBuffInverse;
    } else {
        (void)IsBufferingSignal();
        inverse = FBuffInverseSignal;
    }
    emit BannerChanged(Source, text, inverse);
    // Buffering holds the radio controls (nothing to tune against yet), never
    // the pages: a page whose stream does not come must not trap the operator.
    SetRadioEnabled(false);
    if (Source == TFrameSource::Signal) {
        const int64_t missing = SignalMissingMs();
        if (missing >= SIGNAL_MISSING_MS) {
            const QString said = MissingSignalText(missing);
            if (FStatus.Text != said)
                DrawStatus(said, TStatusLook::Fault, false);
            return;
        }
    }
    DrawStatus(text, TStatusLook::Good, false);
}

int64_t TReceiverSession::SignalMissingMs() const {
    // Since the request or the last frame queued, whichever came later: the
    // frames of a page left long ago do not count, nor the time before asking.
    return std::min<int64_t>(WallClockMs() - FSignalRequested, FSignalBuffer->FrameAbsence());
}

QString TReceiverSession::MissingSignalText(int64_t Ms) const {
    const bool spectrum = FLastSignalCmdFFT.RefreshRate != REFRESH_OFF;
    const QString kind = spectrum ? lang::tr("Spectrum") : lang::tr("Scope");
    const QString source =
        EnumText(SRC_NAMES, spectrum ? FLastSignalCmdFFT.Source : FLastSignalCmdScope.Source);
    const QString seconds = QString::number(Ms / 1000);
    if (!FSignalChangeConfirmed)
        return lang::tr("%1 Request for %2 Not Acknowledged by the Receiver for %3 s")
            .arg(kind, source, seconds);
    return lang::tr("No %1 Frames of %2 from the Receiver for %3 s").arg(kind, source, seconds);
}

void TReceiverSession::ShowReady() {
    // Until the first basic frame of a connection the front panel does not
    // show the tuned frequency and the switch echo is empty: a switch or
    // preset pressed then would send frequency 0. The first frame makes the
    // window ready (ShowBasicFrame).
    if (FTunedDisplayFreq < 0) {
        FReadyWithheld = true;
        return;
    }
    SetEnabling(true, true);
    if (FStatus.Text != QLatin1String("Ready") || FStatus.Blink)
        DrawStatus(lang::tr("Ready"), TStatusLook::Good, false);
}

void TReceiverSession::OnTimeBasic(const TFrameInfo& Info) {
    if (Info.ShowFrame < 0) {
        // Only a page whose chart follows the basic frames shows their state.
        if (!IsBasicChartPage(FPage))
            return;
        if (FBasicBuffer->Buffering()) {
            ShowBuffering(Info, TFrameSource::Basic);
        } else {
            emit BannerChanged(TFrameSource::Basic, QString(), false);
            ShowReady();
        }
        return;
    }
    const int64_t now = WallClockMs();
    RES_RMT_GET_PAR_BASIC rec{};
    bool any = false;
    for (int i = 0; i <= Info.ShowFrame; ++i) {
        const std::optional<TtbFrame> frame = FBasicBuffer->GetFrame(i);
        if (!frame || !ReadRecord(frame->Frame, rec))
            continue;
        any = true;
        AddBasicStatistics(rec, now);
    }
    if (!any)
        return;
    FLastBasic = rec;
    FHaveLastBasic = true;
    ShowBasicFrame(rec);
}

void TReceiverSession::AddBasicStatistics(const RES_RMT_GET_PAR_BASIC& Record, int64_t Now) {
    if (FKind == TSessionKind::Headless)
        return;
    const TBasicLevels L = ScaleBasic(Record, FUnitFactor);
    const int64_t stamp = Record.Header.TimeStamp;
    const auto rel = static_cast<uint32_t>(stamp & 0xFFFFFFFF);
    if (IsBuffering()) {
        FStatisticsState = TStatisticsState::Buffering;
    } else {
        for (int ch : FMC_ADD_ORDER)
            FStatistics[static_cast<size_t>(ch)]->AddValue(rel, 0, Now, L.Values[static_cast<size_t>(ch)]);
        FStatisticsState = TStatisticsState::Values;
    }
    emit StatisticsChanged();
    // MPX power: a value that repeats within 10 s adds nothing.
    const double power = L.Values[fmcMPXPower];
    if (power == FLastMPXPower && (Now - FLastMPXPowerAdd) / 1000 <= 10)
        return;
    FLastMPXPower = power;
    FLastMPXPowerAdd = Now;
    FStatistics[fmcMPXPower]->AddValue(rel, 0, Now, power);
    emit PowerMeasured();
    if (!FFreezed)
        emit RedrawRequested(rgMPXPower);
}

void TReceiverSession::ShowBasicFrame(const RES_RMT_GET_PAR_BASIC& Record) {
    const TBasicLevels L = ScaleBasic(Record, FUnitFactor);
    if (FTunedDisplayFreq != L.DisplayFreq) {
        // The receiver has been retuned: nothing measured before belongs to
        // the new station. The tuned frequency is remembered here rather than
        // read back from the front panel, which ignores it while greyed out
        // (a trace page still buffering) and snaps it to its 50 kHz raster:
        // either would take every later frame for another retune and restart
        // the buffers for good.
        FTunedDisplayFreq = L.DisplayFreq;
        Reset();
        Clear();
        emit RedrawRequested(rgAll);
        emit Retuned(L.DisplayFreq);
        SetRadioEnabled(false);
    }
    emit BasicFrameShown(Record);
    ApplySwitchEcho(Record);
    // The frame that makes the window ready is drawn as ready.
    if (FReadyWithheld) {
        FReadyWithheld = false;
        ShowReady();
    }

    if (!FFreezed) {
        if (FPage == dpFMGraph)
            emit RedrawRequested(rgFMGraph);
        if (FPage == dpMPXDeviation)
            emit RedrawRequested(rgMPXDeviation);
    }
    if (FPage == dpMain)
        emit RedrawRequested(rgMainMeters);
}

void TReceiverSession::ApplySwitchEcho(const RES_RMT_GET_PAR_BASIC& Record) {
    FSwitches.Frequency = Record.Frequency;
    auto take = [this](auto& field, auto value) {
        if (field != value) {
            field = value;
            FSwitches.Initialized = false;
            return true;
        }
        return false;
    };
    const bool inputChanged = take(FSwitches.Input, Record.Input);
    take(FSwitches.ATT, Record.swATT);
    take(FSwitches.DMPH, Record.Deemphasis);
    take(FSwitches.Stereo, Record.swStereo);
    take(FSwitches.SCA, Record.SCA);
    const bool modeChanged = take(FSwitches.RDS, Record.RBDSMode);
    if (inputChanged) {
        Reset();
        Clear();
    }
    FollowReceiverUnits(modeChanged);
    if (!FSwitches.Initialized) {
        FSwitches.Initialized = true;
        emit SwitchesEchoed();
    }
}

void TReceiverSession::FollowReceiverUnits(bool ModeChanged) {
    // The deviation units are the receiver's, never the record's: a window
    // opened on a receiver already in RBDS mode switches at its first echo,
    // and the levels measured in the other unit are thrown away.
    const double factor = UnitFactorFor(FSwitches.RDS);
    if (ModeChanged || factor != FUnitFactor) {
        SetDeviationUnits(FSwitches.RDS != RDSMODE_RBDS);
        Reset();
        Clear();
        return;
    }
    // The stored factor is only what the receiver's mode was when the record
    // was last saved. The levels, limits and thresholds all use the session's
    // factor; the record is put right (and stored) so that the settings
    // dialog offers its thresholds in the unit the window shows.
    TDeviceConfig* C = FDevice != nullptr ? FDevice->Config() : nullptr;
    if (C != nullptr && C->UnitFactor != factor) {
        C->UnitFactor = factor;
        emit StoreRequested();
    }
}

void TReceiverSession::OnTimeSignal(const TFrameInfo& Info) {
    const bool tracePage = IsSignalPage(FPage);
    if (Info.ShowFrame < 0) {
        if (!tracePage)
            return;
        // As for the basic frames, the buffer's own flag decides: the tick
        // that ends buffering still reports -2, and at a 100 ms period it is
        // the only tick without a show, so it must already count as ready or
        // the page would stay disabled for good.
        if (Info.ShowFrame == SHOW_BUFFERING && FSignalBuffer->Buffering()) {
            ShowBuffering(Info, TFrameSource::Signal);
        } else {
            emit BannerChanged(TFrameSource::Signal, QString(), false);
            ShowReady();
        }
        return;
    }
    if (!FSignalChangeConfirmed)
        return;
    if (tracePage)
        emit BannerChanged(TFrameSource::Signal, QString(), false);
    RES_RMT_PER_SIGNAL rec{};
    bool any = false;
    for (int i = FFreezed ? Info.ShowFrame : 0; i <= Info.ShowFrame; ++i) {
        const std::optional<TtbFrame> frame = FSignalBuffer->GetFrame(i);
        if (!frame || !ReadRecord(frame->Frame, rec))
            continue;
        any = true;
        if (!FFreezed)
            FTraces.Update(rec);
    }
    if (any)
        emit SignalFrameShown(rec);
}

// ---------------------------------------------------------------------------
// Rate changes
// ---------------------------------------------------------------------------

void TReceiverSession::RateUpBasic(int Delta) {
    const int old = FBasicBuffer->FrameRate();
    const int rate = std::clamp(old + Delta, 100, 1000);
    if (rate == old)
        return;
    // The raised period is this link's, not the operator's: the configuration
    // keeps the configured one, which the period steps back down to.
    ChangeBasicRate(rate);
}

void TReceiverSession::RateDownBasic() {
    const int old = FBasicBuffer->FrameRate();
    if (old <= FConfiguredRateB)
        return;
    ChangeBasicRate(std::max(old - 100, FConfiguredRateB));
}

void TReceiverSession::ChangeBasicRate(int PeriodMs) {
    // A new period changes how often the receiver reports, not what it
    // measures: the statistics, the histories, the traces and the group
    // detector go on (the deviation distribution holds shares of the samples
    // taken, at whatever period). A link on the edge changes its period again
    // and again; a reset at each step would end every measurement with it.
    // Only the queue of frames paced at the old period starts afresh.
    FBasicBuffer->SetFrameRate(PeriodMs);
    GetBasic(PeriodMs);
    FBasicBuffer->Clear();
}

void TReceiverSession::StartBasicStream() {
    // A new link starts at the configured period: one raised for the link
    // before does not carry over.
    if (FBasicBuffer->FrameRate() != FConfiguredRateB) {
        FBasicBuffer->SetFrameRate(FConfiguredRateB);
        FBasicBuffer->Clear();
    }
    FBasicBuffer->RestartKeepUp();
    GetBasic(FConfiguredRateB);
}

void TReceiverSession::RateUpSignal(const TFrameInfo& Info) {
    if (Info.ShowFrame == SHOW_RAN_DRY && !FSignalChangeConfirmed &&
        FSignalBuffer->FrameAbsence() > FSignalBuffer->FrameRate()) {
        FAuthenticated = asTooSlow;
        if (FDevice->Conn() != nullptr)
            FDevice->Conn()->Disconnect(stDisconnected);
    }
    if (!FSignalChangeConfirmed)
        return;
    const int old = FSignalBuffer->FrameRate();
    const int rate = std::clamp(old + 100, 100, 1000);
    if (rate != old) {
        FSignalBuffer->SetFrameRate(rate);
        ResendSignalRequest(static_cast<E_REFRESH>(rate / 100));
        FSignalBuffer->Clear();
        if (FDevice->Config() != nullptr)
            FDevice->Config()->RefreshRateS = rate / 100;
    }
    DrawStatus(lang::tr("Slow Connection Detected. Frame Rate Changed. Please, Reconnect") +
                   QStringLiteral("!"),
               TStatusLook::Fault, true);
}

void TReceiverSession::OnRateUp(TTimeredBuffer* Sender, const TFrameInfo* Info) {
    if (FDevice == nullptr || !FDevice->Connected() || Info == nullptr)
        return;
    if (Sender == FBasicBuffer.get())
        RateUpBasic(100);
    else if (Sender == FSignalBuffer.get())
        RateUpSignal(*Info);
}

void TReceiverSession::OnRateDn(TTimeredBuffer* Sender, const TFrameInfo* Info) {
    if (FDevice == nullptr || !FDevice->Connected() || Info == nullptr)
        return;
    // Only the basic period comes back by itself; a raised signal period is
    // reported to the operator, who reconnects.
    if (Sender == FBasicBuffer.get())
        RateDownBasic();
}
