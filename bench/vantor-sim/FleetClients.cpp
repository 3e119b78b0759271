/*
 * Starts the simulator program as a child process with one loopback listener per receiver,
 * collects the ports it prints, and later stops it and reports its log and CPU time. FleetClients
 * opens one non-blocking connection per port and drives them all from one epoll set: Serve
 * finishes connects and hands readable sockets to OnReadable, which cuts the byte stream into
 * frames for OnFrame, which moves each client from firmware request through authorization to
 * streaming. RunUntilStreaming brings the clients up first. Measure then counts over one window,
 * and GapPercentileMs reads the gap histogram that window left behind.
 */
#include "FleetClients.h"

#include "VantorCommands.h"
#include "VantorParser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace simbench {
namespace {

// Monotonic, so deadlines and gaps do not move when the wall clock is set.
int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

// The environment variable wins. Otherwise the directory of the running executable is used:
// /opt/b/bench_vantor_sim gives /opt/b/vantor-sim. readlink does not terminate the path, so its
// length n builds the string, and on failure "./x" yields "./vantor-sim".
std::string SimChild::Binary() {
    if (const char* dir = std::getenv("VANTOR_BIN_DIR")) {
        return std::string(dir) + "/vantor-sim";
    }
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
    return path.substr(0, path.rfind('/')) + "/vantor-sim";
}

// If the log file or the pipe cannot be made, no child is started, FPid stays -1 and Ports() is
// empty, which callers see as fewer ports than asked.
SimChild::SimChild(int count, const std::vector<std::string>& extra) {
    char logTemplate[] = "/tmp/bench-vantor-sim-XXXXXX";
    const int logFd = mkostemp(logTemplate, O_CLOEXEC);
    int out[2];
    if (logFd < 0 || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    FLogPath = logTemplate;
    std::vector<std::string> args{Binary()};
    args.insert(args.end(), extra.begin(), extra.end());
    // Port 0 lets the system pick a free port for each receiver.
    for (int i = 0; i < count; ++i) {
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    }
    // The pointers refer into the strings of args, which stay alive in this frame until execv
    // copies them.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    FPid = fork();
    // In the child, stdout becomes the pipe and stderr the log file. Exit code 127 reports that
    // execv failed.
    if (FPid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        // Nothing else of this process goes along: at ten thousand receivers the program needs
        // every descriptor its limit allows.
        closefrom(STDERR_FILENO + 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops its write end so that read returns 0 once the child exits, rather than
    // waiting forever.
    close(out[1]);
    close(logFd);
    FOut = out[0];
    // Ready once it has printed one line per receiver; opening ten thousand listeners takes a
    // moment, so the wait is for lines, with a generous bound.
    std::string pending;
    // The 120 s bound is checked once per second, because poll wakes at least that often.
    const int64_t end = NowNs() + 120'000'000'000;
    while (static_cast<int>(FPorts.size()) < count && NowNs() < end) {
        pollfd p{FOut, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) {
            continue;
        }
        char buf[65536];
        const ssize_t n = read(FOut, buf, sizeof(buf));
        if (n <= 0) {
            break; // the program ended
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.rfind("listening: ", 0) == 0) {
                FPorts.push_back(static_cast<uint16_t>(std::atoi(line.c_str() + line.rfind(':') + 1)));
            }
        }
    }
}

// Asks the child to stop, checks every 10 ms for up to 30 s, then kills it and waits so that no
// zombie is left. Then closes the pipe and removes the log file.
SimChild::~SimChild() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int status = 0;
        const int64_t end = NowNs() + 30'000'000'000;
        while (waitpid(FPid, &status, WNOHANG) == 0) {
            if (NowNs() > end) {
                kill(FPid, SIGKILL);
                waitpid(FPid, &status, 0);
                break;
            }
            usleep(10000);
        }
    }
    if (FOut >= 0) {
        close(FOut);
    }
    if (!FLogPath.empty()) {
        unlink(FLogPath.c_str());
    }
}

std::string SimChild::Log() const {
    std::ifstream in(FLogPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The search starts at the last ')' because the command name may itself hold spaces or
// parentheses, and paren + 2 skips ") ". Ticks are divided by the clock rate: 250 ticks at 100 per
// second give 2.5 s. The result is 0 when the file cannot be read.
double SimChild::CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(FPid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) {
        return 0;
    }
    // After the command name: state is field 3; utime and stime are fields 14 and 15.
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::atoll(field.c_str());
        } else if (i == 15) {
            stime = std::atoll(field.c_str());
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Per-connection state, which advances Connecting, WaitFirmware, WaitAuthorize, Streaming and
// becomes Closed on error or end of stream. in holds bytes that do not yet form a whole frame.
// lastBasicNs of -1 means the first basic frame in a window only sets the reference and records no
// gap.
struct FleetClients::Client {
    enum class State { Connecting, WaitFirmware, WaitAuthorize, Streaming, Closed };
    int fd = -1;
    size_t index = 0;
    State state = State::Connecting;
    bool gotBasic = false;
    std::vector<uint8_t> in;
    int64_t lastBasicNs = -1; // within the measuring window
    int64_t maxGapNs = 0;
};

// A client whose socket or connect fails is kept as Closed, so index still matches its port's
// position and picks the same station. EPOLLOUT reports when the connect completes. data.ptr stays
// valid because each Client lives behind its own unique_ptr while the vector grows.
FleetClients::FleetClients(const std::vector<uint16_t>& ports, std::vector<int32_t> stations, int periodMs,
                           std::string password)
    : FStations(std::move(stations)), FLoop(periodMs), FPassword(std::move(password)) {
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < ports.size(); ++i) {
        auto c = std::make_unique<Client>();
        c->index = i;
        c->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c->fd < 0) {
            c->state = Client::State::Closed;
            FClients.push_back(std::move(c));
            continue;
        }
        const int one = 1;
        setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(ports[i]);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int rc = connect(c->fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        if (rc != 0 && errno != EINPROGRESS) {
            close(c->fd);
            c->fd = -1;
            c->state = Client::State::Closed;
            FClients.push_back(std::move(c));
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.ptr = c.get();
        epoll_ctl(FEpoll, EPOLL_CTL_ADD, c->fd, &ev);
        FClients.push_back(std::move(c));
    }
}

// A linger of {1, 0} makes close send a reset.
FleetClients::~FleetClients() {
    // Reset rather than closed: ten thousand closed connections would hold as many loopback
    // ports in TIME_WAIT for a minute, ports that other programs on the machine bind to.
    const linger reset{1, 0};
    for (auto& c : FClients) {
        if (c->fd >= 0) {
            setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            close(c->fd);
        }
    }
    if (FEpoll >= 0) {
        close(FEpoll);
    }
}

void FleetClients::SendPayload(Client& c, const QByteArray& payload) {
    const QByteArray frame = VantorFrame(payload);
    // A few dozen bytes into an empty socket buffer: they go at once.
    (void)send(c.fd, frame.constData(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL);
}

// The payload is wrapped without a copy and points into c.in, so it is only valid during this
// call. Replies are acted on only in the state that expects them, so a repeated firmware reply
// does not authorize again. Gaps fall into whole-millisecond buckets and are clamped to the last
// one: 412.7 ms counts as 412, 15 s as 9999.
void FleetClients::OnFrame(Client& c, const uint8_t* payload, size_t len, int64_t nowNs) {
    TResponseHeader h{};
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(payload), static_cast<qsizetype>(len));
    if (!ReadResponseHeader(bytes, h)) {
        return;
    }
    if (h.CommandID == ID_RES_RMT_GET_FW_VER && c.state == Client::State::WaitFirmware) {
        SendPayload(c, MakeRmtGetAuthorize(AuthDigest(h.TimeStamp, QByteArray::fromStdString(FPassword))));
        c.state = Client::State::WaitAuthorize;
    } else if (h.CommandID == ID_RES_RMT_GET_AUTHORIZE && c.state == Client::State::WaitAuthorize) {
        if (!FStations.empty()) {
            SendPayload(c, MakeRmtSetFreq(FStations[c.index % FStations.size()]));
        }
        SendPayload(c, MakeRmtSetParBasic(FLoop));
        c.state = Client::State::Streaming;
    } else if (h.CommandID == ID_RES_RMT_GET_PAR_BASIC) {
        c.gotBasic = true;
        if (FMeasuring) {
            ++FCounts.basicFrames;
            if (c.lastBasicNs >= 0) {
                const int64_t gap = nowNs - c.lastBasicNs;
                c.maxGapNs = std::max(c.maxGapNs, gap);
                ++FGaps[std::min<size_t>(FGaps.size() - 1, static_cast<size_t>(gap / 1'000'000))];
            }
            c.lastBasicNs = nowNs;
        }
    }
}

// Reading stops at would-block or at a short read. The epoll set is level-triggered, so data left
// unread raises the next event. End of stream or a hard error removes and closes the socket, but
// bytes already buffered are still parsed below.
void FleetClients::OnReadable(Client& c, int64_t nowNs) {
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = read(c.fd, buf, sizeof(buf));
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                epoll_ctl(FEpoll, EPOLL_CTL_DEL, c.fd, nullptr);
                close(c.fd);
                c.fd = -1;
                c.state = Client::State::Closed;
            }
            break;
        }
        if (FMeasuring) {
            FCounts.bytes += static_cast<uint64_t>(n);
        }
        c.in.insert(c.in.end(), buf, buf + n);
        if (static_cast<size_t>(n) < sizeof(buf)) {
            break;
        }
    }
    // Frames back to back: signature, length, CRC, payload.
    size_t at = 0;
    const uint8_t* p = c.in.data();
    while (c.in.size() - at >= 8) {
        if (std::memcmp(p + at, VANTOR_SIGNATURE_BYTES, 4) != 0) {
            FCounts.badFrames += FMeasuring ? 1 : 0;
            ++at;
            continue;
        }
        const size_t len = p[at + 4] | (p[at + 5] << 8);
        const uint16_t crc = static_cast<uint16_t>(p[at + 6] | (p[at + 7] << 8));
        if (c.in.size() - at < 8 + len) {
            break;
        }
        if (VantorCRC16(p + at + 8, len) == crc) {
            FCounts.frames += FMeasuring ? 1 : 0;
            OnFrame(c, p + at + 8, len, nowNs);
        } else {
            FCounts.badFrames += FMeasuring ? 1 : 0;
        }
        at += 8 + len;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
}

// The wait is rounded up to whole milliseconds, so 1.5 ms left waits 2 ms instead of spinning on
// 1. One timestamp serves the whole batch of events.
void FleetClients::Serve(int timeoutMs) {
    const int64_t end = NowNs() + static_cast<int64_t>(timeoutMs) * 1'000'000;
    epoll_event events[1024];
    for (;;) {
        const int64_t left = end - NowNs();
        if (left <= 0) {
            return;
        }
        const int n = epoll_wait(FEpoll, events, 1024, static_cast<int>((left + 999'999) / 1'000'000));
        const int64_t now = NowNs();
        for (int i = 0; i < n; ++i) {
            Client& c = *static_cast<Client*>(events[i].data.ptr);
            if (c.fd < 0) {
                continue;
            }
            // Once the connect is done, interest drops to EPOLLIN only, since a writable socket
            // would otherwise report EPOLLOUT on every wait. The same event then falls through to
            // the read check.
            if (c.state == Client::State::Connecting &&
                (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
                int err = 0;
                socklen_t len = sizeof(err);
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.ptr = &c;
                epoll_ctl(FEpoll, EPOLL_CTL_MOD, c.fd, &ev);
                if (err != 0) {
                    epoll_ctl(FEpoll, EPOLL_CTL_DEL, c.fd, nullptr);
                    close(c.fd);
                    c.fd = -1;
                    c.state = Client::State::Closed;
                    continue;
                }
                c.state = Client::State::WaitFirmware;
                SendPayload(c, MakeRmtGetFwVer());
            }
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                OnReadable(c, now);
            }
        }
    }
}

// A client counts only once it is in Streaming and has received at least one basic frame.
int FleetClients::Streaming() const {
    return static_cast<int>(std::count_if(FClients.begin(), FClients.end(), [](const auto& c) {
        return c->state == Client::State::Streaming && c->gotBasic;
    }));
}

int FleetClients::Closed() const {
    return static_cast<int>(std::count_if(FClients.begin(), FClients.end(),
                                          [](const auto& c) { return c->state == Client::State::Closed; }));
}

// Serves in 100 ms slices. With no client streaming, it keeps going until timeoutMs runs out.
int FleetClients::RunUntilStreaming(int timeoutMs, int quietMs) {
    const int64_t end = NowNs() + static_cast<int64_t>(timeoutMs) * 1'000'000;
    int streaming = 0;
    int64_t lastGain = NowNs();
    while (NowNs() < end) {
        Serve(100);
        const int now = Streaming();
        if (now > streaming) {
            streaming = now;
            lastGain = NowNs();
        }
        // Done when all stream, or when no more have joined for a while (clients the
        // simulator cannot take for want of descriptors wait in its listen queue).
        if (streaming == static_cast<int>(FClients.size()) ||
            (streaming > 0 && NowNs() - lastGain > static_cast<int64_t>(quietMs) * 1'000'000)) {
            break;
        }
    }
    return streaming;
}

// Counts, histogram and per-client gap state are reset before the window. The histogram keeps its
// 10000 buckets.
FleetCounts FleetClients::Measure(int windowMs, double& maxGapMs) {
    FCounts = {};
    FGaps.assign(FGaps.size(), 0);
    for (auto& c : FClients) {
        c->lastBasicNs = -1;
        c->maxGapNs = 0;
    }
    FMeasuring = true;
    Serve(windowMs);
    FMeasuring = false;
    int64_t gap = 0;
    for (const auto& c : FClients) {
        gap = std::max(gap, c->maxGapNs);
    }
    maxGapMs = static_cast<double>(gap) / 1e6;
    return FCounts;
}

// Returns the first bucket at which the running total exceeds p × total. With 90 gaps in bucket
// 400, 10 in bucket 401 and p = 0.99, want is 99: bucket 400 reaches 90 and bucket 401 reaches
// 100, so the result is 401. With no gaps, or with p = 1, no bucket exceeds want and the histogram
// size is returned.
double FleetClients::GapPercentileMs(double p) const {
    uint64_t total = 0;
    for (const uint64_t n : FGaps) {
        total += n;
    }
    const auto want = static_cast<uint64_t>(p * static_cast<double>(total));
    uint64_t seen = 0;
    for (size_t ms = 0; ms < FGaps.size(); ++ms) {
        seen += FGaps[ms];
        if (seen > want) {
            return static_cast<double>(ms);
        }
    }
    return static_cast<double>(FGaps.size());
}

} // namespace simbench
