/*
 * Keeps one alarm evaluator per receiver, made on the receiver's first word, and turns each
 * session callback into evaluator events that are logged and emitted as Changed. Every line
 * reaches the log through FPending and Flush, so a listener that calls back in (Forget,
 * Acknowledge) queues its news behind the batch being told instead of nesting. Expected identities
 * live in FExpected: each new receiver gets its entry, and what an evaluator learns or has
 * accepted is written back there. Queries go through a binary search of FReceivers, sorted by ID;
 * an unknown ID answers None, false, zero, null or empty.
 */
#include "FleetAlarms.h"

#include "DeviceConfig.h"
#include "VantorCommands.h"
#include "lang.h"

#include <QDateTime>

#include <algorithm>

struct TFleetAlarms::TReceiver {
    TReceiver(uint32_t Id, const TAlarmSettings& Settings) : ID(Id), Evaluator(Settings) {}
    uint32_t ID;
    QString Name;
    TAlarmEvaluator Evaluator;
};

TFleetAlarms::TFleetAlarms(const TAlarmSettings& Settings, TClock Clock, QObject* Parent)
    : QObject(Parent), FSettings(Settings), FClock(std::move(Clock)) {
    if (!FClock)
        FClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

TFleetAlarms::~TFleetAlarms() = default;

void TFleetAlarms::SetSettings(const TAlarmSettings& Settings) {
    // Only a new overshoot window length is pushed into the evaluators; the other settings reach
    // them on every call (OnLink, OnBasic, OnRDS, Tick take FSettings).
    const bool newWindow = Settings.OvershootWindowMs != FSettings.OvershootWindowMs;
    FSettings = Settings;
    if (newWindow)
        for (const auto& r : FReceivers)
            r->Evaluator.SetSettings(FSettings);
}

// Receivers are kept in ID order: a frame finds its receiver by a binary
// search, and a thousand receivers at ten frames a second stay cheap.
TFleetAlarms::TReceiver* TFleetAlarms::Find(uint32_t DeviceID) const {
    // lower_bound yields the first receiver whose ID is not below DeviceID, which may be a larger
    // ID, hence the equality check.
    const auto it = std::lower_bound(FReceivers.begin(), FReceivers.end(), DeviceID,
                                     [](const auto& r, uint32_t Id) { return r->ID < Id; });
    return it != FReceivers.end() && (*it)->ID == DeviceID ? it->get() : nullptr;
}

TFleetAlarms::TReceiver& TFleetAlarms::Receiver(uint32_t DeviceID) {
    const auto it = std::lower_bound(FReceivers.begin(), FReceivers.end(), DeviceID,
                                     [](const auto& r, uint32_t Id) { return r->ID < Id; });
    if (it != FReceivers.end() && (*it)->ID == DeviceID)
        return **it;
    // Inserting at the lower_bound position keeps ID order. The receivers are held by unique_ptr,
    // so references to them stay valid when later inserts move the vector's elements.
    TReceiver& r = **FReceivers.insert(it, std::make_unique<TReceiver>(DeviceID, FSettings));
    // A receiver made after a restart or a Forget is judged at once by its stored identity, not by
    // a fresh learning.
    const auto expected = FExpected.find(DeviceID);
    if (expected != FExpected.end())
        r.Evaluator.SetExpected(expected->second);
    return r;
}

void TFleetAlarms::Publish(const TReceiver& Receiver, const std::vector<TAlarmEvent>& Events) {
    for (const TAlarmEvent& e : Events) {
        QString detail;
        // A Disabled line carries the translated reason from Unusable; when that is null the
        // detail stays empty.
        if (e.Change == TAlarmChange::Disabled) {
            if (const char* why = Receiver.Evaluator.Unusable(e.Kind))
                detail = lang::tr(why);
        } else if (e.Change == TAlarmChange::Accepted && e.Kind == TAlarmKind::PSChanged) {
            // A PS is no number: the line names the accepted name itself.
            detail = lang::tr("PS \"%1\"").arg(Receiver.Evaluator.Expected().PS);
        }
        // Events are only queued here. Inside a Changed handler Flush returns at once, and the
        // outer Flush loop tells these afterwards.
        FPending.push_back({Receiver.ID, Receiver.Name, e, detail});
    }
    Flush();
}

void TFleetAlarms::PublishAndTellLearnt(TReceiver& Receiver, const std::vector<TAlarmEvent>& Events) {
    // Taken before the news goes out: a listener may forget the receiver.
    const uint32_t id = Receiver.ID;
    // Stored in FExpected before anything is told, so a listener that asks Expected(id) during
    // Changed already sees what was learnt.
    const std::optional<TExpectedIdentity> learnt = Receiver.Evaluator.TakeLearnt();
    if (learnt)
        FExpected[id] = *learnt;
    Publish(Receiver, Events);
    // Uses the copied id and identity: a listener of Changed may have forgotten the receiver and
    // destroyed it.
    if (learnt)
        emit IdentityLearnt(id, *learnt);
}

void TFleetAlarms::Flush() {
    // A listener that acts on the alarms (forgets the receiver, acknowledges)
    // adds its news behind what is being told: log and listeners see every
    // change in the order it happened.
    if (FPublishing)
        return;
    FPublishing = true;
    // By index, with the size read on each pass: lines a handler queues during emit extend this
    // same loop, and an iterator would not survive its push_back.
    for (size_t i = 0; i < FPending.size(); ++i) {
        // Example: with 100000 lines logged, the first 10000 are erased, leaving 90000 before the
        // push.
        if (FLog.size() >= LOG_LIMIT) {
            // The oldest tenth goes at once, so a full log is trimmed rarely.
            FLog.erase(FLog.begin(), FLog.begin() + static_cast<std::ptrdiff_t>(LOG_LIMIT / 10));
        }
        FLog.push_back(FPending[i]);
        // A copy: a handler that queues news may reallocate FPending, which would leave a
        // reference to FPending[i] dangling during the emit.
        const TFleetAlarmEvent told = FPending[i];
        emit Changed(told);
    }
    // Cleared only after the loop has drained everything queued meanwhile.
    FPending.clear();
    FPublishing = false;
}

void TFleetAlarms::OnLink(uint32_t DeviceID, const QString& DeviceName, TLinkSense Link) {
    TReceiver& r = Receiver(DeviceID);
    // The name is updated on each link event, so later log lines carry the device's current name.
    r.Name = DeviceName;
    std::vector<TAlarmEvent> events;
    r.Evaluator.OnLink(FSettings, FClock(), Link, events);
    Publish(r, events);
}

void TFleetAlarms::OnLink(uint32_t DeviceID, const QString& DeviceName, bool Receiving) {
    OnLink(DeviceID, DeviceName, Receiving ? TLinkSense::Receiving : TLinkSense::Lost);
}

void TFleetAlarms::OnBasic(uint32_t DeviceID, const RES_RMT_GET_PAR_BASIC& Record,
                           const TDeviceConfig& Config) {
    TReceiver& r = Receiver(DeviceID);
    std::vector<TAlarmEvent> events;
    r.Evaluator.OnBasic(FSettings, FClock(), BasicValuesOf(Record), Config, events);
    PublishAndTellLearnt(r, events);
}

void TFleetAlarms::OnRDS(uint32_t DeviceID, const RES_RMT_PER_RDS& Record) {
    TReceiver& r = Receiver(DeviceID);
    std::vector<TAlarmEvent> events;
    // The PS field holds up to 8 characters and need not end in a NUL; qstrnlen stops at the first
    // NUL or after 8.
    const QLatin1StringView ps(Record.RDSBasic.PS, static_cast<qsizetype>(qstrnlen(Record.RDSBasic.PS, 8)));
    r.Evaluator.OnRDS(FSettings, FClock(), Record.RDSBasic.PI, ps, events);
    PublishAndTellLearnt(r, events);
}

void TFleetAlarms::OnPI(uint32_t DeviceID, uint16_t PI) {
    TReceiver& r = Receiver(DeviceID);
    std::vector<TAlarmEvent> events;
    // An empty PS view stands for a PI heard without a PS.
    r.Evaluator.OnRDS(FSettings, FClock(), PI, QLatin1StringView(), events);
    PublishAndTellLearnt(r, events);
}

void TFleetAlarms::OnRetune(uint32_t DeviceID) {
    TReceiver& r = Receiver(DeviceID);
    std::vector<TAlarmEvent> events;
    // A retune learns nothing, so only the events are published.
    r.Evaluator.OnRetune(FClock(), events);
    Publish(r, events);
}

void TFleetAlarms::Forget(uint32_t DeviceID) {
    const auto it = std::lower_bound(FReceivers.begin(), FReceivers.end(), DeviceID,
                                     [](const auto& r, uint32_t Id) { return r->ID < Id; });
    if (it == FReceivers.end() || (*it)->ID != DeviceID)
        return;
    // Taken out first: whoever hears the clears finds the receiver gone.
    const std::unique_ptr<TReceiver> gone = std::move(*it);
    FReceivers.erase(it);
    std::vector<TAlarmEvent> events;
    gone->Evaluator.ClearAll(FClock(), events);
    Publish(*gone, events);
}

void TFleetAlarms::NoteReconnect(uint32_t DeviceID, const QString& DeviceName, int Attempt, int DelayMs,
                                 const QString& Reason) {
    // The event's value is the delay in seconds: 2500 ms gives 2.5. No evaluator is touched, so
    // the alarms stay as they are.
    const TAlarmEvent e{TAlarmKind::LinkLost, TAlarmChange::Reconnecting, FClock(), DelayMs / 1000.0};
    FPending.push_back({DeviceID, DeviceName, e, lang::tr("attempt %1: %2").arg(Attempt).arg(Reason)});
    Flush();
}

void TFleetAlarms::NoteGaveUp(uint32_t DeviceID, const QString& DeviceName, int Attempt,
                              const QString& Reason) {
    const TAlarmEvent e{TAlarmKind::LinkLost, TAlarmChange::GaveUp, FClock(), 0};
    FPending.push_back({DeviceID, DeviceName, e, lang::tr("after attempt %1: %2").arg(Attempt).arg(Reason)});
    Flush();
}

void TFleetAlarms::Tick() {
    // One time for every receiver in this tick.
    const int64_t now = FClock();
    std::vector<TAlarmEvent> events;
    // By index: a listener of Changed may add a receiver.
    for (size_t i = 0; i < FReceivers.size(); ++i) {
        // This reference stays valid if a listener adds a receiver, since the receiver itself does
        // not move.
        TReceiver& r = *FReceivers[i];
        events.clear();
        r.Evaluator.Tick(FSettings, now, events);
        // Nothing is published or flushed for a receiver without news.
        if (!events.empty())
            Publish(r, events);
    }
}

TAlarmSeverity TFleetAlarms::Worst(uint32_t DeviceID) const {
    const TReceiver* r = Find(DeviceID);
    return r != nullptr ? r->Evaluator.Worst() : TAlarmSeverity::None;
}

TAlarmSeverity TFleetAlarms::FleetWorst() const {
    TAlarmSeverity worst = TAlarmSeverity::None;
    // Severities are compared by their enum order.
    for (const auto& r : FReceivers)
        worst = std::max(worst, r->Evaluator.Worst());
    return worst;
}

std::vector<TAlarmKind> TFleetAlarms::Active(uint32_t DeviceID) const {
    std::vector<TAlarmKind> out;
    const TReceiver* r = Find(DeviceID);
    if (r == nullptr)
        return out;
    for (int k = 0; k < ALARM_KIND_COUNT; ++k)
        if (r->Evaluator.Active(static_cast<TAlarmKind>(k)))
            out.push_back(static_cast<TAlarmKind>(k));
    // Worst first; the stable sort keeps kinds of equal severity in their enum order.
    std::stable_sort(out.begin(), out.end(),
                     [](TAlarmKind a, TAlarmKind b) { return SeverityOf(a) > SeverityOf(b); });
    return out;
}

bool TFleetAlarms::Acknowledged(uint32_t DeviceID, TAlarmKind Kind) const {
    const TReceiver* r = Find(DeviceID);
    return r != nullptr && r->Evaluator.Acknowledged(Kind);
}

uint64_t TFleetAlarms::RaiseId(uint32_t DeviceID, TAlarmKind Kind) const {
    const TReceiver* r = Find(DeviceID);
    // 0 for an unknown receiver or an inactive kind, whatever raise number the evaluator still
    // holds.
    return r != nullptr && r->Evaluator.Active(Kind) ? r->Evaluator.RaiseId(Kind) : 0;
}

void TFleetAlarms::Acknowledge(uint32_t DeviceID, TAlarmKind Kind, uint64_t RaiseId) {
    TReceiver* r = Find(DeviceID);
    // Nothing is logged when the evaluator refuses the acknowledgement.
    if (r == nullptr || !r->Evaluator.Acknowledge(Kind, RaiseId))
        return;
    // The line carries the kind's current value and its raise number.
    Publish(*r, {{Kind, TAlarmChange::Acknowledged, FClock(), r->Evaluator.Value(Kind),
                  r->Evaluator.RaiseId(Kind)}});
}

THoldReason TFleetAlarms::HoldReason(uint32_t DeviceID) const {
    const TReceiver* r = Find(DeviceID);
    return r != nullptr ? r->Evaluator.HoldReason() : THoldReason::None;
}

bool TFleetAlarms::Held(uint32_t DeviceID, TAlarmKind Kind) const {
    const TReceiver* r = Find(DeviceID);
    return r != nullptr && r->Evaluator.Held(Kind);
}

const char* TFleetAlarms::Unusable(uint32_t DeviceID, TAlarmKind Kind) const {
    const TReceiver* r = Find(DeviceID);
    return r != nullptr ? r->Evaluator.Unusable(Kind) : nullptr;
}

QString TFleetAlarms::UnusableText(uint32_t DeviceID) const {
    const TReceiver* r = Find(DeviceID);
    return r != nullptr ? UnusableThresholdsText(r->Evaluator.Thresholds()) : QString();
}

void TFleetAlarms::SetExpectedIdentities(const TExpectedIdentities& Identities) {
    // The whole set is replaced: a receiver without an entry gets an empty identity, dropping the
    // one it had.
    FExpected = Identities;
    for (const auto& r : FReceivers) {
        const auto it = FExpected.find(r->ID);
        r->Evaluator.SetExpected(it != FExpected.end() ? it->second : TExpectedIdentity{});
    }
}

void TFleetAlarms::SetExpected(uint32_t DeviceID, const TExpectedIdentity& Identity) {
    // Stored even for a receiver not yet seen; Receiver hands it over when that one is made.
    FExpected[DeviceID] = Identity;
    if (TReceiver* r = Find(DeviceID))
        r->Evaluator.SetExpected(Identity);
}

TExpectedIdentity TFleetAlarms::Expected(uint32_t DeviceID) const {
    const auto it = FExpected.find(DeviceID);
    return it != FExpected.end() ? it->second : TExpectedIdentity{};
}

std::optional<TExpectedIdentity> TFleetAlarms::AcceptAsNormal(uint32_t DeviceID, TAlarmKind Kind) {
    TReceiver* r = Find(DeviceID);
    // Find, not Receiver: an unknown device is not made on the way.
    if (r == nullptr)
        return std::nullopt;
    std::vector<TAlarmEvent> events;
    const std::optional<TExpectedIdentity> accepted = r->Evaluator.AcceptAsNormal(Kind, FClock(), events);
    if (!accepted)
        return std::nullopt;
    // Stored before publishing, so a listener of Changed sees the accepted identity through
    // Expected.
    FExpected[DeviceID] = *accepted;
    Publish(*r, events);
    return accepted;
}
