#include "StatisticsKeeper.h"

#include "DailyLogFiles.h"
#include "StatisticsWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

QDate UtcDayOfMs(int64_t UtcMs) {
    return QDateTime::fromMSecsSinceEpoch(UtcMs, Qt::UTC).date();
}

} // namespace

TStatisticsKeeper::TStatisticsKeeper(QString DataDir, TMonitorLogSink Log, TUtcClock Clock, QObject* Parent)
    : QObject(Parent), FDataDir(std::move(DataDir)), FLog(std::move(Log)), FClock(std::move(Clock)) {
    SetFlushInterval(DefaultFlushMs);
    connect(&FTimer, &QTimer::timeout, this, &TStatisticsKeeper::SaveNextSlice);
}

TStatisticsKeeper::~TStatisticsKeeper() {
    Stop();
}

void TStatisticsKeeper::SetFlushInterval(int Ms) {
    FTimer.setInterval(std::max(1, Ms / FlushSlices));
}

void TStatisticsKeeper::Warn(const QString& Text) {
    (FWarn ? FWarn : FLog)(Text);
}

QString TStatisticsKeeper::PathOf(uint32_t ID, QDate Day) const {
    const auto r = FReceivers.find(ID);
    if (r == FReceivers.end())
        return {};
    return QDir(r->second.Folder)
        .filePath(DailyLogFileName(QStringLiteral("statistics"), Day, QStringLiteral("txt")));
}

const TDayStatistics* TStatisticsKeeper::Current(uint32_t ID) const {
    const auto r = FReceivers.find(ID);
    return r == FReceivers.end() ? nullptr : &r->second.Day;
}

void TStatisticsKeeper::Track(TMonitoredDevice& Device, TLimitsOf Limits) {
    const uint32_t id = Device.Target().ID;
    // The store's unit factor says how the receiver's deviations are shown.
    AddReceiver(id, Device.Target().Name, Device.State() == TLinkState::Receiving, Device.Label(),
                Device.Target().Config.UnitFactor == 0.75);
    connect(&Device, &TMonitoredDevice::BasicFrameReceived, this,
            [this, id, &Device, Limits = std::move(Limits)](const RES_RMT_GET_PAR_BASIC& R) {
                TakeFrame(id, BasicValuesOf(R), Limits(Device), R.Header.TimeStamp);
            });
    connect(&Device, &TMonitoredDevice::StateChanged, this,
            [this, id](TLinkState State) { SetLink(id, State == TLinkState::Receiving); });
    connect(&Device, &TMonitoredDevice::RdsFrameReceived, this,
            [this, id, &Device](const RES_RMT_PER_RDS& R) {
                TakeIdentity(id, Device.LastPI(), Device.LastPS(), R.Header.TimeStamp);
            });
}

void TStatisticsKeeper::AddReceiver(uint32_t ID, const QString& Name, bool Receiving, const QString& Label,
                                    bool RBDS) {
    if (FReceivers.contains(ID))
        return;
    TReceiver r;
    r.ID = ID;
    r.Name = Label.isEmpty() ? Name : Label;
    // The folder of the receiver's other logs.
    r.Folder = QDir(FDataDir).filePath(DeviceLogFolderName(ID, Name));
    r.Up = Receiving;
    r.RBDS = RBDS;
    TReceiver& kept = FReceivers.emplace(ID, std::move(r)).first->second;
    if (FReceiverClock) {
        // Which day is the receiver's to say, with its first frame.
        kept.LinkSinceMs = -1;
        return;
    }
    const int64_t now = FClock();
    kept.LinkSinceMs = now;
    kept.Day = NewDay(kept, UtcDayOfMs(now));
    if (!FClockDay.isValid())
        FClockDay = UtcDayOfMs(now);
}

TDayStatistics TStatisticsKeeper::NewDay(TReceiver& R, QDate Day) {
    TDayStatistics day = ContinueDay(R.Name, PathOf(R.ID, Day), Day);
    day.SetRBDS(R.RBDS);
    return day;
}

int64_t TStatisticsKeeper::Now() const {
    if (!FReceiverClock)
        return FClock();
    // The earliest of the receiving receivers' latest stamps, so that a day
    // is not finished while one of them still sends its last frames; with
    // none receiving, the latest stamp of all (-1 before any).
    int64_t earliest = std::numeric_limits<int64_t>::max();
    int64_t latest = -1;
    for (const auto& [id, r] : FReceivers) {
        latest = std::max(latest, r.LinkSinceMs);
        if (r.LinkSinceMs >= 0 && !r.Dropped)
            earliest = std::min(earliest, r.LinkSinceMs);
    }
    return earliest != std::numeric_limits<int64_t>::max() ? earliest : latest;
}

void TStatisticsKeeper::Advance() {
    const int64_t now = Now();
    if (now < 0)
        return;
    const QDate today = UtcDayOfMs(now);
    if (!FClockDay.isValid())
        FClockDay = today;
    if (today <= FClockDay)
        return;
    const QDate finished = FClockDay;
    FClockDay = today;
    for (auto& [id, r] : FReceivers) {
        if (FReceiverClock)
            RollStamped(r, today);
        else
            Roll(id, now);
    }
    // Said once the finished days are on disk (the reports read them): after
    // the writer has written what the rolls handed it.
    FWriter->Submit(
        {{}, {}, {}, [this, finished](const QString&) {
             QMetaObject::invokeMethod(
                 this,
                 [this, finished] {
                     FLog(
                         QStringLiteral("day statistics of %1 finished").arg(finished.toString(Qt::ISODate)));
                     emit DayFinished(finished);
                 },
                 Qt::QueuedConnection);
         }});
}

void TStatisticsKeeper::RollStamped(TReceiver& R, QDate Today) {
    if (!R.Day.Day().isValid() || R.Day.Day() >= Today)
        return;
    // The stretch since the last frame is the finished day's up to its end
    // (AddLinkTime clips it); the next frame brings the new day's part.
    if (R.LinkSinceMs >= 0)
        R.Day.AddLinkTime(R.LinkSinceMs, R.Day.DayStartMs() + TDayStatistics::DayMs, !R.Dropped);
    Write(R);
    R.Day = NewDay(R, Today);
}

void TStatisticsKeeper::TakeStampedFrame(TReceiver& R, int64_t StampMs, const TBasicValues& Values,
                                         const TStatisticsLimits& Limits) {
    const QDate day = UtcDayOfMs(StampMs);
    if (!R.Day.Day().isValid())
        R.Day = NewDay(R, day);
    else if (day > R.Day.Day())
        RollStamped(R, day);
    if (day < R.Day.Day())
        return; // a frame of a day already finished
    if (R.LinkSinceMs >= 0) {
        R.Day.AddLinkTime(R.LinkSinceMs, StampMs, !R.Dropped);
    } else if (R.Day.LinkUpMs() + R.Day.LinkLostMs() > 0) {
        // The first frame after a restart of the monitor (AddLinkTime starts
        // where the file's accounting ended): like its frame time, it stands
        // for at most MaxFrameGapMs of the link up; before that the monitor
        // had no link. A restart the receiver's clock did not see (the
        // simulator's stood still) costs nothing.
        const int64_t since = StampMs - TDayStatistics::MaxFrameGapMs;
        R.Day.AddLinkTime(R.Day.DayStartMs(), since, false);
        R.Day.AddLinkTime(since, StampMs, true);
    }
    R.Day.AddFrame(StampMs, Values, Limits.DeviationLimitHz, Limits.ValidityFloorDbuv,
                   Limits.MPXPowerLimitDbr, Limits.AudioSilenceDb);
    R.LinkSinceMs = std::max(R.LinkSinceMs, StampMs);
    R.Dropped = false;
}

TDayStatistics TStatisticsKeeper::ContinueDay(const QString& Name, const QString& Path, QDate Day) {
    QFile f(Path);
    if (!f.exists())
        return TDayStatistics(Day);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray text = f.readAll();
        f.close();
        std::optional<TDayStatistics> kept =
            TDayStatistics::Parse(std::string_view(text.data(), text.size()));
        if (kept && kept->Day() == Day) {
            FLog(QStringLiteral("%1: day statistics continued from %2").arg(Name, Path));
            return std::move(*kept);
        }
    }
    // Kept aside for a look, never counted: the day starts afresh.
    const QString aside =
        Path + QStringLiteral(".damaged-") +
        QDateTime::fromMSecsSinceEpoch(FClock(), Qt::UTC).toString(QStringLiteral("yyyyMMddTHHmmsszzzZ"));
    if (QFile::rename(Path, aside))
        Warn(QStringLiteral("%1: day statistics %2 do not read back; set aside as %3, the day starts afresh")
                 .arg(Name, Path, aside));
    else
        Warn(QStringLiteral("%1: day statistics %2 do not read back and cannot be set aside; the day starts "
                            "afresh")
                 .arg(Name, Path));
    return TDayStatistics(Day);
}

void TStatisticsKeeper::AccountLink(TReceiver& R, int64_t NowMs) {
    if (NowMs > R.LinkSinceMs)
        R.Day.AddLinkTime(R.LinkSinceMs, NowMs, R.Up);
    R.LinkSinceMs = std::max(R.LinkSinceMs, NowMs);
}

TStatisticsKeeper::TReceiver* TStatisticsKeeper::Roll(uint32_t ID, int64_t NowMs) {
    const auto found = FReceivers.find(ID);
    if (found == FReceivers.end())
        return nullptr;
    TReceiver& r = found->second;
    const QDate today = UtcDayOfMs(NowMs);
    if (today > r.Day.Day()) {
        // The finished day gets its time up to its end, and is written a last
        // time; the new day takes the rest of the stretch.
        const int64_t since = r.LinkSinceMs;
        AccountLink(r, NowMs);
        Write(r);
        r.Day = TDayStatistics(today);
        r.Day.SetRBDS(r.RBDS);
        if (NowMs > since)
            r.Day.AddLinkTime(since, NowMs, r.Up);
    }
    return &r;
}

void TStatisticsKeeper::TakeFrame(uint32_t ID, const TBasicValues& Values, const TStatisticsLimits& Limits,
                                  int64_t StampMs) {
    if (FReceiverClock) {
        const auto found = FReceivers.find(ID);
        if (found == FReceivers.end() || StampMs < 0)
            return;
        TakeStampedFrame(found->second, StampMs, Values, Limits);
        Advance();
        return;
    }
    Advance();
    const int64_t now = FClock();
    if (TReceiver* r = Roll(ID, now))
        r->Day.AddFrame(now, Values, Limits.DeviationLimitHz, Limits.ValidityFloorDbuv,
                        Limits.MPXPowerLimitDbr, Limits.AudioSilenceDb);
}

void TStatisticsKeeper::SetLink(uint32_t ID, bool Receiving) {
    if (FReceiverClock) {
        // Time is accounted at the frames: a drop only marks the stretch
        // since the last one as lost.
        const auto found = FReceivers.find(ID);
        if (found == FReceivers.end())
            return;
        found->second.Up = Receiving;
        if (!Receiving)
            found->second.Dropped = true;
        Advance();
        return;
    }
    Advance();
    const int64_t now = FClock();
    TReceiver* r = Roll(ID, now);
    if (r == nullptr || r->Up == Receiving)
        return;
    AccountLink(*r, now);
    r->Up = Receiving;
}

void TStatisticsKeeper::TakeIdentity(uint32_t ID, int32_t PI, const QString& PS, int64_t StampMs) {
    if (FReceiverClock) {
        // The frame at the same stamp came first and made its day current.
        const auto found = FReceivers.find(ID);
        if (found != FReceivers.end() && StampMs >= 0 && found->second.Day.Day() == UtcDayOfMs(StampMs))
            found->second.Day.AddIdentity(StampMs, PI, PS);
        return;
    }
    Advance();
    const int64_t now = FClock();
    if (TReceiver* r = Roll(ID, now))
        r->Day.AddIdentity(now, PI, PS);
}

void TStatisticsKeeper::Start() {
    FStopped = false;
    if (!FReceiverClock && !FClockDay.isValid())
        FClockDay = UtcDayOfMs(FClock());
    FTimer.start();
}

void TStatisticsKeeper::Flush() {
    // What the writer holds goes first, so no older text lands over this one.
    FWriter->Drain();
    if (FReceiverClock) {
        for (auto& [id, r] : FReceivers)
            if (r.Day.Day().isValid())
                WriteNow(r);
        return;
    }
    Advance();
    FWriter->Drain(); // the days a midnight just finished
    const int64_t now = FClock();
    for (auto& [id, r] : FReceivers) {
        Roll(id, now);
        AccountLink(r, now);
        WriteNow(r);
    }
    FWriter->Drain();
}

void TStatisticsKeeper::SaveNextSlice() {
    FSlice = (FSlice + 1) % FlushSlices;
    if (FSlice == 0) {
        // A new round: every receiver once, spread over the interval's slices.
        FRoundLeft = FReceivers.size();
        FRoundNext = 0;
    }
    if (FRoundLeft == 0)
        return;
    if (!FReceiverClock)
        Advance();
    const int64_t now = FReceiverClock ? 0 : FClock();
    size_t n = std::min(FRoundLeft, (FReceivers.size() + FlushSlices - 1) / FlushSlices);
    FRoundLeft -= n;
    for (auto it = FReceivers.lower_bound(FRoundNext); n > 0 && it != FReceivers.end(); ++it, --n) {
        TReceiver& r = it->second;
        FRoundNext = it->first + 1;
        // A save still on its way (a slow disk) is not queued behind again:
        // the next round brings the latest.
        if (r.Pending)
            continue;
        if (FReceiverClock) {
            if (r.Day.Day().isValid())
                Write(r);
            continue;
        }
        Roll(it->first, now);
        AccountLink(r, now);
        Write(r);
    }
}

void TStatisticsKeeper::Stop() {
    if (FStopped)
        return;
    FStopped = true;
    FTimer.stop();
    Flush();
}

QString TStatisticsKeeper::DayPathOf(const TReceiver& R) {
    return QDir(R.Folder).filePath(
        DailyLogFileName(QStringLiteral("statistics"), R.Day.Day(), QStringLiteral("txt")));
}

void TStatisticsKeeper::Write(TReceiver& R) {
    // Only the text is made here; the writer's thread does the file work.
    R.Pending = true;
    FWriter->Submit({R.Folder, DayPathOf(R), R.Day.Serialize(), [this, id = R.ID](const QString& Error) {
                         QMetaObject::invokeMethod(
                             this, [this, id, Error] { Written(id, Error, true); }, Qt::QueuedConnection);
                     }});
}

void TStatisticsKeeper::WriteNow(TReceiver& R) {
    Written(R.ID, TStatisticsWriter::WriteFile(R.Folder, DayPathOf(R), R.Day.Serialize()), false);
}

void TStatisticsKeeper::Written(uint32_t ID, const QString& Error, bool Handed) {
    const auto found = FReceivers.find(ID);
    if (found == FReceivers.end())
        return;
    TReceiver& r = found->second;
    if (Handed)
        r.Pending = false;
    if (!Error.isEmpty() && !r.Failing)
        Warn(QStringLiteral("%1: day statistics not written: %2").arg(r.Name, Error));
    else if (Error.isEmpty() && r.Failing)
        FLog(QStringLiteral("%1: day statistics written again").arg(r.Name));
    r.Failing = !Error.isEmpty();
}
