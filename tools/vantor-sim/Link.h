// The outgoing side of one session: a byte queue between the receiver and its transport, with
// the faults a test or a training session asks for (line speed, bursts, loss, corruption,
// garbage, a receiver that falls silent).
#pragma once

#include "Programme.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

struct FaultOptions {
    int burstMs = 0;            // hold output and release it every burstMs
    double slow = 1.0;          // periodic frames come this many times slower (in SimReceiver)
    int baud = 0;               // line speed, 10 bits per byte; 0 = unlimited
    double corrupt = 0;         // probability that a periodic frame has one bit flipped
    double drop = 0;            // probability that a periodic frame is not sent
    double garbage = 0;         // probability of random bytes in front of a periodic frame
    double disconnectAfter = 0; // seconds after which the receiver drops the client; 0 = never
    double silentAfter = 0;     // seconds after which the receiver sends nothing more; 0 = never
};

class Link {
public:
    Link(const FaultOptions& faults, uint64_t seed) : FFaults(faults), FRng(seed) {}

    // A new session starts: the queue is emptied and the fault clocks restart.
    void Reset(int64_t nowMs);

    // Queues one frame. Answers to requests pass untouched; periodic frames get the faults.
    void Submit(const QByteArray& frame, bool periodic, int64_t nowMs);

    // Bytes that may go to the transport now (line speed and bursts permitting).
    [[nodiscard]] size_t Writable(int64_t nowMs);
    [[nodiscard]] const char* Data() const { return FQueue.data() + FHead; }
    // The transport took n bytes.
    void Consume(size_t n, int64_t nowMs);

    [[nodiscard]] size_t Queued() const { return FQueue.size() - FHead; }
    // Output a client has left unread beyond anything a working client leaves: periodic
    // frames are capped well below it, so only piled-up answers to requests get here. An
    // answer that would pass it is not queued; the link reports the overflow instead, so the
    // queue never holds (nor allocates for) more than this.
    static constexpr size_t kMaxBacklog = 16u << 20;
    // Queue memory kept for the next frames once everything is sent; more goes back.
    static constexpr size_t kKeptCapacity = 256u << 10;
    // Queue size from which the room for the whole backlog is taken at once.
    static constexpr size_t kGrowAllAt = 1u << 20;
    [[nodiscard]] bool Overflowing() const { return FOverflow; }
    // Next time something changes without new input (burst release, line-speed credit), or -1.
    [[nodiscard]] int64_t NextEvent(int64_t nowMs) const;
    [[nodiscard]] bool Silent(int64_t nowMs) const;
    [[nodiscard]] bool DisconnectDue(int64_t nowMs) const;

    // Counters, for the log and the tests.
    uint64_t framesDropped = 0;
    uint64_t framesCorrupted = 0;
    uint64_t garbageInserted = 0;

private:
    [[nodiscard]] size_t CapacityBytes() const;
    void Append(const char* data, size_t n);

    FaultOptions FFaults;
    Rng FRng;
    std::vector<char> FQueue;
    size_t FHead = 0;
    size_t FReleased = 0; // bytes (from FHead) that a burst has released
    int64_t FStart = 0;
    int64_t FNextBurst = 0;
    double FCredit = 0; // line-speed credit in bytes
    int64_t FCreditTime = 0;
    bool FOverflow = false;
};

} // namespace vsim
