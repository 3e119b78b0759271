#pragma once
// Every receiver one monitor process watches, and the one timer that runs
// their reconnect and silence checks (one timer for the fleet, not one per
// receiver: a thousand receivers must stay cheap).
//
// Every receiver's link state, basic frames and RDS frames feed the fleet's
// alarms, the same judgement the desktop makes; the timer raises and clears
// them as their times say. A receiver asked to connect is connecting, not
// lost: only a link that failed, was refused or fell silent (the receiver
// waits for its reconnect) counts toward "Link lost". What the reconnect
// policy does about a lost link goes into the alarms' log beside the alarm.
//
// Every alarm event is a line of the journal (the log sink), naming the
// receiver as its other lines do. A reconnect the policy schedules is the
// receiver's own line already and is not told twice. Stopping the monitor
// is no clear: the journal stops before the receivers are let go.
//
// The stations' expected identities (PI, PS, stereo, RDS) are the desktop's:
// expected.ini in the configuration folder, which the desktop rewrites when
// the operator accepts what a station sends as its normal. The monitor reads
// it at start and again whenever it changes, and never writes it.
#include "ExpectedIdentity.h"
#include "FleetAlarms.h"
#include "MonitoredDevice.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// What the alarms are told of a receiver's link state; nothing for Stopped
// (the receiver is let go on purpose and forgotten).
[[nodiscard]] std::optional<TLinkSense> LinkSenseOf(TLinkState State);

class TFleetMonitor : public QObject {
    Q_OBJECT
public:
    // The check interval bounds how late a reconnect can be.
    static constexpr int TICK_MS = 250;
    // How often expected.ini is looked at for a change.
    static constexpr int EXPECTED_CHECK_MS = 2000;

    TFleetMonitor(const TReconnectPolicy& Policy, TMonitorLogSink Log, QObject* Parent = nullptr);
    TFleetMonitor(const TReconnectPolicy& Policy, TMonitorLogSink Log, const TAlarmSettings& Alarms,
                  QObject* Parent = nullptr);
    ~TFleetMonitor() override;
    TFleetMonitor(const TFleetMonitor&) = delete;
    TFleetMonitor& operator=(const TFleetMonitor&) = delete;

    // Judges the stations by the expected identities of ConfDir's
    // expected.ini: read now, and again whenever the file changes. A file
    // that cannot be read is logged and the last set read stays.
    void FollowExpectedIdentities(const QString& ConfDir);
    // Where the receivers' lines of trouble and the alarms raised go (see
    // TMonitoredDevice::SetWarningLog); unset, to the log sink. Before Start.
    void SetWarningLog(TMonitorLogSink Warn) { FWarn = std::move(Warn); }
    // Takes the targets and connects each of them.
    void Start(const std::vector<TMonitorTarget>& Targets);
    // Ends every link in order. Idempotent; the destructor calls it.
    void Stop();

    [[nodiscard]] const std::vector<std::unique_ptr<TMonitoredDevice>>& Devices() const { return FDevices; }
    [[nodiscard]] TFleetAlarms& Alarms() { return FAlarms; }

private:
    // What identifies one version of a file on disk (the desktop replaces it
    // by a rename, so the inode changes even within one second).
    struct TFileStamp {
        bool Exists = false;
        uint64_t Inode = 0;
        int64_t ModifiedNs = 0;
        int64_t Size = 0;
        bool operator==(const TFileStamp&) const = default;
    };
    [[nodiscard]] static TFileStamp StampOf(const QString& Path);
    void FeedAlarms(TMonitoredDevice& Device);
    // One journal line per alarm event.
    void Journal(const TFleetAlarmEvent& Event);
    // Reads expected.ini again when it is not the version read last.
    void CheckExpectedIdentities();

    TReconnectPolicy FPolicy;
    TMonitorLogSink FLog;
    TMonitorLogSink FWarn;
    TFleetAlarms FAlarms;
    QTimer FTick;
    std::vector<std::unique_ptr<TMonitoredDevice>> FDevices;
    // The devices by store ID, for the journal's lines.
    std::unordered_map<uint32_t, const TMonitoredDevice*> FByID;
    QMetaObject::Connection FJournal;
    QString FConfDir; // empty: no expected identities followed
    std::optional<TFileStamp> FExpectedStamp;
    int FTicksToExpectedCheck = 0;
};
