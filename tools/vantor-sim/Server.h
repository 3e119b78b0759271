// The simulator's event loop: TCP listeners and pseudo-terminals, one simulated receiver per
// address, one client at a time per receiver, all served from a single thread. Descriptors are
// watched with epoll and the endpoints' own deadlines wait in a WakeQueue, so a wake-up costs
// what is ready or due, not what is open: ten thousand receivers fit into one core.
#pragma once

#include "Air.h"
#include "Link.h"
#include "Scenario.h"
#include "ScenarioPlayer.h"
#include "SimReceiver.h"
#include "WakeQueue.h"

#include <netinet/in.h>
#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vsim {

struct ServerOptions {
    std::vector<std::string> listen; // "ADDR:PORT"; port 0 picks a free one
    bool pty = false;
    std::string password = "0000";
    // A client is dropped after this many seconds without a valid command (unless it is
    // streaming) or without taking any of the output waiting for it; 0 = never.
    double idleTimeout = 10;
    bool verbose = false;
    uint64_t seed = 1;
    FaultOptions faults;
    // Raw bytes every station broadcasts as its radio text (empty: the stations' own texts);
    // at most kRadioTextRoom.
    std::string radioText;
    // Timed misbehaviour of the stations and links, with the file it came from.
    std::optional<Scenario> scenario;
    std::string scenarioPath;
    // >= 0: the receivers run on a virtual clock that starts at this UTC moment (milliseconds
    // since the epoch) and moves as fast as the clients take the frames: a day in minutes.
    // Their time stamps read UTC, scenario times count from it. See Server::RunVirtual.
    int64_t clockStartUtcMs = -1;
};

class Server {
public:
    Server(ServerOptions options, std::ostream& out, std::ostream& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens every listener and pseudo-terminal and prints their addresses. False (with the
    // reason on the log stream) when one cannot be opened.
    [[nodiscard]] bool Open();
    // Serves until stop becomes true.
    void Run(const std::atomic<bool>& stop);

private:
    struct Endpoint {
        size_t index = 0; // in FEndpoints, and in the wake queue
        std::string name;
        bool pty = false;
        int listenFd = -1;
        int ioFd = -1;    // connected client, or the pseudo-terminal's master side
        int slaveFd = -1; // our own hold on the pseudo-terminal, so it stays usable between clients
        std::string ptyPath;
        std::unique_ptr<SimReceiver> receiver;
        std::unique_ptr<Link> link;
        // Supervision of the client. idleSince: since when it has done nothing useful (-1: the
        // clock does not run); served: the receiver's count of served requests last seen;
        // lastDrain: when the line last took output, or had none waiting; kernelQueued: what the
        // socket held unsent or unacknowledged when last looked at. The endpoint is looked at
        // only when something happens to it, so two facts from that last look stand for the
        // whole time since: waiting (output the client should have been taking was waiting)
        // and busy (it streamed, or an authorized client's answers were on their way).
        int64_t idleSince = -1;
        uint64_t served = 0;
        int64_t lastDrain = 0;
        int kernelQueued = 0;
        bool waiting = false;
        bool busy = false;
        bool watchingOutput = false; // epoll reports the client's line writable too
        // Accepting rests until then after an accept found no free descriptor (-1: it does not
        // rest); acceptShort: the shortage has been logged and no accept succeeded since.
        int64_t acceptRestsUntil = -1;
        bool acceptShort = false;
        // What the scenario does to the link now.
        LinkFault linkFault = LinkFault::Up;
        // The connected client's address and ours (a virtual clock asks the kernel how much
        // of its output the client has read).
        sockaddr_in peer{};
        sockaddr_in local{};
        // Virtual clock: when the client was last seen to have read everything sent to it,
        // and whether it has been sent more since.
        int64_t takenMs = 0;
        bool unconfirmed = false;
    };

    // The receivers' clock: milliseconds since the start, real or virtual.
    [[nodiscard]] int64_t NowMs() const;
    // Milliseconds since the start on the real clock, whatever the receivers' clock is.
    [[nodiscard]] int64_t RealMs() const;
    // The clock supervision runs on for a look at `now`: the real one, so that clients are
    // judged by how they behave, not by how fast virtual time runs.
    [[nodiscard]] int64_t WatchMs(int64_t now) const { return Virtual() ? RealMs() : now; }
    [[nodiscard]] bool Virtual() const { return FOpt.clockStartUtcMs >= 0; }
    [[nodiscard]] bool OpenListener(Endpoint& ep, const std::string& address);
    [[nodiscard]] bool OpenPty(Endpoint& ep);
    void ClosePty(Endpoint& ep);
    // Descriptors under watch: the listener, and the client's line (with output or without).
    void WatchListener(Endpoint& ep, bool on);
    void WatchLine(Endpoint& ep);
    void WatchOutput(Endpoint& ep, bool on);
    // Everything that may be due for the endpoint: the end of an accept rest, the fault clocks,
    // periodic frames and held-back answers, output, supervision; then its next wake.
    void Service(Endpoint& ep, int64_t now);
    // What stood at the last look at the endpoint has held up to now (see Endpoint::waiting).
    // Called once as a look begins, before anything of the look changes it.
    void CatchUp(Endpoint& ep, int64_t now);
    void Reschedule(Endpoint& ep, int64_t now);
    void Accept(Endpoint& ep, int64_t now);
    void ReadClient(Endpoint& ep, int64_t now);
    void WriteClient(Endpoint& ep, int64_t now);
    void CloseClient(Endpoint& ep, const std::string& why);
    // The line goes away and comes back under a new name, as a serial receiver's USB bridge
    // does when it is unplugged and plugged in again: whoever held the old one is cut off.
    void HangUp(Endpoint& ep, int64_t now);
    // Ends the client's hold on the receiver: closes the connection, or hangs up the line.
    void Drop(Endpoint& ep, const std::string& why, int64_t now);
    // Drops a client that is idle or has stopped reading.
    void Supervise(Endpoint& ep, int64_t now);
    // A client that streams or has answers on their way is not idle.
    void NoteBusy(Endpoint& ep, int64_t now);
    void NoteInput(Endpoint& ep, int64_t now);
    void StartSession(Endpoint& ep, int64_t now);
    // Carries out what the scenario has due, on the receivers it changes.
    void PlayScenario(int64_t now);
    // One round's input and output, then what the round made due.
    void Dispatch(const std::vector<epoll_event>& events, int ready, int64_t now);
    // Serves on the virtual clock (ServerOptions::clockStartUtcMs).
    void RunVirtual(const std::atomic<bool>& stop);
    // Where the virtual clock may move now, or WakeQueue::kNever while it must stand still;
    // `reading`: a client is still reading what it was sent.
    [[nodiscard]] int64_t VirtualNext(bool& reading);
    // Someone is connected: a client on TCP, or one streaming on a serial line.
    [[nodiscard]] bool VirtualClients() const;
    // The client has taken everything sent to it: nothing queued, nothing in the kernel on
    // either side.
    [[nodiscard]] bool Drained(const Endpoint& ep);
    // Bytes the client's own socket holds unread, or -1 when the kernel cannot tell (a peer
    // on another machine).
    [[nodiscard]] int PeerUnread(const Endpoint& ep);
    // Supervision and accept rests on the real clock, for a virtual run.
    void SweepVirtual();
    // The client of `ep` went away: on the virtual clock, what it was sent but not seen to
    // read is sent again to the next one (see RunVirtual).
    void RewindFor(const Endpoint& ep);
    void Misbehave(Endpoint& ep, const Misbehaviour& m, int64_t now);
    void Say(const std::string& line);
    void Note(const std::string& line);

    ServerOptions FOpt;
    std::ostream& FOut;
    std::ostream& FLog;
    // Warns at start when the open-file limit leaves too few descriptors for a client on every
    // receiver.
    void CheckDescriptorBudget();

    Air FAir;
    std::vector<std::unique_ptr<Endpoint>> FEndpoints;
    int FEpoll = -1;
    WakeQueue FWakes;
    std::unique_ptr<ScenarioPlayer> FPlayer;
    int64_t FStartNs = 0;
    int64_t FVirtualNow = 0;
    int FDiag = -1; // netlink socket asking the kernel about a client's socket
};

// Parses the command line. On error or --help, fills `message` and returns false; `exitCode`
// tells whether that is an error (2) or the help text (0).
[[nodiscard]] bool ParseOptions(int argc, char** argv, ServerOptions& options, std::string& message,
                                int& exitCode);
[[nodiscard]] std::string HelpText();

} // namespace vsim
