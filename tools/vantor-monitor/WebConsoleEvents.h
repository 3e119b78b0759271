#pragma once
// The fleet's alarm events for the web console: every raise, clear,
// acknowledgement and the like since the monitor started, newest first, the
// last LIMIT of them (about 400 bytes each: 2 MB at most).
//
// Each event is written as JSON and as a line of the alarm CSV once, when
// it happens (UI thread); the endpoint's threads read them under a lock.
#include "FleetAlarms.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What an event says happened, as the console's JSON names it: "raised",
// "cleared", "acknowledged", "reconnecting", "not_reconnecting", "off",
// "on", "accepted".
[[nodiscard]] const char* AlarmChangeKey(TAlarmChange Change);

class TConsoleEvents {
public:
    static constexpr size_t LIMIT = 5000;

    // Group: the receiver's group in the store.
    void Add(const TFleetAlarmEvent& Event, const QString& Group);
    // The number of the newest event (0 before the first); each event's is
    // one more than the one before.
    [[nodiscard]] uint64_t LastNumber() const;
    // Newest first as a JSON array: at most Max of them, only the receiver's
    // when Id is set.
    [[nodiscard]] std::string Json(size_t Max, std::optional<uint32_t> Id = std::nullopt) const;
    // The events numbered after Number, newest first, as a JSON array; After
    // is set to the newest number.
    [[nodiscard]] std::string JsonAfter(uint64_t& Number) const;
    // The CSV file: the alarm log's header and its lines, oldest first, of
    // the events whose line holds Query (any case; every event when empty).
    [[nodiscard]] std::string Csv(const QString& Query) const;

private:
    struct TEntry {
        uint64_t Number = 0;
        uint32_t Id = 0;
        std::string Json;
        QString CsvLine;
    };
    mutable std::mutex FLock;
    std::deque<TEntry> FEntries; // oldest first
    uint64_t FLast = 0;
};
