// Plays a scenario on the simulated receivers: what each one's station and link are doing at a
// moment of the simulator's clock. Time comes in from the caller, so tests play a whole
// scenario in no time.
#pragma once

#include "Misbehaviour.h"
#include "Scenario.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace vsim {

class ScenarioPlayer {
public:
    // receivers: how many the simulator serves (numbered from 1 in the scenario).
    ScenarioPlayer(const Scenario& scenario, size_t receivers);

    // Carries out everything due up to nowMs (milliseconds since the simulator started) and
    // returns the 0-based receivers whose behaviour changed, each once.
    [[nodiscard]] std::vector<size_t> Advance(int64_t nowMs);
    // When something is next due, or max() when nothing ever is again.
    [[nodiscard]] int64_t NextDue() const;

    [[nodiscard]] const Misbehaviour& State(size_t receiver) const { return FState[receiver]; }

    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

private:
    // A change at a moment of the scenario's round: an event, or the end of its "for".
    struct Action {
        int64_t atMs = 0;
        size_t event = 0;
        bool ending = false;
    };
    void Carry(const Action& action);
    void Change(size_t receiver, const ScenarioEvent& e, bool ending);
    // Everything back to normal, as at the start of each round.
    void ResetAll();

    std::vector<ScenarioEvent> FEvents;
    std::vector<Action> FActions; // by time, endings before beginnings at one moment
    int64_t FRepeatMs = 0;
    int64_t FRound = 0; // rounds begun before the current one
    size_t FNext = 0;   // next action of the current round
    std::vector<Misbehaviour> FState;
    std::vector<char> FChanged;
    std::vector<size_t> FChangedList;
};

} // namespace vsim
