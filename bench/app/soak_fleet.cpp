// Soak of the whole program: a fleet of receivers on simulators that carry
// every fault the simulator has (corrupted, dropped and garbled frames, bursts,
// slow frames, a slow line, links dropped and receivers falling silent), plus
// the operator's own disconnects and reconnects, for an hour. Each minute it
// prints memory, threads, the UI event loop's worst lag, and how many
// receivers are connected and measuring; at the end it shuts the program down
// as an exit does and reads back what was written.
//
//   soak_fleet [--minutes M] [--receivers N]        # default 60 minutes, 20 receivers
//
// Exit status 0 when nothing stalled (no UI lag of a second or more), every
// receiver measured again after its faults, and both files were written and
// read back whole; 1 otherwise.
#include "AppConfigFile.h"
#include "FleetRig.h"
#include "ProcessProbes.h"
#include "SoakArgs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr double kStallMs = 1000.0;
constexpr int kReconnectAfterMs = 3000;

// Each simulator process carries one fault profile; the receivers are
// spread over them.
const std::vector<QStringList>& FaultProfiles() {
    static const std::vector<QStringList> profiles = {
        {"--corrupt", "0.02", "--drop", "0.02", "--garbage", "0.02"},
        {"--burst", "700", "--slow", "2"},
        {"--baud", "115200", "--disconnect-after", "150"},
        {"--silent-after", "200", "--garbage", "0.01"},
    };
    return profiles;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const TSoakArgs args =
        ParseSoakArgs(QCoreApplication::arguments(), 20, static_cast<int>(FaultProfiles().size()));
    const int profiles = static_cast<int>(FaultProfiles().size());

    std::vector<std::unique_ptr<SimFleet>> sims;
    std::vector<quint16> ports;
    for (int p = 0; p < profiles; ++p) {
        const int count = args.Receivers / profiles + (p < args.Receivers % profiles ? 1 : 0);
        auto sim = std::make_unique<SimFleet>();
        if (!sim->Start(count, FaultProfiles()[static_cast<size_t>(p)])) {
            std::fprintf(stderr, "soak: vantor-sim did not start\n");
            return 1;
        }
        ports.insert(ports.end(), sim->Ports.begin(), sim->Ports.end());
        sims.push_back(std::move(sim));
    }

    TFleetProgram program;
    if (!program.Start(FleetStore(args.Receivers, [&](int d, TDeviceConfig& c) {
            c.TCPIP = 0x7F000001;
            c.TCPPort = ports[static_cast<size_t>(d)];
        }))) {
        std::fprintf(stderr, "soak: the program did not start\n");
        return 1;
    }
    const int count = program.Count();
    for (int i = 0; i < count; ++i)
        program.ViewAndConnect(i, i < 4, i % 2 == 0 ? dpFMGraph : dpMPXDeviation);

    std::printf("| minute | RSS MiB | threads | lag p99 ms | lag max ms | connected | measuring | reconnects "
                "| operator disconnects |\n|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);

    LoopLagProbe lag;
    QRandomGenerator dice(11);
    std::map<int, qint64> idleSince; // device -> when it was first seen disconnected
    QElapsedTimer clock;
    clock.start();
    int reconnects = 0;
    int operatorDisconnects = 0;
    int stalls = 0;
    double worstLag = 0.0;
    long rssAt5 = 0;
    long rssEnd = 0;
    std::vector<bool> measuredAgain(static_cast<size_t>(count), false);
    qint64 nextDisconnect = 10000 + dice.bounded(30000);
    const int baseMinute = std::min(5, args.Minutes);
    for (int minute = 1; minute <= args.Minutes; ++minute) {
        lag.Start();
        const qint64 minuteEnd = clock.elapsed() + 60000;
        while (clock.elapsed() < minuteEnd) {
            QTest::qWait(250);
            const qint64 now = clock.elapsed();
            for (int i = 0; i < count; ++i) {
                TDev* d = program.Device(i);
                if (d->Connected() || d->LastStatus() != stDisconnected) {
                    idleSince.erase(i);
                    continue;
                }
                const auto [it, added] = idleSince.try_emplace(i, now);
                if (!added && now - it->second >= kReconnectAfterMs) {
                    program.Session->MainForm()->ViewAndConnect(d);
                    ++reconnects;
                    idleSince.erase(it);
                }
            }
            if (now >= nextDisconnect) {
                // The operator presses "Disconnect" on one receiver now and then.
                TDev* d = program.Device(static_cast<int>(dice.bounded(count)));
                if (d->Connected()) {
                    d->Disconnect();
                    ++operatorDisconnects;
                }
                nextDisconnect = now + 20000 + dice.bounded(40000);
            }
        }
        lag.Stop();
        const int measuring = program.CountFlowing();
        int connected = 0;
        for (int i = 0; i < count; ++i) {
            connected += program.Device(i)->Connected() ? 1 : 0;
            if (program.Device(i)->Connected() && program.Form(i)->Session().HasLastBasic() && minute > 5)
                measuredAgain[static_cast<size_t>(i)] = true;
        }
        const double p99 = lag.Percentile(0.99);
        const double max = lag.Max();
        worstLag = std::max(worstLag, max);
        stalls += max >= kStallMs ? 1 : 0;
        const long rss = RssKiB();
        if (minute == baseMinute)
            rssAt5 = rss;
        rssEnd = rss;
        std::printf("| %d | %.1f | %d | %.1f | %.1f | %d | %d | %d | %d |\n", minute, rss / 1024.0,
                    ThreadCount(), p99, max, connected, measuring, reconnects, operatorDisconnects);
        std::fflush(stdout);
    }

    program.Session->CleanUp();
    const bool written = program.Session->NotWritten().isEmpty();
    TStoreContent store;
    const bool storeWhole = ReadStoreFile(StoreFilePath(program.Folder()), store).Ok() &&
                            static_cast<int>(store.Devices.size()) == count;
    TConfigData config = DefaultConfigData();
    const bool configRead = ReadConfig(program.Folder(), config).isEmpty();
    const int silentOnes = static_cast<int>(std::count(measuredAgain.begin(), measuredAgain.end(), false));
    const bool lateEnough = args.Minutes > 6;

    std::printf("\nmemory: %.1f MiB after minute %d, %.1f MiB at the end (%+.1f MiB)\n", rssAt5 / 1024.0,
                baseMinute, rssEnd / 1024.0, (rssEnd - rssAt5) / 1024.0);
    std::printf("worst UI lag %.1f ms; minutes with a stall of 1 s or more: %d\n", worstLag, stalls);
    std::printf("reconnects %d, operator disconnects %d\n", reconnects, operatorDisconnects);
    if (lateEnough)
        std::printf("receivers never measuring after minute 5: %d of %d\n", silentOnes, count);
    std::printf("shut-down writes %s; store read back %s (%zu devices); configuration read back %s\n",
                written ? "done" : "FAILED", storeWhole ? "whole" : "NOT WHOLE", store.Devices.size(),
                configRead ? "whole" : "NOT READ");
    const bool ok = stalls == 0 && written && storeWhole && configRead && (!lateEnough || silentOnes == 0);
    program.Session.reset();
    return ok ? 0 : 1;
}
