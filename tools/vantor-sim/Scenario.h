// A scenario: timed events that make the simulated receivers' stations misbehave on cue, read
// from a plain text file. The file is hostile input: its size, its line count and every number
// in it are checked, and what is wrong is told with the file's name and the line.
//
// One event a line, '#' starts a comment:
//   TIME  RECEIVERS  EVENT  [for DURATION]
//   repeat PERIOD
// TIME, DURATION and PERIOD carry a unit: 250ms, 10s, 1.5min. RECEIVERS is '*' or a list of
// receiver numbers and ranges, "1", "2,4", "1-3" (1 is the first --listen, --pty comes last).
// EVENT is one of
//   overdeviate 95kHz | overdeviate off     deviation peaks reach this
//   pilot off | pilot on | pilot 8kHz       pilot gone (mono), back, or at this injection
//   rds off | rds on
//   pi 0x54A9 | pi normal                   the PI code broadcast
//   rf fade 20dBuV | rf normal              the RF level at the antenna
//   power +3dB | power normal               added to the composite's power
//   audio silence | audio left off | audio right off | audio phase invert | audio normal
//                                           the programme audio: dead air, a channel lost, or one
//                                           channel's polarity inverted (Misbehaviour.h)
//   link drop | link silent | link up       client cut off and refused (a pty unplugged), or sent nothing
//   recover                                 everything back to normal
// "for DURATION" puts that part back to normal after DURATION ("recover" takes none).
// "repeat PERIOD" plays the events again every PERIOD, everything back to normal at each start.
#pragma once

#include "Misbehaviour.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vsim {

// Which part of a receiver's behaviour an event changes.
enum class ScenarioPart { Deviation, Pilot, Rds, Pi, RfLevel, Power, Audio, Link, All };

struct ScenarioEvent {
    int line = 0;      // in the file, for messages
    int64_t atMs = 0;  // since the simulator started
    int64_t forMs = 0; // > 0: the part is back to normal this long after atMs
    ScenarioPart part = ScenarioPart::All;
    bool normal = false; // the part goes back to normal (pilot on, rds on, link up, recover, ...)
    // Deviation and pilot in kHz, PI code, RF level in dBuV, power in dB; for the audio and the
    // link, what becomes of it (AudioFault's or LinkFault's value).
    double value = 0;
    // Receiver numbers, 1-based, as inclusive ranges; empty: every receiver.
    std::vector<std::pair<uint32_t, uint32_t>> receivers;
};

struct Scenario {
    std::vector<ScenarioEvent> events;
    int64_t repeatMs = 0; // 0: played once
    // The highest receiver number named, and the line that names it (0: none named).
    uint32_t highestReceiver = 0;
    int highestReceiverLine = 0;
};

// Limits on what a scenario file may hold.
inline constexpr size_t kScenarioMaxBytes = 1u << 20;
inline constexpr int kScenarioMaxLines = 100000;
inline constexpr size_t kScenarioMaxEvents = 10000;
inline constexpr size_t kScenarioMaxLineLength = 1000;
inline constexpr int64_t kScenarioMaxMs = 7LL * 24 * 3600 * 1000; // a week
inline constexpr uint32_t kScenarioMaxReceiver = 1000000;

// Parses a scenario's text; `source` names it in messages. False with `error` set to
// "SOURCE:LINE: what is wrong" (or "SOURCE: ..." for the file as a whole).
[[nodiscard]] bool ParseScenario(const std::string& text, const std::string& source, Scenario& out,
                                 std::string& error);
// What a receiver's station and link are doing, for the log: "normal", or its faults.
[[nodiscard]] std::string DescribeMisbehaviour(const Misbehaviour& m);
// Reads and parses a scenario file.
[[nodiscard]] bool LoadScenario(const std::string& path, Scenario& out, std::string& error);

} // namespace vsim
