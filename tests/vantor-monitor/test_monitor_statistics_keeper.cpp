// The day statistics kept in the data folder: flushed files that read back,
// restarts that lose and double nothing, damaged files set aside, the UTC day
// change and a folder that cannot be written. Real files, a fake clock.
#include "Alarm.h"
#include "DailyLogFiles.h"
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"
#include "StatisticsKeeper.h"

#include "SimProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <csignal>

namespace {

// What a wait for the writer's thread may take at most (it takes milliseconds).
constexpr int kKeeperWaitMs = 60'000;

const TStatisticsLimits KEEPER_LIMITS{75000.0, 20.0, 3.0, -40.0};
constexpr uint32_t KEEPER_ID = 7;

int64_t KeeperUtcMs(int Hour, int Minute, int Second) {
    return QDateTime(QDate(2026, 12, 14), QTime(Hour, Minute, Second), Qt::UTC).toMSecsSinceEpoch();
}

TBasicValues KeeperFrame(double DeviationHz, double RFDbuv) {
    TBasicValues v;
    v.DeviationHz = DeviationHz;
    v.RFLevelDbuv = RFDbuv;
    v.PilotHz = 6800;
    v.Stereo = true;
    v.MPXPowerDbr = 1.5;
    v.MultipathRatio = 0.1;
    return v;
}

// A keeper on a folder with its own clock and the lines it said.
struct TKeeperRig {
    int64_t Now = 0;
    QStringList Lines;
    QStringList Warnings;
    std::unique_ptr<TStatisticsKeeper> Keeper;

    TKeeperRig(const QString& Dir, int64_t Start) : Now(Start) {
        Keeper = std::make_unique<TStatisticsKeeper>(
            Dir, [this](const QString& L) { Lines << L; }, [this] { return Now; });
        Keeper->SetWarningLog([this](const QString& L) { Warnings << L; });
    }
};

std::optional<TDayStatistics> ReadKeptDay(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = f.readAll();
    return TDayStatistics::Parse(std::string_view(text.data(), static_cast<size_t>(text.size())));
}

// One step of a receiver's day: a frame, or a link change, or an identity.
struct TKeeperStep {
    int64_t AtMs;
    char What;          // 'f' frame, 'u' link up, 'd' link down, 'i' identity
    double DeviationHz; // for an identity: its PI (0x1234, 0x5678)
};

std::vector<TKeeperStep> KeeperDay() {
    std::vector<TKeeperStep> steps;
    int64_t t = KeeperUtcMs(10, 0, 0);
    for (int i = 0; i < 40; ++i) {
        t += 250;
        if (i == 12)
            steps.push_back({t, 'd', 0});
        else if (i == 18)
            steps.push_back({t, 'u', 0});
        else if (i == 3 || i == 25)
            steps.push_back({t, 'i', i == 3 ? 4660.0 : 22136.0});
        else
            steps.push_back({t, 'f', 60000.0 + 500.0 * i});
    }
    return steps;
}

void FeedKeeper(TKeeperRig& Rig, const TKeeperStep& S) {
    Rig.Now = S.AtMs;
    switch (S.What) {
    case 'f': {
        // The programme is silent in the first second.
        TBasicValues v = KeeperFrame(S.DeviationHz, 50.0);
        v.AudioSumDb = S.AtMs < KeeperUtcMs(10, 0, 1) ? -50.0 : -10.0;
        Rig.Keeper->TakeFrame(KEEPER_ID, v, KEEPER_LIMITS);
        break;
    }
    case 'u':
    case 'd':
        Rig.Keeper->SetLink(KEEPER_ID, S.What == 'u');
        break;
    default:
        Rig.Keeper->TakeIdentity(KEEPER_ID, static_cast<int32_t>(S.DeviationHz), QStringLiteral("RADIO 1"));
    }
}

} // namespace

TEST(MonitorStatisticsKeeper, FlushedFileReadsBackWithTheFrames) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TKeeperRig rig(dir.path(), KeeperUtcMs(10, 0, 0));
    rig.Keeper->AddReceiver(KEEPER_ID, QStringLiteral("Hill"), true);
    for (const TKeeperStep& s : KeeperDay())
        FeedKeeper(rig, s);
    rig.Now = KeeperUtcMs(10, 0, 30);
    rig.Keeper->Flush();

    const QString path = rig.Keeper->PathOf(KEEPER_ID, QDate(2026, 12, 14));
    EXPECT_EQ(path, QDir(dir.path()).filePath(QStringLiteral("7-Hill/statistics-2026-12-14.txt")));
    const std::optional<TDayStatistics> kept = ReadKeptDay(path);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, *rig.Keeper->Current(KEEPER_ID));
    EXPECT_EQ(kept->Frames(), 36u);
    EXPECT_EQ(kept->FramesOverDeviationLimit(), 10u) << "75.0 .. 79.5 kHz";
    // 10:00:00.25 (no time: the first frame), .50 and .75 below -40 dB.
    EXPECT_EQ(kept->AudioSilenceMs(), 500);
    EXPECT_EQ(kept->AudioSilenceDb(), -40.0);
    // Up from the start, down for 1.5 s, up again to the flush.
    EXPECT_EQ(kept->LinkUpMs(), 30000 - 1500);
    EXPECT_EQ(kept->LinkLostMs(), 1500);
    EXPECT_EQ(kept->Identities().size(), 2u);
    EXPECT_TRUE(rig.Warnings.isEmpty()) << rig.Warnings.join(u'\n').toStdString();
}

TEST(MonitorStatisticsKeeper, RestartContinuesTheDayWithNothingLostOrDoubled) {
    const std::vector<TKeeperStep> steps = KeeperDay();
    // The whole day in one keeper.
    QTemporaryDir oneDir;
    ASSERT_TRUE(oneDir.isValid());
    const int64_t end = KeeperUtcMs(10, 0, 30);
    {
        TKeeperRig one(oneDir.path(), KeeperUtcMs(10, 0, 0));
        one.Keeper->AddReceiver(KEEPER_ID, QStringLiteral("Hill"), true);
        for (const TKeeperStep& s : steps)
            FeedKeeper(one, s);
        one.Now = end;
        one.Keeper->Stop();
    }
    const std::optional<TDayStatistics> whole =
        ReadKeptDay(QDir(oneDir.path()).filePath(QStringLiteral("7-Hill/statistics-2026-12-14.txt")));
    ASSERT_TRUE(whole.has_value());

    // Restarts before the first frame, in the middle, while the link is
    // down, and twice.
    const struct {
        const char* name;
        std::vector<size_t> restarts;
    } cases[] = {
        {"at once", {0}},
        {"in the middle", {20}},
        {"link down", {14}},
        {"twice", {5, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        size_t next = 0;
        bool up = true;
        std::vector<size_t> cuts = c.restarts;
        cuts.push_back(steps.size());
        int64_t start = KeeperUtcMs(10, 0, 0);
        for (const size_t cut : cuts) {
            TKeeperRig rig(dir.path(), start);
            rig.Keeper->AddReceiver(KEEPER_ID, QStringLiteral("Hill"), up);
            for (; next < cut; ++next) {
                FeedKeeper(rig, steps[next]);
                if (steps[next].What == 'u' || steps[next].What == 'd')
                    up = steps[next].What == 'u';
            }
            if (next == steps.size())
                rig.Now = end;
            start = rig.Now;
            rig.Keeper->Stop();
            EXPECT_TRUE(rig.Warnings.isEmpty()) << rig.Warnings.join(u'\n').toStdString();
        }
        const std::optional<TDayStatistics> pieces =
            ReadKeptDay(QDir(dir.path()).filePath(QStringLiteral("7-Hill/statistics-2026-12-14.txt")));
        ASSERT_TRUE(pieces.has_value());
        EXPECT_EQ(pieces->Frames(), whole->Frames());
        EXPECT_EQ(pieces->LinkUpMs(), whole->LinkUpMs());
        EXPECT_EQ(pieces->LinkLostMs(), whole->LinkLostMs());
        EXPECT_EQ(pieces->ValidMs(), whole->ValidMs());
        EXPECT_EQ(pieces->MsOverDeviationLimit(), whole->MsOverDeviationLimit());
        EXPECT_EQ(pieces->Identities(), whole->Identities());
        EXPECT_EQ(pieces->Serialize(), whole->Serialize());
    }
}

TEST(MonitorStatisticsKeeper, DamagedFileIsSetAsideAndTheDayStartsAfresh) {
    TDayStatistics yesterday(QDate(2026, 12, 13));
    yesterday.AddFrame(KeeperUtcMs(0, 0, 0) - 5000, KeeperFrame(50000, 50), 75000, 20, 3);
    TDayStatistics today(QDate(2026, 12, 14));
    today.AddFrame(KeeperUtcMs(1, 0, 0), KeeperFrame(50000, 50), 75000, 20, 3);
    const std::string whole = today.Serialize();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not statistics", "hello\n"},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"another day's", yesterday.Serialize()},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("7-Hill")));
        const QString path = QDir(dir.path()).filePath(QStringLiteral("7-Hill/statistics-2026-12-14.txt"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text.data(), static_cast<qint64>(c.text.size()));
        }
        TKeeperRig rig(dir.path(), KeeperUtcMs(12, 0, 0));
        rig.Keeper->AddReceiver(KEEPER_ID, QStringLiteral("Hill"), true);
        ASSERT_EQ(rig.Warnings.size(), 1);
        EXPECT_TRUE(rig.Warnings[0].contains(QStringLiteral("set aside"))) << rig.Warnings[0].toStdString();
        const QStringList aside = QDir(dir.filePath(QStringLiteral("7-Hill")))
                                      .entryList({QStringLiteral("statistics-2026-12-14.txt.damaged-*")});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(dir.filePath(QStringLiteral("7-Hill/") + aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll().toStdString(), c.text) << "set aside as it was";
        EXPECT_EQ(rig.Keeper->Current(KEEPER_ID)->Frames(), 0u);

        rig.Now += 1000;
        rig.Keeper->TakeFrame(KEEPER_ID, KeeperFrame(50000, 50), KEEPER_LIMITS);
        rig.Keeper->Flush();
        const std::optional<TDayStatistics> fresh = ReadKeptDay(path);
        ASSERT_TRUE(fresh.has_value());
        EXPECT_EQ(fresh->Frames(), 1u);
        // Pruning leaves the set-aside file for the operator.
        EXPECT_EQ(PruneDailyLogs(dir.path(), QDate(2027, 12, 14), 30).Removed, 1);
        EXPECT_TRUE(QFile::exists(kept.fileName()));
    }
}

// The timer saves the fleet a slice at a time: a round every FlushSlices
// ticks hands every receiver's day to the writer once, none twice, and each
// file holds the frames taken before its turn.
TEST(MonitorStatisticsKeeper, EveryRoundSavesEachReceiverOnceASliceATime) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TKeeperRig rig(dir.path(), KeeperUtcMs(10, 0, 0));
    constexpr int kReceivers = 130; // three a tick, the last tick one
    for (uint32_t id = 1; id <= kReceivers; ++id)
        rig.Keeper->AddReceiver(id, QStringLiteral("R%1").arg(id), true);
    const auto saved = [&] {
        rig.Keeper->WaitForSaves();
        QCoreApplication::processEvents(); // what the writer says of each save
        int n = 0;
        for (uint32_t id = 1; id <= kReceivers; ++id)
            n += QFile::exists(rig.Keeper->PathOf(id, QDate(2026, 12, 14))) ? 1 : 0;
        return n;
    };
    rig.Now += 1000;
    for (uint32_t id = 1; id <= kReceivers; ++id)
        rig.Keeper->TakeFrame(id, KeeperFrame(50000, 50), KEEPER_LIMITS);
    for (int tick = 1; tick < TStatisticsKeeper::FlushSlices; ++tick)
        rig.Keeper->SaveNextSlice();
    EXPECT_EQ(saved(), 0) << "the first round starts after one interval";
    rig.Keeper->SaveNextSlice();
    EXPECT_EQ(saved(), 3);
    rig.Now += 1000;
    for (uint32_t id = 1; id <= kReceivers; ++id)
        rig.Keeper->TakeFrame(id, KeeperFrame(50000, 50), KEEPER_LIMITS);
    int ticks = 1;
    while (saved() < kReceivers && ticks < TStatisticsKeeper::FlushSlices) {
        rig.Keeper->SaveNextSlice();
        ++ticks;
    }
    EXPECT_EQ(saved(), kReceivers);
    EXPECT_EQ(ticks, 44); // 130 receivers, three a tick
    // Saved before its second frame, or after it.
    EXPECT_EQ(ReadKeptDay(rig.Keeper->PathOf(1, QDate(2026, 12, 14)))->Frames(), 1u);
    EXPECT_EQ(ReadKeptDay(rig.Keeper->PathOf(kReceivers, QDate(2026, 12, 14)))->Frames(), 2u);
    // The rest of the round saves nothing more; the next round all again.
    for (uint32_t id = 1; id <= kReceivers; ++id)
        ASSERT_TRUE(QFile::remove(rig.Keeper->PathOf(id, QDate(2026, 12, 14))));
    for (; ticks < TStatisticsKeeper::FlushSlices; ++ticks)
        rig.Keeper->SaveNextSlice();
    EXPECT_EQ(saved(), 0);
    for (int tick = 0; tick < TStatisticsKeeper::FlushSlices; ++tick)
        rig.Keeper->SaveNextSlice();
    EXPECT_EQ(saved(), kReceivers);
    EXPECT_TRUE(rig.Warnings.isEmpty()) << rig.Warnings.join('\n').toStdString();
}

TEST(MonitorStatisticsKeeper, DayChangeWritesTheOldDayAndStartsANewFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TKeeperRig rig(dir.path(), KeeperUtcMs(23, 59, 50));
    rig.Keeper->AddReceiver(KEEPER_ID, QStringLiteral("Hill"), true);
    for (int i = 1; i <= 9; ++i) {
        rig.Now = KeeperUtcMs(23, 59, 50) + i * 1000;
        rig.Keeper->TakeFrame(KEEPER_ID, KeeperFrame(50000, 50), KEEPER_LIMITS);
    }
    // The next frame, ten seconds into the new day: the old day is written
    // with its time up to midnight and the frame counts for the new one.
    rig.Now = KeeperUtcMs(23, 59, 50) + 20'000;
    rig.Keeper->TakeFrame(KEEPER_ID, KeeperFrame(50000, 50), KEEPER_LIMITS);
    const QDate day(2026, 12, 14);
    // Written on the writer's thread, the frames going on meanwhile.
    std::optional<TDayStatistics> old;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (old = ReadKeptDay(rig.Keeper->PathOf(KEEPER_ID, day))).has_value(); }, kKeeperWaitMs));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->Day(), day);
    EXPECT_EQ(old->Frames(), 9u);
    EXPECT_EQ(old->LinkUpMs(), 10'000);
    EXPECT_FALSE(QFile::exists(rig.Keeper->PathOf(KEEPER_ID, day.addDays(1)))) << "written at the flush";

    rig.Keeper->Flush();
    const std::optional<TDayStatistics> next = ReadKeptDay(rig.Keeper->PathOf(KEEPER_ID, day.addDays(1)));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->Day(), day.addDays(1));
    EXPECT_EQ(next->Frames(), 1u);
    EXPECT_EQ(next->LinkUpMs(), 10'000);
    // The old day's file is not touched again.
    EXPECT_EQ(ReadKeptDay(rig.Keeper->PathOf(KEEPER_ID, day)), old);
}

// Once the clock passes midnight, every receiver's finished day is on disk
// and the day is announced once; an RBDS receiver's day says so.
TEST(MonitorStatisticsKeeper, DayFinishedOnceWhenEveryReceiversDayIsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TKeeperRig rig(dir.path(), KeeperUtcMs(23, 59, 58));
    rig.Keeper->AddReceiver(KEEPER_ID, QStringLiteral("Hill"), true);
    rig.Keeper->AddReceiver(KEEPER_ID + 1, QStringLiteral("Coast"), true, {}, true);
    rig.Keeper->Start();
    const QDate day(2026, 12, 14);
    QList<QDate> finished;
    bool bothWritten = false;
    QObject::connect(rig.Keeper.get(), &TStatisticsKeeper::DayFinished, [&](QDate Day) {
        finished << Day;
        bothWritten = ReadKeptDay(rig.Keeper->PathOf(KEEPER_ID, Day)).has_value() &&
                      ReadKeptDay(rig.Keeper->PathOf(KEEPER_ID + 1, Day)).has_value();
    });
    rig.Now = KeeperUtcMs(23, 59, 59);
    rig.Keeper->TakeFrame(KEEPER_ID, KeeperFrame(50000, 50), KEEPER_LIMITS);
    rig.Keeper->TakeFrame(KEEPER_ID + 1, KeeperFrame(50000, 50), KEEPER_LIMITS);
    EXPECT_TRUE(finished.isEmpty());
    // One receiver's frame after midnight finishes the day for both.
    rig.Now = KeeperUtcMs(23, 59, 59) + 1000;
    rig.Keeper->TakeFrame(KEEPER_ID, KeeperFrame(50000, 50), KEEPER_LIMITS);
    rig.Keeper->TakeFrame(KEEPER_ID + 1, KeeperFrame(50000, 50), KEEPER_LIMITS);
    // Said once the writer's thread has put both finished days on disk.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, kKeeperWaitMs));
    rig.Keeper->Flush();
    EXPECT_EQ(finished, QList<QDate>{day});
    EXPECT_TRUE(bothWritten);
    const std::optional<TDayStatistics> coast = ReadKeptDay(rig.Keeper->PathOf(KEEPER_ID + 1, day));
    ASSERT_TRUE(coast.has_value());
    EXPECT_TRUE(coast->RBDS());
    EXPECT_EQ(coast->Frames(), 1u);
    EXPECT_FALSE(ReadKeptDay(rig.Keeper->PathOf(KEEPER_ID, day))->RBDS());
    EXPECT_TRUE(rig.Keeper->Current(KEEPER_ID + 1)->RBDS()) << "the new day too";
    EXPECT_TRUE(rig.Lines.contains(QStringLiteral("day statistics of 2026-12-14 finished")));
}

// On the receiver's clock the stamps say when: the host's clock is years
// away. A drop is lost from the last frame before it to the first after it; a
// restart of the monitor costs at most what its first frame stands for.
TEST(MonitorStatisticsKeeper, ReceiverClockTimesFramesAndTheLinkByTheStamps) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int64_t t0 = KeeperUtcMs(23, 0, 0);
    const QDate day(2026, 12, 14);
    auto rig = std::make_unique<TKeeperRig>(dir.path(), KeeperUtcMs(10, 0, 0) + 4 * 365 * 86'400'000LL);
    rig->Keeper->SetReceiverClock(true);
    rig->Keeper->AddReceiver(KEEPER_ID, QStringLiteral("Hill"), true);
    rig->Keeper->Start();
    const auto frame = [&](int64_t Stamp) {
        rig->Keeper->TakeFrame(KEEPER_ID, KeeperFrame(50000, 50), KEEPER_LIMITS, Stamp);
    };
    for (int s = 1; s <= 5; ++s)
        frame(t0 + s * 1000);
    rig->Keeper->SetLink(KEEPER_ID, false);
    rig->Keeper->SetLink(KEEPER_ID, true);
    for (int s = 20; s <= 22; ++s)
        frame(t0 + s * 1000);
    rig->Keeper->Flush();
    std::optional<TDayStatistics> kept = ReadKeptDay(rig->Keeper->PathOf(KEEPER_ID, day));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->Frames(), 8u);
    EXPECT_EQ(kept->LinkUpMs(), 4000 + 2000);
    EXPECT_EQ(kept->LinkLostMs(), 15'000);
    EXPECT_EQ(kept->ValidMs(), 4000 + 2000 + 2000); // the frame after the drop stands for 2 s

    // Restarted: the next second comes as if nothing happened; then a
    // restart that took ten seconds of the receiver's clock.
    const struct {
        int64_t First;
        int64_t Up, Lost;
    } restarts[] = {{23, 6000 + 2000, 15'000}, {33, 8000 + 2000 + 1000, 15'000 + 7000}};
    for (const auto& r : restarts) {
        rig->Keeper->Stop();
        rig = std::make_unique<TKeeperRig>(dir.path(), KeeperUtcMs(10, 0, 0));
        rig->Keeper->SetReceiverClock(true);
        rig->Keeper->AddReceiver(KEEPER_ID, QStringLiteral("Hill"), true);
        frame(t0 + r.First * 1000);
        frame(t0 + (r.First + 1) * 1000);
        rig->Keeper->Flush();
        kept = ReadKeptDay(rig->Keeper->PathOf(KEEPER_ID, day));
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->LinkUpMs(), r.Up) << r.First;
        EXPECT_EQ(kept->LinkLostMs(), r.Lost) << r.First;
    }
    EXPECT_EQ(kept->Frames(), 12u);

    // The stamps pass midnight: the day is finished with its link up to it.
    QList<QDate> finished;
    QObject::connect(rig->Keeper.get(), &TStatisticsKeeper::DayFinished, [&](QDate Day) { finished << Day; });
    frame(KeeperUtcMs(23, 59, 59) + 2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, kKeeperWaitMs));
    EXPECT_EQ(finished, QList<QDate>{day});
    kept = ReadKeptDay(rig->Keeper->PathOf(KEEPER_ID, day));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->LinkUpMs() + kept->LinkLostMs(), KeeperUtcMs(23, 59, 59) + 1000 - (t0 + 1000));
    EXPECT_EQ(rig->Keeper->Current(KEEPER_ID)->Day(), day.addDays(1));
    EXPECT_EQ(rig->Keeper->Current(KEEPER_ID)->LinkUpMs(), 1000);
}

TEST(MonitorStatisticsKeeper, FolderThatCannotBeWrittenIsWarnedOnceAndKeepingGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file where the receiver's folder belongs: no folder can be made.
    const QString folder = dir.filePath(QStringLiteral("7-Hill"));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    TKeeperRig rig(dir.path(), KeeperUtcMs(10, 0, 0));
    rig.Keeper->AddReceiver(KEEPER_ID, QStringLiteral("Hill"), true);
    for (int i = 1; i <= 3; ++i) {
        rig.Now += 1000;
        rig.Keeper->TakeFrame(KEEPER_ID, KeeperFrame(50000, 50), KEEPER_LIMITS);
        rig.Keeper->Flush();
    }
    ASSERT_EQ(rig.Warnings.size(), 1) << rig.Warnings.join(u'\n').toStdString();
    EXPECT_TRUE(rig.Warnings[0].contains(QStringLiteral("not written"))) << rig.Warnings[0].toStdString();
    EXPECT_EQ(rig.Keeper->Current(KEEPER_ID)->Frames(), 3u);

    ASSERT_TRUE(QFile::remove(folder));
    rig.Now += 1000;
    rig.Keeper->Flush();
    EXPECT_EQ(rig.Warnings.size(), 1);
    EXPECT_TRUE(rig.Lines.filter(QStringLiteral("written again")).size() == 1)
        << rig.Lines.join(u'\n').toStdString();
    const std::optional<TDayStatistics> kept =
        ReadKeptDay(rig.Keeper->PathOf(KEEPER_ID, QDate(2026, 12, 14)));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->Frames(), 3u);
    EXPECT_EQ(kept->LinkUpMs(), 4000);
}

// The program keeps the day statistics of every receiver beside its logs,
// judged against the device's own deviation limit, and writes them when it
// stops.
TEST(MonitorStatisticsKeeper, ProgramKeepsEachReceiversDayAndWritesItWhenStopped) {
    TSimProcess sim(1);
    ASSERT_EQ(sim.Ports.size(), 1);
    QTemporaryDir conf;
    QTemporaryDir data;
    ASSERT_TRUE(conf.isValid() && data.isValid());
    // A limit every frame reaches.
    TDeviceConfig low = monitortest::TcpDevice(QStringLiteral("Low limit"), 0, sim.Ports[0]);
    low.MPXMin = 10.0;
    monitortest::StoreBuilder store;
    store.Device(1, low);
    ASSERT_EQ(store.Write(conf.path()), QString());

    monitortest::MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                                   QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), data.path()});
    ASSERT_NE(m.MetricsPort(), 0) << m.Log().toStdString();
    const QString folder = QDir(data.path()).filePath(DeviceLogFolderName(1, QStringLiteral("Low limit")));
    const QString day = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    const QString csv = QDir(folder).filePath(QStringLiteral("measurements-%1.csv").arg(day));
    // Two measurement rows: frames came.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile f(csv);
            return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= 3;
        },
        monitortest::kWait))
        << m.Log().toStdString();
    ASSERT_TRUE(m.StopWith(SIGTERM));
    EXPECT_EQ(m.Proc().exitCode(), 0);

    // The day's file is written at the stop, well before the minute's flush.
    const std::optional<TDayStatistics> kept =
        ReadKeptDay(QDir(folder).filePath(QStringLiteral("statistics-%1.txt").arg(day)));
    ASSERT_TRUE(kept.has_value()) << m.Log().toStdString();
    EXPECT_GE(kept->Frames(), 2u);
    EXPECT_GT(kept->ValidFrames(), 0u);
    EXPECT_EQ(kept->FramesOverDeviationLimit(), kept->ValidFrames()) << "the device's own limit";
    EXPECT_EQ(kept->AudioSilenceDb(), TAlarmSettings{}.AudioSilenceDb) << "the silence alarm's level";
    EXPECT_GT(kept->LinkUpMs(), 0);
}
