/*
 * Runs a fleet of monitored receivers and feeds their link states and frames into one
 * TFleetAlarms. Start creates a device per target, indexes it by ID, wires its signals to the
 * alarms and only then starts the devices. One shared tick timer ticks every device and the
 * alarms, and when a configuration folder is followed it also rechecks the expected-identities
 * file every so many ticks. The file is read again only when its inode, modification time or size
 * changes. Alarm changes reach the journal through Journal, and Stop cuts that connection, then
 * stops and frees the devices.
 */
#include "FleetMonitor.h"

#include "AlarmEventLog.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <chrono>

#include <sys/stat.h>

// Stopped has no sense: FeedAlarms then makes the alarms forget the receiver instead of raising a
// loss.
std::optional<TLinkSense> LinkSenseOf(TLinkState State) {
    switch (State) {
    case TLinkState::Connecting:
        return TLinkSense::Connecting;
    case TLinkState::Receiving:
        return TLinkSense::Receiving;
    case TLinkState::Waiting:
        return TLinkSense::Lost;
    case TLinkState::Stopped:
        break;
    }
    return std::nullopt;
}

TFleetMonitor::TFleetMonitor(const TReconnectPolicy& Policy, TMonitorLogSink Log, QObject* Parent)
    : TFleetMonitor(Policy, std::move(Log), DefaultAlarmSettings(), Parent) {}

TFleetMonitor::TFleetMonitor(const TReconnectPolicy& Policy, TMonitorLogSink Log,
                             const TAlarmSettings& Alarms, QObject* Parent)
    : QObject(Parent), FPolicy(Policy), FLog(std::move(Log)), FAlarms(Alarms) {
    FTick.setInterval(TICK_MS);
    connect(&FTick, &QTimer::timeout, this, [this] {
        for (const auto& d : FDevices)
            d->Tick();
        FAlarms.Tick();
        // The countdown runs the identity check once every EXPECTED_CHECK_MS / TICK_MS ticks, and
        // only when FollowExpectedIdentities has set a folder.
        if (!FConfDir.isEmpty() && --FTicksToExpectedCheck <= 0) {
            FTicksToExpectedCheck = EXPECTED_CHECK_MS / TICK_MS;
            CheckExpectedIdentities();
        }
    });
    // The handle is kept so Stop can cut just this connection.
    FJournal = connect(&FAlarms, &TFleetAlarms::Changed, this, &TFleetMonitor::Journal);
}

void TFleetMonitor::Journal(const TFleetAlarmEvent& Event) {
    // Reconnect notes are never journaled.
    if (Event.Event.Change == TAlarmChange::Reconnecting)
        return;
    const auto it = FByID.find(Event.DeviceID);
    // When the ID is no longer known, for example after Stop cleared FByID, the label is built
    // from the event's name and ID.
    const QString label = it != FByID.end()
                              ? it->second->Label()
                              : QStringLiteral("\"%1\" (ID %2)").arg(Event.DeviceName).arg(Event.DeviceID);
    const bool trouble =
        Event.Event.Change == TAlarmChange::Raised || Event.Event.Change == TAlarmChange::GaveUp;
    (trouble && FWarn ? FWarn : FLog)(AlarmJournalLine(label, Event));
}

TFleetMonitor::~TFleetMonitor() {
    Stop();
}

TFleetMonitor::TFileStamp TFleetMonitor::StampOf(const QString& Path) {
    struct stat st {};
    // A file that cannot be stat'ed gives an empty stamp, so a missing file compares equal to
    // itself and is not read again until it appears.
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0)
        return {};
    // The modification time in nanoseconds: 5 s and 250 ns give 5000000250.
    return {true, static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_size)};
}

void TFleetMonitor::FollowExpectedIdentities(const QString& ConfDir) {
    FConfDir = ConfDir;
    // Forgets the last stamp, so the next check reads the file and counts as the first one.
    FExpectedStamp.reset();
    CheckExpectedIdentities();
    // The countdown restarts after the immediate check.
    FTicksToExpectedCheck = EXPECTED_CHECK_MS / TICK_MS;
}

void TFleetMonitor::CheckExpectedIdentities() {
    const QString path = QDir(FConfDir).filePath(QLatin1String(EXPECTED_IDENTITY_FILE));
    const TFileStamp stamp = StampOf(path);
    if (FExpectedStamp && *FExpectedStamp == stamp)
        return;
    const bool first = !FExpectedStamp;
    // A file that could not be read is not read again until it changes: one
    // log line per bad version, not one every few seconds.
    FExpectedStamp = stamp;
    TExpectedIdentities identities;
    // On failure the stamp is already stored and SetExpectedIdentities is not called, so the
    // alarms keep the identities read before.
    const QString problem = ReadExpectedIdentities(FConfDir, identities);
    if (!problem.isEmpty()) {
        (FWarn ? FWarn : FLog)(
            QStringLiteral("expected identities not read, the last ones read stay: %1").arg(problem));
        return;
    }
    // What the library skipped in the file (a section that is no device ID, a
    // value that does not read) is told, so a station not judged as meant is
    // explained.
    QFile file(path);
    // The file is read a second time only to collect the parser's notes; the parsed result is
    // discarded.
    if (stamp.Exists && file.open(QIODevice::ReadOnly)) {
        QString notes;
        (void)ParseExpectedIdentities(file.readAll(), &notes);
        for (const QString& note : notes.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            FLog(QStringLiteral("%1: %2").arg(path, note));
    }
    FAlarms.SetExpectedIdentities(identities);
    // The first check with no file stays silent; a file that existed and is later removed is
    // logged.
    if (stamp.Exists || !first)
        FLog(QStringLiteral("expected identities of %1 station(s) from %2").arg(identities.size()).arg(path));
}

void TFleetMonitor::Start(const std::vector<TMonitorTarget>& Targets) {
    // Monotonic milliseconds, unaffected by changes to the wall clock.
    const auto clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const auto random = [] { return QRandomGenerator::global()->generateDouble(); };
    for (const TMonitorTarget& t : Targets)
        FDevices.push_back(std::make_unique<TMonitoredDevice>(t, FPolicy, FLog, clock, random));
    for (const auto& d : FDevices) {
        // Set before Start, so the first warnings already go to the warning sink.
        if (FWarn)
            d->SetWarningLog(FWarn);
        FByID[d->Target().ID] = d.get();
        FeedAlarms(*d);
    }
    // Devices start only once all of them are indexed and wired, so their first signals find the
    // alarms and FByID ready.
    for (const auto& d : FDevices)
        d->Start();
    FTick.start();
}

// Every basic frame counts, paced or not, as in the overshoot the metrics
// show; a receiver stopped on purpose is forgotten, not lost.
void TFleetMonitor::FeedAlarms(TMonitoredDevice& Device) {
    const uint32_t id = Device.Target().ID;
    // The ID is captured at wiring time, while the name and configuration are read from the device
    // when each signal arrives.
    connect(&Device, &TMonitoredDevice::StateChanged, this, [this, &Device, id](TLinkState State) {
        if (const std::optional<TLinkSense> sense = LinkSenseOf(State))
            FAlarms.OnLink(id, Device.Target().Name, *sense);
        else
            FAlarms.Forget(id);
    });
    connect(&Device, &TMonitoredDevice::ReconnectScheduled, this,
            [this, &Device, id](int Attempt, int DelayMs, const QString& Reason) {
                FAlarms.NoteReconnect(id, Device.Target().Name, Attempt, DelayMs, Reason);
            });
    connect(&Device, &TMonitoredDevice::BasicFrameReceived, this,
            [this, &Device, id](const RES_RMT_GET_PAR_BASIC& R) {
                FAlarms.OnBasic(id, R, Device.Target().Config);
            });
    connect(&Device, &TMonitoredDevice::RdsFrameReceived, this,
            [this, id](const RES_RMT_PER_RDS& R) { FAlarms.OnRDS(id, R); });
}

void TFleetMonitor::Stop() {
    // Cut first, so alarm changes caused by stopping the devices no longer reach the journal.
    disconnect(FJournal);
    FTick.stop();
    for (const auto& d : FDevices)
        d->Stop();
    // FByID holds raw pointers into FDevices, so it is emptied before those devices are destroyed.
    FByID.clear();
    FDevices.clear();
}
