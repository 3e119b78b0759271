// Soak of the headless monitor: the real vantor-monitor program, as a
// service runs it (metrics served, measurement logs written), on a fleet of
// receivers spread over several simulator processes, each simulator carrying
// one fault profile and the profiles between them every fault the simulator
// has; for an hour by default. Each minute it prints, measured from outside
// the program: its resident memory and the rise in that minute, threads, open
// descriptors, CPU over the minute, and from a scrape of /metrics the
// receivers up and the reconnects made so far.
//
//   soak_monitor [--minutes M] [--receivers N]      # default 60 minutes, 1,000 receivers
//
// The verdict at the end (exit status 0 when every part holds, 1 otherwise):
//
// - Every receiver measured again after each of its faults. The monitor logs
//   a line when it loses a receiver (a dropped link, one refused, or one
//   silent for too long: "...; connecting again in ...") and one when the
//   receiver's first basic frame after a connect has been shown ("receiving
//   measurements"). A loss logged before the last minute must be followed by
//   such a line (a retry that fails is logged as a loss too, so it is the
//   last loss before the last minute that must be); and at the end the
//   receiver is up, unless the simulator took its link within the last
//   minute. The last minute is left as grace: a reconnect waits 1 s, more
//   after failures in a row, then the connect sequence and the first frames.
// - No growth of threads or open descriptors: the most seen in the last third
//   of the run is not above the most seen in the first third. Links come and
//   go with the faults, so single readings vary; what leaks climbs past them.
// - Memory levels off: see kLevelMiB below.
// - Every scrape of /metrics answered.
// - The monitor ran to the end and stopped in order on SIGTERM.
#include "MonitorRig.h"
#include "OpenFileLimit.h"
#include "ProcessProbes.h"
#include "SoakArgs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Basic frames every 100 ms, the fastest a receiver sends: the most work and
// the most allocations a receiver can bring to the monitor in an hour.
constexpr int32_t kRefreshCode = 1;
constexpr int kMinuteMs = 60000;
// How long the start may take before the minutes are counted anyway (a
// thousand receivers come up in about 10 s).
constexpr int kSoakAllUpMs = 180000;

// Memory levels off when the resident memory rises by no more than kLevelMiB
// over the last third of the run. The first third holds the start's growth
// (the heap reaches its working size in about a minute). After that the live
// heap swings by about a megabyte with the scrapes and the reconnects, and
// the resident memory follows it up in half-megabyte steps that it does not
// give back; more than that swing over the last third is growth. Over the
// last 20 minutes of an hour that allows about 50 KiB a minute, 70 MiB a day.
constexpr double kLevelMiB = 1.0;
// Scraped as a Prometheus server scrapes: every 15 s, asking for gzip.
constexpr int kScrapeEveryMs = 15000;

// One simulator process per profile; the receivers are spread over them.
struct TProfile {
    const char* Name;
    QStringList Options;
};

const std::vector<TProfile>& Profiles() {
    static const std::vector<TProfile> profiles = {
        {"clean", {}},
        {"corrupt", {"--corrupt", "0.02"}},
        {"drop", {"--drop", "0.05"}},
        {"garbage", {"--garbage", "0.02"}},
        // Frames held back and released together every 2 s.
        {"burst", {"--burst", "2000"}},
        // Frames twice as far apart as asked for: the most the frame timing
        // plays without asking the receiver for a slower rate.
        {"slow", {"--slow", "2"}},
        // A line of 960 bytes a second, about what the frames asked for
        // take: those that do not fit are skipped.
        {"baud", {"--baud", "9600"}},
        {"disconnect", {"--disconnect-after", "150"}},
        {"silent", {"--silent-after", "200"}},
    };
    return profiles;
}

// The samples of one metric by receiver ID: lines NAME{...id="7"...} VALUE.
std::map<int, double> SamplesById(const QByteArray& page, const QByteArray& name) {
    std::map<int, double> out;
    const QByteArray prefix = name + '{';
    for (const QByteArray& line : page.split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        const qsizetype id = line.indexOf("id=\"");
        const qsizetype close = line.lastIndexOf('}');
        if (id < 0 || close < 0)
            continue;
        out[line.mid(id + 4).split('"').value(0).toInt()] = line.mid(close + 1).trimmed().toDouble();
    }
    return out;
}

double Sum(const std::map<int, double>& samples) {
    double s = 0.0;
    for (const auto& [id, v] : samples)
        s += v;
    return s;
}

int OpenDescriptors(qint64 pid) {
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                .size());
}

// What the monitor's log says of one receiver.
struct TTrail {
    int Faults = 0;               // losses that were the first failure in a row
    int Retries = 0;              // further failures in a row
    int Recoveries = 0;           // "receiving measurements"
    qsizetype LastLoss = -1;      // log offsets of the last line of each kind
    qsizetype LastEarlyLoss = -1; // of the last loss before the grace began
    qsizetype LastRecovery = -1;
};

// Reads the log; lines at or past graceFrom are the grace minute's.
std::map<int, TTrail> ReadTrails(const QByteArray& log, qsizetype graceFrom) {
    static const QRegularExpression loss(
        QStringLiteral(R"(, ID (\d+)\): .*; connecting again in [\d.]+ s \(failure (\d+) in a row\)$)"));
    static const QRegularExpression measuring(QStringLiteral(R"(, ID (\d+)\): receiving measurements$)"));
    std::map<int, TTrail> out;
    qsizetype at = 0;
    while (at < log.size()) {
        qsizetype end = log.indexOf('\n', at);
        if (end < 0)
            end = log.size();
        const QString line = QString::fromUtf8(log.mid(at, end - at));
        if (const QRegularExpressionMatch m = loss.match(line); m.hasMatch()) {
            TTrail& t = out[m.captured(1).toInt()];
            (m.captured(2).toInt() == 1 ? t.Faults : t.Retries) += 1;
            t.LastLoss = at;
            if (at < graceFrom)
                t.LastEarlyLoss = at;
        } else if (const QRegularExpressionMatch r = measuring.match(line); r.hasMatch()) {
            TTrail& t = out[r.captured(1).toInt()];
            ++t.Recoveries;
            t.LastRecovery = at;
        }
        at = end + 1;
    }
    return out;
}

struct TMinute {
    double RssMiB = 0.0;
    int Threads = 0;
    int Descriptors = 0;
};

// Rise from minute `from` to minute `to` (indexes into the readings, minute
// 0 being the moment every receiver was first up).
double Rise(const std::vector<TMinute>& m, int from, int to) {
    return m[static_cast<size_t>(to)].RssMiB - m[static_cast<size_t>(from)].RssMiB;
}

template <typename F> int MostIn(const std::vector<TMinute>& m, int from, int to, F field) {
    int most = 0;
    for (int i = from; i <= to; ++i)
        most = std::max(most, field(m[static_cast<size_t>(i)]));
    return most;
}

} // namespace

int main(int argc, char** argv) {
    // Two thousand sockets between the simulators and the monitor, children
    // of this process: they start with its limit.
    (void)RaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    const TSoakArgs args =
        ParseSoakArgs(QCoreApplication::arguments(), 1000, static_cast<int>(Profiles().size()));
    const int profiles = static_cast<int>(Profiles().size());

    std::vector<std::unique_ptr<SimFleet>> sims;
    std::vector<quint16> ports;
    std::vector<int> profileOf; // by device index (its store ID less one)
    for (int p = 0; p < profiles; ++p) {
        const int count = args.Receivers / profiles + (p < args.Receivers % profiles ? 1 : 0);
        auto sim = std::make_unique<SimFleet>();
        if (!sim->Start(count, Profiles()[static_cast<size_t>(p)].Options)) {
            std::fprintf(stderr, "soak: vantor-sim (%s) did not start\n",
                         Profiles()[static_cast<size_t>(p)].Name);
            return 1;
        }
        ports.insert(ports.end(), sim->Ports.begin(), sim->Ports.end());
        profileOf.insert(profileOf.end(), sim->Ports.size(), p);
        sims.push_back(std::move(sim));
    }

    TMonitorRun run;
    if (!run.Start(MonitorFleetStore(ports, kRefreshCode), true)) {
        std::fprintf(stderr, "soak: vantor-monitor did not start serving its metrics\n");
        return 1;
    }
    const qint64 pid = run.Pid();
    QElapsedTimer startup;
    startup.start();
    int up = 0;
    (void)QTest::qWaitFor(
        [&] {
            up = CountUp(Scrape(run.Port(), false).Body);
            if (up < args.Receivers && run.Running())
                QTest::qWait(1000);
            return up == args.Receivers || !run.Running();
        },
        kSoakAllUpMs);
    std::printf("%d receivers on %d simulators; %d up after %.0f s\n\n", args.Receivers, profiles, up,
                static_cast<double>(startup.elapsed()) * 1e-3);
    std::printf("| minute | RSS MiB | rise MiB | threads | descriptors | CPU %% | up | reconnects |\n"
                "|---|---|---|---|---|---|---|---|\n");

    std::vector<TMinute> minutes;
    auto reading = [&] {
        return TMinute{static_cast<double>(ProcessStatus(pid, "VmRSS")) / 1024.0,
                       static_cast<int>(ProcessStatus(pid, "Threads")), OpenDescriptors(pid)};
    };
    minutes.push_back(reading());
    std::printf("| 0 | %.1f | | %d | %d | | %d | |\n", minutes[0].RssMiB, minutes[0].Threads,
                minutes[0].Descriptors, up);
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    qsizetype graceFrom = 0;
    QByteArray page;
    int scrapes = 0;
    int failedScrapes = 0;
    auto scrape = [&](bool gzip) {
        TScrape s = Scrape(run.Port(), gzip);
        ++scrapes;
        failedScrapes += s.Ok && s.Gzip == gzip ? 0 : 1;
        return s;
    };
    auto waitUntil = [&](qint64 ms) {
        QTest::qWait(static_cast<int>(std::max<qint64>(0, ms - clock.elapsed())));
    };
    for (int minute = 1; minute <= args.Minutes && run.Running(); ++minute) {
        if (minute == args.Minutes)
            graceFrom = run.Log().size();
        const double cpu0 = ProcessCpuSeconds(pid);
        const qint64 from = clock.elapsed();
        const qint64 end = static_cast<qint64>(minute) * kMinuteMs;
        for (qint64 at = from + kScrapeEveryMs; at < end && run.Running(); at += kScrapeEveryMs) {
            waitUntil(at);
            (void)scrape(true);
        }
        waitUntil(end);
        const double seconds = static_cast<double>(clock.elapsed() - from) * 1e-3;
        const double cpu = 100.0 * (ProcessCpuSeconds(pid) - cpu0) / seconds;
        if (!run.Running())
            break;
        minutes.push_back(reading());
        // The minute's last scrape is read plain, for the line.
        page = scrape(false).Body;
        const TMinute& now = minutes.back();
        std::printf("| %d | %.1f | %+.1f | %d | %d | %.0f | %d | %.0f |\n", minute, now.RssMiB,
                    now.RssMiB - minutes[minutes.size() - 2].RssMiB, now.Threads, now.Descriptors, cpu,
                    CountUp(page), Sum(SamplesById(page, "vantor_receiver_reconnects_total")));
        std::fflush(stdout);
    }
    const bool ranToEnd = run.Running() && static_cast<int>(minutes.size()) == args.Minutes + 1;
    const std::map<int, double> upAtEnd = SamplesById(page, "vantor_receiver_up");
    const double stopSeconds = run.Stop();
    // The monitor's log outlives the run, for a verdict to be looked into.
    const QString kept = QCoreApplication::applicationDirPath() + QStringLiteral("/../soak_monitor.log");
    QFile::remove(kept);
    QFile::copy(run.LogPath(), kept);

    // Receivers measured again after their faults, by profile.
    const std::map<int, TTrail> trails = ReadTrails(run.Log(), graceFrom);
    struct TTally {
        int Receivers = 0, Faults = 0, Retries = 0, Recoveries = 0, UpAtEnd = 0, Failing = 0;
    };
    std::vector<TTally> tally(static_cast<size_t>(profiles));
    for (int d = 0; d < args.Receivers; ++d) {
        const auto found = trails.find(d + 1);
        const TTrail t = found != trails.end() ? found->second : TTrail{};
        const auto u = upAtEnd.find(d + 1);
        const bool isUp = u != upAtEnd.end() && u->second == 1.0;
        const bool measured = t.Recoveries > 0 && t.LastRecovery > t.LastEarlyLoss;
        const bool lostLate = t.LastLoss >= graceFrom && t.LastLoss > t.LastRecovery;
        TTally& y = tally[static_cast<size_t>(profileOf[static_cast<size_t>(d)])];
        ++y.Receivers;
        y.Faults += t.Faults;
        y.Retries += t.Retries;
        y.Recoveries += t.Recoveries;
        y.UpAtEnd += isUp ? 1 : 0;
        y.Failing += (measured && (isUp || lostLate)) ? 0 : 1;
    }
    std::printf("\n| profile | receivers | faults | retries | measuring again | up at the end | not measured "
                "again |\n|---|---|---|---|---|---|---|\n");
    int failing = 0;
    for (int p = 0; p < profiles; ++p) {
        const TTally& y = tally[static_cast<size_t>(p)];
        QString options = Profiles()[static_cast<size_t>(p)].Options.join(QLatin1Char(' '));
        std::printf("| %s%s | %d | %d | %d | %d | %d | %d |\n", Profiles()[static_cast<size_t>(p)].Name,
                    options.isEmpty() ? "" : qPrintable(QStringLiteral(" (%1)").arg(options)), y.Receivers,
                    y.Faults, y.Retries, y.Recoveries, y.UpAtEnd, y.Failing);
        failing += y.Failing;
    }

    // Growth, first third against last third (minute 0 counts in the first).
    const int last = static_cast<int>(minutes.size()) - 1;
    const int third = std::max(1, last / 3);
    const double firstRise = Rise(minutes, 0, std::min(third, last));
    const double lastRise = Rise(minutes, std::max(0, last - third), last);
    const bool memoryLevel = lastRise <= kLevelMiB;
    auto threads = [](const TMinute& m) { return m.Threads; };
    auto descriptors = [](const TMinute& m) { return m.Descriptors; };
    const int firstThreads = MostIn(minutes, 0, std::min(third, last), threads);
    const int lastThreads = MostIn(minutes, std::max(0, last - third), last, threads);
    const int firstFds = MostIn(minutes, 0, std::min(third, last), descriptors);
    const int lastFds = MostIn(minutes, std::max(0, last - third), last, descriptors);

    std::printf("\nmemory: %.1f MiB when all were up, %.1f MiB at the end; %+.1f MiB over the first %d "
                "minutes, %+.1f MiB over the last %d (at most %+.1f): %s\n",
                minutes.front().RssMiB, minutes.back().RssMiB, firstRise, third, lastRise, third, kLevelMiB,
                memoryLevel ? "levels off" : "STILL RISING");
    std::printf("threads: at most %d in the first third, %d in the last: %s\n", firstThreads, lastThreads,
                lastThreads <= firstThreads ? "no growth" : "GROWING");
    std::printf("descriptors: at most %d in the first third, %d in the last: %s\n", firstFds, lastFds,
                lastFds <= firstFds ? "no growth" : "GROWING");
    std::printf("receivers not measured again after their faults: %d of %d\n", failing, args.Receivers);
    std::printf("the monitor's log: %s\n", qPrintable(QDir::cleanPath(kept)));
    std::printf("the monitor %s; the orderly stop %s\n",
                ranToEnd ? "ran to the end" : "DID NOT RUN TO THE END",
                stopSeconds >= 0 ? qPrintable(QStringLiteral("took %1 s").arg(stopSeconds, 0, 'f', 1))
                                 : "FAILED (killed)");
    std::printf("scrapes of /metrics: %d, %d failed\n", scrapes, failedScrapes);
    const bool ok = ranToEnd && stopSeconds >= 0 && failing == 0 && memoryLevel &&
                    lastThreads <= firstThreads && lastFds <= firstFds && failedScrapes == 0;
    std::printf("verdict: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
