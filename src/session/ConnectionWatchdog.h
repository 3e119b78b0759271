#pragma once
// "Keep connected": the program's watchdog over the links of its receivers.
//
// A device with "Keep connected" on that the operator has connected is held
// connected: when its link fails or falls silent (no basic frame for the
// policy's SilenceMs), the link is ended and connected again after the
// reconnect policy's delay (ReconnectPolicy.h, the monitor's rule). The delay
// grows with each failure in a row and starts again from the first once
// measurements flow. The watchdog serves every device it watches, its window
// shown or not.
//
// The operator has the last word. A connect the watchdog did not make arms
// it; a disconnect of a live link that neither the watchdog nor the session
// made (the tree's Disconnect, the window's button) disarms it until the
// operator connects again. A receiver that refuses the password is not asked
// again: the watchdog gives up on it and says so.
//
// One watchdog serves the whole fleet. Each device keeps its own due time on
// the process tick (ProcessTick.h), never a timer of its own, and the tick's
// clock is the watchdog's clock, so tests drive the back-off with a fake one.
//
// UI thread only, as devices and sessions are.
#include "ReconnectPolicy.h"

#include "Dev.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

class TProcessTick;
class TReceiverSession;
class TTickSchedule;

enum class TWatchState {
    Idle,    // nothing to keep: the setting is off, or the operator disconnected
    Linking, // a link is asked for or up; its silence is watched
    Waiting, // the link was lost; a reconnect is scheduled
    GaveUp,  // the receiver refused the password; not connected again
};

class TConnectionWatchdog : public QObject {
    Q_OBJECT
public:
    // The session that holds a device's conversation; with Make, one is made
    // when the device has none yet (the main window makes the device's
    // window). Null when there is none.
    using TSessionOf = std::function<TReceiverSession*(TDev* Device, bool Make)>;
    using TRandom = std::function<double()>; // uniform in [0, 1)

    // Tick: null for the calling thread's shared tick. Random: empty for a
    // generator of the watchdog's own.
    TConnectionWatchdog(const TReconnectPolicy& Policy, TSessionOf SessionOf, TProcessTick* Tick = nullptr,
                        TRandom Random = {}, QObject* Parent = nullptr);
    ~TConnectionWatchdog() override;
    TConnectionWatchdog(const TConnectionWatchdog&) = delete;
    TConnectionWatchdog& operator=(const TConnectionWatchdog&) = delete;

    // Starts and ends the watch over a device (its listeners are registered
    // and unregistered). Unwatch before the device goes.
    void Watch(TDev* Device);
    void Unwatch(TDev* Device);
    [[nodiscard]] bool Watched(const TDev* Device) const;

    // The "Keep connected" setting. Turned on for a live link the operator
    // connected, the watch starts at once; turned off, a scheduled reconnect
    // is dropped.
    void SetKeepConnected(TDev* Device, bool On);
    [[nodiscard]] bool KeepConnected(const TDev* Device) const;
    // The operator's disconnect of a device whose link is down (a reconnect
    // may be scheduled): the watch rests until the operator connects again.
    // A live link's disconnect needs no call; the watchdog sees it.
    void Disarm(TDev* Device);

    [[nodiscard]] TWatchState State(const TDev* Device) const;
    // Failures in a row since the receiver last sent measurements.
    [[nodiscard]] int FailuresInARow(const TDev* Device) const;
    // When the scheduled reconnect is due (tick clock), -1 when none.
    [[nodiscard]] int64_t ReconnectDue(const TDev* Device) const;
    // The watchdog's word on the device, which the device tree shows beside
    // its link status ("Reconnecting in 8 s (attempt 3)", "Wrong password:
    // not reconnecting"); empty when it has nothing to add.
    [[nodiscard]] QString StatusText(const TDev* Device) const;
    [[nodiscard]] const TReconnectPolicy& Policy() const { return FPolicy; }

    // Device listeners (registered by Watch).
    void OnAction(TDev* Sender, TdAction Action);
    void OnStatus(TDev* Sender, TConnStatus Status);
    void OnPacket(TDev* Sender, const TChange* Changes, int Count);

signals:
    // A reconnect was scheduled: Attempt is the failure count in a row, the
    // device is connected again after DelayMs.
    void ReconnectScheduled(TDev* Device, int Attempt, int DelayMs, const QString& Reason);
    // The watchdog connects the device again now.
    void ReconnectStarted(TDev* Device, int Attempt);
    // The watchdog stopped for good until the operator connects again.
    void GaveUp(TDev* Device, int Attempt, const QString& Reason);
    // StatusText changed.
    void StatusTextChanged(TDev* Device);

private:
    struct TWatch;

    [[nodiscard]] TWatch* Find(const TDev* Device) const;
    [[nodiscard]] int64_t Now() const;
    [[nodiscard]] bool Active(const TWatch& W) const { return W.Keep && W.Wanted; }
    void ToggleListeners(TDev* Device);
    void Serve(TWatch& W, int64_t NowMs);
    void StartLinking(TWatch& W);
    void Reconnect(TWatch& W);
    void ScheduleReconnect(TWatch& W, const QString& Reason);
    void ScheduleNext(TWatch& W);
    void GiveUp(TWatch& W, const QString& Reason);
    void Rest(TWatch& W);
    void SetText(TWatch& W, const QString& Text);
    [[nodiscard]] QString WaitingText(const TWatch& W, int64_t NowMs) const;
    [[nodiscard]] bool WrongPassword(TDev* Device) const;

    struct TWatch {
        TDev* Device = nullptr;
        bool Keep = false;
        // The operator's last word was "connect".
        bool Wanted = false;
        TWatchState State = TWatchState::Idle;
        int Failures = 0;
        int64_t LastSign = 0; // tick clock of the last basic frame, or of the connect
        int64_t ReconnectAt = -1;
        QString Text;
        // Made when the setting first goes on.
        std::unique_ptr<TTickSchedule> Schedule;
    };

    TReconnectPolicy FPolicy;
    TSessionOf FSessionOf;
    TProcessTick* FTick;
    TRandom FRandom;
    std::unordered_map<const TDev*, std::unique_ptr<TWatch>> FWatches;
    // Set while the watchdog itself connects or disconnects a device, so its
    // own calls are not taken for the operator's.
    int FOwnCall = 0;
};
