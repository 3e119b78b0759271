// The simulator's scenario reader on arbitrary text: it refuses what is wrong with the source
// and line in its message, and whatever it takes stays within the limits it promises and plays
// through without a fault.
#include "Scenario.h"
#include "ScenarioPlayer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vsim::Scenario s;
    std::string error;
    if (!vsim::ParseScenario(text, "f.sc", s, error)) {
        if (error.rfind("f.sc:", 0) != 0) {
            __builtin_trap();
        }
        return 0;
    }
    if (s.events.empty() || s.events.size() > vsim::kScenarioMaxEvents || s.repeatMs < 0 ||
        s.repeatMs > vsim::kScenarioMaxMs || s.highestReceiver > vsim::kScenarioMaxReceiver) {
        __builtin_trap();
    }
    for (const vsim::ScenarioEvent& e : s.events) {
        if (e.atMs < 0 || e.forMs < 0 || e.atMs + e.forMs > vsim::kScenarioMaxMs ||
            (s.repeatMs > 0 && e.atMs + e.forMs > s.repeatMs) || e.receivers.size() > 64) {
            __builtin_trap();
        }
        for (const auto& [lo, hi] : e.receivers) {
            if (lo < 1 || hi < lo || hi > s.highestReceiver) {
                __builtin_trap();
            }
        }
    }
    // Played on a few receivers over a few moments, rounds skipped included.
    vsim::ScenarioPlayer player(s, 3);
    for (const int64_t t :
         {int64_t{0}, int64_t{999}, int64_t{60000}, vsim::kScenarioMaxMs, 3 * vsim::kScenarioMaxMs}) {
        for (const size_t r : player.Advance(t)) {
            if (r >= 3) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
