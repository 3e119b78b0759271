// Test harness: starts the real vantor-sim program and talks to it as a client would, with the
// parser and records of src/protocol.
#pragma once

#include "VantorCommands.h"
#include "VantorParser.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace simtest {

// The vantor-sim program running as a child process.
class SimProcess {
public:
    // `env` holds extra "NAME=VALUE" entries for the program's environment; `openFiles`, when
    // not 0, is the program's open-file limit, hard and soft alike.
    explicit SimProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                        unsigned long openFiles = 0);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Ports of the "listening:" lines and paths of the "pty:" lines printed at start-up.
    [[nodiscard]] const std::vector<uint16_t>& Ports() const { return FPorts; }
    [[nodiscard]] uint16_t Port() const { return FPorts.empty() ? 0 : FPorts.front(); }
    [[nodiscard]] const std::vector<std::string>& Ptys() const { return FPtys; }
    // Waits for one more stdout line (for example a new "pty:" line); empty on time-out or exit.
    [[nodiscard]] std::string ReadLine(int timeoutMs);
    // Everything the program wrote to stderr so far (its --verbose log).
    [[nodiscard]] std::string Log() const;
    // Waits until the log contains `text`; false on time-out.
    // Only text after the first `from` characters of the log counts.
    [[nodiscard]] bool WaitForLog(const std::string& text, int timeoutMs, size_t from = 0) const;

    [[nodiscard]] int Pid() const { return FPid; }
    // Waits for the program to end by itself; its exit status, or -1 when it has not ended.
    [[nodiscard]] int WaitForExit(int timeoutMs);

    static std::string Binary();

private:
    int FPid = -1;
    int FOut = -1;
    std::string FOutBuf;
    std::string FLogPath;
    std::vector<uint16_t> FPorts;
    std::vector<std::string> FPtys;
};

// A client of one simulated receiver.
class SimClient {
public:
    // Connects over TCP to 127.0.0.1:port.
    explicit SimClient(uint16_t port);
    // Opens a pseudo-terminal path as the serial line.
    explicit SimClient(const std::string& ttyPath);
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    [[nodiscard]] bool Ok() const { return FFd >= 0; }
    void Send(const QByteArray& payload);
    void SendRaw(const QByteArray& bytes);

    // Reads what arrives within timeoutMs, at most maxBytes of it; false when the peer closed the
    // connection (or hung up the line).
    bool Pump(int timeoutMs, size_t maxBytes = 65536);
    // Waits for the next packet (any id, or a given id, skipping others); false on time-out or close.
    bool Next(QByteArray& packet, int timeoutMs = 30000);
    bool NextOf(uint16_t id, QByteArray& packet, int timeoutMs = 30000);
    // Collects `count` packets with `id`; false on time-out or close.
    bool Collect(uint16_t id, int count, std::vector<QByteArray>& out, int timeoutMs = 60000);
    // Whether the peer closed the connection.
    [[nodiscard]] bool Closed() const { return FClosed; }

    // Firmware version, authorization with a password; true when the receiver's digest matched.
    bool Authorize(const QByteArray& password, int64_t* fwStamp = nullptr);

    // Every byte received so far, and the number of read calls that delivered data.
    [[nodiscard]] const QByteArray& Raw() const { return FRaw; }
    [[nodiscard]] int Reads() const { return FReads; }
    // Packets received and not yet taken.
    std::deque<QByteArray>& Pending() { return FPending; }

private:
    int FFd = -1;
    bool FClosed = false;
    TpaVantor FParser;
    std::deque<QByteArray> FPending;
    QByteArray FRaw;
    int FReads = 0;
};

// Strict check of a received byte stream: frames back to back from the first byte.
struct StreamCheck {
    int frames = 0;       // frames with a matching CRC
    int badCrc = 0;       // frames whose CRC does not match
    int garbageBytes = 0; // bytes outside any frame
};
// Walks the stream frame by frame; where no signature stands, skips bytes as garbage.
// A final incomplete frame is ignored.
[[nodiscard]] StreamCheck CheckStream(const QByteArray& raw);

template <class T> T Rec(const QByteArray& packet) {
    T rec{};
    if (!ReadRecord(packet, rec)) {
        return T{};
    }
    return rec;
}

[[nodiscard]] uint16_t IdOf(const QByteArray& packet);
[[nodiscard]] int64_t StampOf(const QByteArray& packet);

} // namespace simtest
