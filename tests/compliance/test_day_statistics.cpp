// One receiver's day statistics: a known day gives the stated figures, frames
// below the validity floor are left out, audio silence is the valid time below
// the silence level, the saved text reads back equal and a
// damaged one is refused, and a day fed in two pieces (two processes, or one
// continued from its file after a restart) equals the day fed in one.
#include "DayStatistics.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

namespace {

const QDate StatsDay(2026, 12, 14);
const int64_t StatsDayStart = QDateTime(StatsDay, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
constexpr double StatsDevLimitHz = 75000;
constexpr double StatsFloorDbuv = 30;
constexpr double StatsMPXLimitDbr = 0;
constexpr double StatsSilenceDb = -40;
const double StatsNoFloor = std::nan("");

int64_t StatsAt(int H, int M, int S, int Ms = 0) {
    return StatsDayStart + ((H * 60 + M) * 60 + S) * 1000LL + Ms;
}

TBasicValues StatsFrame(double DeviationKHz, double RFDbuv, double MPXDbr = -3, double PilotKHz = 6.8,
                        double Mpath = 0.05, double AudioDb = -15) {
    TBasicValues v;
    v.AudioSumDb = AudioDb;
    v.DeviationHz = std::round(DeviationKHz * 10) * 100;
    v.RFLevelDbuv = RFDbuv;
    v.MPXPowerDbr = MPXDbr;
    v.PilotHz = std::round(PilotKHz * 100) * 10;
    v.Stereo = true;
    v.MultipathRatio = Mpath;
    return v;
}

// The frames, link changes and identities of one day, in time order, to be fed
// whole or in pieces.
struct TStatsEvent {
    enum { Frame, Link, Identity } Kind = Frame;
    int64_t Ms = 0;
    TBasicValues V{};
    int64_t ToMs = 0;
    bool Up = true;
    int32_t PI = 0;
    QString PS;
};

TStatsEvent StatsLinkEvent(int64_t FromMs, int64_t ToMs, bool Up) {
    TStatsEvent e;
    e.Kind = TStatsEvent::Link;
    e.Ms = FromMs;
    e.ToMs = ToMs;
    e.Up = Up;
    return e;
}

TStatsEvent StatsFrameEvent(int64_t Ms, const TBasicValues& V) {
    TStatsEvent e;
    e.Kind = TStatsEvent::Frame;
    e.Ms = Ms;
    e.V = V;
    return e;
}

TStatsEvent StatsIdentityEvent(int64_t Ms, int32_t PI, const QString& PS) {
    TStatsEvent e;
    e.Kind = TStatsEvent::Identity;
    e.Ms = Ms;
    e.PI = PI;
    e.PS = PS;
    return e;
}

void StatsFeed(TDayStatistics& S, const std::vector<TStatsEvent>& Events, size_t From, size_t To) {
    for (size_t i = From; i < To; ++i) {
        const TStatsEvent& e = Events[i];
        if (e.Kind == TStatsEvent::Frame) {
            S.AddFrame(e.Ms, e.V, StatsDevLimitHz, StatsFloorDbuv, StatsMPXLimitDbr, StatsSilenceDb);
        } else if (e.Kind == TStatsEvent::Link) {
            S.AddLinkTime(e.Ms, e.ToMs, e.Up);
        } else {
            S.AddIdentity(e.Ms, e.PI, e.PS);
        }
    }
}

// A busy day: frames every second or so with pauses, some below the floor,
// deviation over the limit now and then, audio silence (some of it below the
// floor), link losses and identity changes.
std::vector<TStatsEvent> StatsBusyDay() {
    std::mt19937 rng(1234);
    std::vector<TStatsEvent> events;
    int64_t t = StatsAt(0, 0, 0, 400);
    int64_t linkFrom = StatsAt(0, 0, 0);
    const QString names[] = {"RADIO 1", "NEWS", "RADIO 1 ", "MUSIC"};
    int next = 0;
    while (t < StatsDayStart + TDayStatistics::DayMs) {
        const int r = int(rng() % 1000);
        if (r == 0) {
            // The link is lost for a while.
            events.push_back(StatsLinkEvent(linkFrom, t, true));
            const int64_t back = t + 60000 + int64_t(rng() % 300000);
            events.push_back(StatsLinkEvent(t, back, false));
            linkFrom = t = back;
            continue;
        }
        if (r == 1) {
            events.push_back(StatsIdentityEvent(t, 0x1234 + next % 2, names[next % 4]));
            ++next;
        }
        const double dev = (r < 20 ? 70 + int(rng() % 200) / 10.0 : 40 + int(rng() % 300) / 10.0);
        const double rf = r < 30 ? 20 + int(rng() % 100) / 10.0 : 40 + int(rng() % 400) / 10.0;
        const double mpx = -6 + int(rng() % 900) / 100.0;
        const double pilot = 6.5 + int(rng() % 80) / 100.0;
        const double mpath = int(rng() % 40) / 100.0;
        const double audio = r % 7 == 3 ? -55 : -15;
        events.push_back(StatsFrameEvent(t, StatsFrame(dev, rf, mpx, pilot, mpath, audio)));
        t += r < 40 ? 3000 + int64_t(rng() % 5000) : 900 + int64_t(rng() % 200);
    }
    events.push_back(StatsLinkEvent(linkFrom, t, true));
    return events;
}

} // namespace

TEST(DayStatistics, KnownDayGivesTheStatedFigures) {
    TDayStatistics s(StatsDay);
    // 1,000 valid frames a second apart from 10:00:00, deviation 0.0, 0.1, ...
    // 99.9 kHz: 250 of them (75.0 kHz and up) at or over the limit, each
    // standing for the second since the frame before.
    for (int i = 0; i < 1000; ++i) {
        s.AddFrame(StatsAt(10, 0, 0) + i * 1000LL, StatsFrame(i / 10.0, 40 + (i % 3)), StatsDevLimitHz,
                   StatsFloorDbuv, StatsMPXLimitDbr);
    }
    // After a pause of a minute (counted as MaxFrameGapMs), 10 frames below
    // the floor a second apart, over the limit but left out.
    for (int i = 0; i < 10; ++i) {
        s.AddFrame(StatsAt(10, 17, 39) + i * 1000LL, StatsFrame(120, 29.9), StatsDevLimitHz, StatsFloorDbuv,
                   StatsMPXLimitDbr);
    }
    s.AddLinkTime(StatsAt(9, 0, 0), StatsAt(11, 0, 0), true);
    s.AddLinkTime(StatsAt(10, 30, 0), StatsAt(12, 0, 0), false); // half of it already counted

    EXPECT_EQ(s.Frames(), 1010u);
    EXPECT_EQ(s.ValidFrames(), 1000u);
    EXPECT_EQ(s.LeftOutFrames(), 10u);
    EXPECT_EQ(s.LeftOutMs(), 2000 + 9 * 1000);
    EXPECT_EQ(s.ValidMs(), 999 * 1000);
    EXPECT_EQ(s.PeakDeviationHz(), 99900);
    EXPECT_EQ(s.DeviationPercentileHz(0.99), 98900);
    EXPECT_EQ(s.DeviationPercentileHz(0.999), 99800);
    EXPECT_EQ(s.DeviationPercentileHz(0.5), 49900);
    EXPECT_EQ(s.FramesOverDeviationLimit(), 250u);
    EXPECT_DOUBLE_EQ(s.ShareOverDeviationLimit(), 0.25);
    EXPECT_EQ(s.MsOverDeviationLimit(), 250 * 1000);
    const auto coarse = s.DeviationHistogram1kHz();
    EXPECT_EQ(coarse[0], 10u);
    EXPECT_EQ(coarse[99], 10u);
    EXPECT_EQ(coarse[100], 0u);
    EXPECT_DOUBLE_EQ(s.RFMinDbuv(), 40);
    EXPECT_DOUBLE_EQ(s.RFMedianDbuv(), 41);
    EXPECT_DOUBLE_EQ(s.PilotMeanHz(), 6800);
    EXPECT_DOUBLE_EQ(s.MultipathMedian(), 0.05);
    EXPECT_EQ(s.LinkUpMs(), 2 * 3600000);
    EXPECT_EQ(s.LinkLostMs(), 3600000);
}

TEST(DayStatistics, MPXPowerIsTheLastValueOfEachMinute) {
    struct TMinute {
        double LastDbr;
    };
    // Minutes 12:00 ... 12:05; the limit is 0 dBr and only above it counts.
    const TMinute minutes[] = {{-2}, {0.0}, {0.5}, {3.25}, {-1}, {3.25}};
    TDayStatistics s(StatsDay);
    for (int m = 0; m < 6; ++m) {
        for (int sec = 0; sec <= 50; sec += 10) {
            const double mpx = sec == 50 ? minutes[m].LastDbr : 9.0; // only the last frame counts
            s.AddFrame(StatsAt(12, m, sec), StatsFrame(50, 50, mpx), StatsDevLimitHz, StatsFloorDbuv,
                       StatsMPXLimitDbr);
        }
    }
    // A frame below the floor says nothing of the MPX power.
    s.AddFrame(StatsAt(12, 5, 55), StatsFrame(50, 10, 20), StatsDevLimitHz, StatsFloorDbuv, StatsMPXLimitDbr);
    for (int m = 0; m < 6; ++m) {
        ASSERT_TRUE(s.MPXPowerOfMinute(720 + m).has_value()) << m;
        EXPECT_DOUBLE_EQ(*s.MPXPowerOfMinute(720 + m), minutes[m].LastDbr) << m;
    }
    EXPECT_FALSE(s.MPXPowerOfMinute(719).has_value());
    EXPECT_EQ(s.MPXMinutesOverLimit(), 3);
    EXPECT_EQ(s.WorstMPXMinute(), 723);
    EXPECT_DOUBLE_EQ(s.MaxMPXPowerDbr(), 3.25);
}

TEST(DayStatistics, ReceptionBelowTheFloorIsLeftOut) {
    struct TCase {
        double FloorDbuv;
        double RFDbuv;
        bool Valid;
    };
    const TCase cases[] = {
        {30, 29.9, false},         {30, 30.0, true},         {30, 75, true},
        {StatsNoFloor, -10, true}, {StatsNoFloor, 60, true},
    };
    for (const TCase& c : cases) {
        TDayStatistics s(StatsDay);
        s.AddFrame(StatsAt(8, 0, 0), StatsFrame(60, 50), StatsDevLimitHz, c.FloorDbuv, StatsMPXLimitDbr);
        s.AddFrame(StatsAt(8, 0, 1), StatsFrame(80, c.RFDbuv), StatsDevLimitHz, c.FloorDbuv,
                   StatsMPXLimitDbr);
        SCOPED_TRACE(testing::Message() << "floor " << c.FloorDbuv << " RF " << c.RFDbuv);
        EXPECT_EQ(s.ValidFrames(), c.Valid ? 2u : 1u);
        EXPECT_EQ(s.LeftOutMs(), c.Valid ? 0 : 1000);
        EXPECT_EQ(s.MsOverDeviationLimit(), c.Valid ? 1000 : 0);
        EXPECT_EQ(s.PeakDeviationHz(), c.Valid ? 80000 : 60000);
        EXPECT_EQ(s.FramesOverDeviationLimit(), c.Valid ? 1u : 0u);
    }
}

TEST(DayStatistics, AudioSilenceIsValidTimeBelowTheSilenceLevel) {
    // A known stretch from 14:00:00: frames a second apart unless said.
    struct TStep {
        int Second;
        double RFDbuv;
        double AudioDb;
    };
    const TStep steps[] = {
        {0, 50, -60},  // the first frame brings no time
        {1, 50, -60},  // silent: 1 s
        {2, 50, -15},  // programme
        {3, 50, -41},  // silent: 1 s
        {4, 20, -60},  // silent but below the floor: left out, no silence
        {5, 20, -60},  // the same
        {6, 50, -60},  // silent: 1 s
        {30, 50, -60}, // silent after a pause: MaxFrameGapMs
        {31, 50, -40}, // at the level is not below it
    };
    TDayStatistics s(StatsDay);
    for (const TStep& st : steps) {
        s.AddFrame(StatsAt(14, 0, st.Second), StatsFrame(50, st.RFDbuv, -3, 6.8, 0.05, st.AudioDb),
                   StatsDevLimitHz, StatsFloorDbuv, StatsMPXLimitDbr, StatsSilenceDb);
    }
    EXPECT_EQ(s.AudioSilenceMs(), 3000 + TDayStatistics::MaxFrameGapMs);
    EXPECT_EQ(s.LeftOutMs(), 2000);
    EXPECT_EQ(s.AudioSilenceDb(), StatsSilenceDb);

    // The second of two frames decides whether its second was silence.
    struct TCase {
        double FloorDbuv;
        double RFDbuv;
        double AudioDb;
        double SilenceDb;
        int64_t SilenceMs;
    };
    const double none = std::nan("");
    const TCase cases[] = {
        {30, 50, -40.1, -40, 1000},
        {30, 50, -40, -40, 0},
        {30, 50, -20, -40, 0},
        {30, 29.9, -60, -40, 0},
        {StatsNoFloor, 5, -60, -40, 1000},
        {30, 50, none, -40, 0},
        {30, 50, -60, none, 0},
        {30, 50, -60, -20, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "floor " << c.FloorDbuv << " RF " << c.RFDbuv << " L+R "
                                        << c.AudioDb << " level " << c.SilenceDb);
        TDayStatistics d(StatsDay);
        d.AddFrame(StatsAt(8, 0, 0), StatsFrame(60, 50), StatsDevLimitHz, c.FloorDbuv, StatsMPXLimitDbr,
                   c.SilenceDb);
        d.AddFrame(StatsAt(8, 0, 1), StatsFrame(60, c.RFDbuv, -3, 6.8, 0.05, c.AudioDb), StatsDevLimitHz,
                   c.FloorDbuv, StatsMPXLimitDbr, c.SilenceDb);
        EXPECT_EQ(d.AudioSilenceMs(), c.SilenceMs);
    }

    // Callers that pass no silence level count none.
    TDayStatistics unjudged(StatsDay);
    unjudged.AddFrame(StatsAt(8, 0, 0), StatsFrame(60, 50, -3, 6.8, 0.05, -90), StatsDevLimitHz,
                      StatsFloorDbuv, StatsMPXLimitDbr);
    unjudged.AddFrame(StatsAt(8, 0, 1), StatsFrame(60, 50, -3, 6.8, 0.05, -90), StatsDevLimitHz,
                      StatsFloorDbuv, StatsMPXLimitDbr);
    EXPECT_EQ(unjudged.AudioSilenceMs(), 0);
    EXPECT_TRUE(std::isnan(unjudged.AudioSilenceDb()));
}

TEST(DayStatistics, TimeIsClippedToTheUtcDay) {
    TDayStatistics s(StatsDay);
    s.AddLinkTime(StatsDayStart - 3600000, StatsDayStart + 3600000, true);
    s.AddLinkTime(StatsAt(23, 30, 0), StatsAt(23, 30, 0) + 3600000, false);
    s.AddFrame(StatsDayStart - 1, StatsFrame(90, 50), StatsDevLimitHz, StatsFloorDbuv, StatsMPXLimitDbr);
    s.AddFrame(StatsDayStart, StatsFrame(90, 50), StatsDevLimitHz, StatsFloorDbuv, StatsMPXLimitDbr);
    s.AddFrame(StatsAt(23, 59, 59, 500), StatsFrame(90, 50), StatsDevLimitHz, StatsFloorDbuv,
               StatsMPXLimitDbr);
    s.AddFrame(StatsDayStart + TDayStatistics::DayMs, StatsFrame(90, 50), StatsDevLimitHz, StatsFloorDbuv,
               StatsMPXLimitDbr);
    s.AddIdentity(StatsDayStart + TDayStatistics::DayMs, 0x1234, "NEXT DAY");
    EXPECT_EQ(s.LinkUpMs(), 3600000);
    EXPECT_EQ(s.LinkLostMs(), 1800000);
    EXPECT_EQ(s.Frames(), 2u);
    EXPECT_EQ(s.MsOverDeviationLimit(), TDayStatistics::MaxFrameGapMs);
    EXPECT_TRUE(s.MPXPowerOfMinute(1439).has_value());
    EXPECT_TRUE(s.Identities().empty());
}

TEST(DayStatistics, SavedTextReadsBackEqual) {
    const auto events = StatsBusyDay();
    TDayStatistics s(StatsDay);
    StatsFeed(s, events, 0, events.size());
    ASSERT_GT(s.Identities().size(), 3u);
    ASSERT_GT(s.LeftOutMs(), 0);
    ASSERT_GT(s.AudioSilenceMs(), 0);
    for (const TDayStatistics& d : {s, TDayStatistics(StatsDay)}) {
        const auto back = TDayStatistics::Parse(d.Serialize());
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == d);
        EXPECT_EQ(back->Serialize(), d.Serialize());
    }
    EXPECT_EQ(TDayStatistics::PSOf(s.Identities()[0]), "RADIO 1");
}

namespace {

// The text with its checksum line made right again, as a hostile writer would.
std::string StatsResigned(std::string Body) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : Body) {
        h = (h ^ c) * 0x100000001b3ull;
    }
    char sum[17];
    const auto end = std::to_chars(sum, sum + 16, h, 16).ptr;
    return Body + "checksum " + std::string(sum, end) + "\n";
}

std::string StatsBodyOf(const std::string& Text) {
    return Text.substr(0, Text.rfind('\n', Text.size() - 2) + 1);
}

} // namespace

TEST(DayStatistics, DamagedTextIsRefused) {
    const auto events = StatsBusyDay();
    TDayStatistics s(StatsDay);
    StatsFeed(s, events, 0, events.size() / 3);
    const std::string text = s.Serialize();
    ASSERT_TRUE(TDayStatistics::Parse(text).has_value());
    ASSERT_EQ(StatsResigned(StatsBodyOf(text)), text);
    for (size_t n = 0; n < text.size(); n += 1 + n / 50) {
        EXPECT_FALSE(TDayStatistics::Parse(std::string_view(text).substr(0, n)).has_value()) << n;
    }
    for (size_t at = 0; at < text.size(); at += 1 + at / 40) {
        std::string damaged = text;
        damaged[at] = char(damaged[at] ^ 0x04);
        EXPECT_FALSE(TDayStatistics::Parse(damaged).has_value()) << at;
    }
    // Checksums right, contents out of bounds.
    struct TCase {
        const char* What;
        std::string From;
        std::string To;
    };
    const std::string body = StatsBodyOf(text);
    const TCase cases[] = {
        {"a bin beyond the histogram", "\ndeviation ", "\ndeviation 2000:1 "},
        {"bins out of order", "\nrf ", "\nrf 1199:1 "},
        {"a minute beyond the day", "\nmpx", "\nmpx 1440:5:0"},
        {"too many identities", "\nidentities ", "\nidentities 1000 0\nx"},
        {"another version", "vantor-day-statistics 1", "vantor-day-statistics 2"},
        {"a day that is none", "\nday 2026-12-14", "\nday 2026-13-14"},
        {"an extra line", "\nidentities ", "\nextra 1\nidentities "},
        {"not a number", "\nvalues ", "\nvalues nan "},
    };
    for (const TCase& c : cases) {
        std::string hostile = body;
        const size_t at = hostile.find(c.From);
        ASSERT_NE(at, std::string::npos) << c.What;
        hostile.replace(at, c.From.size(), c.To);
        EXPECT_FALSE(TDayStatistics::Parse(StatsResigned(hostile)).has_value()) << c.What;
    }
}

TEST(DayStatistics, TwoPiecesOfADayEqualTheWholeDay) {
    const auto events = StatsBusyDay();
    TDayStatistics whole(StatsDay);
    StatsFeed(whole, events, 0, events.size());
    ASSERT_GT(whole.AudioSilenceMs(), 0);
    // Split points: early, mid-day, late, and next to a link loss, a frame
    // below the floor, one over the limit and a silent one.
    std::vector<size_t> splits = {1, events.size() / 2, events.size() - 1};
    for (size_t i = 1; i < events.size() && splits.size() < 7; ++i) {
        if (events[i].Kind == TStatsEvent::Link && splits.size() == 3) {
            splits.push_back(i);
        }
        if (events[i].Kind == TStatsEvent::Frame && events[i].V.RFLevelDbuv < StatsFloorDbuv &&
            splits.size() == 4) {
            splits.push_back(i);
        }
        if (events[i].Kind == TStatsEvent::Frame && events[i].V.DeviationHz >= StatsDevLimitHz &&
            splits.size() == 5) {
            splits.push_back(i);
        }
        if (events[i].Kind == TStatsEvent::Frame && events[i].V.AudioSumDb < StatsSilenceDb &&
            events[i].V.RFLevelDbuv >= StatsFloorDbuv && splits.size() == 6) {
            splits.push_back(i);
        }
    }
    ASSERT_EQ(splits.size(), 7u);
    for (size_t split : splits) {
        SCOPED_TRACE(testing::Message() << "split at event " << split);
        TDayStatistics first(StatsDay), second(StatsDay);
        StatsFeed(first, events, 0, split);
        // A new process knows the identity from its first RDS group again.
        size_t nextFrame = split;
        while (nextFrame < events.size() && events[nextFrame].Kind != TStatsEvent::Frame) {
            ++nextFrame;
        }
        for (size_t i = split; i-- > 0 && nextFrame < events.size();) {
            if (events[i].Kind == TStatsEvent::Identity) {
                second.AddIdentity(events[nextFrame].Ms, events[i].PI, events[i].PS);
                break;
            }
        }
        StatsFeed(second, events, split, events.size());
        TDayStatistics merged = first;
        ASSERT_TRUE(merged.Merge(second));
        EXPECT_TRUE(merged == whole);
        EXPECT_EQ(merged.Serialize(), whole.Serialize());
        TDayStatistics reversed = second;
        ASSERT_TRUE(reversed.Merge(first));
        EXPECT_TRUE(reversed == whole);
        // A restart continues from the file the first process wrote.
        auto continued = TDayStatistics::Parse(first.Serialize());
        ASSERT_TRUE(continued.has_value());
        StatsFeed(*continued, events, split, events.size());
        EXPECT_TRUE(*continued == whole);
    }
    EXPECT_FALSE(whole.Merge(TDayStatistics(StatsDay.addDays(1))));
}

TEST(DayStatistics, KeepsWhatTheDayWasJudgedAgainst) {
    TDayStatistics s(StatsDay);
    EXPECT_TRUE(std::isnan(s.DeviationLimitHz()));
    EXPECT_TRUE(std::isnan(s.ValidityFloorDbuv()));
    EXPECT_TRUE(std::isnan(s.MPXPowerLimitDbr()));
    EXPECT_TRUE(std::isnan(s.AudioSilenceDb()));
    EXPECT_FALSE(s.RBDS());
    // The settings changed during the day: the latest frame's count.
    s.AddFrame(StatsAt(8, 0, 0), StatsFrame(60, 50), 75000, 30, 0, -40);
    s.AddFrame(StatsAt(9, 0, 0), StatsFrame(60, 50, -3, 6.8, 0.05, -50), 80000, StatsNoFloor, 1.5, -42.5);
    s.SetRBDS(true);
    EXPECT_EQ(s.DeviationLimitHz(), 80000);
    EXPECT_TRUE(std::isnan(s.ValidityFloorDbuv()));
    EXPECT_EQ(s.MPXPowerLimitDbr(), 1.5);
    EXPECT_EQ(s.AudioSilenceDb(), -42.5);
    EXPECT_EQ(s.AudioSilenceMs(), TDayStatistics::MaxFrameGapMs);
    EXPECT_TRUE(s.RBDS());

    const auto back = TDayStatistics::Parse(s.Serialize());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == s);
    EXPECT_TRUE(back->RBDS());
    EXPECT_TRUE(std::isnan(back->ValidityFloorDbuv()));
    EXPECT_EQ(back->AudioSilenceDb(), -42.5);
    EXPECT_EQ(back->AudioSilenceMs(), TDayStatistics::MaxFrameGapMs);

    // Files written before the day kept them, or before it kept audio
    // silence, read back with none of what they lack and the rest as it was.
    const auto without = [&s](const std::vector<std::string>& Lines) {
        std::string old = StatsBodyOf(s.Serialize());
        for (const std::string& key : Lines) {
            const size_t at = old.find("\n" + key + " ");
            EXPECT_NE(at, std::string::npos) << key;
            if (at != std::string::npos) {
                old.erase(at, old.find('\n', at + 1) - at);
            }
        }
        return TDayStatistics::Parse(StatsResigned(old));
    };
    const auto older = without({"judged", "silence"});
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(std::isnan(older->DeviationLimitHz()));
    EXPECT_TRUE(std::isnan(older->AudioSilenceDb()));
    EXPECT_EQ(older->AudioSilenceMs(), 0);
    EXPECT_FALSE(older->RBDS());
    EXPECT_EQ(older->Frames(), 2u);
    const auto beforeSilence = without({"silence"});
    ASSERT_TRUE(beforeSilence.has_value());
    EXPECT_EQ(beforeSilence->DeviationLimitHz(), 80000);
    EXPECT_TRUE(beforeSilence->RBDS());
    EXPECT_TRUE(std::isnan(beforeSilence->AudioSilenceDb()));
    EXPECT_EQ(beforeSilence->AudioSilenceMs(), 0);
    EXPECT_EQ(beforeSilence->ValidMs(), s.ValidMs());
    for (const char* bad :
         {"judged 75000 30 0 rbds2", "judged 75000 30 rds", "judged x 30 0 rds", "silence 2001 0 -40",
          "silence -1 0 -40", "silence 0 2 -40", "silence 0 0", "silence 0 0 x", "silence 0 0 -40 1"}) {
        const std::string key = std::string(bad).substr(0, std::string(bad).find(' ') + 1);
        std::string hostile = StatsBodyOf(s.Serialize());
        const size_t j = hostile.find("\n" + key) + 1;
        hostile.replace(j, hostile.find('\n', j) - j, bad);
        EXPECT_FALSE(TDayStatistics::Parse(StatsResigned(hostile)).has_value()) << bad;
    }

    // A merge keeps the limits of the frames that went on later.
    TDayStatistics later(StatsDay);
    later.AddFrame(StatsAt(10, 0, 0), StatsFrame(60, 50), 70000, 25, -1, -38);
    TDayStatistics merged = s;
    ASSERT_TRUE(merged.Merge(later));
    EXPECT_EQ(merged.DeviationLimitHz(), 70000);
    EXPECT_EQ(merged.ValidityFloorDbuv(), 25);
    EXPECT_EQ(merged.AudioSilenceDb(), -38);
    TDayStatistics reversed = later;
    ASSERT_TRUE(reversed.Merge(s));
    EXPECT_EQ(reversed.DeviationLimitHz(), 70000);
    EXPECT_EQ(reversed.MPXPowerLimitDbr(), -1);
    EXPECT_EQ(reversed.AudioSilenceDb(), -38);
}
