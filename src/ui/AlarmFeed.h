#pragma once
// What every receiver tells the fleet's alarms, whether its window is shown
// or not: the link's state from the device, each basic frame and retune as
// the receiver session shows them, and the PI code of each RDS frame.
//
// The link counts as receiving from the first basic frame of a connection,
// and as lost on any failure of it (a socket error, silence past the link's
// timeout, a refused or timed-out connect, the receiver ending the link) and
// while a connected receiver shows no basic frame for SILENCE_MS (the
// monitor's and the watchdog's rule): a link that stays open but carries no
// measurements leaves the station unwatched just the same. It counts as
// receiving again with its next frame.
// A disconnect asked for while the link is not failing is the operator's
// (the tree, the window, the balloon): the receiver's alarms are forgotten
// and nothing more is fed until it is connected again. A removed device is
// forgotten as well.
//
// One job of the process tick lets the alarms raise and clear on time, while
// any receiver is wanted connected; no device has a timer of its own for it.
//
// UI thread only.
#include "Dev.h"
#include "ProcessTick.h"
#include "ReconnectPolicy.h"

#include <QObject>

#include <cstdint>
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

    // Tick: null for this thread's process tick.
    explicit TAlarmFeed(TFleetAlarms& Alarms, TProcessTick* Tick = nullptr, QObject* Parent = nullptr);
    // Lets go of every device still watched.
    ~TAlarmFeed() override;
    TAlarmFeed(const TAlarmFeed&) = delete;
    TAlarmFeed& operator=(const TAlarmFeed&) = delete;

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
    // The alarms' tick is due on the process tick.
    [[nodiscard]] bool Ticking() const { return FTick.Scheduled(); }

private:
    struct TLinkState {
        bool Wanted = false;     // connected (or connecting) at the operator's wish
        bool Receiving = false;  // a basic frame came since it connected
        int64_t LastFrameMs = 0; // the process tick's clock
    };

    void OnTick();
    void KeepTicking();
    void OnStatus(TDev* Sender, TConnStatus Status);
    void OnAction(TDev* Sender, TdAction Action);
    void OnPacket(TDev* Sender, const TChange* Changes, int Count);
    void OnBasicShown(TDev* Device, const RES_RMT_GET_PAR_BASIC& Record);
    void OnRetuned(TDev* Device);
    void ToggleListeners(TDev* Device);
    [[nodiscard]] TLinkState* StateOf(const TDev* Device);

    TFleetAlarms& FAlarms;
    TTickSchedule FTick;
    std::unordered_map<const TDev*, TLinkState> FDevices;
};
