#pragma once
// What every receiver tells the fleet's alarms, whether its window is shown
// or not: the link's state from the device, each basic frame and retune as
// the receiver session shows them, and the PI and PS of each RDS frame.
//
// A link asked to connect is connecting (the session fills its buffers),
// never lost for that alone; it is receiving from the first basic frame,
// and lost on any failure of it (a socket error, a refused or timed-out
// connect, the receiver ending the link) and while it brings no basic frame
// for SILENCE_MS, counted from its last frame or from the connect that never
// brought one (the monitor's and the watchdog's rule): a link that stays open
// but carries no measurements leaves the station unwatched just the same.
// It is receiving again with its next frame.
//
// A disconnect asked for while the link is not failing is the operator's
// (the tree, the window, the balloon): the receiver's alarms are forgotten
// and nothing more is fed until it is connected again. The connection
// watchdog's own disconnect of a silent link is not: the watchdog has judged
// the link lost and brings it back, so it stays wanted and lost. The owner
// tells the feed when a reconnect is pending (SetReconnectPending). A
// removed device is forgotten as well.
//
// One job of the process tick lets the alarms raise and clear on time, while
// any receiver is wanted connected; no device has a timer of its own for it.
//
// UI thread only.
#include "AlarmEvaluator.h"
#include "Dev.h"
#include "ProcessTick.h"
#include "ReconnectPolicy.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <unordered_map>

class TFleetAlarms;
class TReceiverSession;
struct RES_RMT_GET_PAR_BASIC;

class TAlarmFeed : public QObject {
public:
    // How often the alarms are let raise and clear, ms.
    static constexpr int TICK_MS = 500;
    // No basic frame for this long: the link is lost.
    static constexpr int SILENCE_MS = TReconnectPolicy{}.SilenceMs;
    // Whether a reconnect of the device is pending (the connection watchdog
    // took its link for lost and connects it again).
    using TReconnectPending = std::function<bool(const TDev* Device)>;

    // Tick: null for this thread's process tick.
    explicit TAlarmFeed(TFleetAlarms& Alarms, TProcessTick* Tick = nullptr, QObject* Parent = nullptr);
    // Lets go of every device still watched.
    ~TAlarmFeed() override;
    TAlarmFeed(const TAlarmFeed&) = delete;
    TAlarmFeed& operator=(const TAlarmFeed&) = delete;

    // A disconnect while a reconnect is pending is the watchdog's, not the
    // operator's. Empty: there is no watchdog.
    void SetReconnectPending(TReconnectPending Pending) { FReconnectPending = std::move(Pending); }

    // Listens to the device (once, however often asked).
    void Watch(TDev* Device);
    // Listens to a session's frames and retunes; the session's device is
    // the one they are fed for.
    void WatchSession(TReceiverSession* Session);
    // The device is going: its alarms are forgotten, its listeners given back.
    void DeviceRemoved(TDev* Device);
    // Gives every device's listeners back, forgetting nothing.
    void UnwatchAll();

    [[nodiscard]] bool Watches(const TDev* Device) const { return FDevices.count(Device) != 0; }
    // Connected (or being connected again) at the operator's wish.
    [[nodiscard]] bool Wanted(const TDev* Device) const;
    // What the alarms were last told of the device's link; Lost for a device
    // not wanted.
    [[nodiscard]] TLinkSense Sense(const TDev* Device) const;
    // A receiver is being forgotten right now (the operator's disconnect, a
    // removal): the clears this causes say nothing about its station.
    [[nodiscard]] bool Forgetting() const { return FForgetting; }
    // The alarms' tick is due on the process tick.
    [[nodiscard]] bool Ticking() const { return FTick.Scheduled(); }

private:
    struct TLinkState {
        bool Wanted = false; // connected (or connecting) at the operator's wish
        TLinkSense Sense = TLinkSense::Lost;
        // The process tick's clock: the last basic frame, or the connect.
        int64_t LastSignMs = 0;
    };

    void OnTick();
    void KeepTicking();
    void OnStatus(TDev* Sender, TConnStatus Status);
    void OnAction(TDev* Sender, TdAction Action);
    void OnPacket(TDev* Sender, const TChange* Changes, int Count);
    void OnBasicShown(TDev* Device, const RES_RMT_GET_PAR_BASIC& Record);
    void OnRetuned(TDev* Device);
    void ToggleListeners(TDev* Device);
    // Tells the alarms, when it is news.
    void Tell(const TDev& Device, TLinkState& State, TLinkSense Sense);
    void Connecting(const TDev& Device, TLinkState& State);
    void Forget(const TDev& Device);
    [[nodiscard]] TLinkState* StateOf(const TDev* Device);
    [[nodiscard]] bool OperatorsDisconnect(const TDev* Device) const;

    TFleetAlarms& FAlarms;
    TTickSchedule FTick;
    TReconnectPending FReconnectPending;
    bool FForgetting = false;
    std::unordered_map<const TDev*, TLinkState> FDevices;
};
