// The receive queue of a connection (TBuffer) and the delivery of its items on
// the UI thread.
#include "Conn.h"

#include "LinkEngine.h"
#include "LinkLoop.h"

#include <utility>

namespace {
// Items one queue delivers before the batch's time budget is looked at again.
constexpr int ItemsBetweenClockLooks = 16;
} // namespace

TBuffer::TBuffer(TConn* Owner) : FOwner(Owner) {}

TBuffer::~TBuffer() = default;

void TBuffer::PushData(TReceivedBlock Block) {
    ++FIncomingBlocks;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FOwner == nullptr || FOwner->FSilent.load()) {
            // Nothing would reach a listener: spare the UI thread the round trip.
            ++FProcessedBlocks;
            return;
        }
    }
    FQueuedBytes += Block.Bytes.size();
    Push(TItem{mtData, std::move(Block), stUnknown});
}

void TBuffer::PushStatus(TConnStatus Status) {
    Push(TItem{mtStatus, TReceivedBlock(), Status});
}

void TBuffer::Push(TItem Item) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FOwner == nullptr) {
            return;
        }
        FQueue.push_back(std::move(Item));
        schedule = !std::exchange(FScheduled, true);
    }
    if (schedule) {
        TLinkEngine::Instance().Delivery().Ready(shared_from_this());
    }
}

void TBuffer::RequestClear() {
    std::deque<TItem> dropped;
    {
        std::lock_guard<std::mutex> lock(FLock);
        std::deque<TItem> kept;
        for (TItem& item : FQueue) {
            (item.Type == mtData ? dropped : kept).push_back(std::move(item));
        }
        FQueue.swap(kept);
    }
    for (const TItem& item : dropped) {
        BlockDone(item.Data.Bytes.size());
    }
}

void TBuffer::BlockDone(qsizetype Bytes) {
    const int64_t left = FQueuedBytes -= Bytes;
    ++FProcessedBlocks;
    TConn* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(FLock);
        owner = FOwner;
    }
    // The owner is only ever closed on this (the UI) thread, so it cannot go away
    // between the look and the call.
    if (owner != nullptr && owner->FHeldBack.load() && left <= owner->FReceiveQueueLimit.load() / 2) {
        owner->RoomFreed();
    }
}

bool TBuffer::DeliverSome(int64_t Deadline) {
    if (FDelivering) {
        // A listener of this queue spun an event loop: its items wait for it to
        // return, so they stay in order; the running delivery takes them on.
        return false;
    }
    FDelivering = true;
    bool more = false;
    for (int n = 1;; ++n) {
        TItem item;
        TConn* owner = nullptr;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (FOwner == nullptr || FQueue.empty()) {
                FScheduled = false;
                break;
            }
            item = std::move(FQueue.front());
            FQueue.pop_front();
            owner = FOwner;
        }
        if (item.Type == mtData) {
            const qsizetype bytes = item.Data.Bytes.size();
            owner->DeliverBlock(item.Data);
            item.Data = TReceivedBlock();
            BlockDone(bytes);
        } else {
            owner->DeliverStatus(item.Status);
        }
        if (n % ItemsBetweenClockLooks == 0 && TLinkLoop::NowMs() >= Deadline) {
            std::lock_guard<std::mutex> lock(FLock);
            more = FOwner != nullptr && !FQueue.empty();
            FScheduled = more;
            break;
        }
    }
    FDelivering = false;
    return more;
}

void TBuffer::Close() {
    std::deque<TItem> items;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOwner = nullptr;
        items.swap(FQueue);
    }
    for (const TItem& item : items) {
        if (item.Type == mtData) {
            FQueuedBytes -= item.Data.Bytes.size();
            ++FProcessedBlocks;
        }
    }
}

bool TBuffer::Closed() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FOwner == nullptr;
}
