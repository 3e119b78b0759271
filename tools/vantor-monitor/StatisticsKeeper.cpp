#include "StatisticsKeeper.h"

#include "DailyLogFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <optional>

namespace {

QDate UtcDayOfMs(int64_t UtcMs) {
    return QDateTime::fromMSecsSinceEpoch(UtcMs, Qt::UTC).date();
}

} // namespace

TStatisticsKeeper::TStatisticsKeeper(QString DataDir, TMonitorLogSink Log, TUtcClock Clock, QObject* Parent)
    : QObject(Parent), FDataDir(std::move(DataDir)), FLog(std::move(Log)), FClock(std::move(Clock)) {
    FTimer.setInterval(DefaultFlushMs);
    connect(&FTimer, &QTimer::timeout, this, &TStatisticsKeeper::Flush);
}

TStatisticsKeeper::~TStatisticsKeeper() {
    Stop();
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
    AddReceiver(id, Device.Target().Name, Device.State() == TLinkState::Receiving, Device.Label());
    connect(&Device, &TMonitoredDevice::BasicFrameReceived, this,
            [this, id, &Device, Limits = std::move(Limits)](const RES_RMT_GET_PAR_BASIC& R) {
                TakeFrame(id, BasicValuesOf(R), Limits(Device));
            });
    connect(&Device, &TMonitoredDevice::StateChanged, this,
            [this, id](TLinkState State) { SetLink(id, State == TLinkState::Receiving); });
    connect(&Device, &TMonitoredDevice::RdsFrameReceived, this, [this, id, &Device](const RES_RMT_PER_RDS&) {
        TakeIdentity(id, Device.LastPI(), Device.LastPS());
    });
}

void TStatisticsKeeper::AddReceiver(uint32_t ID, const QString& Name, bool Receiving, const QString& Label) {
    if (FReceivers.contains(ID))
        return;
    const int64_t now = FClock();
    TReceiver r;
    r.Name = Label.isEmpty() ? Name : Label;
    // The folder of the receiver's other logs.
    r.Folder = QDir(FDataDir).filePath(DeviceLogFolderName(ID, Name));
    r.Up = Receiving;
    r.LinkSinceMs = now;
    TReceiver& kept = FReceivers.emplace(ID, std::move(r)).first->second;
    const QDate today = UtcDayOfMs(now);
    kept.Day = ContinueDay(kept.Name, PathOf(ID, today), today);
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
        if (NowMs > since)
            r.Day.AddLinkTime(since, NowMs, r.Up);
    }
    return &r;
}

void TStatisticsKeeper::TakeFrame(uint32_t ID, const TBasicValues& Values, const TStatisticsLimits& Limits) {
    const int64_t now = FClock();
    if (TReceiver* r = Roll(ID, now))
        r->Day.AddFrame(now, Values, Limits.DeviationLimitHz, Limits.ValidityFloorDbuv,
                        Limits.MPXPowerLimitDbr);
}

void TStatisticsKeeper::SetLink(uint32_t ID, bool Receiving) {
    const int64_t now = FClock();
    TReceiver* r = Roll(ID, now);
    if (r == nullptr || r->Up == Receiving)
        return;
    AccountLink(*r, now);
    r->Up = Receiving;
}

void TStatisticsKeeper::TakeIdentity(uint32_t ID, int32_t PI, const QString& PS) {
    const int64_t now = FClock();
    if (TReceiver* r = Roll(ID, now))
        r->Day.AddIdentity(now, PI, PS);
}

void TStatisticsKeeper::Start() {
    FStopped = false;
    FTimer.start();
}

void TStatisticsKeeper::Flush() {
    const int64_t now = FClock();
    for (auto& [id, r] : FReceivers) {
        Roll(id, now);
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

void TStatisticsKeeper::Write(TReceiver& R) {
    const QString path = QDir(R.Folder).filePath(
        DailyLogFileName(QStringLiteral("statistics"), R.Day.Day(), QStringLiteral("txt")));
    QString error;
    if (!QDir().mkpath(R.Folder)) {
        error = QStringLiteral("cannot create the folder %1").arg(R.Folder);
    } else {
        // A temporary file beside it, renamed over: the day's file is always
        // the last whole flush.
        QSaveFile f(path);
        const std::string text = R.Day.Serialize();
        if (!f.open(QIODevice::WriteOnly))
            error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        else if (f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
                 !f.commit())
            error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    }
    if (!error.isEmpty() && !R.Failing)
        Warn(QStringLiteral("%1: day statistics not written: %2").arg(R.Name, error));
    else if (error.isEmpty() && R.Failing)
        FLog(QStringLiteral("%1: day statistics written again").arg(R.Name));
    R.Failing = !error.isEmpty();
}
