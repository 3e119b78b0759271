// Basic-measurement frames (levels, switch echo, front panel), the frame
// timing events of both buffers, buffering banners and the rate changes of a
// slow link.
#include "DeviceForm.h"

#include "Freq.h"
#include "lang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace {

int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

const QColor White(0xFF, 0xFF, 0xFF);
const QColor Green(0x00, 0x80, 0x00);
const QColor Red(0xFF, 0x00, 0x00);

} // namespace

// Reports whether less than 3000 ms have passed since FBuffering, which Reset sets to now. It also
// sets the basic banner's blink phase as a side effect: inverse during the first 500 ms of each
// second. For example, 1200 ms after a reset gives 1200 / 500 = 2, which is even, so the banner is
// inverse and buffering is still reported; from 3000 ms on it reports false.
bool TDeviceForm::IsBuffering() {
    const int64_t t = NowMs() - FBuffering;
    FBuffInverse = (t / 500) % 2 == 0;
    return t < 3000;
}

// Applies the same 3 s rule and 500 ms blink phase to the signal buffer. It is timed from
// FBufferingSignal, which Reset and a confirmed signal request (MarkSignalChange) both restart.
bool TDeviceForm::IsBufferingSignal() {
    const int64_t t = NowMs() - FBufferingSignal;
    FBuffInverseSignal = (t / 500) % 2 == 0;
    return t < 3000;
}

// Starts the measurement over. It empties every value collector and both timed buffers, resets SC
// and clears the RDS group marks. It marks the switch echo as unapplied, so the next echo presses
// the buttons again. It also restarts both 3 s buffering windows from one common time.
void TDeviceForm::Reset() {
    for (auto& c : FMCA)
        c->Clear();
    TS.Initialized = false;
    SC.Reset();
    TBBasic->Clear();
    TBSignal->Clear();
    FRds.GroupsA.fill(false);
    FRds.GroupsB.fill(false);
    RdsPage->Show(FRds);
    FBuffering = NowMs();
    FBufferingSignal = FBuffering;
}

// Blanks what is displayed without touching collectors or buffers, which is why callers pair it
// with Reset. The RDS group marks are saved around TRdsTexts::Cleared() and put back before the
// page is redrawn, so only Reset clears them.
void TDeviceForm::Clear() {
    for (QLabel* l : MainPage->Values)
        l->clear();
    const auto groupsA = FRds.GroupsA;
    const auto groupsB = FRds.GroupsB;
    FRds = TRdsTexts::Cleared();
    FRds.GroupsA = groupsA;
    FRds.GroupsB = groupsB;
    RdsPage->Show(FRds);
    DeviationPage->lbDeviationInfo->setText(lang::tr("Total:"));
    PowerPage->lbMPXPower->setText(lang::tr("Current:"));
}

// The repaint time is stamped on every call, even when no flag drawn here is set. Only flag 8 (the
// Main page) has work in this body, and it needs a basic record to have been kept first.
void TDeviceForm::ApplyFMC(int Flags) {
    LastRepaint = NowMs();
    // Groups 1, 2, 4 and the trace groups draw on the charts, which arrive
    // with the chart layer; the Main page is drawn here.
    if ((Flags & 8) != 0 && FHaveLastBasic) {
        // The levels are scaled again from the last raw record with the current unit factor. A
        // change of units therefore shows at the next redraw without waiting for a new frame.
        const TBasicLevels L = ScaleBasic(FLastBasic, FUnitFactor);
        for (int ch : FMC_METER_ORDER) {
            TLedMatrix* m = MainPage->Meters[static_cast<size_t>(ch)];
            m->SetValue(L.Values[static_cast<size_t>(ch)]);
            // The label is built from the meter's value after SetValue rather than from the scaled
            // value, so the label always agrees with what the meter accepted.
            const QString text = LevelLabel(ch, m->Value());
            QLabel* label = MainPage->Values[static_cast<size_t>(ch)];
            if (label->text() != text)
                label->setText(text);
        }
    }
}

// Returns the chart that carries the basic buffer's banner for the tab on show. The Main, RDS and
// FM graph tabs share the FM graph's spectrum chart. The trace and stereo tabs give null, so
// OnTimeBasic draws no banner there.
TChartPlaceholder* TDeviceForm::BasicPageChart() const {
    switch (pcMain->currentIndex()) {
    case dpMain:
    case dpRDS:
    case dpFMGraph:
        return FMGraphPage->chSpectrum;
    case dpMPXDeviation:
        return DeviationPage->chMPXDev;
    case dpMPXPower:
        return PowerPage->chMPXPower;
    default:
        return nullptr;
    }
}

// Counterpart for the signal buffer: each trace tab uses its own chart and the stereo tab its L/R
// chart. The basic-measurement tabs give null.
TChartPlaceholder* TDeviceForm::SignalPageChart() const {
    switch (pcMain->currentIndex()) {
    case dpOscilloscope:
        return OscPage->Chart;
    case dpMPXSpectrum:
        return MpxPage->Chart;
    case dpRFSpectrum:
        return FFTPage->Chart;
    case dpStereo:
        return StereoPage->chLR;
    default:
        return nullptr;
    }
}

// Timing event of either timed buffer, dispatched by comparing the sender with the two buffers. It
// is ignored without a connected device or without frame info. The dropped-frames warning is drawn
// whichever buffer reported it.
void TDeviceForm::OnTime(TTimeredBuffer* Sender, const TFrameInfo* Info) {
    TDev* dev = Device();
    if (dev == nullptr || !dev->Connected() || Info == nullptr)
        return;
    if (Sender == TBBasic.get())
        OnTimeBasic(*Info);
    else if (Sender == TBSignal.get())
        OnTimeSignal(*Info);
    // A receiver that sends far more than it was asked for (or with a stuck
    // clock) fills the queue past its bound: the oldest frames were dropped,
    // and the operator is told as for a slow link.
    if (Info->Dropped > 0)
        DrawStatus(lang::tr("Receiver Sends Too Many Frames. Oldest Frames Dropped") + QLatin1Char('!'), Red,
                   White, true);
}

// Puts the buffering text on the given chart and on the status line, and disables the form and
// radio controls until ShowReady runs. The banner's blink phase comes from the matching buffer's 3
// s clock, while the status line is drawn without blinking.
void TDeviceForm::ShowBuffering(const TFrameInfo& Info, TTimeredBuffer* Buffer, TChartPlaceholder* Chart) {
    const QString text = BufferingText(Info, Buffer->FrameRate());
    bool inverse = false;
    if (Buffer == TBBasic.get()) {
        (void)IsBuffering(); // updates the blink phase
        inverse = FBuffInverse;
    } else {
        (void)IsBufferingSignal();
        inverse = FBuffInverseSignal;
    }
    Chart->SetBanner(text, inverse);
    EnableForm(false);
    EnableRadio(false);
    DrawStatus(text, Green, White, false);
}

// Re-enables the controls. The status line is redrawn only when it shows another text or its timer
// is active, so a steady "Ready" is not drawn again on every tick.
void TDeviceForm::ShowReady() {
    EnableForm(true);
    EnableRadio(true);
    if (FStatusState.StatusText != QLatin1String("Ready") || FStatusTimer->isActive())
        DrawStatus(lang::tr("Ready"), Green, White, false);
}

void TDeviceForm::OnTimeBasic(const TFrameInfo& Info) {
    // A negative ShowFrame carries no frame to show: only the banner and the enabling change. With
    // no basic chart on the current tab, nothing changes at all.
    if (Info.ShowFrame < 0) {
        TChartPlaceholder* chart = BasicPageChart();
        if (chart == nullptr)
            return;
        if (TBBasic->Buffering()) {
            ShowBuffering(Info, TBBasic.get(), chart);
        } else {
            chart->SetBanner(QString(), false);
            ShowReady();
        }
        return;
    }
    // The receive time is taken once, so every frame of this batch is collected with the same
    // local time.
    const int64_t now = NowMs();
    RES_RMT_GET_PAR_BASIC rec{};
    bool any = false;
    // Frames 0 to ShowFrame are read in order. A missing or unreadable frame is skipped without
    // ending the batch.
    for (int i = 0; i <= Info.ShowFrame; ++i) {
        const std::optional<TtbFrame> frame = TBBasic->GetFrame(i);
        if (!frame || !ReadRecord(frame->Frame, rec))
            continue;
        any = true;
        const TBasicLevels L = ScaleBasic(rec, FUnitFactor);
        const int64_t stamp = rec.Header.TimeStamp;
        // The collectors take the low 32 bits of the receiver's timestamp as the frame's relative
        // time.
        const auto rel = static_cast<uint32_t>(stamp & 0xFFFFFFFF);
        // While the 3 s buffering window is still open, values are not collected and the balloons
        // say "Buffering" instead of showing statistics.
        if (IsBuffering()) {
            FBalloonTexts = TBalloonTexts::Buffering;
        } else {
            for (int ch : FMC_ADD_ORDER)
                FMCA[static_cast<size_t>(ch)]->AddValue(rel, 0, now, L.Values[static_cast<size_t>(ch)]);
            FBalloonTexts = TBalloonTexts::Values;
        }
        // Only a balloon on screen needs its texts now; the others take them
        // when they are shown.
        for (size_t ch = 0; ch < MainPage->Balloons.size(); ++ch)
            if (MainPage->Balloons[ch] && MainPage->Balloons[ch]->Balloon()->isVisible())
                RefreshBalloon(static_cast<int>(ch));
        // MPX power: a value that repeats within 10 s adds nothing.
        const double power = L.Values[fmcMPXPower];
        // Skips the power collector, its label and ApplyFMC(4) when the value equals the last one
        // added and at most 10 whole seconds have passed. The integer division makes 10999 ms
        // count as 10. For example, an equal value 8 s after the last add is skipped, and 11 s
        // after it is added again.
        if (power == FLastMPXPower && (now - FLastMPXPowerAdd) / 1000 <= 10)
            continue;
        FLastMPXPower = power;
        FLastMPXPowerAdd = now;
        TValueCollector& pc = *FMCA[fmcMPXPower];
        pc.AddValue(rel, 0, now, power);
        PowerPage->lbMPXPower->setText(
            QString::asprintf("Current:%.1f dBr, Average:%.1f dBr, Measure Time:%s", power, pc.GetAverage(),
                              qPrintable(MeasureTimeText(now - pc.TimeAnchor()))));
        // Group 4 is not drawn while frozen, but the label text still updates.
        if (!FFreezed)
            ApplyFMC(4);
    }
    // When no frame in the batch was readable, the kept record and the front panel stay as they
    // were.
    if (!any)
        return;
    // Only the last readable record of the batch is kept for ApplyFMC(8) and shown on the front
    // panel.
    FLastBasic = rec;
    FHaveLastBasic = true;
    ShowBasicFrame(rec);
}

// Fills one balloon according to FBalloonTexts. An out-of-range channel or an empty slot is
// ignored, and any other state leaves the balloon's texts unchanged.
void TDeviceForm::RefreshBalloon(int Channel) {
    if (Channel < 0 || Channel >= static_cast<int>(MainPage->Balloons.size()))
        return;
    TValueBalloon* b = MainPage->Balloons[static_cast<size_t>(Channel)].get();
    if (b == nullptr)
        return;
    if (FBalloonTexts == TBalloonTexts::Buffering) {
        const QString t = lang::tr("Buffering");
        b->SetValue(t, t, t);
    } else if (FBalloonTexts == TBalloonTexts::Values) {
        // The balloon's index also indexes FMCA, so balloons and collectors must be laid out by
        // the same channel numbers.
        const TValueCollector& c = *FMCA[static_cast<size_t>(Channel)];
        b->SetValue(QString::asprintf("%.1f", c.GetMin()), QString::asprintf("%.1f", c.GetAverage()),
                    QString::asprintf("%.1f", c.GetMax()));
    }
}

void TDeviceForm::ShowBasicFrame(const RES_RMT_GET_PAR_BASIC& Rec) {
    const TBasicLevels L = ScaleBasic(Rec, FUnitFactor);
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
        // Every group is redrawn after the reset, so all charts show the cleared state at once.
        ApplyFMC(255);
        // The front panel is enabled just for the frequency set and then put back to its previous
        // state. The radio controls stay off until a timing event reports ready.
        const bool on = MD->Enabled();
        MD->SetEnabled(true);
        MD->SetFreq(L.DisplayFreq);
        MD->SetEnabled(on);
        EnableRadio(false);
    }
    MD->SetDMPH(Rec.Deemphasis);
    MD->SetInput(Rec.Input);
    MD->SetAtt(Rec.ATT);
    MD->SetRF(L.RFBars);
    MD->SetQuality(L.Quality);
    MD->SetStereo(L.StereoLit);
    MD->SetRDS(L.RDSLit);
    ApplySwitchEcho(Rec);

    // The FM graph and deviation charts are drawn only for the tab on show and never while frozen.
    // The Main page's meters are drawn even while frozen.
    const int page = pcMain->currentIndex();
    if (!FFreezed) {
        if (page == dpFMGraph)
            ApplyFMC(1);
        if (page == dpMPXDeviation)
            ApplyFMC(2);
    }
    if (page == dpMain)
        ApplyFMC(8);
}

// Copies the receiver's switch echo into TS. take stores a field and marks TS unapplied only when
// the echoed value differs. The frequency is stored without marking, so a retune alone presses no
// buttons.
void TDeviceForm::ApplySwitchEcho(const RES_RMT_GET_PAR_BASIC& Rec) {
    TS.Frequency = Rec.Frequency;
    auto take = [this](auto& field, auto value) {
        if (field != value) {
            field = value;
            TS.Initialized = false;
            return true;
        }
        return false;
    };
    const bool inputChanged = take(TS.Input, Rec.Input);
    take(TS.ATT, Rec.swATT);
    take(TS.DMPH, Rec.Deemphasis);
    take(TS.Stereo, Rec.swStereo);
    take(TS.SCA, Rec.SCA);
    const bool modeChanged = take(TS.RDS, Rec.RBDSMode);
    if (inputChanged) {
        Reset();
        Clear();
    }
    // The units follow the receiver's mode; a window opened on a receiver
    // already in RBDS mode switches at its first echo.
    if (modeChanged || UnitFactorFor(TS.RDS) != FUnitFactor) {
        AlterRBDS(TS.RDS != RDSMODE_RBDS);
        Reset();
        Clear();
    }
    // The buttons are pressed once per changed echo, not on every frame.
    if (!TS.Initialized) {
        TS.Initialized = true;
        PressSwitchButtons();
    }
}

void TDeviceForm::PressSwitchButtons() {
    // Sets one group of count buttons starting at first: button i is checked when i equals the
    // echoed value. This relies on each group's buttons being in the same order as the values of
    // its echoed field.
    auto press = [this](int first, int count, int value) {
        for (int i = 0; i < count; ++i) {
            QToolButton* b = SwitchButtons[static_cast<size_t>(first + i)];
            // A value outside the group presses nothing, so exclusivity must
            // not keep the old button down.
            b->setAutoExclusive(false);
            b->setChecked(i == value);
            b->setAutoExclusive(true);
        }
    };
    if (TS.Frequency == 0)
        return; // nothing echoed yet
    press(swANT, 2, TS.Input);
    press(swSCA38, 2, TS.SCA);
    press(swMono, 2, TS.Stereo);
    press(swATT_OFF, 5, TS.ATT);
    press(swRDS, 2, TS.RDS);
    press(swDMPH_OFF, 3, TS.DMPH);
}

// ---------------------------------------------------------------------------
// Signal frames
// ---------------------------------------------------------------------------

void TDeviceForm::OnTimeSignal(const TFrameInfo& Info) {
    TChartPlaceholder* chart = SignalPageChart();
    if (Info.ShowFrame < 0) {
        if (chart == nullptr)
            return;
        // As for the basic frames, the buffer's own flag decides: the tick
        // that ends buffering still reports -2, and at a 100 ms period it is
        // the only tick without a show, so it must already count as ready or
        // the page would stay disabled for good.
        if (Info.ShowFrame == SHOW_BUFFERING && TBSignal->Buffering()) {
            ShowBuffering(Info, TBSignal.get(), chart);
        } else {
            chart->SetBanner(QString(), false);
            ShowReady();
        }
        return;
    }
    // Frames are ignored until the receiver has confirmed the current signal request. DoBuffer
    // already keeps later frames out of the buffer until then.
    if (!FSignalChangeConfirmed)
        return;
    if (chart != nullptr)
        chart->SetBanner(QString(), false);
    RES_RMT_PER_SIGNAL rec{};
    bool any = false;
    // While frozen only the newest frame is read and SC is not updated. rec still supplies the
    // type and source of the last frame for the checks below.
    for (int i = FFreezed ? Info.ShowFrame : 0; i <= Info.ShowFrame; ++i) {
        const std::optional<TtbFrame> frame = TBSignal->GetFrame(i);
        if (!frame || !ReadRecord(frame->Frame, rec))
            continue;
        any = true;
        if (!FFreezed)
            SC.Update(rec);
    }
    if (!any)
        return;
    // st is rebuilt from the check boxes of the page on show on every batch. SC's attenuator
    // follows the front panel's setting.
    st = 0;
    SC.SetATT(MD->ATT());
    const int page = pcMain->currentIndex();
    const uint8_t isFFT = rec.IsFFT;
    const E_SRC source = rec.Source;
    TTracePage* p = nullptr;
    // Spectrum settings apply only to an FFT frame whose own spectrum tab is on show, and they
    // always run with the trigger off.
    if (isFFT != 0 && page == dpRFSpectrum)
        p = FFTPage;
    else if (isFFT != 0 && page == dpMPXSpectrum)
        p = MpxPage;
    if (p != nullptr) {
        if (p->cbSource->isChecked())
            st |= SigBit(stRAW);
        if (p->cbAverage->isChecked())
            st |= SigBit(stAverage);
        if (p->cbMax->isChecked())
            st |= SigBit(stMaximum);
        if (p->cbMin->isChecked())
            st |= SigBit(stMinimum);
        SC.SetUseTrigger(false);
        SC.SetTriggerDir(trgdRise);
        SC.SetAvgThr(p->cbxAvg->currentIndex());
        // With no trace chosen, the raw trace is forced and its box ticked, so the page never
        // draws nothing.
        if (st == 0) {
            st = SigBit(stRAW);
            p->cbSource->setChecked(true);
        }
    } else if (isFFT == 0 && source != SRC_LRMEASURE && page == dpOscilloscope) {
        if (OscPage->cbSource->isChecked())
            st |= SigBit(stRAW) | SigBit(stTrigger);
        if (OscPage->cbAverage->isChecked())
            st |= SigBit(stAverage);
        if (OscPage->cbMax->isChecked())
            st |= SigBit(stMaximum);
        if (OscPage->cbMin->isChecked())
            st |= SigBit(stMinimum);
        const int trig = OscPage->cbTrigDir->currentIndex();
        if (trig > 0) {
            SC.SetTriggerValue(0);
            SC.SetTriggerX(0);
            SC.SetTriggerY(0);
            st &= static_cast<TSignalSet>(~SigBit(stRAW));
        } else {
            st &= static_cast<TSignalSet>(~SigBit(stTrigger));
        }
        SC.SetUseTrigger(trig > 0);
        SC.SetTriggerDir(trig == 2 ? trgdFall : trgdRise);
        SC.SetAvgThr(OscPage->cbxAvg->currentIndex());
        // When none of average, maximum and minimum is chosen, the source box is ticked again, so
        // the page always has a trace to draw.
        if ((st & (SigBit(stAverage) | SigBit(stMaximum) | SigBit(stMinimum))) == 0)
            OscPage->cbSource->setChecked(true);
    }
}

// ---------------------------------------------------------------------------
// Rate changes
// ---------------------------------------------------------------------------

void TDeviceForm::RateUpBasic(int Delta) {
    // Moves the basic frame period by Delta ms within 100 to 1000 ms; for example, 300 + 100 gives
    // 400, and at 1000 ms nothing changes. The new period is requested from the receiver and the
    // buffers and measurements restart. The configuration keeps the period in 100 ms steps (400
    // becomes 4). The device is not checked for null here; OnRateUp checks it first.
    TDev* dev = Device();
    const int old = TBBasic->FrameRate();
    const int rate = std::clamp(old + Delta, 100, 1000);
    if (rate == old)
        return;
    TBBasic->SetFrameRate(rate);
    GetBasic(rate);
    TBBasic->Clear();
    Reset();
    if (dev->Config() != nullptr)
        dev->Config()->RefreshRateB = rate / 100;
}

void TDeviceForm::RateUpSignal(const TFrameInfo& Info) {
    TDev* dev = Device();
    // A signal buffer that ran dry before its request was confirmed, and has been without frames
    // for longer than its frame period, ends the connection as too slow.
    if (Info.ShowFrame == SHOW_RAN_DRY && !FSignalChangeConfirmed &&
        TBSignal->FrameAbsence() > TBSignal->FrameRate()) {
        FAuthenticated = asTooSlow;
        if (dev->Conn() != nullptr)
            dev->Conn()->Disconnect(stDisconnected);
    }
    // Without a confirmed request, the rate stays unchanged and no warning is drawn.
    if (!FSignalChangeConfirmed)
        return;
    const int old = TBSignal->FrameRate();
    // The signal period grows by 100 ms up to 1000 ms. The request is resent with the refresh code
    // rate / 100 (500 ms gives 5). At the cap only the warning is drawn again.
    const int rate = std::clamp(old + 100, 100, 1000);
    if (rate != old) {
        TBSignal->SetFrameRate(rate);
        ResendSignalRequest(static_cast<E_REFRESH>(rate / 100));
        TBSignal->Clear();
        if (dev->Config() != nullptr)
            dev->Config()->RefreshRateS = rate / 100;
    }
    DrawStatus(lang::tr("Slow Connection Detected. Frame Rate Changed. Please, Reconnect") +
                   QStringLiteral("!"),
               Red, White, true);
}

// Slow-link event of either buffer. The basic buffer always steps by 100 ms.
void TDeviceForm::OnRateUp(TTimeredBuffer* Sender, const TFrameInfo* Info) {
    TDev* dev = Device();
    if (dev == nullptr || !dev->Connected() || Info == nullptr)
        return;
    if (Sender == TBBasic.get())
        RateUpBasic(100);
    else if (Sender == TBSignal.get())
        RateUpSignal(*Info);
}
