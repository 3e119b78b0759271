#include "Server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <sstream>

namespace vsim {
namespace {

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// How long accepting rests after an accept found no free descriptor. The waiting connection
// keeps the listener readable, so watching it again at once would spin a core doing nothing else;
// the client waits in the listen queue meanwhile and is taken once a descriptor is free.
constexpr int64_t kAcceptRestMs = 500;

// The longest the loop sleeps without anything due, so that a stop request is seen promptly
// even when the signal arrives between the check and the wait.
constexpr int kMaxSleepMs = 200;

// On the virtual clock: how many 10 ms blocks of the composite a station makes for each frame
// (StationSynth::SetSparseBlocks).
constexpr int kVirtualSparseBlocks = 1;

// What an epoll event belongs to: the endpoint, the descriptor (which may have been closed and
// its number reused by the time an event of the same batch is looked at) and which of the
// endpoint's descriptors it is.
uint64_t Tag(size_t index, int fd, bool listener) {
    return static_cast<uint64_t>(index) << 32 | static_cast<uint64_t>(static_cast<uint32_t>(fd)) << 1 |
           (listener ? 1u : 0u);
}

// Descriptors the process has open now.
int OpenDescriptors() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(dir)) {
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
        --n; // the directory's own
    }
    return n;
}

std::string DescriptorShortage(int err) {
    if (err == ENFILE) {
        return "no free file descriptors: the system's table of open files is full";
    }
    rlimit limit{};
    std::string text = "no free file descriptors: the process is at its limit of ";
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        text += std::to_string(limit.rlim_cur) + " ";
    }
    return text + "open files";
}

std::string PeerName(const sockaddr_in& a) {
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof(buf));
    return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

} // namespace

Server::Server(ServerOptions options, std::ostream& out, std::ostream& log)
    : FOpt(std::move(options)), FOut(out), FLog(log), FAir(FOpt.seed, FOpt.radioText) {
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    FStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    if (Virtual()) {
        // A frame measures the last block of the air before it: the whole of a day's air
        // would take a core for a quarter of an hour.
        FAir.SetSparseBlocks(kVirtualSparseBlocks);
        FDiag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        // The short waits for a client's read are meant as short: the kernel would otherwise
        // stretch each by its default slack of 50 us, several times the wait itself.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
}

Server::~Server() {
    for (auto& ep : FEndpoints) {
        if (ep->pty) {
            ClosePty(*ep);
        } else {
            if (ep->ioFd >= 0) {
                close(ep->ioFd);
            }
            if (ep->listenFd >= 0) {
                close(ep->listenFd);
            }
        }
    }
    if (FEpoll >= 0) {
        close(FEpoll);
    }
    if (FDiag >= 0) {
        close(FDiag);
    }
}

int64_t Server::NowMs() const {
    return Virtual() ? FVirtualNow : RealMs();
}

int64_t Server::RealMs() const {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    return (ns - FStartNs) / 1'000'000;
}

void Server::Say(const std::string& line) {
    FOut << line << std::endl;
}

void Server::Note(const std::string& line) {
    if (FOpt.verbose) {
        FLog << line << std::endl;
    }
}

bool Server::OpenListener(Endpoint& ep, const std::string& address) {
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        FLog << "vantor-sim: --listen needs ADDR:PORT, got \"" << address << "\"" << std::endl;
        return false;
    }
    const std::string host = address.substr(0, colon);
    char* end = nullptr;
    const long port = std::strtol(address.c_str() + colon + 1, &end, 10);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (*end != '\0' || port < 0 || port > 65535 || colon + 1 == address.size() ||
        inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        FLog << "vantor-sim: not an IPv4 address and port: \"" << address << "\"" << std::endl;
        return false;
    }
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0 ||
        !SetNonBlocking(fd)) {
        const int err = errno;
        FLog << "vantor-sim: cannot listen on " << address << ": "
             << (err == EMFILE || err == ENFILE
                     ? DescriptorShortage(err) + " after " + std::to_string(FEndpoints.size()) + " receivers"
                     : std::string(std::strerror(err)))
             << std::endl;
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ep.listenFd = fd;
    ep.name = host + ":" + std::to_string(ntohs(addr.sin_port));
    return true;
}

bool Server::OpenPty(Endpoint& ep) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !SetNonBlocking(master)) {
        FLog << "vantor-sim: cannot open a pseudo-terminal: " << std::strerror(errno) << std::endl;
        if (master >= 0) {
            close(master);
        }
        return false;
    }
    char path[128] = {};
    if (ptsname_r(master, path, sizeof(path)) != 0) {
        close(master);
        return false;
    }
    // Holding the slave side open keeps the terminal alive while no client has it open, and
    // makes it a raw 8-bit line like the receiver's serial port.
    const int slave = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        FLog << "vantor-sim: cannot open " << path << ": " << std::strerror(errno) << std::endl;
        close(master);
        return false;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    ep.ioFd = master;
    ep.slaveFd = slave;
    ep.ptyPath = path;
    ep.name = "pty " + ep.ptyPath;
    return true;
}

void Server::ClosePty(Endpoint& ep) {
    if (ep.ioFd >= 0) {
        close(ep.ioFd);
    }
    if (ep.slaveFd >= 0) {
        close(ep.slaveFd);
    }
    ep.ioFd = ep.slaveFd = -1;
}

void Server::WatchListener(Endpoint& ep, bool on) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = Tag(ep.index, ep.listenFd, true);
    epoll_ctl(FEpoll, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, ep.listenFd, &ev);
}

void Server::WatchLine(Endpoint& ep) {
    // Level-triggered: a client that wrote more than one round reads (see ReadClient) is
    // reported again at the next wait, with no list of its own to keep.
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = Tag(ep.index, ep.ioFd, false);
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, ep.ioFd, &ev);
    ep.watchingOutput = false;
}

void Server::WatchOutput(Endpoint& ep, bool on) {
    // Output normally goes out as it is made; only a line that would not take it all is watched
    // for room, so the common case costs no call here.
    if (ep.ioFd < 0 || on == ep.watchingOutput) {
        return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    ev.data.u64 = Tag(ep.index, ep.ioFd, false);
    epoll_ctl(FEpoll, EPOLL_CTL_MOD, ep.ioFd, &ev);
    ep.watchingOutput = on;
}

void Server::CheckDescriptorBudget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return;
    }
    // Every TCP receiver takes one more descriptor for its client; a pseudo-terminal has its
    // descriptors already.
    const auto clients = static_cast<uint64_t>(
        std::count_if(FEndpoints.begin(), FEndpoints.end(), [](const auto& ep) { return !ep->pty; }));
    const auto open = static_cast<uint64_t>(std::max(0, OpenDescriptors()));
    if (open + clients <= limit.rlim_cur) {
        return;
    }
    const uint64_t room = limit.rlim_cur > open ? limit.rlim_cur - open : 0;
    FLog << "vantor-sim: " << clients << " receivers with a client each need " << open + clients
         << " open files, and the limit is " << limit.rlim_cur << ": at most " << room
         << " clients can be connected at once; the others wait until a descriptor is free (raise "
            "the hard limit, ulimit -Hn, to serve them all)"
         << std::endl;
}

bool Server::Open() {
    if (FEpoll < 0) {
        FLog << "vantor-sim: cannot watch descriptors: " << std::strerror(errno) << std::endl;
        return false;
    }
    std::vector<std::string> endpoints = FOpt.listen;
    if (endpoints.empty() && !FOpt.pty) {
        endpoints.push_back("127.0.0.1:1234");
    }
    uint64_t index = 0;
    auto makeReceiver = [&](Endpoint& ep, uint32_t ip, uint16_t port) {
        ReceiverConfig cfg;
        cfg.name = ep.name;
        cfg.password = QByteArray::fromStdString(FOpt.password);
        cfg.slow = FOpt.faults.slow;
        cfg.seed = FOpt.seed * 7777 + ++index;
        cfg.verbose = FOpt.verbose;
        cfg.ipAddr = ip;
        cfg.port = port;
        cfg.clockStartUtcMs = FOpt.clockStartUtcMs;
        ep.receiver = std::make_unique<SimReceiver>(FAir, cfg, NowMs());
        ep.link = std::make_unique<Link>(FOpt.faults, cfg.seed ^ 0x5DEECE66Dull);
        Endpoint* raw = &ep;
        ep.receiver->SetFrameSink([this, raw](const QByteArray& frame, bool periodic) {
            // A link the scenario has silenced carries nothing; the receiver itself goes on
            // as if it were heard.
            if (raw->linkFault != LinkFault::Up) {
                return;
            }
            raw->unconfirmed = true;
            raw->link->Submit(frame, periodic, NowMs());
        });
        ep.receiver->SetLogSink([this](const std::string& line) { FLog << line << std::endl; });
    };
    for (const std::string& address : endpoints) {
        auto ep = std::make_unique<Endpoint>();
        ep->index = FEndpoints.size();
        if (!OpenListener(*ep, address)) {
            return false;
        }
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        getsockname(ep->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        uint32_t ip = ntohl(addr.sin_addr.s_addr);
        if (ip == 0) {
            ip = 0xC0A80132; // listening on every interface: report a typical LAN address
        }
        makeReceiver(*ep, ip, ntohs(addr.sin_port));
        WatchListener(*ep, true);
        Say("listening: " + ep->name);
        FEndpoints.push_back(std::move(ep));
    }
    if (FOpt.pty) {
        auto ep = std::make_unique<Endpoint>();
        ep->index = FEndpoints.size();
        ep->pty = true;
        if (!OpenPty(*ep)) {
            return false;
        }
        makeReceiver(*ep, 0xC0A80133, 0);
        WatchLine(*ep);
        Say("pty: " + ep->ptyPath);
        StartSession(*ep, NowMs());
        FEndpoints.push_back(std::move(ep));
    }
    if (FOpt.scenario) {
        FPlayer = std::make_unique<ScenarioPlayer>(*FOpt.scenario, FEndpoints.size());
        FLog << "vantor-sim: playing the scenario " << FOpt.scenarioPath << " ("
             << FOpt.scenario->events.size() << " events";
        if (FOpt.scenario->repeatMs > 0) {
            FLog << ", again every " << static_cast<double>(FOpt.scenario->repeatMs) / 1000.0 << " s";
        }
        FLog << ")" << std::endl;
    }
    if (Virtual()) {
        const auto start = static_cast<std::time_t>(FOpt.clockStartUtcMs / 1000);
        std::tm utc{};
        gmtime_r(&start, &utc);
        char text[32] = {};
        std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
        FLog << "vantor-sim: virtual clock from " << text
             << ", moving as fast as the clients read their frames" << std::endl;
    }
    FWakes.Resize(FEndpoints.size());
    for (auto& ep : FEndpoints) {
        Reschedule(*ep, NowMs());
    }
    CheckDescriptorBudget();
    return true;
}

void Server::StartSession(Endpoint& ep, int64_t now) {
    ep.receiver->StartSession(now);
    ep.link->Reset(now);
    ep.takenMs = now;
    ep.unconfirmed = false;
    ep.served = ep.receiver->Served();
    ep.lastDrain = WatchMs(now);
    ep.kernelQueued = 0;
    ep.waiting = false;
    ep.busy = false;
    // A connection is a client from its first moment; on a serial line someone is there only
    // once bytes arrive.
    ep.idleSince = ep.pty ? -1 : WatchMs(now);
}

void Server::CloseClient(Endpoint& ep, const std::string& why) {
    if (ep.ioFd < 0 || ep.pty) {
        return;
    }
    close(ep.ioFd); // which also ends its watch
    ep.ioFd = -1;
    RewindFor(ep);
    ep.receiver->EndSession();
    ep.link->Reset(0);
    FWakes.Cancel(ep.index);
    Note("[" + ep.name + "] client disconnected (" + why + ")");
}

void Server::HangUp(Endpoint& ep, int64_t now) {
    ClosePty(ep);
    RewindFor(ep);
    if (Virtual()) {
        now = NowMs();
    }
    ep.receiver->EndSession();
    ep.link->Reset(now);
    if (OpenPty(ep)) {
        WatchLine(ep);
        Say("pty: " + ep.ptyPath);
        StartSession(ep, now);
    }
}

void Server::Drop(Endpoint& ep, const std::string& why, int64_t now) {
    Note("[" + ep.name + "] client dropped: " + why);
    if (ep.pty) {
        HangUp(ep, now);
    } else {
        // Reset rather than close: what waits unsent is thrown away at once, the client learns
        // at its next read that it was dropped instead of first draining stale output, and the
        // system keeps no orphaned connection trying to deliver it.
        const linger reset{1, 0};
        setsockopt(ep.ioFd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        CloseClient(ep, "dropped");
    }
    // The dropped client's backlog may have been megabytes; the allocator keeps freed memory
    // of that size for itself unless asked to give it back.
    malloc_trim(0);
}

void Server::NoteBusy(Endpoint& ep, int64_t now) {
    // A client watching its measurements sends nothing for hours, and one reading a long answer
    // has nothing to ask meanwhile: both are judged by their reading. (Only once authorized:
    // a stranger could otherwise hold the receiver by asking for firmware answers and reading
    // them at a trickle.)
    ep.busy = ep.receiver->Streaming() || (ep.receiver->Authorized() && ep.link->Queued() > 0);
    if (ep.busy) {
        ep.idleSince = ep.pty ? -1 : WatchMs(now);
    }
}

void Server::CatchUp(Endpoint& ep, int64_t now) {
    // Nothing changes an endpoint between two looks at it but time: what held at the last
    // look has held until now. (What time alone changes, a burst released or line credit
    // gained, has a wake of its own.)
    const int64_t t = WatchMs(now);
    if (!ep.waiting) {
        ep.lastDrain = t;
    }
    if (ep.busy) {
        ep.idleSince = ep.pty ? -1 : t;
    }
}

void Server::NoteInput(Endpoint& ep, int64_t now) {
    const uint64_t served = ep.receiver->Served();
    if (served != ep.served) {
        ep.served = served;
        // Over TCP the clock restarts; on a serial line it runs again with the next bytes.
        ep.idleSince = ep.pty ? -1 : WatchMs(now);
    } else if (ep.idleSince < 0) {
        ep.idleSince = WatchMs(now);
    }
}

void Server::Supervise(Endpoint& ep, int64_t now) {
    // Output the line speed or a burst holds back is not the client's to take.
    ep.waiting = ep.link->Queued() > 0 && ep.link->Writable(now) > 0;
    const int64_t t = WatchMs(now);
    if (!ep.waiting) {
        ep.lastDrain = t;
    } else if (!ep.pty) {
        // A slow reader may leave the socket too full to take more for a while, yet every read
        // it makes lets the kernel send on: what the kernel still holds shrinks. (Asked only
        // while output waits: a socket that takes everything is being read.)
        int unsent = 0;
        if (ioctl(ep.ioFd, SIOCOUTQ, &unsent) == 0) {
            if (unsent < ep.kernelQueued) {
                ep.lastDrain = t;
            }
            ep.kernelQueued = unsent;
        }
    }
    NoteBusy(ep, now);
    if (FOpt.idleTimeout <= 0) {
        return;
    }
    const auto limit = static_cast<int64_t>(FOpt.idleTimeout * 1000);
    auto seconds = [this] {
        std::ostringstream os;
        os << FOpt.idleTimeout << " s";
        return os.str();
    };
    if (t - ep.lastDrain >= limit) {
        Drop(ep, "it stopped reading (nothing taken for " + seconds() + ")", now);
    } else if (ep.idleSince >= 0 && t - ep.idleSince >= limit) {
        Drop(ep, "no valid command for " + seconds(), now);
    }
}

void Server::Accept(Endpoint& ep, int64_t now) {
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    const int fd =
        accept4(ep.listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == EMFILE || err == ENFILE) {
            ep.acceptRestsUntil = WatchMs(now) + kAcceptRestMs;
            WatchListener(ep, false);
            Reschedule(ep, now);
            // Said once per shortage, not at every retry.
            if (!ep.acceptShort) {
                ep.acceptShort = true;
                FLog << "vantor-sim: [" << ep.name << "] cannot accept a client: " << DescriptorShortage(err)
                     << "; it waits, and accepting is retried every " << kAcceptRestMs << " ms" << std::endl;
            }
        }
        return;
    }
    ep.acceptRestsUntil = -1;
    if (ep.acceptShort) {
        ep.acceptShort = false;
        FLog << "vantor-sim: [" << ep.name << "] accepting clients again" << std::endl;
    }
    if (ep.linkFault == LinkFault::Dropped) {
        // The scenario has the link down: the client is reset at once, as by a receiver that
        // cannot take it.
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        close(fd);
        Note("[" + ep.name + "] refused " + PeerName(peer) + ": the scenario has the link down");
        return;
    }
    if (ep.ioFd >= 0) {
        // Like the hardware: one client at a time.
        Note("[" + ep.name + "] refused " + PeerName(peer) + ": a client is already connected");
        close(fd);
        return;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // A receiver's send buffer is small: what a client does not read piles up in the link's
    // queue, where frames are skipped and a client that stops reading is noticed in seconds.
    const int sendBuffer = 64 << 10;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    ep.ioFd = fd;
    ep.peer = peer;
    socklen_t localLen = sizeof(ep.local);
    getsockname(fd, reinterpret_cast<sockaddr*>(&ep.local), &localLen);
    WatchLine(ep);
    StartSession(ep, now);
    Note("[" + ep.name + "] client " + PeerName(peer) + " connected");
    Reschedule(ep, now);
}

void Server::ReadClient(Endpoint& ep, int64_t now) {
    uint8_t buf[16384];
    // A few blocks per round: a client that writes without pause must not keep the others'
    // receivers (and its own supervision) waiting.
    for (int block = 0; block < 4; ++block) {
        const ssize_t n = read(ep.ioFd, buf, sizeof(buf));
        if (n > 0) {
            ep.receiver->Feed(buf, static_cast<int>(n), now);
            NoteInput(ep, now);
            // A client that keeps asking but never reads would make the answers grow without
            // bound; like a receiver with a full send buffer, drop it (on a serial line too).
            if (ep.link->Overflowing()) {
                Drop(ep, "it stopped reading its answers", now);
                return;
            }
            continue;
        }
        if (n == 0) {
            CloseClient(ep, "closed by client");
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            if (ep.pty) {
                return; // no reader on the far side yet; the line simply stays quiet
            }
            CloseClient(ep, std::strerror(errno));
        }
        return;
    }
}

void Server::WriteClient(Endpoint& ep, int64_t now) {
    if (ep.ioFd < 0) {
        return;
    }
    size_t n = ep.link->Writable(now);
    while (n > 0) {
        const ssize_t w =
            ep.pty ? write(ep.ioFd, ep.link->Data(), n) : send(ep.ioFd, ep.link->Data(), n, MSG_NOSIGNAL);
        if (w <= 0) {
            if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && !ep.pty) {
                CloseClient(ep, std::strerror(errno));
                return;
            }
            break;
        }
        ep.lastDrain = WatchMs(now);
        ep.link->Consume(static_cast<size_t>(w), now);
        n = ep.link->Writable(now);
    }
    // What the line would not take goes out once it has room again.
    WatchOutput(ep, ep.link->Queued() > 0 && n > 0);
}

void Server::Reschedule(Endpoint& ep, int64_t now) {
    int64_t at = WakeQueue::kNever;
    // On the virtual clock the real-time deadlines (accept rests, supervision) are the sweep's.
    if (ep.listenFd >= 0 && ep.acceptRestsUntil >= 0 && !Virtual()) {
        at = std::min(at, ep.acceptRestsUntil);
    }
    if (ep.ioFd >= 0) {
        at = std::min(at, ep.receiver->NextDue());
        const int64_t event = ep.link->NextEvent(now);
        if (event >= 0) {
            at = std::min(at, event);
        }
        if (FOpt.idleTimeout > 0 && !Virtual()) {
            const auto limit = static_cast<int64_t>(FOpt.idleTimeout * 1000);
            if (ep.waiting) {
                at = std::min(at, ep.lastDrain + limit);
            }
            // A busy client's idle clock restarts at every look (see CatchUp): it has no
            // deadline while it stays busy.
            if (!ep.busy && ep.idleSince >= 0) {
                at = std::min(at, ep.idleSince + limit);
            }
        }
    }
    // A wake at or before now would come up again in this same round, and again.
    FWakes.Schedule(ep.index, at == WakeQueue::kNever ? at : std::max(at, now + 1));
}

void Server::Service(Endpoint& ep, int64_t now) {
    if (ep.listenFd >= 0 && ep.acceptRestsUntil >= 0 && WatchMs(now) >= ep.acceptRestsUntil) {
        ep.acceptRestsUntil = -1;
        WatchListener(ep, true);
    }
    if (ep.ioFd >= 0 && ep.link->DisconnectDue(now)) {
        if (ep.pty) {
            HangUp(ep, now);
        } else {
            CloseClient(ep, "--disconnect-after");
        }
    }
    if (ep.ioFd >= 0) {
        ep.receiver->Tick(now);
        WriteClient(ep, now);
    }
    // Judged after the endpoint's input and output of this round, so that a simulator that was
    // itself held up (a loaded machine) does not blame its client for the pause.
    if (ep.ioFd >= 0) {
        Supervise(ep, now);
    }
    Reschedule(ep, now);
}

void Server::Misbehave(Endpoint& ep, const Misbehaviour& m, int64_t now) {
    const LinkFault before = ep.linkFault;
    ep.linkFault = m.link;
    ep.receiver->SetMisbehaviour(m);
    Note("[" + ep.name + "] scenario: " + DescribeMisbehaviour(m));
    if (ep.pty) {
        // A serial receiver whose link drops is unplugged: its line is gone until the link
        // is up again, and then comes back under a new name.
        if (m.link == LinkFault::Dropped && before != LinkFault::Dropped) {
            Note("[" + ep.name + "] the scenario unplugs the line");
            ClosePty(ep);
            ep.receiver->EndSession();
            ep.link->Reset(now);
        } else if (m.link != LinkFault::Dropped && before == LinkFault::Dropped && OpenPty(ep)) {
            WatchLine(ep);
            Say("pty: " + ep.ptyPath);
            StartSession(ep, now);
        }
    } else if (m.link == LinkFault::Dropped && before != LinkFault::Dropped && ep.ioFd >= 0) {
        Drop(ep, "the scenario drops the link", now);
    }
    Reschedule(ep, now);
}

void Server::PlayScenario(int64_t now) {
    if (!FPlayer) {
        return;
    }
    for (const size_t i : FPlayer->Advance(now)) {
        Misbehave(*FEndpoints[i], FPlayer->State(i), now);
    }
}

void Server::Dispatch(const std::vector<epoll_event>& events, int ready, int64_t now) {
    // Input and output first, then what is due: a client's bytes of this round count
    // before its supervision does.
    for (int i = 0; i < ready; ++i) {
        const uint64_t tag = events[static_cast<size_t>(i)].data.u64;
        const uint32_t what = events[static_cast<size_t>(i)].events;
        Endpoint& ep = *FEndpoints[static_cast<size_t>(tag >> 32)];
        const int fd = static_cast<int>((tag & 0xFFFFFFFFu) >> 1);
        if ((tag & 1u) != 0) {
            if (fd == ep.listenFd && ep.acceptRestsUntil < 0) {
                CatchUp(ep, now);
                Accept(ep, now);
            }
            continue;
        }
        if (fd != ep.ioFd) {
            continue; // closed earlier in this batch
        }
        CatchUp(ep, now);
        if (what & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
            ReadClient(ep, now);
        }
        // Answers go out at once, frames that came due meanwhile with them.
        Service(ep, now);
    }
    size_t index = 0;
    while (FWakes.PopDue(now, index)) {
        CatchUp(*FEndpoints[index], now);
        Service(*FEndpoints[index], now);
    }
}

void Server::Run(const std::atomic<bool>& stop) {
    if (Virtual()) {
        RunVirtual(stop);
        return;
    }
    std::vector<epoll_event> events(1024);
    while (!stop.load()) {
        int64_t now = NowMs();
        PlayScenario(now);
        const int64_t next = std::min(FWakes.Next(), FPlayer ? FPlayer->NextDue() : WakeQueue::kNever);
        const int timeout = next == WakeQueue::kNever
                                ? kMaxSleepMs
                                : static_cast<int>(std::clamp<int64_t>(next - now, 0, kMaxSleepMs));
        const int ready = epoll_wait(FEpoll, events.data(), static_cast<int>(events.size()), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            FLog << "vantor-sim: epoll_wait failed: " << std::strerror(errno) << std::endl;
            return;
        }
        Dispatch(events, ready, NowMs());
    }
}

} // namespace vsim
