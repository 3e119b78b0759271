#include "ScenarioPlayer.h"

#include <algorithm>

namespace vsim {

ScenarioPlayer::ScenarioPlayer(const Scenario& scenario, size_t receivers)
    : FEvents(scenario.events), FRepeatMs(scenario.repeatMs), FState(receivers), FChanged(receivers, 0) {
    for (size_t i = 0; i < FEvents.size(); ++i) {
        FActions.push_back({FEvents[i].atMs, i, false});
        if (FEvents[i].forMs > 0) {
            FActions.push_back({FEvents[i].atMs + FEvents[i].forMs, i, true});
        }
    }
    // At one moment a part's earlier event ends before the next one begins, so that an event
    // following on the heels of another is not undone by that one's end.
    std::stable_sort(FActions.begin(), FActions.end(), [](const Action& a, const Action& b) {
        return a.atMs != b.atMs ? a.atMs < b.atMs : a.ending && !b.ending;
    });
}

void ScenarioPlayer::Change(size_t receiver, const ScenarioEvent& e, bool ending) {
    Misbehaviour& m = FState[receiver];
    const Misbehaviour normal;
    const bool back = e.normal || ending;
    switch (e.part) {
    case ScenarioPart::Deviation:
        m.deviationKHz = back ? normal.deviationKHz : e.value;
        break;
    case ScenarioPart::Pilot:
        m.pilotKHz = back ? normal.pilotKHz : e.value;
        break;
    case ScenarioPart::Rds:
        m.rdsOff = !back;
        break;
    case ScenarioPart::Pi:
        m.pi = back ? normal.pi : static_cast<int32_t>(e.value);
        break;
    case ScenarioPart::RfLevel:
        m.rfDbuV = back ? normal.rfDbuV : e.value;
        break;
    case ScenarioPart::Power:
        m.powerDb = back ? normal.powerDb : e.value;
        break;
    case ScenarioPart::Audio:
        m.audio = back ? AudioFault::Normal : static_cast<AudioFault>(static_cast<int>(e.value));
        break;
    case ScenarioPart::Link:
        m.link = back ? LinkFault::Up : static_cast<LinkFault>(static_cast<int>(e.value));
        break;
    case ScenarioPart::All:
        m = normal;
        break;
    }
    if (!FChanged[receiver]) {
        FChanged[receiver] = 1;
        FChangedList.push_back(receiver);
    }
}

void ScenarioPlayer::Carry(const Action& action) {
    const ScenarioEvent& e = FEvents[action.event];
    if (e.receivers.empty()) {
        for (size_t r = 0; r < FState.size(); ++r) {
            Change(r, e, action.ending);
        }
        return;
    }
    for (const auto& [lo, hi] : e.receivers) {
        // Numbers beyond the receivers there are were refused when the options were read;
        // whatever slips through changes nothing.
        for (size_t r = lo - 1; r < std::min<size_t>(hi, FState.size()); ++r) {
            Change(r, e, action.ending);
        }
    }
}

void ScenarioPlayer::ResetAll() {
    for (size_t r = 0; r < FState.size(); ++r) {
        if (!(FState[r] == Misbehaviour{})) {
            FState[r] = Misbehaviour{};
            if (!FChanged[r]) {
                FChanged[r] = 1;
                FChangedList.push_back(r);
            }
        }
    }
}

std::vector<size_t> ScenarioPlayer::Advance(int64_t nowMs) {
    if (FRepeatMs > 0) {
        const int64_t round = std::max<int64_t>(0, nowMs) / FRepeatMs;
        if (round > FRound) {
            // The rest of the round that was going on, then a fresh start. Rounds the clock
            // skipped altogether (a simulator held up for longer than a period) leave no trace.
            for (; FNext < FActions.size(); ++FNext) {
                Carry(FActions[FNext]);
            }
            ResetAll();
            FRound = round;
            FNext = 0;
        }
    }
    const int64_t local = nowMs - FRound * FRepeatMs;
    for (; FNext < FActions.size() && FActions[FNext].atMs <= local; ++FNext) {
        Carry(FActions[FNext]);
    }
    std::vector<size_t> changed;
    changed.swap(FChangedList);
    for (const size_t r : changed) {
        FChanged[r] = 0;
    }
    return changed;
}

int64_t ScenarioPlayer::NextDue() const {
    const int64_t roundStart = FRound * FRepeatMs;
    if (FNext < FActions.size()) {
        return roundStart + FActions[FNext].atMs;
    }
    return FRepeatMs > 0 ? roundStart + FRepeatMs : kNever;
}

} // namespace vsim
