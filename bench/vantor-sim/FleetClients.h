// The simulator as a fleet sees it: the real vantor-sim program started as a child process with
// N receivers on loopback ports, and N clients in this process, served from one epoll loop, that
// each authorize, tune and ask for basic frames, then count what streams in. Used by the
// benchmark that measures how much of a core the simulator needs for a whole fleet.
#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simbench {

// The vantor-sim program with `count` receivers on 127.0.0.1, ports chosen by the system.
class SimChild {
public:
    // extra: further options of the program. Its log goes to a temporary file.
    SimChild(int count, const std::vector<std::string>& extra);
    ~SimChild();
    SimChild(const SimChild&) = delete;
    SimChild& operator=(const SimChild&) = delete;

    [[nodiscard]] pid_t Pid() const { return FPid; }
    // The ports of its "listening:" lines; fewer than asked when it did not start.
    [[nodiscard]] const std::vector<uint16_t>& Ports() const { return FPorts; }
    // Everything it logged so far.
    [[nodiscard]] std::string Log() const;
    // CPU seconds (user and system) it has used so far, from /proc/PID/stat.
    [[nodiscard]] double CpuSeconds() const;

    // The program beside this benchmark's own executable (or in VANTOR_BIN_DIR).
    static std::string Binary();

private:
    pid_t FPid = -1;
    int FOut = -1;
    std::string FLogPath;
    std::vector<uint16_t> FPorts;
};

// What the clients received over a stretch of time.
struct FleetCounts {
    uint64_t frames = 0;      // frames with a matching CRC, any kind
    uint64_t basicFrames = 0; // of them, basic measurement frames
    uint64_t badFrames = 0;   // frames whose CRC did not match, or bytes outside any frame
    uint64_t bytes = 0;
};

// N clients, one per port, in one epoll loop.
class FleetClients {
public:
    // Each client tunes to stations[i % size] (none when empty) and asks for basic frames every
    // loop x 50 ms.
    FleetClients(const std::vector<uint16_t>& ports, std::vector<int32_t> stations, int loop,
                 std::string password = "0000");
    ~FleetClients();
    FleetClients(const FleetClients&) = delete;
    FleetClients& operator=(const FleetClients&) = delete;

    // Serves the clients for up to timeoutMs or until every client streams; the number that do.
    int RunUntilStreaming(int timeoutMs, int quietMs);
    // Serves the clients for windowMs; what they received meanwhile. The largest gap between two
    // basic frames of one client within the window goes to maxGapMs.
    FleetCounts Measure(int windowMs, double& maxGapMs);

    // Of the gaps between two basic frames of one client in the last window, the one that p
    // (0..1) of them do not exceed, in whole milliseconds.
    [[nodiscard]] double GapPercentileMs(double p) const;

    [[nodiscard]] int Streaming() const;
    // Clients whose connection was closed by the simulator.
    [[nodiscard]] int Closed() const;

private:
    struct Client;
    void Serve(int timeoutMs);
    void OnReadable(Client& c, int64_t nowNs);
    void OnFrame(Client& c, const uint8_t* payload, size_t len, int64_t nowNs);
    void SendPayload(Client& c, const QByteArray& payload);

    int FEpoll = -1;
    std::vector<std::unique_ptr<Client>> FClients;
    std::vector<int32_t> FStations;
    int FLoop;
    std::string FPassword;
    FleetCounts FCounts;
    std::vector<uint64_t> FGaps = std::vector<uint64_t>(10000); // per millisecond of gap
    bool FMeasuring = false;
};

} // namespace simbench
