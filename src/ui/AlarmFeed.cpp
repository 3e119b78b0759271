#include "AlarmFeed.h"

#include "FleetAlarms.h"
#include "ReceiverSession.h"
#include "VantorCommands.h"

namespace {
QString NameOf(const TDev& Device) {
    return Device.Config() != nullptr ? Device.Config()->Name.Text() : QString();
}
} // namespace

TAlarmFeed::TAlarmFeed(TFleetAlarms& Alarms, TProcessTick* Tick, QObject* Parent)
    : QObject(Parent), FAlarms(Alarms), FTick([this](int64_t /*Now*/) { OnTick(); }, Tick) {}

void TAlarmFeed::OnTick() {
    const int64_t now = FTick.Now();
    for (auto& [device, state] : FDevices)
        if (state.Wanted && state.Receiving && now - state.LastFrameMs >= SILENCE_MS) {
            state.Receiving = false;
            FAlarms.OnLink(device->ID(), NameOf(*device), false);
        }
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
    TLinkState state;
    // A device already connected when the alarms came was connected on purpose.
    state.Wanted = Device->Connected();
    FDevices.emplace(Device, state);
    ToggleListeners(Device);
    if (state.Wanted)
        KeepTicking();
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
    FAlarms.Forget(Device->ID());
}

void TAlarmFeed::UnwatchAll() {
    for (auto& [device, state] : FDevices)
        ToggleListeners(const_cast<TDev*>(device));
    FDevices.clear();
}

TAlarmFeed::TLinkState* TAlarmFeed::StateOf(const TDev* Device) {
    const auto it = FDevices.find(Device);
    return it != FDevices.end() ? &it->second : nullptr;
}

void TAlarmFeed::OnAction(TDev* Sender, TdAction Action) {
    TLinkState* state = StateOf(Sender);
    if (state == nullptr)
        return;
    if (Action == daConnect) {
        state->Wanted = true;
        state->Receiving = false;
        KeepTicking();
    } else if (Action == daDisconnect && !IsLinkLost(Sender->LastStatus())) {
        // The session also disconnects after a failure, to tidy up; that one
        // follows a failed state and leaves the alarm standing.
        state->Wanted = false;
        state->Receiving = false;
        FAlarms.Forget(Sender->ID());
    }
}

void TAlarmFeed::OnStatus(TDev* Sender, TConnStatus Status) {
    TLinkState* state = StateOf(Sender);
    if (state == nullptr || !state->Wanted || !IsLinkLost(Status))
        return;
    state->Receiving = false;
    FAlarms.OnLink(Sender->ID(), NameOf(*Sender), false);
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
            FAlarms.OnPI(Sender->ID(), rec.RDSBasic.PI);
    }
}

void TAlarmFeed::OnBasicShown(TDev* Device, const RES_RMT_GET_PAR_BASIC& Record) {
    TLinkState* state = StateOf(Device);
    if (state == nullptr || !state->Wanted || Device->Config() == nullptr)
        return;
    state->LastFrameMs = FTick.Now();
    if (!state->Receiving) {
        state->Receiving = true;
        FAlarms.OnLink(Device->ID(), NameOf(*Device), true);
    }
    FAlarms.OnBasic(Device->ID(), Record, *Device->Config());
}

void TAlarmFeed::OnRetuned(TDev* Device) {
    const TLinkState* state = StateOf(Device);
    if (state != nullptr && state->Wanted)
        FAlarms.OnRetune(Device->ID());
}
