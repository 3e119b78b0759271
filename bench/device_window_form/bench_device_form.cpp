// CPU cost of one device window fed by the receiver simulator with basic
// frames every 100 ms (plus its RDS frames): process CPU time over a fixed
// number of shown frames, as a share of one core and per frame. The
// simulator runs in its own process, so only the window's side is counted.
#include "DeviceForm.h"
#include "SimulatedDevice.h"
#include "VantorParser.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

// Process CPU time of all threads, so work done on any of the window's threads counts, but not the
// simulator's, which runs in a separate process.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Monotonic wall clock, unaffected by system time changes; used for the iteration time and as the
// divisor of the CPU share.
double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counts basic frames among the device's packets; other responses, such as RDS frames, and changes
// whose header cannot be read are not counted.
class FrameCounter {
public:
    void OnPacket(TDev* /*sender*/, const TChange* changes, int count) {
        for (int i = 0; i < count; ++i) {
            TResponseHeader h{};
            if (ReadResponseHeader(changes[i].Data, h) && h.CommandID == ID_RES_RMT_GET_PAR_BASIC)
                ++Basic;
        }
    }
    long Basic = 0;
};

void BM_DeviceWindowLiveFrames(benchmark::State& state, int page) {
    QProcess sim;
    sim.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/vantor-sim"));
    // Port 0 lets the simulator pick a free port, which it then prints.
    sim.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    sim.start();
    quint16 port = 0;
    // Waits for the port at most 100 times of 100 ms each, and stops early once a port is found or
    // the simulator prints nothing within 100 ms.
    for (int i = 0; i < 100 && port == 0 && sim.waitForReadyRead(100); ++i)
        while (sim.canReadLine()) {
            const QString line = QString::fromUtf8(sim.readLine()).trimmed();
            if (line.startsWith(QLatin1String("listening: ")))
                port = static_cast<quint16>(line.section(QLatin1Char(':'), -1).toUInt());
        }
    if (port == 0) {
        state.SkipWithError("vantor-sim did not start");
        return;
    }
    auto dev = MakeSimulatedDevice(port, QStringLiteral("Bench"));
    auto* form = static_cast<TDeviceForm*>(FormOf(dev->ExistingForm()));
    FrameCounter counter;
    dev->SetOnDevicePacket(&counter, &FrameCounter::OnPacket);
    form->SetCurrentPage(page);
    form->show();
    dev->Connect();
    // Measures only once basic frames arrive and the pages are enabled, so connection setup is
    // left out.
    const bool flowing =
        QTest::qWaitFor([&] { return form->Session().HasLastBasic() && form->PagesEnabled(); }, 30000);
    if (!flowing) {
        state.SkipWithError("no frames from the simulator");
    } else {
        constexpr long kFrames = 100;
        for (auto _ : state) {
            // The counter keeps running from the connection phase, so frames are counted from this
            // start.
            const long start = counter.Basic;
            const double cpu0 = CpuSeconds();
            const double wall0 = WallSeconds();
            (void)QTest::qWaitFor([&] { return counter.Basic - start >= kFrames; }, 60000);
            const double cpu = CpuSeconds() - cpu0;
            const double wall = WallSeconds() - wall0;
            state.SetIterationTime(wall);
            state.counters["frames"] = static_cast<double>(counter.Basic - start);
            // E.g. 0.5 s CPU over 10 s wall gives 5 % of one core, and over 100 frames 5 ms per
            // frame.
            state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
            state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / static_cast<double>(counter.Basic - start);
        }
    }
    dev->Disconnect();
    dev.reset();
    sim.kill();
    sim.waitForFinished(5000);
}

BENCHMARK_CAPTURE(BM_DeviceWindowLiveFrames, MainPage, static_cast<int>(dpMain))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeviceWindowLiveFrames, RdsPage, static_cast<int>(dpRDS))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
