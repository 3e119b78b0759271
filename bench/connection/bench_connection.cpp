// Connection layer figures: loopback throughput through the TCP transport to a data
// listener, latency from the peer's send to the listener call, and how far the
// receive queue grows while the UI thread is away and the peer floods.
#include "ConnTestUtil.h"
#include "TcpTransport.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>

namespace {

// A peer that sends a burst each time it is asked to, on one kept connection.
class TBurstPeer {
public:
    TBurstPeer()
        : FPeer([this](TLoopbackPeer& P, int Fd) {
              for (;;) {
                  size_t n = 0;
                  {
                      std::unique_lock<std::mutex> lock(FLock);
                      // Polls for Stop(): the peer's stop flag has no wake-up of its own.
                      while (!FCV.wait_for(lock, std::chrono::milliseconds(10),
                                           [&] { return FPending > 0 || P.Stopping(); })) {
                      }
                      if (P.Stopping()) {
                          return;
                      }
                      n = FPending;
                      FPending = 0;
                  }
                  FSentAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
                  while (n > 0 && !P.Stopping()) {
                      const size_t chunk = std::min(n, static_cast<size_t>(FBlock.size()));
                      if (!P.SendAll(Fd, FBlock.constData(), chunk)) {
                          return;
                      }
                      n -= chunk;
                  }
              }
          }) {}
    ~TBurstPeer() { FPeer.Stop(); }
    [[nodiscard]] int Port() const { return FPeer.Port(); }
    void Send(size_t Bytes) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FPending = Bytes;
        }
        FCV.notify_all();
    }
    [[nodiscard]] int64_t SentAt() const { return FSentAt.load(); }

private:
    QByteArray FBlock = QByteArray(1 << 16, 'v');
    std::mutex FLock;
    std::condition_variable FCV;
    size_t FPending = 0;
    std::atomic<int64_t> FSentAt{0};
    TLoopbackPeer FPeer;
};

// The data listener; quits the running event loop once Target bytes are in, so the
// UI thread waits the way the application's does (blocked in its event loop).
struct TSink {
    int64_t Received = 0;
    int64_t Target = 0;
    int64_t LastAt = 0;
    QEventLoop* Loop = nullptr;
    void OnData(TConn*, const QByteArray&, int32_t Count, double, uint32_t) {
        Received += Count;
        LastAt = std::chrono::steady_clock::now().time_since_epoch().count();
        if (Loop != nullptr && Received >= Target) {
            Loop->quit();
        }
    }
    void RunUntil(int64_t Bytes) {
        Target = Bytes;
        if (Received >= Target) {
            return;
        }
        QEventLoop loop;
        Loop = &loop;
        loop.exec();
        Loop = nullptr;
    }
};

std::unique_ptr<TConnTCPfun> Open(TSink& Sink, int Port, int PollMs) {
    auto c = std::make_unique<TConnTCPfun>(false);
    c->SetReconnectTimeout(10);
    c->SetPollInterval(PollMs);
    c->SetProperties({"127.0.0.1", QString::number(Port)});
    c->RegisterDataEvent(&Sink, &TSink::OnData);
    (void)c->Connect();
    WaitFor([&] { return c->Connected(); });
    return c;
}

// Arguments: burst size in bytes, poll interval in ms.
void BM_LoopbackThroughput(benchmark::State& State) {
    const auto bytes = static_cast<size_t>(State.range(0));
    TBurstPeer peer;
    TSink sink;
    auto c = Open(sink, peer.Port(), static_cast<int>(State.range(1)));
    for (auto _ : State) {
        const int64_t target = sink.Received + static_cast<int64_t>(bytes);
        peer.Send(bytes);
        sink.RunUntil(target);
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(bytes));
    c.reset();
}
BENCHMARK(BM_LoopbackThroughput)
    ->Args({64 << 20, 100})
    ->Args({64 << 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Argument: poll interval in ms. Time from the peer's send to the listener call.
void BM_Latency(benchmark::State& State) {
    TBurstPeer peer;
    TSink sink;
    auto c = Open(sink, peer.Port(), static_cast<int>(State.range(0)));
    for (auto _ : State) {
        const int64_t target = sink.Received + 1;
        peer.Send(1);
        sink.RunUntil(target);
        const double ns = static_cast<double>(sink.LastAt - peer.SentAt());
        State.SetIterationTime(ns / 1e9);
        // Let the next send find the link idle on its loop.
        QCoreApplication::processEvents();
    }
    c.reset();
}
BENCHMARK(BM_Latency)->Arg(100)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Argument: receive queue limit in bytes (0 = none). The peer floods while the UI
// thread is away for 500 ms; reports the highest number of queued bytes.
void BM_QueueGrowthWhileUiAway(benchmark::State& State) {
    TBurstPeer peer;
    TSink sink;
    auto c = Open(sink, peer.Port(), 100);
    c->SetReceiveQueueLimit(State.range(0));
    int64_t peak = 0;
    for (auto _ : State) {
        peer.Send(size_t{256} << 20);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until) {
            peak = std::max(peak, c->Buffer()->QueuedBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    State.counters["peak_queued_KiB"] = static_cast<double>(peak) / 1024.0;
    c.reset();
}
BENCHMARK(BM_QueueGrowthWhileUiAway)
    ->Arg(1 << 20)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
