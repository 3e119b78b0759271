// Scenarios: the parser takes what the help text promises and refuses the rest with the file's
// name, the line and what is wrong; the player carries out events on a test clock; and each
// kind of event shows in what a real client of the running simulator receives.
#include "BandPlan.h"
#include "Scenario.h"
#include "ScenarioPlayer.h"
#include "SimHarness.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace vsim;
using namespace simtest;

namespace {

// ---- The parser -----------------------------------------------------------------------------

struct GoodLine {
    // The scenario line exactly as a file would hold it; each case is parsed on its own as a whole
    // file, so it must produce one event and nothing else.
    const char* text;
    // Start of the event in milliseconds from the start of the scenario (or of the round, when it
    // repeats); "1min" gives 60000 and "1.5s" gives 1500.
    int64_t atMs;
    // Zero when the line has no "for DURATION"; otherwise the length in milliseconds after which
    // the event is undone.
    int64_t forMs;
    ScenarioPart part;
    // True for the lines that put a part back to normal ("off" for overdeviate, "on" for pilot and
    // rds, "normal", "up", "recover"), false for the ones that cause a fault.
    bool normal;
    // Kept as a double for every part: kHz for deviation and pilot, dBuV for RF, dB for power, the
    // PI code itself, or an AudioFault or LinkFault enumerator cast to double.
    double value;
    // Inclusive receiver ranges in the order written, so "2,5-6" gives {2,2},{5,6}; an empty list
    // stands for '*', every receiver.
    std::vector<std::pair<uint32_t, uint32_t>> receivers;
};

class ScenarioGoodLine : public ::testing::TestWithParam<GoodLine> {};

// Every field of the one event is compared, so a line that parses into the right part but the
// wrong time, receivers or value still fails; the value is compared with EXPECT_DOUBLE_EQ because
// values such as 8.25 and -2.5 are fractional.
TEST_P(ScenarioGoodLine, ParsesIntoItsEvent) {
    const GoodLine& g = GetParam();
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario(g.text, "t.sc", s, error)) << error;
    ASSERT_EQ(s.events.size(), 1u);
    const ScenarioEvent& e = s.events[0];
    EXPECT_EQ(e.atMs, g.atMs);
    EXPECT_EQ(e.forMs, g.forMs);
    EXPECT_EQ(e.part, g.part);
    EXPECT_EQ(e.normal, g.normal);
    EXPECT_DOUBLE_EQ(e.value, g.value);
    EXPECT_EQ(e.receivers, g.receivers);
}

using P = ScenarioPart;
// Link events store their fault as a number in the event's double value, so the expected values
// are the enumerators cast the same way: "link drop" gives Dropped, "link silent" gives Silent.
const auto kDropped = static_cast<double>(LinkFault::Dropped);
const auto kSilent = static_cast<double>(LinkFault::Silent);
// Same cast for audio events, so a case can name the AudioFault it expects instead of a bare
// number.
auto AudioValue(AudioFault fault) {
    return static_cast<double>(fault);
}

// Beyond one case per event kind, these lines check that keywords and units ignore case ("PILOT
// 8.25KHZ", "Audio RIGHT Off"), that leading blanks, tabs, a trailing "# comment" and a trailing
// carriage return are accepted, and that "recover" becomes a normal event for P::All.
INSTANTIATE_TEST_SUITE_P(
    Events, ScenarioGoodLine,
    ::testing::Values(
        GoodLine{"10s * overdeviate 95kHz for 30s", 10000, 30000, P::Deviation, false, 95, {}},
        GoodLine{"0s 1 overdeviate off", 0, 0, P::Deviation, true, 0, {{1, 1}}},
        GoodLine{"45s 1 pilot off", 45000, 0, P::Pilot, false, 0, {{1, 1}}},
        GoodLine{"60s 1 pilot on", 60000, 0, P::Pilot, true, 0, {{1, 1}}},
        GoodLine{"1min 2 PILOT 8.25KHZ", 60000, 0, P::Pilot, false, 8.25, {{2, 2}}},
        GoodLine{"70s * rds off for 20s", 70000, 20000, P::Rds, false, 0, {}},
        GoodLine{"70s * rds on", 70000, 0, P::Rds, true, 0, {}},
        GoodLine{"90s * pi 0x54A9", 90000, 0, P::Pi, false, 0x54A9, {}},
        GoodLine{"90s * pi normal", 90000, 0, P::Pi, true, 0, {}},
        GoodLine{"100s * rf fade 20dBuV for 15s", 100000, 15000, P::RfLevel, false, 20, {}},
        GoodLine{"100s * rf normal", 100000, 0, P::RfLevel, true, 0, {}},
        GoodLine{"1.5s 3 power -2.5dB", 1500, 0, P::Power, false, -2.5, {{3, 3}}},
        GoodLine{"250ms 1-4 power +3dB", 250, 0, P::Power, false, 3, {{1, 4}}},
        GoodLine{"240s 1 audio silence for 40s",
                 240000,
                 40000,
                 P::Audio,
                 false,
                 AudioValue(AudioFault::Silence),
                 {{1, 1}}},
        GoodLine{"1s * audio left off", 1000, 0, P::Audio, false, AudioValue(AudioFault::LeftOff), {}},
        GoodLine{
            "1s * Audio RIGHT Off for 2s", 1000, 2000, P::Audio, false, AudioValue(AudioFault::RightOff), {}},
        GoodLine{"1s * audio phase invert for 5s",
                 1000,
                 5000,
                 P::Audio,
                 false,
                 AudioValue(AudioFault::PhaseInverted),
                 {}},
        GoodLine{"6s * audio normal", 6000, 0, P::Audio, true, AudioValue(AudioFault::Normal), {}},
        GoodLine{"120s * link drop for 10s", 120000, 10000, P::Link, false, kDropped, {}},
        GoodLine{"120s 2,5-6 link silent", 120000, 0, P::Link, false, kSilent, {{2, 2}, {5, 6}}},
        GoodLine{"  121s\t*  link up   # back", 121000, 0, P::Link, true, 0, {}},
        GoodLine{"130s * recover\r", 130000, 0, P::All, true, 0, {}}));

// One refused scenario text, the error text expected after the "t.sc:LINE: " prefix, and the line
// the error must name.
struct BadLine {
    const char* text;
    const char* message; // what the error says, after "t.sc:LINE: "
    // Most cases are one line; only the multi-line texts set this, so the test checks that blank
    // and comment lines are counted too.
    int line = 1;
};

class ScenarioBadLine : public ::testing::TestWithParam<BadLine> {};

// The whole error is compared with ==, so any change of wording, quoting or line numbering in the
// parser's messages shows up here.
TEST_P(ScenarioBadLine, IsRefusedWithItsLineAndWhatIsWrong) {
    const BadLine& b = GetParam();
    Scenario s;
    std::string error;
    ASSERT_FALSE(ParseScenario(b.text, "t.sc", s, error));
    EXPECT_EQ(error, "t.sc:" + std::to_string(b.line) + ": " + b.message);
}

// Worked limits: "8000min * pilot off for 3000min" starts inside 7 days (10080 min) but ends at
// 11000 min, so only its end is refused; with "repeat 1min", a 50s event lasting 20s ends at 70000
// ms, past the 60000 ms period. The ESC cases show that a control byte from the file comes back as
// '?' in the message, so the error text cannot carry terminal escapes.
INSTANTIATE_TEST_SUITE_P(
    Events, ScenarioBadLine,
    ::testing::Values(
        BadLine{"10 * pilot off", "the time \"10\" needs a unit: ms, s or min"},
        BadLine{"10h * pilot off", "the time \"10h\" needs a unit: ms, s or min"},
        BadLine{"1e3s * pilot off", "the time \"1e3s\" needs a unit: ms, s or min"},
        BadLine{"-1s * pilot off", "the time \"-1s\" is not a time such as 10s, 250ms or 2min"},
        BadLine{"nan * pilot off", "the time \"nan\" is not a time such as 10s, 250ms or 2min"},
        BadLine{"9999999min * pilot off", "the time \"9999999min\" is out of range (0 to 7 days)"},
        BadLine{"1234567890123456s * pilot off",
                "the time \"1234567890123456s\" is not a time such as 10s, 250ms or 2min"},
        BadLine{"1s 0 pilot off",
                "receivers \"0\": \"0\" is not a receiver number (1 to 1000000) or a range such "
                "as 2-4; '*' means every receiver"},
        BadLine{"1s 1, pilot off",
                "receivers \"1,\": \"\" is not a receiver number (1 to 1000000) or a range "
                "such as 2-4; '*' means every receiver"},
        BadLine{"1s 5-2 pilot off", "receivers \"5-2\": the range \"5-2\" runs backwards"},
        BadLine{"1s 1000001 pilot off", "receivers \"1000001\": \"1000001\" is not a receiver number (1 to "
                                        "1000000) or a range such as 2-4; '*' means every receiver"},
        BadLine{"1s *",
                "an event is written TIME RECEIVERS EVENT [for DURATION], for example \"10s * pilot off "
                "for 30s\""},
        BadLine{"1s * explode", "unknown event \"explode\" (overdeviate, pilot, rds, pi, rf, power, audio, "
                                "link or recover)"},
        BadLine{"1s * for 2s", "an event is missing after the time and the receivers"},
        BadLine{"1s * overdeviate 300kHz", "the deviation \"300kHz\" is out of range (1 to 250 kHz)"},
        BadLine{"1s * overdeviate 95", "the deviation \"95\" is not a value in kHz (1 to 250 kHz)"},
        BadLine{"1s * overdeviate",
                "\"overdeviate\" is written \"overdeviate 95kHz\" or \"overdeviate off\""},
        BadLine{"1s * pilot 25kHz", "the pilot injection \"25kHz\" is out of range (0 to 20 kHz)"},
        BadLine{"1s * pilot -1kHz", "the pilot injection \"-1kHz\" is not a value in kHz (0 to 20 kHz)"},
        BadLine{"1s * rds maybe", "\"rds\" takes \"off\" or \"on\", not \"maybe\""},
        BadLine{"1s * pi 0x10000", "the PI code \"0x10000\" is not 0x0000 to 0xFFFF"},
        BadLine{"1s * pi 54A9", "the PI code \"54A9\" is not 0x0000 to 0xFFFF"},
        BadLine{"1s * rf fade 200dBuV", "the RF level \"200dBuV\" is out of range (0 to 130 dBuV)"},
        BadLine{"1s * rf 20dBuV", "\"rf\" is written \"rf fade 20dBuV\" or \"rf normal\""},
        BadLine{"1s * rf drop 20dBuV", "\"rf\" takes \"fade LEVEL\" or \"normal\", not \"drop\""},
        BadLine{"1s * power 31dB", "the power change \"31dB\" is out of range (-30 to 30 dB)"},
        BadLine{"1s * audio left of", "\"audio\" takes \"silence\", \"left off\", \"right off\", \"phase "
                                      "invert\" or \"normal\", not \"left of\""},
        BadLine{"1s * audio silence off", "\"audio\" takes \"silence\", \"left off\", \"right off\", \"phase "
                                          "invert\" or \"normal\", not \"silence off\""},
        BadLine{"1s * audio",
                "\"audio\" is written \"audio silence\", \"audio left off\", \"audio right off\", "
                "\"audio phase invert\" or \"audio normal\""},
        BadLine{"1s * audio normal for 2s",
                "\"for\" needs an event that changes something; this one puts things back to normal"},
        BadLine{"1s * link down", "\"link\" takes \"drop\", \"silent\" or \"up\", not \"down\""},
        BadLine{"1s * recover for 2s",
                "\"for\" needs an event that changes something; this one puts things back to normal"},
        BadLine{"1s * pilot on for 2s",
                "\"for\" needs an event that changes something; this one puts things back to normal"},
        BadLine{"1s * pilot off for 0s", "the duration \"0s\" is out of range (1 ms to 7 days)"},
        BadLine{"1s * pilot off during 2s",
                "\"pilot\" is written \"pilot off\", \"pilot on\" or \"pilot 8kHz\""},
        BadLine{"7days * pilot off", "the time \"7days\" needs a unit: ms, s or min"},
        BadLine{"1s * pilot off\x1b[2J",
                "the pilot injection \"off?[2J\" is not a value in kHz (0 to 20 kHz)"},
        BadLine{"1s \x1b[2J pilot off",
                "receivers \"?[2J\": \"?[2J\" is not a receiver number (1 to 1000000) or "
                "a range such as 2-4; '*' means every receiver"},
        BadLine{"repeat", "\"repeat\" is written \"repeat 180s\""},
        BadLine{"repeat 50ms\n0s * recover", "the repeat period \"50ms\" is out of range (100 ms to 7 days)"},
        BadLine{"repeat 1min\nrepeat 2min", "a second \"repeat\" (the first is on line 1)", 2},
        BadLine{"# comment\n\nrepeat 1min\n50s * pilot off for 20s",
                "the event ends after the repeat period (60000 ms) has started again", 4},
        BadLine{"repeat 1min\n2min * pilot off",
                "the event comes after the repeat period (60000 ms) has started again", 2},
        BadLine{"8000min * pilot off for 3000min", "the event ends after 7 days"}));

// A file with nothing but comments, blank lines and a repeat is refused as a whole, so its error
// names the file without a line.
TEST(ScenarioFile, OnlyCommentsHoldNoEvents) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(ParseScenario("# nothing\n\nrepeat 10s\n", "t.sc", s, error));
    EXPECT_EQ(error, "t.sc: no events");
}

TEST(ScenarioFile, LimitsOfSizeLinesAndLineLength) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(ParseScenario(std::string(kScenarioMaxBytes + 1, '#'), "t.sc", s, error));
    EXPECT_EQ(error, "t.sc: larger than a scenario may be (1 MiB)");
    EXPECT_FALSE(ParseScenario(std::string(kScenarioMaxLines + 1, '\n') + "1s * recover", "t.sc", s, error));
    EXPECT_EQ(error, "t.sc: more than 100000 lines");
    EXPECT_FALSE(
        ParseScenario("1s * recover #" + std::string(kScenarioMaxLineLength, ' '), "t.sc", s, error));
    EXPECT_EQ(error, "t.sc:1: longer than 1000 characters");
    std::string many;
    for (size_t i = 0; i <= kScenarioMaxEvents; ++i) {
        many += "1s * recover\n";
    }
    EXPECT_FALSE(ParseScenario(many, "t.sc", s, error));
    EXPECT_EQ(error, "t.sc:10001: more than 10000 events");
    // Nothing but zeros: one long line that is no event.
    EXPECT_FALSE(ParseScenario(std::string(100, '\0'), "t.sc", s, error));
    // A run of NUL bytes has no newline, so it is one line; only the "t.sc:1: " prefix is checked,
    // not the wording.
    EXPECT_EQ(error.rfind("t.sc:1: ", 0), 0u) << error;
}

// The same size check applies when reading from disk, with the path as the prefix instead of a
// given name.
TEST(ScenarioFile, ReadFromDiskWithItsNameInTheMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("big.scenario").toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        out << "repeat 3min\n10s 1 pilot off for 20s\n" << std::string(kScenarioMaxBytes, '#');
    }
    Scenario s;
    std::string error;
    EXPECT_FALSE(LoadScenario(path, s, error));
    EXPECT_EQ(error, path + ": larger than a scenario may be (1 MiB)");
    std::filesystem::resize_file(path, 40);
    ASSERT_TRUE(LoadScenario(path, s, error)) << error;
    EXPECT_EQ(s.repeatMs, 180000);
    EXPECT_EQ(s.highestReceiver, 1u);
    // The parser remembers the line of the highest receiver, so a later check against the number
    // of receivers can point at it.
    EXPECT_EQ(s.highestReceiverLine, 2);
    // A directory path is refused with its own message instead of being read.
    EXPECT_FALSE(LoadScenario(dir.path().toStdString(), s, error));
    EXPECT_EQ(error, "the scenario \"" + dir.path().toStdString() + "\" is not a file");
}

// Reads the demo file from the source tree (the path is built from the VANTOR_SOURCE_DIR string at
// compile time), so an edit to the demo that no longer parses fails here.
TEST(ScenarioFile, TheShippedDemoParses) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(LoadScenario(VANTOR_SOURCE_DIR "/tools/vantor-sim/scenarios/demo.scenario", s, error))
        << error;
    EXPECT_GT(s.repeatMs, 0);
    ASSERT_FALSE(s.events.empty());
    EXPECT_LE(s.events.front().atMs, 120000) << "a newcomer sees the first fault within two minutes";
    EXPECT_EQ(s.highestReceiver, 1u) << "the demo runs one simulated receiver";
}

// ---- The player on a test clock -------------------------------------------------------------

Scenario Parsed(const std::string& text) {
    // EXPECT rather than ASSERT, since the helper returns a value; on a parse error the test goes
    // on with whatever Scenario was filled.
    Scenario s;
    std::string error;
    EXPECT_TRUE(ParseScenario(text, "t.sc", s, error)) << error;
    return s;
}

// Three receivers, indexed from 0 where the file numbers them from 1; Advance returns the indices
// whose state changed. Trace: pilot off hits index 0 at 1000, the RF fade at 2000 hits 1 and 2
// (seen at 2500), the pilot's "for 2s" ends at 3000 and restores index 0, and recover at 5000
// touches all three.
TEST(ScenarioPlayer, CarriesOutEventsAndTheirEndsOnTime) {
    ScenarioPlayer p(Parsed("1s 1 pilot off for 2s\n2s 2-3 rf fade 20dBuV\n5s * recover\n"), 3);
    EXPECT_TRUE(p.Advance(0).empty());
    EXPECT_EQ(p.NextDue(), 1000);
    EXPECT_TRUE(p.Advance(999).empty());
    EXPECT_EQ(p.Advance(1000), std::vector<size_t>{0});
    EXPECT_EQ(p.State(0).pilotKHz, 0);
    EXPECT_EQ(p.Advance(2500), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(p.State(1).rfDbuV, 20);
    // -1 is the untouched state for pilotKHz and rfDbuV, which the default Misbehaviour compares
    // equal to.
    EXPECT_EQ(p.State(0).rfDbuV, -1) << "receiver 1 was not named";
    EXPECT_EQ(p.Advance(3000), std::vector<size_t>{0});
    EXPECT_EQ(p.State(0), Misbehaviour{});
    EXPECT_EQ(p.Advance(5000).size(), 3u);
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(p.State(r), Misbehaviour{});
    }
    // Without "repeat" nothing is due after the last event.
    EXPECT_EQ(p.NextDue(), ScenarioPlayer::kNever);
}

// Period 10000 ms: RDS goes off at 2000 and its end at 5000 is the next due time; the round
// restarts at 10000, so at 10500 the power change is back and RDS is still on until 12000.
TEST(ScenarioPlayer, RepeatsFromANormalStartEveryPeriod) {
    ScenarioPlayer p(Parsed("repeat 10s\n0s * power +3dB\n2s * rds off for 3s\n"), 1);
    (void)p.Advance(2000);
    EXPECT_TRUE(p.State(0).rdsOff);
    EXPECT_EQ(p.NextDue(), 5000);
    (void)p.Advance(5000);
    EXPECT_FALSE(p.State(0).rdsOff);
    EXPECT_EQ(p.NextDue(), 10000);
    (void)p.Advance(10500);
    EXPECT_EQ(p.State(0).powerDb, 3) << "the new round's first event";
    EXPECT_FALSE(p.State(0).rdsOff);
    (void)p.Advance(12000);
    EXPECT_TRUE(p.State(0).rdsOff) << "and its second";
    // A clock that jumps rounds ahead picks up the round it lands in.
    (void)p.Advance(43000);
    EXPECT_TRUE(p.State(0).rdsOff);
    EXPECT_EQ(p.NextDue(), 45000);
}

// The first event's end at 2000 coincides with the second's start; the end must not wipe the 8 kHz
// pilot that the second sets, and only the second's end at 4000 brings pilotKHz back to -1.
TEST(ScenarioPlayer, AnEventFollowingAnotherIsNotUndoneByItsEnd) {
    ScenarioPlayer p(Parsed("0s * pilot off for 2s\n2s * pilot 8kHz for 2s\n"), 1);
    (void)p.Advance(2000);
    EXPECT_EQ(p.State(0).pilotKHz, 8);
    (void)p.Advance(4000);
    EXPECT_EQ(p.State(0).pilotKHz, -1);
}

// "2-9" against a fleet of two only reaches index 1; receivers 3 to 9 do not exist and are skipped
// without error.
TEST(ScenarioPlayer, ReceiversBeyondTheFleetAreLeftAlone) {
    ScenarioPlayer p(Parsed("0s 2-9 link silent\n"), 2);
    EXPECT_EQ(p.Advance(0), std::vector<size_t>{1});
    EXPECT_EQ(p.State(1).link, LinkFault::Silent);
}

// ---- End to end: the running simulator and a client of it -----------------------------------

int64_t NowMs() {
    // The steady clock is used so that the 30-second deadlines below are not moved by changes to
    // the wall clock.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A simulator playing a scenario, and an authorized client streaming basic frames (and the
// RDS frames that come with them).
struct Staged {
    // Declared first so it is destroyed last, after the simulator process that reads the scenario
    // file in it.
    QTemporaryDir dir;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SimClient> client;
    bool connected = false;

    // Port 0 lets the system pick a free port, which SimProcess reports; the fixed seed 5 keeps
    // each run's simulated signal the same. Extra arguments go after the scenario.
    explicit Staged(const std::string& scenario, std::vector<std::string> extra = {}) {
        // A client writing to a connection the simulator has just reset gets EPIPE, not a signal.
        std::signal(SIGPIPE, SIG_IGN);
        const std::string path = dir.filePath("test.scenario").toStdString();
        std::ofstream(path) << scenario;
        std::vector<std::string> args{"--listen", "127.0.0.1:0", "--seed", "5", "--scenario", path};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SimProcess>(args);
        // Stored, not asserted, because a constructor cannot use ASSERT; each test checks it and
        // prints the simulator's log.
        connected = Connect();
    }
    // True once a client is authorized and streaming; the link may be down at first.
    bool Connect() {
        // Retries with a fresh client until one authorizes or 30 s pass, because a scenario may
        // start with the link down and turn clients away.
        const int64_t end = NowMs() + 30000;
        while (NowMs() < end) {
            client = std::make_unique<SimClient>(sim->Port());
            if (client->Ok() && client->Authorize("0000")) {
                client->Send(MakeRmtSetParBasic(50));
                return true;
            }
        }
        return false;
    }
    // Waits for a packet of `id` that satisfies `pred`; false on time-out or a closed link.
    template <class T>
    bool WaitFor(uint16_t id, const std::function<bool(const T&)>& pred, T* got = nullptr) {
        // One deadline covers the whole wait; each NextOf gets only the time left, and packets
        // that fail the predicate are dropped.
        const int64_t end = NowMs() + 30000;
        QByteArray p;
        while (NowMs() < end && client->NextOf(id, p, static_cast<int>(end - NowMs()))) {
            const T rec = Rec<T>(p);
            if (pred(rec)) {
                if (got) {
                    *got = rec;
                }
                return true;
            }
        }
        return false;
    }
    bool WaitForBasic(const std::function<bool(const RES_RMT_GET_PAR_BASIC&)>& pred) {
        // Shorthand for waiting on basic frames, which every BasicCase predicate reads.
        return WaitFor<RES_RMT_GET_PAR_BASIC>(ID_RES_RMT_GET_PAR_BASIC, pred);
    }
};

// An event that shows in the basic frames: how a frame reads while it lasts, and after.
struct BasicCase {
    const char* name;
    // A 3 s period with a 1500 ms fault leaves half of each round faulty and half normal.
    const char* scenario; // repeats, so the test sees the fault come and go whenever it joins
    std::function<bool(const RES_RMT_GET_PAR_BASIC&)> faulty;
    std::function<bool(const RES_RMT_GET_PAR_BASIC&)> normal;
};

class ScenarioOnAir : public ::testing::TestWithParam<BasicCase> {};

// Fault, then normal, then fault again: this shows the fault appears, ends on time and comes back
// with the next round, whichever point of the round the client joins at.
TEST_P(ScenarioOnAir, TheFaultShowsInTheBasicFramesAndGoesAgain) {
    const BasicCase& c = GetParam();
    Staged s(c.scenario);
    ASSERT_TRUE(s.connected) << s.sim->Log();
    ASSERT_TRUE(s.WaitForBasic(c.faulty)) << s.sim->Log();
    ASSERT_TRUE(s.WaitForBasic(c.normal));
    EXPECT_TRUE(s.WaitForBasic(c.faulty)) << "the next round brings it back";
}

const Station& Tuned() {
    // Dereferenced without a check, so the band plan must hold a station at 98500; the expected
    // PI, RF level and MPX power below are this station's.
    return *FindStation(98500);
}

// Both channels sound and, the music being mostly in the middle, L+R is above L-R.
bool IsAudioAsUsual(const RES_RMT_GET_PAR_BASIC& b) {
    // Levels are in hundredths of a dB; all four must sound, and L+R must lead L-R.
    return b.left_lvl > -9000 && b.right_lvl > -9000 && b.lpr_lvl > b.lmr_lvl && b.lmr_lvl > -9000;
}

// One channel lost: L+R and L-R both carry the other alone at half its amplitude, 6.02 dB below.
bool IsOneChannelAlone(int lost, int kept, const RES_RMT_GET_PAR_BASIC& b) {
    // 602 hundredths is 6.02 dB, a halving of amplitude: with the kept channel at -1000, L+R and
    // L-R must both read -1602, give or take 1; the pilot is untouched, so the receiver stays in
    // stereo.
    return lost == -9000 && kept > -9000 && b.lpr_lvl == b.lmr_lvl &&
           std::abs(b.lpr_lvl - (kept - 602)) <= 1 && b.dev_flags.stereo == SWSTEREO_STEREO;
}

// From the cases, MPX deviation reads in tenths of a kHz (120 kHz gives 1200), pilot in hundredths
// of a kHz (8 kHz gives 800) and RF in tenths of a dBuV (16.5 dBuV gives 165); the last argument
// names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Events, ScenarioOnAir,
    ::testing::Values(
        BasicCase{"OverDeviation", "repeat 3s\n0s * overdeviate 120kHz for 1500ms\n",
                  [](const auto& b) { return b.mpx_lvl == 1200 && b.mpxp_lvl <= 1200 && b.mpxn_lvl <= 1200; },
                  [](const auto& b) { return b.mpx_lvl > 0 && b.mpx_lvl < 900; }},
        BasicCase{"PilotOff", "repeat 3s\n0s 1 pilot off for 1500ms\n",
                  [](const auto& b) {
                      // Without pilot the receiver falls back to forced mono, and with no stereo
                      // decoding L-R reads as nothing.
                      return b.dev_flags.stereo == SWSTEREO_FMONO && b.pilot_lvl == 0 && b.lmr_lvl == -9000;
                  },
                  [](const auto& b) {
                      // Back in stereo with the station's own pilot, 675 (6.75 kHz) within 50.
                      return b.dev_flags.stereo == SWSTEREO_STEREO && std::abs(b.pilot_lvl - 675) < 50;
                  }},
        BasicCase{"PilotAtItsLimit", "repeat 3s\n0s * pilot 8kHz for 1500ms\n",
                  [](const auto& b) { return b.pilot_lvl == 800 && b.dev_flags.stereo == SWSTEREO_STEREO; },
                  [](const auto& b) { return b.pilot_lvl < 750; }},
        BasicCase{"RfFade", "repeat 3s\n0s * rf fade 16.5dBuV for 1500ms\n",
                  [](const auto& b) { return b.rf_lvl == 165 && b.dev_flags.rf_too_lo == TOOLOW_BELOW; },
                  [](const auto& b) { return b.rf_lvl > Tuned().levelDbuV * 10 - 50; }},
        BasicCase{"RfFadeBelowTheStationLeavesNoise", "repeat 3s\n0s * rf fade 5dBuV for 1500ms\n",
                  [](const auto& b) { return b.rf_lvl == 50 && b.dev_flags.rds == RDSSTATUS_NO; },
                  [](const auto& b) { return b.rf_lvl > 500 && b.dev_flags.rds == RDSSTATUS_YES; }},
        BasicCase{
            "RecoverPutsEverythingBack",
            "repeat 3s\n0s * pilot off\n0s * rf fade 30dBuV\n0s * overdeviate 100kHz\n1500ms * recover\n",
            [](const auto& b) {
                // All three faults at once from 0 s: forced mono, RF at 300 (30 dBuV) and MPX at
                // 1000 (100 kHz).
                return b.dev_flags.stereo == SWSTEREO_FMONO && b.rf_lvl == 300 && b.mpx_lvl == 1000;
            },
            [](const auto& b) {
                // After the recover at 1500 ms every one of the three must be back at once in the
                // same frame.
                return b.dev_flags.stereo == SWSTEREO_STEREO && b.rf_lvl > 500 && b.mpx_lvl < 900;
            }},
        // Programme audio: levels in hundredths of a dB, -9000 is nothing. The station's music
        // keeps L+R above L-R in every frame (by more than 8 dB), on both channels.
        BasicCase{"AudioSilence", "repeat 3s\n0s * audio silence for 1500ms\n",
                  [](const auto& b) {
                      // Silence removes the programme only: stereo, RDS, RF and a nonzero MPX must
                      // all stay, so the fault is not mistaken for a lost signal.
                      return b.left_lvl == -9000 && b.right_lvl == -9000 && b.lpr_lvl == -9000 &&
                             b.lmr_lvl == -9000 && b.dev_flags.stereo == SWSTEREO_STEREO &&
                             b.dev_flags.rds == RDSSTATUS_YES && b.rf_lvl > 500 && b.mpx_lvl > 0;
                  },
                  IsAudioAsUsual},
        BasicCase{"AudioNormalPutsItBack", "repeat 3s\n0s * audio silence\n1500ms * audio normal\n",
                  [](const auto& b) { return b.left_lvl == -9000 && b.lpr_lvl == -9000; }, IsAudioAsUsual},
        BasicCase{"AudioLeftOff", "repeat 3s\n0s * audio left off for 1500ms\n",
                  [](const auto& b) { return IsOneChannelAlone(b.left_lvl, b.right_lvl, b); },
                  IsAudioAsUsual},
        BasicCase{"AudioRightOff", "repeat 3s\n0s * audio right off for 1500ms\n",
                  [](const auto& b) { return IsOneChannelAlone(b.right_lvl, b.left_lvl, b); },
                  IsAudioAsUsual},
        BasicCase{"AudioPhaseInvert", "repeat 3s\n0s * audio phase invert for 1500ms\n",
                  [](const auto& b) {
                      // Inverting one channel swaps the roles of sum and difference, so L-R must
                      // lead L+R by at least 6 dB while both channels still sound.
                      return b.lmr_lvl >= b.lpr_lvl + 600 && b.left_lvl > -9000 && b.right_lvl > -9000;
                  },
                  IsAudioAsUsual},
        // Heard in mono (pilot off all along) a lost channel is just that channel's level, and an
        // inverted phase plays what was L-R (below -15 dB in this music; its L+R stays above -13 dB).
        BasicCase{"AudioLeftOffInMono", "repeat 3s\n0s * pilot off\n0s * audio left off for 1500ms\n",
                  [](const auto& b) {
                      // In mono L+R is simply what is heard, which with the left channel lost is
                      // the right channel's level.
                      return b.dev_flags.stereo == SWSTEREO_FMONO && b.left_lvl == -9000 &&
                             b.right_lvl > -9000 && b.lpr_lvl == b.right_lvl && b.lmr_lvl == -9000;
                  },
                  [](const auto& b) {
                      // Normal mono has both channels carrying the same signal, so their levels
                      // match.
                      return b.dev_flags.stereo == SWSTEREO_FMONO && b.left_lvl > -9000 &&
                             b.left_lvl == b.right_lvl;
                  }},
        BasicCase{"AudioPhaseInvertInMono", "repeat 3s\n0s * pilot off\n0s * audio phase invert for 1500ms\n",
                  [](const auto& b) {
                      // In mono an inverted phase plays what was L-R, at most -15 dB in this
                      // music, on both channels.
                      return b.dev_flags.stereo == SWSTEREO_FMONO && b.left_lvl == b.lpr_lvl &&
                             b.right_lvl == b.lpr_lvl && b.lpr_lvl > -9000 && b.lpr_lvl <= -1500 &&
                             b.lmr_lvl == -9000;
                  },
                  [](const auto& b) {
                      // Normal mono plays L+R, which stays at or above -13 dB, so the two states
                      // cannot be confused.
                      return b.dev_flags.stereo == SWSTEREO_FMONO && b.left_lvl == b.lpr_lvl &&
                             b.lpr_lvl >= -1300;
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// First waits until a basic frame reports no RDS, then counts RDS records until a basic frame
// reports RDS again; none may arrive in between, and afterwards RDS records must flow again.
TEST(ScenarioEndToEnd, RdsOffStopsTheRdsFramesUntilItIsBack) {
    Staged s("repeat 4s\n0s * rds off for 2s\n");
    ASSERT_TRUE(s.connected) << s.sim->Log();
    ASSERT_TRUE(s.WaitForBasic([](const auto& b) { return b.dev_flags.rds == RDSSTATUS_NO; }))
        << s.sim->Log();
    // From the first frame without RDS to the first with it again, no RDS record arrives.
    int rdsFrames = 0;
    QByteArray p;
    bool back = false;
    const int64_t end = NowMs() + 30000;
    // Ends when RDS is back, at the deadline, or when Next fails; ASSERT_TRUE(back) below
    // separates the last two from success.
    while (!back && NowMs() < end && s.client->Next(p, static_cast<int>(end - NowMs()))) {
        if (IdOf(p) == ID_RES_RMT_PER_RDS) {
            ++rdsFrames;
        } else if (IdOf(p) == ID_RES_RMT_GET_PAR_BASIC) {
            const auto b = Rec<RES_RMT_GET_PAR_BASIC>(p);
            back = b.dev_flags.rds == RDSSTATUS_YES;
            if (!back) {
                EXPECT_EQ(+b.sca_lvl, 0) << "the 57 kHz subcarrier is off air too";
            }
        }
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(rdsFrames, 0);
    EXPECT_TRUE(s.WaitFor<RES_RMT_PER_RDS>(ID_RES_RMT_PER_RDS, [](const auto&) { return true; }));
}

// Period 4 s: the changed PI for 2 s, then the station's own, then the changed one again in the
// next round.
TEST(ScenarioEndToEnd, PiChangeShowsInTheRdsRecords) {
    Staged s("repeat 4s\n0s * pi 0x54A9 for 2s\n");
    ASSERT_TRUE(s.connected) << s.sim->Log();
    // Builds a predicate for one PI value in the std::function type that WaitFor takes.
    auto pi = [](uint16_t want) {
        return std::function<bool(const RES_RMT_PER_RDS&)>(
            [want](const auto& r) { return r.RDSBasic.PI == want; });
    };
    ASSERT_TRUE(s.WaitFor<RES_RMT_PER_RDS>(ID_RES_RMT_PER_RDS, pi(0x54A9))) << s.sim->Log();
    ASSERT_TRUE(s.WaitFor<RES_RMT_PER_RDS>(ID_RES_RMT_PER_RDS, pi(Tuned().eu.pi)));
    EXPECT_TRUE(s.WaitFor<RES_RMT_PER_RDS>(ID_RES_RMT_PER_RDS, pi(0x54A9)));
}

// Without "repeat" the +10 dB stays; expected is in tenths of a dB, the station's MPX power plus
// 10 dB times ten, and 15 allows 1.5 dB.
TEST(ScenarioEndToEnd, PowerRaisesTheMpxPowerOverItsMinute) {
    Staged s("0s * power +10dB\n");
    ASSERT_TRUE(s.connected) << s.sim->Log();
    const auto expected = static_cast<int>((Tuned().mpxPowerDbr + 10) * 10);
    EXPECT_TRUE(s.WaitForBasic([&](const auto& b) { return std::abs(b.mpx_power_lvl - expected) <= 15; }))
        << "within 1.5 dB of the station's own power plus 10 dB";
}

// The drop comes 3 s into each 6 s round and lasts 3 s; the empty loop reads until the connection
// is closed or the deadline passes.
TEST(ScenarioEndToEnd, LinkDropCutsTheClientOffAndRefusesTheNextUntilItIsUp) {
    Staged s("repeat 6s\n3s 1 link drop for 3s\n");
    ASSERT_TRUE(s.connected) << s.sim->Log();
    // Streaming until the drop comes round.
    QByteArray p;
    const int64_t end = NowMs() + 30000;
    while (NowMs() < end && s.client->Next(p, static_cast<int>(end - NowMs()))) {
    }
    ASSERT_TRUE(s.client->Closed()) << s.sim->Log();
    SimClient refused(s.sim->Port());
    // Relies on reaching this point inside the 3 s drop, while the simulator turns new clients
    // away.
    EXPECT_FALSE(refused.Authorize("0000")) << "turned away while the link is down";
    EXPECT_TRUE(refused.Closed());
    // Connect keeps retrying until the link is up again in the next round.
    EXPECT_TRUE(s.Connect()) << "served again once the link is up";
}

// Silent for 2 s of every 4 s: the connection stays open, so the fault is measured as the largest
// jump between receiver stamps of consecutive basic frames.
TEST(ScenarioEndToEnd, LinkSilentKeepsTheConnectionButSendsNothing) {
    Staged s("repeat 4s\n2s 1 link silent for 2s\n");
    ASSERT_TRUE(s.connected) << s.sim->Log();
    // The receiver's clock stamps every basic frame on a 50 ms grid: the silence is a gap in
    // the stamps of frames received on one connection.
    std::vector<QByteArray> frames;
    int64_t longest = 0;
    const int64_t end = NowMs() + 30000;
    // Stops as soon as a gap of 1500 ms is seen; a gap of 4000 ms or more would be longer than the
    // whole silent spell allows.
    while (longest < 1500 && NowMs() < end) {
        QByteArray p;
        if (!s.client->NextOf(ID_RES_RMT_GET_PAR_BASIC, p, static_cast<int>(end - NowMs()))) {
            break;
        }
        if (!frames.empty()) {
            longest = std::max(longest, StampOf(p) - StampOf(frames.back()));
        }
        frames.push_back(p);
    }
    EXPECT_GE(longest, 1500) << "two seconds without a frame";
    EXPECT_LT(longest, 4000);
    EXPECT_FALSE(s.client->Closed());
}

// Not repeated: the line drops once at 2 s and returns 1 s later.
TEST(ScenarioEndToEnd, LinkDropUnplugsASerialLineUntilItIsUp) {
    // A serial line cannot turn a client away: the receiver is unplugged, its line is gone,
    // and it comes back under a new name once the link is up.
    QTemporaryDir dir;
    const std::string path = dir.filePath("pty.scenario").toStdString();
    std::ofstream(path) << "2s 1 link drop for 1s\n";
    SimProcess sim({"--pty", "--scenario", path});
    ASSERT_EQ(sim.Ptys().size(), 1u) << sim.Log();
    SimClient before(sim.Ptys().front());
    ASSERT_TRUE(before.Authorize("0000"));
    before.Send(MakeRmtSetParBasic(50));
    QByteArray p;
    const int64_t end = NowMs() + 30000;
    // Reads until the line closes under the client or the deadline passes.
    while (NowMs() < end && before.Next(p, static_cast<int>(end - NowMs()))) {
    }
    EXPECT_TRUE(before.Closed()) << "the line went away under its client";
    // The simulator reports the new line on its output, and Ptys() then holds it last.
    const std::string line = sim.ReadLine(30000);
    ASSERT_EQ(line.rfind("pty: ", 0), 0u) << line;
    SimClient after(sim.Ptys().back());
    EXPECT_TRUE(after.Authorize("0000"));
}

TEST(ScenarioEndToEnd, ABadFileStopsTheSimulatorWithItsLine) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("bad.scenario").toStdString();
    std::ofstream(path) << "# two receivers named\n1s 1 pilot off\n2s 2 rds off\n";
    SimProcess sim({"--listen", "127.0.0.1:0", "--scenario", path});
    EXPECT_EQ(sim.WaitForExit(30000), 2);
    EXPECT_NE(sim.Log().find(path + ":3: receiver 2 does not exist; the simulator serves 1"),
              std::string::npos)
        << sim.Log();
}

} // namespace
