/*
 * Keeps receivers connected. Each watched device has a TWatch in a map keyed by its pointer. The
 * device listeners (OnAction, OnStatus, OnPacket) and a per-device tick schedule that calls Serve
 * move it between Idle, Linking, Waiting and GaveUp. A lost or silent link goes to Waiting with a
 * growing delay, and Reconnect returns it to Linking. FOwnCall is raised around the watchdog's own
 * Connect and Disconnect calls, so OnAction ignores the actions those calls cause.
 */
#include "ConnectionWatchdog.h"

#include "ProcessTick.h"
#include "ReceiverSession.h"
#include "VantorParser.h"
#include "lang.h"

#include <algorithm>
#include <random>

namespace {

bool IsBasicFrame(const TChange& Change) {
    TCommandHeader h{};
    return ReadRecord(Change.Data, h) && h.CommandID == ID_RES_RMT_GET_PAR_BASIC;
}

// Whole seconds left, rounded up, so the text never says 0 before the attempt.
int64_t SecondsLeft(int64_t Ms) {
    // For example, 1500 ms gives 2 and 1 ms gives 1; zero or a negative time also gives 1.
    return std::max<int64_t>(1, (Ms + 999) / 1000);
}

} // namespace

TConnectionWatchdog::TConnectionWatchdog(const TReconnectPolicy& Policy, TSessionOf SessionOf,
                                         TProcessTick* Tick, TRandom Random, QObject* Parent)
    : QObject(Parent), FPolicy(Policy), FSessionOf(std::move(SessionOf)),
      FTick(Tick != nullptr ? Tick : TProcessTick::OfThisThread()), FRandom(std::move(Random)) {
    // The engine sits behind a shared pointer, so every copy of the lambda draws from the same
    // sequence, seeded once from the system's random device.
    if (!FRandom) {
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        FRandom = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    }
}

TConnectionWatchdog::~TConnectionWatchdog() {
    for (auto& [device, watch] : FWatches)
        ToggleListeners(watch->Device);
}

// Watch uses this to register the three listeners, and Unwatch and the destructor use it to
// unregister them. The calls must therefore stay paired for each device.
void TConnectionWatchdog::ToggleListeners(TDev* Device) {
    Device->SetOnDeviceAction(this, &TConnectionWatchdog::OnAction);
    Device->SetOnDeviceStatus(this, &TConnectionWatchdog::OnStatus);
    Device->SetOnDevicePacket(this, &TConnectionWatchdog::OnPacket);
}

void TConnectionWatchdog::Watch(TDev* Device) {
    if (Device == nullptr || Find(Device) != nullptr)
        return;
    auto w = std::make_unique<TWatch>();
    w->Device = Device;
    // A device that is already connected when it is first watched counts as connected by the
    // operator.
    w->Wanted = Device->Connected();
    FWatches.emplace(Device, std::move(w));
    ToggleListeners(Device);
}

void TConnectionWatchdog::Unwatch(TDev* Device) {
    auto it = FWatches.find(Device);
    if (it == FWatches.end())
        return;
    ToggleListeners(Device);
    FWatches.erase(it);
}

bool TConnectionWatchdog::Watched(const TDev* Device) const {
    return Find(Device) != nullptr;
}

TConnectionWatchdog::TWatch* TConnectionWatchdog::Find(const TDev* Device) const {
    const auto it = FWatches.find(Device);
    return it != FWatches.end() ? it->second.get() : nullptr;
}

int64_t TConnectionWatchdog::Now() const {
    return FTick->Now();
}

void TConnectionWatchdog::SetKeepConnected(TDev* Device, bool On) {
    TWatch* w = Find(Device);
    if (w == nullptr || w->Keep == On)
        return;
    w->Keep = On;
    // Only devices ever kept connected take a place on the tick; it stays
    // with the device (unscheduled when the setting goes off).
    if (On && !w->Schedule)
        w->Schedule = std::make_unique<TTickSchedule>([this, w](int64_t NowMs) { Serve(*w, NowMs); }, FTick);
    if (!On) {
        Rest(*w);
        SetText(*w, {});
    } else if (w->Wanted && Device->Connected()) {
        StartLinking(*w);
    }
}

void TConnectionWatchdog::Disarm(TDev* Device) {
    TWatch* w = Find(Device);
    if (w == nullptr)
        return;
    w->Wanted = false;
    Rest(*w);
    SetText(*w, {});
}

bool TConnectionWatchdog::KeepConnected(const TDev* Device) const {
    const TWatch* w = Find(Device);
    return w != nullptr && w->Keep;
}

TWatchState TConnectionWatchdog::State(const TDev* Device) const {
    const TWatch* w = Find(Device);
    return w != nullptr ? w->State : TWatchState::Idle;
}

int TConnectionWatchdog::FailuresInARow(const TDev* Device) const {
    const TWatch* w = Find(Device);
    return w != nullptr ? w->Failures : 0;
}

int64_t TConnectionWatchdog::ReconnectDue(const TDev* Device) const {
    const TWatch* w = Find(Device);
    return w != nullptr && w->State == TWatchState::Waiting ? w->ReconnectAt : -1;
}

QString TConnectionWatchdog::StatusText(const TDev* Device) const {
    const TWatch* w = Find(Device);
    return w != nullptr ? w->Text : QString();
}

bool TConnectionWatchdog::WrongPassword(TDev* Device) const {
    const TReceiverSession* s = FSessionOf ? FSessionOf(Device, false) : nullptr;
    return s != nullptr && s->Authenticated() == asWrongPass;
}

// ---------------------------------------------------------------------------
// Device listeners
// ---------------------------------------------------------------------------

void TConnectionWatchdog::OnAction(TDev* Sender, TdAction Action) {
    TWatch* w = Find(Sender);
    // Actions caused by Reconnect's or Serve's own Connect and Disconnect calls arrive while
    // FOwnCall is raised and are ignored here.
    if (w == nullptr || FOwnCall > 0)
        return;
    if (Action == daConnect) {
        // The operator's connect: whatever happened before, the watch starts afresh.
        w->Wanted = true;
        w->Failures = 0;
        SetText(*w, {});
        if (w->Keep)
            StartLinking(*w);
        else
            Rest(*w);
    } else if (Action == daDisconnect) {
        // The session ends the link itself after a refused password, and
        // after a link lost (then the link is down already); only the
        // disconnect of a live link by anyone else is the operator's.
        if (WrongPassword(Sender)) {
            if (Active(*w))
                GiveUp(*w, lang::tr("Wrong password: not reconnecting"));
            w->Wanted = false;
        } else if (Sender->Connected() && !IsLinkLost(Sender->LastStatus())) {
            w->Wanted = false;
            Rest(*w);
            SetText(*w, {});
        }
    }
}

void TConnectionWatchdog::OnStatus(TDev* Sender, TConnStatus Status) {
    TWatch* w = Find(Sender);
    // Status is only acted on while Linking. A loss reported while already Waiting therefore does
    // not raise Failures a second time.
    if (w == nullptr || !Active(*w) || w->State != TWatchState::Linking)
        return;
    if (Status == stConnected) {
        w->LastSign = Now();
        // The silence deadline is counted from the moment the link came up.
        ScheduleNext(*w);
    } else if (IsLinkLost(Status)) {
        QString why = QString::fromLatin1(CONN_STATUS_NAMES[static_cast<size_t>(Status)]);
        const TConn* conn = Sender->Conn();
        const QString reason = conn != nullptr ? conn->LastErrorReason() : QString();
        if (!reason.isEmpty())
            why += QStringLiteral(": ") + reason;
        ScheduleReconnect(*w, why);
    }
}

void TConnectionWatchdog::OnPacket(TDev* Sender, const TChange* Changes, int Count) {
    TWatch* w = Find(Sender);
    if (w == nullptr || !Active(*w) || w->State != TWatchState::Linking || Changes == nullptr)
        return;
    for (int i = 0; i < Count; ++i) {
        if (!IsBasicFrame(Changes[i]))
            continue;
        // Measurements flow: the link is sound and the back-off starts again.
        // The silence check reads LastSign when it is due; no rescheduling
        // per frame.
        w->LastSign = Now();
        w->Failures = 0;
        // A single basic frame in the batch is enough.
        return;
    }
}

// ---------------------------------------------------------------------------
// The schedule
// ---------------------------------------------------------------------------

void TConnectionWatchdog::Serve(TWatch& W, int64_t NowMs) {
    if (!Active(W))
        return;
    if (W.State == TWatchState::Waiting) {
        if (NowMs >= W.ReconnectAt)
            Reconnect(W);
        else
            ScheduleNext(W);
        return;
    }
    if (W.State != TWatchState::Linking)
        return;
    // The reason is stated in seconds: a SilenceMs of 10000 reads "no measurements for 10 s". The
    // watch is moved to Waiting before the disconnect. The link loss that the disconnect may
    // report then finds it no longer Linking, and FOwnCall hides the disconnect from OnAction.
    if (NowMs - W.LastSign >= FPolicy.SilenceMs) {
        ScheduleReconnect(W, lang::tr("no measurements for %1 s").arg(FPolicy.SilenceMs / 1000.0));
        ++FOwnCall;
        W.Device->Disconnect();
        --FOwnCall;
        return;
    }
    ScheduleNext(W);
}

void TConnectionWatchdog::ScheduleNext(TWatch& W) {
    if (W.State == TWatchState::Waiting) {
        const int64_t now = Now();
        SetText(W, WaitingText(W, now));
        // Due at the reconnect, and at each whole second before it so the
        // count-down in the tree moves.
        const int64_t left = W.ReconnectAt - now;
        // Each wait ends on a whole second before the due time. For example, 3500 ms left gives a
        // step of 500, 3000 gives 1000, and 800 gives 800. A due time already past gives a
        // negative step, which is raised to 0.
        const int64_t step = left > 1000 ? (left - 1) % 1000 + 1 : left;
        W.Schedule->ScheduleAt(now + std::max<int64_t>(step, 0));
    } else if (W.State == TWatchState::Linking) {
        // Packets only move LastSign. When this deadline fires, Serve finds the silence shorter
        // than SilenceMs and schedules again at the moved deadline.
        W.Schedule->ScheduleAt(W.LastSign + FPolicy.SilenceMs);
    } else if (W.Schedule) {
        W.Schedule->Cancel();
    }
}

void TConnectionWatchdog::StartLinking(TWatch& W) {
    W.State = TWatchState::Linking;
    W.ReconnectAt = -1;
    W.LastSign = Now();
    ScheduleNext(W);
}

void TConnectionWatchdog::Reconnect(TWatch& W) {
    TDev* dev = W.Device;
    SetText(W, {});
    // The watch becomes Linking before Connect is called, so the status events of the new
    // connection are acted on. Failures are kept, so the next loss waits longer.
    StartLinking(W);
    emit ReconnectStarted(dev, W.Failures);
    ++FOwnCall;
    // The session chooses and starts the connection; a device never
    // connected since start has none yet.
    TReceiverSession* session = FSessionOf ? FSessionOf(dev, true) : nullptr;
    // A link the session still holds (one that failed without a
    // disconnect) is let go first, as the window's button would.
    if (session != nullptr && session->LinkInUse())
        dev->Disconnect();
    dev->Connect();
    --FOwnCall;
}

void TConnectionWatchdog::ScheduleReconnect(TWatch& W, const QString& Reason) {
    // Failures is raised before the delay is drawn, so the first loss asks for the delay of
    // attempt 1.
    ++W.Failures;
    const int delay = ReconnectDelayMs(FPolicy, W.Failures, FRandom());
    W.State = TWatchState::Waiting;
    W.ReconnectAt = Now() + delay;
    ScheduleNext(W);
    emit ReconnectScheduled(W.Device, W.Failures, delay, Reason);
}

void TConnectionWatchdog::GiveUp(TWatch& W, const QString& Reason) {
    // Failures are kept so the signal can report them. Only an operator's connect starts the watch
    // again.
    W.State = TWatchState::GaveUp;
    W.ReconnectAt = -1;
    if (W.Schedule)
        W.Schedule->Cancel();
    SetText(W, Reason);
    emit GaveUp(W.Device, W.Failures, Reason);
}

void TConnectionWatchdog::Rest(TWatch& W) {
    // Failures are left as they are; only a connect or a basic frame clears them.
    W.State = TWatchState::Idle;
    W.ReconnectAt = -1;
    if (W.Schedule)
        W.Schedule->Cancel();
}

QString TConnectionWatchdog::WaitingText(const TWatch& W, int64_t NowMs) const {
    return lang::tr("Reconnecting in %1 s (attempt %2)")
        .arg(SecondsLeft(W.ReconnectAt - NowMs))
        .arg(W.Failures);
}

void TConnectionWatchdog::SetText(TWatch& W, const QString& Text) {
    // Setting the same text again emits no signal.
    if (W.Text == Text)
        return;
    W.Text = Text;
    emit StatusTextChanged(W.Device);
}
