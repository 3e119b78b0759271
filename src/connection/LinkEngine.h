#pragma once
// What every connection of the process shares: the I/O loops that serve the links
// (one for transports whose hooks never wait, one for those that may wait
// briefly), the UI-thread side that hands received blocks and statuses to the
// listeners in batches, and the one hand-over through which a loop may run a job
// on the UI thread and wait for it.
//
// Threads do not grow with the number of links: at most the two loops and the
// name-lookup thread run, whatever the fleet.

#include "Conn_HandOver.h"
#include "LinkLoop.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TBuffer;

// UI thread: takes the receive queues that have something to deliver and
// delivers them, a bounded time at a time so painting and input get their turn.
class TLinkDelivery final : public QObject {
public:
    // Most time one batch of deliveries takes before the rest waits for the next
    // turn of the event loop.
    static constexpr int BatchBudgetMs = 8;

    TLinkDelivery();

    // Any thread: Queue has something for its listeners.
    void Ready(const std::shared_ptr<TBuffer>& Queue);

private:
    void Deliver();

    std::mutex FLock;
    std::vector<std::shared_ptr<TBuffer>> FReady; // guarded by FLock
    bool FPosted = false;                         // guarded by FLock
};

class TLinkEngine {
public:
    // The process's engine; created on first use, which must be on the UI thread.
    static TLinkEngine& Instance();

    // The loop for a transport: Waits = its hooks may wait (serial, USB, doubles).
    TLinkLoop& Loop(bool Waits);
    TLinkDelivery& Delivery() { return FDelivery; }
    TConnHandOver& HandOver() { return FHandOver; }

    // Links served by both loops (for the tests and the benchmarks).
    [[nodiscard]] size_t LinkCount() const;

private:
    TLinkEngine();

    TLinkDelivery FDelivery;
    TConnHandOver FHandOver;
    mutable std::mutex FLock;
    std::unique_ptr<TLinkLoop> FNetwork;
    std::unique_ptr<TLinkLoop> FDevices;
};
