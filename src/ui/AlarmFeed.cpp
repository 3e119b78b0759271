#include "AlarmFeed.h"

#include "FleetAlarms.h"
#include "ReceiverSession.h"
#include "VantorCommands.h"

namespace {
QString FedDeviceName(const TDev& Device) {
    return Device.Config() != nullptr ? Device.Config()->Name.Text() : QString();
}
} // namespace

TAlarmFeed::TAlarmFeed(TFleetAlarms& Alarms, TProcessTick* Tick, QObject* Parent)
    : QObject(Parent), FAlarms(Alarms), FTick([this](int64_t /*Now*/) { OnTick(); }, Tick) {}

void TAlarmFeed::OnTick() {
    const int64_t now = FTick.Now();
    for (auto& [device, state] : FDevices)
        if (state.Wanted && state.Sense != TLinkSense::Lost && now - state.LastSignMs >= SILENCE_MS)
            Tell(*device, state, TLinkSense::Lost);
    FAlarms.Tick();
    // Only a receiver that is wanted connected has conditions waiting for
    // their time; a forgotten one has none, so an idle fleet costs no tick.
    for (const auto& [device, state] : FDevices)
        if (state.Wanted) {
            FTick.ScheduleIn(TICK_MS);
            return;
        }
}

void TAlarmFeed::KeepTicking() {
    if (!FTick.Scheduled())
        FTick.ScheduleIn(TICK_MS);
}

TAlarmFeed::~TAlarmFeed() {
    UnwatchAll();
}

void TAlarmFeed::ToggleListeners(TDev* Device) {
    Device->SetOnDeviceStatus(this, &TAlarmFeed::OnStatus);
    Device->SetOnDeviceAction(this, &TAlarmFeed::OnAction);
    Device->SetOnDevicePacket(this, &TAlarmFeed::OnPacket);
}

void TAlarmFeed::Watch(TDev* Device) {
    if (Device == nullptr || Watches(Device))
        return;
    TLinkState& state = FDevices.emplace(Device, TLinkState{}).first->second;
    ToggleListeners(Device);
    // A device already connected when the alarms came was connected on
    // purpose; its next frame says it is receiving.
    if (Device->Connected())
        Connecting(*Device, state);
}

void TAlarmFeed::WatchSession(TReceiverSession* Session) {
    if (Session == nullptr)
        return;
    // The session emits Retuned before the frame that showed the new station.
    connect(Session, &TReceiverSession::Retuned, this,
            [this, Session](int32_t /*DisplayFreq*/) { OnRetuned(Session->Device()); });
    connect(
        Session, &TReceiverSession::BasicFrameShown, this,
        [this, Session](const RES_RMT_GET_PAR_BASIC& Record) { OnBasicShown(Session->Device(), Record); });
}

void TAlarmFeed::DeviceRemoved(TDev* Device) {
    if (!Watches(Device))
        return;
    ToggleListeners(Device);
    FDevices.erase(Device);
    Forget(*Device);
}

void TAlarmFeed::UnwatchAll() {
    for (auto& [device, state] : FDevices)
        ToggleListeners(const_cast<TDev*>(device));
    FDevices.clear();
}

bool TAlarmFeed::Wanted(const TDev* Device) const {
    const auto it = FDevices.find(Device);
    return it != FDevices.end() && it->second.Wanted;
}

TLinkSense TAlarmFeed::Sense(const TDev* Device) const {
    const auto it = FDevices.find(Device);
    return it != FDevices.end() && it->second.Wanted ? it->second.Sense : TLinkSense::Lost;
}

TAlarmFeed::TLinkState* TAlarmFeed::StateOf(const TDev* Device) {
    const auto it = FDevices.find(Device);
    return it != FDevices.end() ? &it->second : nullptr;
}

void TAlarmFeed::Tell(const TDev& Device, TLinkState& State, TLinkSense Sense) {
    if (State.Sense == Sense)
        return;
    State.Sense = Sense;
    FAlarms.OnLink(Device.ID(), FedDeviceName(Device), Sense);
}

void TAlarmFeed::Connecting(const TDev& Device, TLinkState& State) {
    State.Wanted = true;
    // Silence counts from the connect until the first frame.
    State.LastSignMs = FTick.Now();
    State.Sense = TLinkSense::Connecting;
    FAlarms.OnLink(Device.ID(), FedDeviceName(Device), TLinkSense::Connecting);
    KeepTicking();
}

void TAlarmFeed::Forget(const TDev& Device) {
    FForgetting = true;
    FAlarms.Forget(Device.ID());
    FForgetting = false;
}

bool TAlarmFeed::OperatorsDisconnect(const TDev* Device) const {
    // The session also disconnects after a failure, to tidy up; that one
    // follows a failed state. The watchdog disconnects a silent link it
    // connects again (its reconnect is pending by then), and lets go of a
    // failed one before it connects anew.
    if (IsLinkLost(Device->LastStatus()))
        return false;
    return !(FReconnectPending && FReconnectPending(Device));
}

void TAlarmFeed::OnAction(TDev* Sender, TdAction Action) {
    TLinkState* state = StateOf(Sender);
    if (state == nullptr)
        return;
    if (Action == daConnect) {
        Connecting(*Sender, *state);
    } else if (Action == daDisconnect && state->Wanted) {
        if (OperatorsDisconnect(Sender)) {
            state->Wanted = false;
            state->Sense = TLinkSense::Lost;
            Forget(*Sender);
        } else {
            // Whoever ended it, the link carries nothing now.
            Tell(*Sender, *state, TLinkSense::Lost);
        }
    }
}

void TAlarmFeed::OnStatus(TDev* Sender, TConnStatus Status) {
    TLinkState* state = StateOf(Sender);
    if (state == nullptr || !state->Wanted || !IsLinkLost(Status))
        return;
    Tell(*Sender, *state, TLinkSense::Lost);
}

void TAlarmFeed::OnPacket(TDev* Sender, const TChange* Changes, int Count) {
    const TLinkState* state = StateOf(Sender);
    if (state == nullptr || !state->Wanted || Changes == nullptr)
        return;
    for (int i = 0; i < Count; ++i) {
        TCommandHeader h{};
        if (!ReadRecord(Changes[i].Data, h) || h.CommandID != ID_RES_RMT_PER_RDS)
            continue;
        RES_RMT_PER_RDS rec{};
        if (ReadRecord(Changes[i].Data, rec))
            FAlarms.OnRDS(Sender->ID(), rec);
    }
}

void TAlarmFeed::OnBasicShown(TDev* Device, const RES_RMT_GET_PAR_BASIC& Record) {
    TLinkState* state = StateOf(Device);
    if (state == nullptr || !state->Wanted || Device->Config() == nullptr)
        return;
    state->LastSignMs = FTick.Now();
    // Told before the frame: the alarms pass frames over while the link is
    // not receiving.
    Tell(*Device, *state, TLinkSense::Receiving);
    FAlarms.OnBasic(Device->ID(), Record, *Device->Config());
}

void TAlarmFeed::OnRetuned(TDev* Device) {
    const TLinkState* state = StateOf(Device);
    if (state != nullptr && state->Wanted)
        FAlarms.OnRetune(Device->ID());
}
