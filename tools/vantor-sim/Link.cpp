#include "Link.h"

#include <algorithm>

namespace vsim {

void Link::Reset(int64_t nowMs) {
    // A client that left megabytes unread leaves no trace of them in the process.
    std::vector<char>().swap(FQueue);
    FHead = 0;
    FReleased = 0;
    FStart = nowMs;
    FNextBurst = nowMs + FFaults.burstMs;
    FCredit = 0;
    FCreditTime = nowMs;
    FOverflow = false;
}

bool Link::Silent(int64_t nowMs) const {
    return FFaults.silentAfter > 0 && nowMs - FStart >= static_cast<int64_t>(FFaults.silentAfter * 1000);
}

bool Link::DisconnectDue(int64_t nowMs) const {
    return FFaults.disconnectAfter > 0 &&
           nowMs - FStart >= static_cast<int64_t>(FFaults.disconnectAfter * 1000);
}

size_t Link::CapacityBytes() const {
    // A slow line holds about one second of output; beyond that the receiver skips frames (a
    // frame larger than that still goes out when the line is idle). A client that stops reading
    // altogether costs a few megabytes at most.
    return FFaults.baud > 0 ? std::max<size_t>(256, static_cast<size_t>(FFaults.baud / 10)) : (4u << 20);
}

void Link::Submit(const QByteArray& frame, bool periodic, int64_t nowMs) {
    if (Silent(nowMs) || frame.isEmpty()) {
        return;
    }
    if (!periodic && Queued() + static_cast<size_t>(frame.size()) > kMaxBacklog) {
        FOverflow = true;
        return;
    }
    if (periodic) {
        if (Queued() > 0 && Queued() + static_cast<size_t>(frame.size()) > CapacityBytes()) {
            ++framesDropped;
            return;
        }
        if (FFaults.drop > 0 && FRng.Uniform() < FFaults.drop) {
            ++framesDropped;
            return;
        }
        if (FFaults.garbage > 0 && FRng.Uniform() < FFaults.garbage) {
            const int n = 1 + static_cast<int>(FRng.Next() % 32);
            char garbage[32];
            for (int i = 0; i < n; ++i) {
                garbage[i] = static_cast<char>(FRng.Next() & 0xFF);
            }
            Append(garbage, static_cast<size_t>(n));
            ++garbageInserted;
        }
    }
    const size_t at = FQueue.size();
    Append(frame.constData(), static_cast<size_t>(frame.size()));
    if (periodic && FFaults.corrupt > 0 && frame.size() > 8 && FRng.Uniform() < FFaults.corrupt) {
        // One flipped bit in the payload: the CRC no longer matches.
        const size_t pos =
            at + 8 + static_cast<size_t>(FRng.Next() % static_cast<uint64_t>(frame.size() - 8));
        FQueue[pos] = static_cast<char>(FQueue[pos] ^ (1 << (FRng.Next() % 8)));
        ++framesCorrupted;
    }
}

void Link::Append(const char* data, size_t n) {
    const size_t need = FQueue.size() + n;
    if (need > FQueue.capacity()) {
        // Doubling while the queue is small. Past a megabyte the queue takes room for the whole
        // backlog at once: the program maps buffers of that size page by page on use (see
        // main), so this costs only what is written, and no further copy of megabytes follows.
        // (Doubling from just below the limit would allocate twice the limit and copy into it.)
        FQueue.reserve(need > kGrowAllAt ? std::max(need, kMaxBacklog + kGrowAllAt)
                                         : std::max(need, 2 * FQueue.capacity()));
    }
    FQueue.insert(FQueue.end(), data, data + n);
}

size_t Link::Writable(int64_t nowMs) {
    size_t n = Queued();
    if (FFaults.burstMs > 0) {
        if (nowMs >= FNextBurst) {
            FReleased = Queued();
            FNextBurst += FFaults.burstMs * std::max<int64_t>(1, (nowMs - FNextBurst) / FFaults.burstMs + 1);
        }
        n = std::min(n, FReleased);
    }
    if (FFaults.baud > 0) {
        const double perMs = FFaults.baud / 10.0 / 1000.0;
        FCredit =
            std::min(FCredit + static_cast<double>(nowMs - FCreditTime) * perMs, std::max(64.0, perMs * 20));
        FCreditTime = nowMs;
        n = std::min(n, static_cast<size_t>(FCredit));
    }
    return n;
}

void Link::Consume(size_t n, int64_t nowMs) {
    (void)nowMs;
    n = std::min(n, Queued());
    FHead += n;
    FReleased -= std::min(FReleased, n);
    if (FFaults.baud > 0) {
        FCredit -= static_cast<double>(n);
    }
    if (FHead == FQueue.size()) {
        if (FQueue.capacity() > kKeptCapacity) {
            std::vector<char>().swap(FQueue); // a backlog that has drained gives its memory back
        }
        FQueue.clear();
        FHead = 0;
    } else if (FHead > (1u << 16) && FHead > FQueue.size() / 2) {
        FQueue.erase(FQueue.begin(), FQueue.begin() + static_cast<std::ptrdiff_t>(FHead));
        FHead = 0;
    }
}

int64_t Link::NextEvent(int64_t nowMs) const {
    int64_t next = -1;
    auto take = [&](int64_t t) { next = next < 0 ? t : std::min(next, t); };
    if (Queued() > 0) {
        if (FFaults.burstMs > 0 && FReleased == 0) {
            take(FNextBurst);
        }
        if (FFaults.baud > 0 && FCredit < 1.0) {
            take(nowMs + 1 + static_cast<int64_t>((1.0 - FCredit) / (FFaults.baud / 10.0 / 1000.0)));
        }
    }
    if (FFaults.disconnectAfter > 0) {
        take(FStart + static_cast<int64_t>(FFaults.disconnectAfter * 1000));
    }
    return next;
}

} // namespace vsim
