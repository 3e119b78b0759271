#include "Server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <sstream>

namespace vsim {
namespace {

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// How long accepting rests after an accept found no free descriptor. The waiting connection
// keeps the listener readable, so polling it again at once would spin a core doing nothing else;
// the client waits in the listen queue meanwhile and is taken once a descriptor is free.
constexpr int64_t kAcceptRestMs = 500;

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
    FStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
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
}

int64_t Server::NowMs() const {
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
        FLog << "vantor-sim: cannot listen on " << address << ": " << std::strerror(errno) << std::endl;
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

bool Server::Open() {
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
        ep.receiver = std::make_unique<SimReceiver>(FAir, cfg, NowMs());
        ep.link = std::make_unique<Link>(FOpt.faults, cfg.seed ^ 0x5DEECE66Dull);
        Endpoint* raw = &ep;
        ep.receiver->SetFrameSink([this, raw](const QByteArray& frame, bool periodic) {
            raw->link->Submit(frame, periodic, NowMs());
        });
        ep.receiver->SetLogSink([this](const std::string& line) { FLog << line << std::endl; });
    };
    for (const std::string& address : endpoints) {
        auto ep = std::make_unique<Endpoint>();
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
        Say("listening: " + ep->name);
        FEndpoints.push_back(std::move(ep));
    }
    if (FOpt.pty) {
        auto ep = std::make_unique<Endpoint>();
        ep->pty = true;
        if (!OpenPty(*ep)) {
            return false;
        }
        makeReceiver(*ep, 0xC0A80133, 0);
        Say("pty: " + ep->ptyPath);
        StartSession(*ep, NowMs());
        FEndpoints.push_back(std::move(ep));
    }
    return true;
}

void Server::StartSession(Endpoint& ep, int64_t now) {
    ep.receiver->StartSession(now);
    ep.link->Reset(now);
    ep.served = ep.receiver->Served();
    ep.lastDrain = now;
    ep.kernelQueued = 0;
    // A connection is a client from its first moment; on a serial line someone is there only
    // once bytes arrive.
    ep.idleSince = ep.pty ? -1 : now;
}

void Server::CloseClient(Endpoint& ep, const std::string& why) {
    if (ep.ioFd < 0 || ep.pty) {
        return;
    }
    close(ep.ioFd);
    ep.ioFd = -1;
    ep.receiver->EndSession();
    ep.link->Reset(0);
    Note("[" + ep.name + "] client disconnected (" + why + ")");
}

void Server::HangUp(Endpoint& ep, int64_t now) {
    ClosePty(ep);
    ep.receiver->EndSession();
    ep.link->Reset(now);
    if (OpenPty(ep)) {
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

void Server::NoteInput(Endpoint& ep, int64_t now) {
    const uint64_t served = ep.receiver->Served();
    if (served != ep.served) {
        ep.served = served;
        // Over TCP the clock restarts; on a serial line it runs again with the next bytes.
        ep.idleSince = ep.pty ? -1 : now;
    } else if (ep.idleSince < 0) {
        ep.idleSince = now;
    }
}

void Server::Supervise(Endpoint& ep, int64_t now) {
    // Output the line speed or a burst holds back is not the client's to take.
    if (ep.link->Queued() == 0 || ep.link->Writable(now) == 0) {
        ep.lastDrain = now;
    }
    // A slow reader may leave the socket too full to take more for a while, yet every read it
    // makes lets the kernel send on: what the kernel still holds shrinks.
    int unsent = 0;
    if (!ep.pty && ioctl(ep.ioFd, SIOCOUTQ, &unsent) == 0) {
        if (unsent < ep.kernelQueued) {
            ep.lastDrain = now;
        }
        ep.kernelQueued = unsent;
    }
    // A client watching its measurements sends nothing for hours, and one reading a long answer
    // has nothing to ask meanwhile: both are judged by their reading. (Only once authorized:
    // a stranger could otherwise hold the receiver by asking for firmware answers and reading
    // them at a trickle.)
    if (ep.receiver->Streaming() || (ep.receiver->Authorized() && ep.link->Queued() > 0)) {
        ep.idleSince = ep.pty ? -1 : now;
    }
    if (FOpt.idleTimeout <= 0) {
        return;
    }
    const auto limit = static_cast<int64_t>(FOpt.idleTimeout * 1000);
    auto seconds = [this] {
        std::ostringstream os;
        os << FOpt.idleTimeout << " s";
        return os.str();
    };
    if (now - ep.lastDrain >= limit) {
        Drop(ep, "it stopped reading (nothing taken for " + seconds() + ")", now);
    } else if (ep.idleSince >= 0 && now - ep.idleSince >= limit) {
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
            ep.acceptRestsUntil = now + kAcceptRestMs;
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
    StartSession(ep, now);
    Note("[" + ep.name + "] client " + PeerName(peer) + " connected");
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
            }
            return;
        }
        ep.lastDrain = now;
        ep.link->Consume(static_cast<size_t>(w), now);
        n = ep.link->Writable(now);
    }
}

void Server::Run(const std::atomic<bool>& stop) {
    std::vector<pollfd> fds;
    std::vector<std::pair<Endpoint*, bool>> owners; // endpoint, is listener
    while (!stop.load()) {
        int64_t now = NowMs();
        for (auto& ep : FEndpoints) {
            if (ep->ioFd >= 0 && ep->link->DisconnectDue(now)) {
                if (ep->pty) {
                    HangUp(*ep, now);
                } else {
                    CloseClient(*ep, "--disconnect-after");
                }
            }
            if (ep->ioFd >= 0) {
                ep->receiver->Tick(now);
                WriteClient(*ep, now);
            }
        }
        fds.clear();
        owners.clear();
        int64_t wake = now + 200;
        for (auto& ep : FEndpoints) {
            if (ep->listenFd >= 0 && ep->acceptRestsUntil > now) {
                wake = std::min(wake, ep->acceptRestsUntil);
            } else if (ep->listenFd >= 0) {
                fds.push_back({ep->listenFd, POLLIN, 0});
                owners.emplace_back(ep.get(), true);
            }
            if (ep->ioFd >= 0) {
                short events = POLLIN;
                if (ep->link->Queued() > 0 && ep->link->Writable(now) > 0) {
                    events |= POLLOUT;
                }
                fds.push_back({ep->ioFd, events, 0});
                owners.emplace_back(ep.get(), false);
                wake = std::min(wake, ep->receiver->NextDue());
                const int64_t ev = ep->link->NextEvent(now);
                if (ev >= 0) {
                    wake = std::min(wake, ev);
                }
            }
        }
        const int timeout = static_cast<int>(std::clamp<int64_t>(wake - now, 0, 200));
        const int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            FLog << "vantor-sim: poll failed: " << std::strerror(errno) << std::endl;
            return;
        }
        now = NowMs();
        for (size_t i = 0; i < fds.size(); ++i) {
            Endpoint& ep = *owners[i].first;
            if (fds[i].revents == 0) {
                continue;
            }
            if (owners[i].second) {
                Accept(ep, now);
            } else if (ep.ioFd == fds[i].fd) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    ReadClient(ep, now);
                }
                if (ep.ioFd >= 0 && (fds[i].revents & POLLOUT)) {
                    WriteClient(ep, now);
                }
            }
        }
        // Judged after this round's input and output, so that a simulator that was itself
        // held up (a loaded machine) does not blame its clients for the pause.
        for (auto& ep : FEndpoints) {
            if (ep->ioFd >= 0) {
                Supervise(*ep, now);
            }
        }
    }
}

} // namespace vsim
