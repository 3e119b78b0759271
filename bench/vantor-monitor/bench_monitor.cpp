// The headless monitor on a fleet: vantor-sim processes serving N
// receivers on loopback TCP, a store of N TCP devices, and the real
// vantor-monitor program started on it with its metrics on a free port.
// Once every receiver is reported up (vantor_receiver_up 1 on a scrape),
// measured from outside the program, as an operator would see it:
//
// - over a quiet window (no scrapes): the monitor's CPU in % of one core
//   (all threads, and apart: its main thread, the connections' threads, the
//   HTTP threads), the simulator's CPU apart, resident memory and its growth,
//   memory and threads per receiver (above the program with an empty
//   store), threads, and what the logs wrote per second;
// - then repeated scrapes of /metrics, plain and gzip (what Prometheus asks
//   for): the time of one whole scrape (p50, p99), the page's size, and the
//   monitor's CPU per scrape (its HTTP threads' CPU);
// - the receivers still up at the end, and how long the orderly stop took.
//
// Arguments: N, the basic-frame refresh code of every device (4 = 400 ms,
// what a new device's record holds; 1 = 100 ms, the fastest) and whether
// the measurement and RDS logs are written (both ways when the program can
// turn them off; the logs always go to a temporary folder).
//
//   bench_monitor                                   # every case
//   bench_monitor --benchmark_filter='N:1000/refresh:1/'
//   bench_monitor --benchmark_filter='N:1000/refresh:1/' --window_s=600
#include "MonitorRig.h"
#include "ProcessProbes.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// The quiet window; --window_s=S sets another (the history the sessions keep
// fills over minutes, and memory with it).
int gQuietMs = 20000;
constexpr int kSettleMs = 3000;
constexpr int kScrapes = 50;
constexpr int kScrapeGapMs = 200;
constexpr int kAllUpMs = 300000;

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

double LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0.0;
}

qint64 FolderBytes(const QString& path) {
    qint64 n = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += QFileInfo(it.next()).size();
    return n;
}

// The program on an empty store: what it costs before it has a receiver.
struct TBaseline {
    long RssKiB = 0;
    long Threads = 0;
};

const TBaseline& Baseline() {
    static const TBaseline base = [] {
        TBaseline b;
        TMonitorRun run;
        if (run.Start(TStoreContent{}, false)) {
            QTest::qWait(2000);
            b.RssKiB = ProcessStatus(run.Pid(), "VmRSS");
            b.Threads = ProcessStatus(run.Pid(), "Threads");
        }
        return b;
    }();
    return base;
}

// Waits until the endpoint reports all Count receivers up; progress on
// stderr every 10 s, so a fleet that does not get there shows how far it got.
bool WaitAllUp(const TMonitorRun& run, int count, double& seconds) {
    QElapsedTimer t;
    t.start();
    qint64 lastReport = 0;
    int up = 0;
    const bool all = QTest::qWaitFor(
        [&] {
            up = CountUp(Scrape(run.Port(), false).Body);
            if (t.elapsed() / 10000 != lastReport) {
                lastReport = t.elapsed() / 10000;
                std::fprintf(stderr, "%lld s: %d of %d up\n", static_cast<long long>(t.elapsed() / 1000), up,
                             count);
            }
            if (up < count && run.Running())
                QTest::qWait(500);
            return up == count || !run.Running();
        },
        kAllUpMs);
    seconds = static_cast<double>(t.elapsed()) * 1e-3;
    return all && up == count;
}

// The monitor's CPU seconds by kind of thread: the main thread (sessions,
// metrics updates, timers), the links' threads (the shared link loops, named
// "Links (...)"; before them two per receiver, named "QThread" after their class
// by the toolkit) and the HTTP server's threads (named by the embedded server; a
// scrape is served there).
struct TThreadCpu {
    double All = 0.0;
    double Main = 0.0;
    double Links = 0.0;
    double Http = 0.0;
};

TThreadCpu ThreadCpu(qint64 pid) {
    TThreadCpu c;
    c.Main = ThreadRunSeconds(QStringLiteral("/proc/%1/task/%1").arg(pid));
    const QMap<QByteArray, double> byName = ThreadRunSecondsByName(pid);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        c.All += it.value();
        if (it.key() == "QThread" || it.key().startsWith("Links"))
            c.Links += it.value();
        else if (it.key().startsWith("civetweb"))
            c.Http += it.value();
    }
    return c;
}

struct TScrapeFigures {
    double P50Ms = 0.0;
    double P99Ms = 0.0;
    double KiB = 0.0;
    double CpuMsPerScrape = 0.0;
    int Up = 0;
    bool Ok = true;
};

// kScrapes scrapes kScrapeGapMs apart; a scrape's CPU is what the HTTP
// threads used (they gather the registry and write the page).
TScrapeFigures ScrapeRound(const TMonitorRun& run, bool gzip) {
    TScrapeFigures f;
    std::vector<double> ms;
    const double cpu0 = ThreadCpu(run.Pid()).Http;
    TScrape last;
    for (int i = 0; i < kScrapes; ++i) {
        last = Scrape(run.Port(), gzip);
        f.Ok = f.Ok && last.Ok && last.Gzip == gzip;
        ms.push_back(last.Ms);
        QTest::qWait(kScrapeGapMs);
    }
    const double cpu = ThreadCpu(run.Pid()).Http - cpu0;
    f.P50Ms = Percentile(ms, 0.50);
    f.P99Ms = Percentile(ms, 0.99);
    f.KiB = static_cast<double>(last.Body.size()) / 1024.0;
    f.CpuMsPerScrape = 1000.0 * cpu / kScrapes;
    if (!gzip)
        f.Up = CountUp(last.Body);
    return f;
}

void BM_Monitor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto refresh = static_cast<int32_t>(state.range(1));
    const bool dataLogs = state.range(2) != 0;
    const TBaseline& base = Baseline();
    // A simulator needs two descriptors per receiver (its listener and the client);
    // above 5,000 receivers they are spread over several, so the fleet fits a hard
    // limit of 20,000 open files per process.
    constexpr int kPerSim = 5000;
    std::vector<std::unique_ptr<SimFleet>> sims;
    std::vector<quint16> ports;
    bool simsUp = true;
    for (int first = 0; first < count && simsUp; first += kPerSim) {
        sims.push_back(std::make_unique<SimFleet>());
        simsUp = sims.back()->Start(std::min(kPerSim, count - first));
        ports.insert(ports.end(), sims.back()->Ports.begin(), sims.back()->Ports.end());
    }
    const auto simCpu = [&] {
        double s = 0.0;
        for (const auto& sim : sims)
            s += ProcessCpuSeconds(sim->Pid());
        return s;
    };
    if (!simsUp) {
        state.SkipWithError("vantor-sim did not start its receivers");
        return;
    }
    TMonitorRun run;
    if (!run.Start(MonitorFleetStore(ports, refresh), dataLogs)) {
        state.SkipWithError("vantor-monitor did not start serving its metrics");
        return;
    }
    double toAllUp = 0.0;
    const bool allUp = WaitAllUp(run, count, toAllUp);
    state.counters["s_to_all_up"] = toAllUp;
    if (!allUp) {
        state.SkipWithError("not every receiver was up within 5 minutes");
        return;
    }
    QTest::qWait(kSettleMs);

    for (auto _ : state) {
        const qint64 pid = run.Pid();
        const double load0 = LoadAverage();
        const qint64 data0 = FolderBytes(run.DataPath());
        const long rss0 = ProcessStatus(pid, "VmRSS");
        const TScrape frames0 = Scrape(run.Port(), false);
        const TThreadCpu cpu0 = ThreadCpu(pid);
        const double sim0 = simCpu();
        QElapsedTimer wall;
        wall.start();
        // A long window says, minute by minute, whether the memory settles.
        for (int waited = 0; waited < gQuietMs; waited += 60000) {
            QTest::qWait(std::min(60000, gQuietMs - waited));
            if (gQuietMs > 60000)
                std::fprintf(stderr, "%d s: %.1f MiB\n", (waited + std::min(60000, gQuietMs - waited)) / 1000,
                             static_cast<double>(ProcessStatus(pid, "VmRSS")) / 1024.0);
        }
        const double seconds = static_cast<double>(wall.elapsed()) * 1e-3;
        const TThreadCpu cpu1 = ThreadCpu(pid);
        const TScrape frames1 = Scrape(run.Port(), false);
        state.SetIterationTime(seconds);
        // The cost of a frame: what the whole program and its main thread (where
        // every frame is judged, logged and counted) spent, over the frames that
        // came in the window (the two scrapes around it count them).
        const double frames =
            frames0.Ok && frames1.Ok ? SumFrames(frames1.Body) - SumFrames(frames0.Body) : 0.0;
        state.counters["frames_per_s"] = frames / seconds;
        if (frames > 0) {
            state.counters["us_per_frame"] = 1e6 * (cpu1.All - cpu0.All) / frames;
            state.counters["main_us_per_frame"] = 1e6 * (cpu1.Main - cpu0.Main) / frames;
        }
        state.counters["cpu_pct"] = 100.0 * (cpu1.All - cpu0.All) / seconds;
        state.counters["main_thread_pct"] = 100.0 * (cpu1.Main - cpu0.Main) / seconds;
        state.counters["link_threads_pct"] = 100.0 * (cpu1.Links - cpu0.Links) / seconds;
        state.counters["http_threads_pct"] = 100.0 * (cpu1.Http - cpu0.Http) / seconds;
        state.counters["sim_cpu_pct"] = 100.0 * (simCpu() - sim0) / seconds;
        const long rss = ProcessStatus(pid, "VmRSS");
        const long threads = ProcessStatus(pid, "Threads");
        state.counters["rss_MiB"] = static_cast<double>(rss) / 1024.0;
        state.counters["KiB_per_rx"] = static_cast<double>(rss - base.RssKiB) / count;
        state.counters["rss_growth_MiB_per_min"] = static_cast<double>(rss - rss0) / 1024.0 / seconds * 60.0;
        state.counters["threads"] = static_cast<double>(threads);
        state.counters["threads_per_rx"] = static_cast<double>(threads - base.Threads) / count;
        state.counters["data_KiB_per_s"] =
            static_cast<double>(FolderBytes(run.DataPath()) - data0) / 1024.0 / seconds;

        const TScrapeFigures plain = ScrapeRound(run, false);
        const TScrapeFigures gz = ScrapeRound(run, true);
        if (!plain.Ok || !gz.Ok)
            state.SkipWithError("a scrape failed or came in the wrong encoding");
        state.counters["scrape_p50_ms"] = plain.P50Ms;
        state.counters["scrape_p99_ms"] = plain.P99Ms;
        state.counters["page_KiB"] = plain.KiB;
        state.counters["cpu_ms_per_scrape"] = plain.CpuMsPerScrape;
        state.counters["gz_p50_ms"] = gz.P50Ms;
        state.counters["gz_p99_ms"] = gz.P99Ms;
        state.counters["gz_KiB"] = gz.KiB;
        state.counters["gz_cpu_ms_per_scrape"] = gz.CpuMsPerScrape;
        state.counters["up_at_end"] = plain.Up;
        state.counters["load_avg"] = (load0 + LoadAverage()) / 2.0;
    }
    state.counters["s_to_stop"] = run.Stop();
}

// A thousand receivers take two thousand sockets between the simulator and
// the monitor, both children of this process: they inherit its limit.
void RaiseOpenFileLimit() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
        l.rlim_cur = l.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &l);
    }
}

// Takes --window_s=S out of the arguments before the benchmark library sees them.
void TakeWindowOption(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("--window_s=") && a.mid(11).toInt() > 0)
            gQuietMs = a.mid(11).toInt() * 1000;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    TakeWindowOption(argc, argv);
    RaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Logs on and off when the program lets them be turned off; else as it writes them.
    const bool logs = TMonitorRun::HasDataLogs();
    const bool both = logs && TMonitorRun::HasOption("--log-interval");
    auto* bm = benchmark::RegisterBenchmark("BM_Monitor", BM_Monitor);
    bm->ArgNames({"N", "refresh", "logs"})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const int n : {100, 1000})
        for (const int refresh : {4, 1}) {
            if (both || !logs)
                bm->Args({n, refresh, 0});
            if (logs)
                bm->Args({n, refresh, 1});
        }
    // The fleet one monitor is meant to hold, at the frame rate a new device's record
    // holds; run on its own (--benchmark_filter='N:10000/').
    if (both || !logs)
        bm->Args({10000, 4, 0});
    if (logs)
        bm->Args({10000, 4, 1});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
