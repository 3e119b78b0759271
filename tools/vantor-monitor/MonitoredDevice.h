#pragma once
// One receiver under round-the-clock watch: its device, its receiver session
// (the same conversation the device window holds, with no view attached) and
// the reconnect policy that keeps it connected.
//
// The device is connected at Start. When its link fails, drops or falls
// silent, a reconnect is scheduled after the policy's delay and logged; the
// delay grows with each failure in a row and starts again once the receiver
// sends measurements. Time comes from a clock the owner gives and the checks
// run in Tick, which the monitor calls from one timer for the whole fleet, so
// tests drive the policy with a fake clock.
//
// UI thread only, as the session is.
#include "FleetSelection.h"
#include "MonitorLog.h"
#include "OvershootWindow.h"
#include "ReceiverSession.h"
#include "ReconnectPolicy.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

enum class TLinkState {
    Connecting, // asked to connect, no measurements yet
    Receiving,  // basic frames arrive
    Waiting,    // the link failed; a reconnect is scheduled
    Stopped,
};

[[nodiscard]] const char* LinkStateName(TLinkState State);

class TMonitoredDevice : public QObject {
    Q_OBJECT
public:
    using TClock = std::function<int64_t()>; // monotonic milliseconds
    using TRandom = std::function<double()>; // uniform in [0, 1)

    TMonitoredDevice(TMonitorTarget Target, const TReconnectPolicy& Policy, TMonitorLogSink Log, TClock Clock,
                     TRandom Random, QObject* Parent = nullptr);
    ~TMonitoredDevice() override;
    TMonitoredDevice(const TMonitoredDevice&) = delete;
    TMonitoredDevice& operator=(const TMonitoredDevice&) = delete;

    // Where the lines of trouble go (a failed or lost link, a reconnect
    // scheduled): a sink of their own, so the journal can file them as
    // warnings; unset, they go to the log sink with the rest.
    void SetWarningLog(TMonitorLogSink Warn) { FWarn = std::move(Warn); }

    void Start();
    // Connects again when a scheduled reconnect is due, and ends a link that
    // has been silent longer than the policy allows.
    void Tick();
    // Ends the link in order (the receiver is told). Idempotent; the
    // destructor calls it.
    void Stop();

    [[nodiscard]] const TMonitorTarget& Target() const { return FTarget; }
    [[nodiscard]] TLinkState State() const { return FState; }
    // Reconnects made since Start.
    [[nodiscard]] int ReconnectCount() const { return FReconnects; }
    // Failures in a row since the receiver last sent measurements.
    [[nodiscard]] int FailuresInARow() const { return FFailures; }
    // When the scheduled reconnect is due (clock milliseconds), -1 when none.
    [[nodiscard]] int64_t ReconnectDue() const { return FReconnectAt; }
    [[nodiscard]] int64_t FramesShown() const { return FFrames; }
    [[nodiscard]] const TReceiverSession& Session() const { return *FSession; }
    // The PI code of the last RDS frame since Start, -1 before the first.
    [[nodiscard]] int32_t LastPI() const { return FLastPI; }
    // The PS of the last RDS frame since Start as the device window shows it
    // (empty before the first).
    [[nodiscard]] const QString& LastPS() const { return FLastPS; }
    // The firmware version the receiver reported when it was last connected
    // (empty until it has; kept while it reconnects).
    [[nodiscard]] const QString& Firmware() const { return FFirmware; }
    // The device's deviation limit, hertz (whole hertz, so a frame at the
    // limit compares equal whatever the stored value's rounding).
    [[nodiscard]] double DeviationLimitHz() const { return FDeviationLimitHz; }
    // Share of the frames of the last minute at or over the deviation limit;
    // every basic frame of the current link counts, paced or not.
    [[nodiscard]] double OvershootRatio() { return FOvershoot.Ratio(FClock()); }
    // "name" (group, ID n): how the log names this receiver.
    [[nodiscard]] QString Label() const;

signals:
    // A basic frame was shown by the session (its values are in Session()).
    void FrameShown();
    void StateChanged(TLinkState State);
    // A reconnect was scheduled after DelayMs (the Attempt-th failure in a
    // row, because of Reason); emitted after the state became Waiting.
    void ReconnectScheduled(int Attempt, int DelayMs, const QString& Reason);
    // Every basic and RDS frame as it arrives (the log wants each one, not
    // only those the session's pacing shows).
    void BasicFrameReceived(const RES_RMT_GET_PAR_BASIC& Record);
    void RdsFrameReceived(const RES_RMT_PER_RDS& Record);

private:
    void OnStatus(TDev* Sender, TConnStatus Status);
    void OnPacket(TDev* Sender, const TChange* Changes, int Count);
    void OnFrame();
    void ConnectNow();
    void ScheduleReconnect(const QString& Why);
    // Why a failed attempt failed, in words to act on: the status' name, then
    // the reason (refused, timed out, a port another program holds, a wrong
    // password).
    [[nodiscard]] QString FailureText(TConnStatus Status) const;
    void SetState(TLinkState State);

    TMonitorTarget FTarget;
    TReconnectPolicy FPolicy;
    TMonitorLogSink FLog;
    TMonitorLogSink FWarn;
    TClock FClock;
    TRandom FRandom;
    std::unique_ptr<TDev> FDev;
    std::unique_ptr<TReceiverSession> FSession;
    TLinkState FState = TLinkState::Stopped;
    int FReconnects = 0;
    int FFailures = 0;
    int64_t FReconnectAt = -1;
    int64_t FLastSign = 0; // clock of the last frame, or of the connect
    int64_t FFrames = 0;
    int32_t FLastPI = -1;
    QString FLastPS;
    QString FFirmware;
    // The firmware of the link being made: taken once the receiver has
    // proved it knows the password.
    QString FPendingFirmware;
    // The link's connect sequence said "Unable to Connect"; the attempt's own
    // result (refused, timed out...) follows at once and says why.
    bool FUnableToConnect = false;
    // The receiver refused the password on this link.
    bool FWrongPassword = false;
    double FDeviationLimitHz = 0;
    TOvershootWindow FOvershoot;
    bool FStarted = false;
};
