#include "LinkEngine.h"

#include "Conn.h"

#include <QMetaObject>

TLinkDelivery::TLinkDelivery() {
    setObjectName(QStringLiteral("LinkDelivery"));
}

void TLinkDelivery::Ready(const std::shared_ptr<TBuffer>& Queue) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FReady.push_back(Queue);
        post = !std::exchange(FPosted, true);
    }
    // One posted event carries every queue that becomes ready before it runs: a
    // fleet's blocks cost the UI thread one wake-up per batch, not one per block.
    if (post) {
        QMetaObject::invokeMethod(
            this, [this] { Deliver(); }, Qt::QueuedConnection);
    }
}

void TLinkDelivery::Deliver() {
    std::vector<std::shared_ptr<TBuffer>> batch;
    {
        std::lock_guard<std::mutex> lock(FLock);
        batch.swap(FReady);
        FPosted = false;
    }
    const int64_t deadline = TLinkLoop::NowMs() + BatchBudgetMs;
    std::vector<std::shared_ptr<TBuffer>> later;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (TLinkLoop::NowMs() >= deadline) {
            // The rest waits behind whatever else the event loop has to do (painting,
            // input): no queue is skipped, they are only delivered a turn later.
            later.insert(later.end(), batch.begin() + static_cast<std::ptrdiff_t>(i), batch.end());
            break;
        }
        if (batch[i]->DeliverSome(deadline)) {
            later.push_back(batch[i]);
        }
    }
    if (later.empty()) {
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Those left over go first next turn, so a busy fleet cannot starve them.
        FReady.insert(FReady.begin(), later.begin(), later.end());
        post = !std::exchange(FPosted, true);
    }
    if (post) {
        QMetaObject::invokeMethod(
            this, [this] { Deliver(); }, Qt::QueuedConnection);
    }
}

TLinkEngine& TLinkEngine::Instance() {
    static TLinkEngine engine;
    return engine;
}

TLinkEngine::TLinkEngine() : FHandOver(&FDelivery) {}

TLinkLoop& TLinkEngine::Loop(bool Waits) {
    std::lock_guard<std::mutex> lock(FLock);
    std::unique_ptr<TLinkLoop>& loop = Waits ? FDevices : FNetwork;
    if (!loop) {
        loop = std::make_unique<TLinkLoop>(Waits ? "Links (ports)" : "Links (network)");
    }
    return *loop;
}

size_t TLinkEngine::LinkCount() const {
    std::lock_guard<std::mutex> lock(FLock);
    return (FNetwork ? FNetwork->LinkCount() : 0) + (FDevices ? FDevices->LinkCount() : 0);
}
