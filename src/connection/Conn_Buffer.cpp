// The receive-buffer thread of a connection (TBuffer).
#include "Conn.h"

#include <chrono>

namespace {
constexpr size_t StatusesStep = 1024;
} // namespace

TBuffer::TBuffer(TConn* Owner) : FOwner(Owner) {
    FStatuses.reserve(StatusesStep);
    start();
}

TBuffer::~TBuffer() {
    Stop();
}

void TBuffer::PushData(TReceivedBlock Block) {
    const qsizetype bytes = Block.Bytes.size();
    ++FIncomingBlocks;
    FQueuedBytes += bytes;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        FQueue.push_back(TItem{mtData, std::move(Block), stUnknown});
    }
    FQueueCV.notify_one();
}

void TBuffer::PushStatus(TConnStatus Status) {
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        FQueue.push_back(TItem{mtStatus, TReceivedBlock(), Status});
    }
    FQueueCV.notify_one();
}

void TBuffer::RequestClear() {
    FWantToClear.store(true);
    PushStatus(stStrobe); // wakes a waiting receive thread
}

bool TBuffer::WaitForRoom(int64_t Limit, int TimeoutMs) {
    std::unique_lock<std::mutex> lock(FQueueLock);
    FRoomCV.wait_for(lock, std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : 1),
                     [&] { return FQueuedBytes.load() <= Limit / 2 || FOwner->Stopping(); });
    return FQueuedBytes.load() <= Limit / 2;
}

void TBuffer::WakeRoom() {
    { std::lock_guard<std::mutex> lock(FQueueLock); }
    FRoomCV.notify_all();
}

void TBuffer::BlockDone(qsizetype Bytes) {
    FQueuedBytes -= Bytes;
    ++FProcessedBlocks;
    { std::lock_guard<std::mutex> lock(FQueueLock); }
    FRoomCV.notify_all();
}

bool TBuffer::TakeItem(TItem& Item) {
    std::lock_guard<std::mutex> lock(FQueueLock);
    if (FQueue.empty()) {
        return false;
    }
    Item = std::move(FQueue.front());
    FQueue.pop_front();
    return true;
}

void TBuffer::HandOverData(TReceivedBlock& Block) {
    // Nothing would reach a listener while silent or being destroyed: spare the UI
    // thread the round trip.
    if (FOwner->FSilent.load() || FOwner->FDestroying.load()) {
        return;
    }
    FOwner->FHandOver.Run([this, &Block] { FOwner->DeliverBlock(Block); });
}

void TBuffer::HandOverStatuses() {
    if (!FOwner->FSilent.load() && !FOwner->FDestroying.load()) {
        FOwner->FHandOver.Run([this] { FOwner->DeliverStatuses(FStatuses); });
    }
    FStatuses.clear();
}

void TBuffer::Discard() {
    std::deque<TItem> items;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        items.swap(FQueue);
    }
    for (TItem& item : items) {
        if (item.Type == mtData) {
            const qsizetype bytes = item.Data.Bytes.size();
            item.Data = TReceivedBlock();
            BlockDone(bytes);
        } else {
            FStatuses.push_back(item.Status);
        }
    }
    HandOverStatuses();
}

void TBuffer::run() {
    while (!FTerminated.load()) {
        // A clear requested while discarding sets the flag again and runs next pass.
        if (FWantToClear.exchange(false)) {
            Discard();
        }
        TItem item;
        if (TakeItem(item)) {
            if (item.Type == mtData) {
                const qsizetype bytes = item.Data.Bytes.size();
                HandOverData(item.Data);
                item.Data = TReceivedBlock();
                BlockDone(bytes);
            } else {
                FStatuses.push_back(item.Status);
                HandOverStatuses();
            }
        } else if (!FWantToClear.load()) {
            std::unique_lock<std::mutex> lock(FQueueLock);
            FQueueCV.wait(lock, [this] { return !FQueue.empty() || FTerminated.load(); });
        }
    }
    if (FWantToClear.exchange(false)) {
        Discard();
    }
    FRunEnded.store(true);
    FOwner->FHandOver.Wake();
}

void TBuffer::Stop() {
    if (!FTerminated.exchange(true)) {
        RequestClear();
    }
    FOwner->FHandOver.ServeUntil([this] { return FRunEnded.load(); });
    wait(); // run() has returned; only the thread's own clean-up is left
}
