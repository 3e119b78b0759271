/*
 * Runs the front door as a TLoop that owns every descriptor and drives one epoll loop on a thread
 * of its own. Start binds the listening socket and an eventfd. Run dispatches each event by its
 * 64-bit tag to AcceptAll or Handle. Each join reads a request head, then connects or waits for a
 * place at the loopback server, then copies both directions until a side ends. FAddresses holds
 * the per-address counts that the caps use, and Sweep applies the time-outs. Only FPeers and
 * FStats are shared with other threads, each under its own mutex.
 */
#include "TcpRelay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TRelayClock = std::chrono::steady_clock;

// The event tag of a socket: the join's number and which side.
constexpr uint64_t kRelayListenTag = 0;
// Ids start at 1, so a client tag (id << 1) is at least 2 and a server tag ((id << 1) | 1) at
// least 3, which keeps both clear of the listen and wake tags. For example, id 5 gives tags 10 and
// 11, and Run gets 5 back from either as tag >> 1.
constexpr uint64_t kRelayWakeTag = 1;
constexpr uint64_t kRelayServerSide = 1;

QHostAddress RelayAddressOf(const sockaddr_storage& A) {
    QHostAddress out;
    out.setAddress(reinterpret_cast<const sockaddr*>(&A));
    // An IPv4 client of a dual-stack socket is counted as the IPv4 address it is.
    bool mapped = false;
    const quint32 v4 = out.toIPv4Address(&mapped);
    if (mapped && out.protocol() == QAbstractSocket::IPv6Protocol)
        out = QHostAddress(v4);
    return out;
}

// Leaves Fd at -1 whether or not it was open, so a second call on the same descriptor does
// nothing.
void RelayCloseFd(int& Fd) {
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

} // namespace

// toIPv4Address succeeds for IPv4 and for IPv4-mapped addresses, and both are keyed as plain IPv4.
// Any other IPv6 address keeps its first 8 bytes, so 2001:db8:1:2:a:b:c:d and 2001:db8:1:2::1
// share one key and one set of counts.
std::string ClientKey(const QHostAddress& Address) {
    bool v4 = false;
    const quint32 four = Address.toIPv4Address(&v4);
    if (v4 || Address.protocol() != QAbstractSocket::IPv6Protocol)
        return QHostAddress(four).toString().toStdString();
    Q_IPV6ADDR bytes = Address.toIPv6Address();
    std::memset(bytes.c + 8, 0, 8);
    return QHostAddress(bytes).toString().toStdString() + "/64";
}

// Apart from Port, PeerOf and Stats, every member runs on the loop thread after Start, or in Stop
// once that thread has been joined.
class TTcpRelay::TLoop {
public:
    TLoop(TRelayLimits Limits, THead Head, quint16 Target) : FLimits(Limits), FHead(Head), FTarget(Target) {}
    ~TLoop() { Stop(); }

    // Ends the loop and closes every connection; PeerOf() stays safe to call.
    void Stop() {
        // The thread is joinable only after a successful Start. Writing to the eventfd makes the
        // wake tag readable so Run returns, and the join waits for that before any descriptor is
        // closed under the loop.
        if (FThread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(FWake, &one, sizeof one);
            FThread.join();
        }
        // The destructor calls Stop again. By then the maps are empty and every descriptor is -1,
        // so the second pass does nothing.
        for (auto& [id, j] : FJoins) {
            RelayCloseFd(j.Client);
            RelayCloseFd(j.Server);
        }
        FJoins.clear();
        {
            std::lock_guard lock(FPeersMutex);
            FPeers.clear();
        }
        RelayCloseFd(FListen);
        RelayCloseFd(FWake);
        RelayCloseFd(FEpoll);
    }

    // On any failure the descriptors opened so far stay in the members, and Stop closes them when
    // Listen drops the relay.
    bool Start(const QHostAddress& Address, quint16 Port, QString& Error) {
        sockaddr_storage where{};
        socklen_t size = 0;
        const bool v6 = Address.protocol() == QAbstractSocket::IPv6Protocol;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&where);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(Port);
            const Q_IPV6ADDR bytes = Address.toIPv6Address();
            std::memcpy(&a->sin6_addr, bytes.c, 16);
            a->sin6_scope_id = static_cast<uint32_t>(Address.scopeId().toUInt());
            size = sizeof(sockaddr_in6);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&where);
            a->sin_family = AF_INET;
            a->sin_port = htons(Port);
            a->sin_addr.s_addr = htonl(Address.toIPv4Address());
            size = sizeof(sockaddr_in);
        }
        // With IPV6_V6ONLY set, an IPv6 listening socket takes no IPv4 clients.
        FListen = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (FListen < 0 || ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            (v6 && ::setsockopt(FListen, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
            ::bind(FListen, reinterpret_cast<const sockaddr*>(&where), size) != 0 ||
            ::listen(FListen, 1024) != 0) {
            Error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // The port is read back so that with Port 0 the port the system picked is what Port()
        // reports.
        sockaddr_storage bound{};
        socklen_t boundSize = sizeof bound;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&bound), &boundSize);
        FPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
        FWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (FEpoll < 0 || FWake < 0 || !Watch(FListen, kRelayListenTag, EPOLLIN) ||
            !Watch(FWake, kRelayWakeTag, EPOLLIN)) {
            Error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // The thread starts only once every descriptor is ready. From here on, FJoins and the
        // counts belong to that thread.
        FThread = std::thread([this] { Run(); });
        return true;
    }

    [[nodiscard]] quint16 Port() const { return FPort; }

    // FPeers is read under its mutex because Connect, LeaveServer and Close change it on the loop
    // thread while the server's threads ask.
    [[nodiscard]] std::optional<QHostAddress> PeerOf(quint16 UpstreamPort) const {
        std::lock_guard lock(FPeersMutex);
        const auto p = FPeers.find(UpstreamPort);
        if (p == FPeers.end())
            return std::nullopt;
        return p->second;
    }

    [[nodiscard]] TRelayStats Stats() const {
        std::lock_guard lock(FStatsMutex);
        return FStats;
    }

private:
    // One client connection and, once joined, its server socket. ToServer holds the client's bytes
    // not yet sent, head included, and ToClient holds the server's. ServerShut marks the server
    // side as finished for good, shut for writing or closed, so no new server connection is made.
    // ClientMask and ServerMask mirror what epoll watches, and 0 means the socket is out of the
    // set.
    struct TJoin {
        uint64_t Id = 0;
        int Client = -1;
        int Server = -1;
        QHostAddress Peer;
        std::string PeerKey;
        std::string ToServer;
        std::string ToClient;
        bool HeadDone = false;
        bool Connecting = false;
        bool ClientEof = false;
        bool ServerShut = false;
        uint32_t ClientMask = 0;
        uint32_t ServerMask = 0;
        quint16 UpstreamPort = 0;
        TRelayClock::time_point Accepted;
        TRelayClock::time_point LastMoved;
    };
    // Kept per ClientKey. Held counts the key's joins and Upstream those with an open server
    // socket; Close removes the entry once both reach zero.
    struct TAddressCount {
        int Held = 0;
        int Upstream = 0;
    };

    // Callers store Mask in the join's ClientMask or ServerMask, so that SetMask can later choose
    // between ADD, MOD and DEL.
    bool Watch(int Fd, uint64_t Tag, uint32_t Mask) {
        epoll_event e{};
        e.events = Mask;
        e.data.u64 = Tag;
        return ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, Fd, &e) == 0;
    }
    // A socket with nothing to wait for leaves the set: a hang-up is
    // reported whatever the mask, and would wake the loop over and over.
    void SetMask(int Fd, uint64_t Tag, uint32_t& Current, uint32_t Mask) {
        if (Fd < 0 || Current == Mask)
            return;
        epoll_event e{};
        e.events = Mask;
        e.data.u64 = Tag;
        ::epoll_ctl(FEpoll, Mask == 0 ? EPOLL_CTL_DEL : Current == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, Fd, &e);
        Current = Mask;
    }

    void Run() {
        epoll_event events[256];
        // The tick is a tenth of the shorter time-out, clamped to 10–250 ms. With the defaults of
        // 10000 and 60000 that gives 1000, clamped to 250, so a time-out fires at most about 250
        // ms late.
        const int tick = std::clamp(std::min(FLimits.HeadTimeoutMs, FLimits.IdleTimeoutMs) / 10, 10, 250);
        auto nextSweep = TRelayClock::now();
        for (;;) {
            const int n = ::epoll_wait(FEpoll, events, 256, tick);
            if (n < 0 && errno != EINTR)
                return;
            for (int i = 0; i < n; ++i) {
                const uint64_t tag = events[i].data.u64;
                // The wake tag ends the loop at once and leaves the rest of the batch unhandled;
                // Stop then closes everything.
                if (tag == kRelayWakeTag)
                    return;
                if (tag == kRelayListenTag) {
                    AcceptAll();
                    continue;
                }
                // A join closed earlier in this batch is no longer in FJoins, so its leftover
                // event is skipped. Because ids are never reused, such an event cannot reach a
                // newer join.
                const auto j = FJoins.find(tag >> 1);
                if (j != FJoins.end())
                    Handle(j->second, (tag & 1) == kRelayServerSide, events[i].events);
            }
            const auto now = TRelayClock::now();
            // Sweep runs at most once a tick, even when a stream of events keeps each wait short.
            if (now >= nextSweep) {
                Sweep(now);
                nextSweep = now + std::chrono::milliseconds(tick);
            }
            PublishStats();
        }
    }

    // Accepts until the backlog is empty, so one level-triggered wake-up takes every waiting
    // connection.
    void AcceptAll() {
        for (;;) {
            sockaddr_storage from{};
            socklen_t size = sizeof from;
            const int fd =
                ::accept4(FListen, reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // ECONNABORTED means that client left before it was accepted, so the loop moves on
                // to the next one.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                // Out of descriptors: the rest wait in the backlog until a
                // connection closes (the listening socket would wake the loop
                // over and over meanwhile).
                if (errno == EMFILE || errno == ENFILE) {
                    ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, FListen, nullptr);
                    // Close adds the listening socket back to the set once a connection frees a
                    // descriptor.
                    FListenPaused = true;
                }
                return;
            }
            ++FCounts.Accepted;
            const QHostAddress peer = RelayAddressOf(from);
            const std::string key = ClientKey(peer);
            // A refused connection still counts in Accepted, and in Refused as well.
            if (!MakeRoom(key)) {
                ++FCounts.Refused;
                ::close(fd);
                continue;
            }
            const uint64_t id = FNextId++;
            TJoin& j = FJoins[id];
            j.Id = id;
            j.Client = fd;
            j.Peer = peer;
            j.PeerKey = key;
            j.Accepted = j.LastMoved = TRelayClock::now();
            ++FAddresses[key].Held;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Only reading from the client is watched at first, because nothing else happens until
            // its head is complete.
            Watch(fd, id << 1, EPOLLIN);
            j.ClientMask = EPOLLIN;
        }
    }

    // Room for one more connection of Key: over a cap, the connection that
    // has waited longest for its head (of Key, over Key's cap) goes.
    bool MakeRoom(const std::string& Key) {
        const auto held = FAddresses.find(Key);
        const bool addressFull = held != FAddresses.end() && held->second.Held >= FLimits.MaxPerAddress;
        const bool full = static_cast<int>(FJoins.size()) >= FLimits.MaxConnections;
        if (!addressFull && !full)
            return true;
        // Only joins still without a complete head can be evicted. When this key is over its own
        // cap, only its own joins are candidates; when only the global cap is hit, any headless
        // join is. For example, a relay full of joined connections refuses the newcomer.
        TJoin* oldest = nullptr;
        for (auto& [id, j] : FJoins)
            if (!j.HeadDone && (!addressFull || j.PeerKey == Key) &&
                (oldest == nullptr || j.Accepted < oldest->Accepted))
                oldest = &j;
        if (oldest == nullptr)
            return false;
        ++FCounts.Evicted;
        Close(*oldest);
        // Over the global cap with this address under its own: one place is enough.
        return true;
    }

    // Handles one epoll event. On the server side it first finishes a pending connect, then reads;
    // on the client side it reads, then closes on a hang-up or error.
    void Handle(TJoin& J, bool ServerSide, uint32_t Events) {
        const uint64_t id = J.Id;
        if (ServerSide) {
            if (J.Connecting) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(J.Server, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error != 0) {
                    Close(J);
                    return;
                }
                if ((Events & EPOLLOUT) == 0)
                    return;
                J.Connecting = false;
            }
            if ((Events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 && !ReadServer(J))
                return;
        } else {
            if ((Events & EPOLLIN) != 0 && !ReadClient(J))
                return;
            if ((Events & (EPOLLHUP | EPOLLERR)) != 0) {
                // Gone both ways (or reset): nothing can reach it any more.
                Close(J);
                return;
            }
        }
        // A read helper may have closed J and erased it from FJoins, so the id is looked up again
        // before J is used.
        if (FJoins.count(id) != 0)
            Advance(J);
    }

    // False when the join was closed.
    bool ReadClient(TJoin& J) {
        // room is how much ToServer may still take. With a limit of 65536 and 60000 bytes
        // buffered, at most 5536 bytes are read. At the limit nothing is read and Advance stops
        // watching, so the client's TCP window closes.
        const auto room = static_cast<int64_t>(FLimits.BufferBytes) - static_cast<int64_t>(J.ToServer.size());
        if (J.ClientEof || room <= 0)
            return true;
        char buffer[16384];
        const ssize_t n =
            ::recv(J.Client, buffer, static_cast<size_t>(std::min<int64_t>(room, sizeof buffer)), 0);
        if (n > 0) {
            J.ToServer.append(buffer, static_cast<size_t>(n));
            FBuffered += n;
            J.LastMoved = TRelayClock::now();
        } else if (n == 0) {
            // End of file is only recorded here. Advance later passes it on as a half-close, or
            // drops a join whose head never completed.
            J.ClientEof = true;
        } else if (errno != EAGAIN && errno != EINTR) {
            Close(J);
            return false;
        }
        return true;
    }

    // Never closes the join, so it always returns true; an end or error from the server ends only
    // the server side.
    bool ReadServer(TJoin& J) {
        const auto room = static_cast<int64_t>(FLimits.BufferBytes) - static_cast<int64_t>(J.ToClient.size());
        if (room <= 0)
            return true;
        char buffer[16384];
        const ssize_t n =
            ::recv(J.Server, buffer, static_cast<size_t>(std::min<int64_t>(room, sizeof buffer)), 0);
        if (n > 0) {
            J.ToClient.append(buffer, static_cast<size_t>(n));
            FBuffered += n;
            J.LastMoved = TRelayClock::now();
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The server has said all it will: what it said still goes to the
            // client, and nothing more goes to the server (it only waits for
            // the client's end, and a client that never ends would hold it).
            LeaveServer(J);
        }
        return true;
    }

    // Sends what Fd can take of Buffer; false on an error of the socket.
    bool Flush(int Fd, std::string& Buffer, TJoin& J) {
        // Sends until the buffer is empty or the socket is full. EAGAIN with bytes left still
        // counts as success, while a return of 0 or any other error is a failure. MSG_NOSIGNAL
        // stops a closed peer from raising SIGPIPE.
        while (!Buffer.empty()) {
            const ssize_t n = ::send(Fd, Buffer.data(), Buffer.size(), MSG_NOSIGNAL);
            if (n > 0) {
                Buffer.erase(0, static_cast<size_t>(n));
                FBuffered -= n;
                J.LastMoved = TRelayClock::now();
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return n < 0 && errno == EAGAIN;
            }
        }
        return true;
    }

    [[nodiscard]] bool HeadComplete(const TJoin& J) const {
        const std::string& b = J.ToServer;
        // For example, header bytes 16 03 01 02 00 give a record length of 0x0200 = 512, so 517
        // bytes complete the head.
        if (FHead == THead::Tls && !b.empty() && static_cast<unsigned char>(b[0]) == 0x16) {
            // A handshake record: five bytes of header, then its length.
            return b.size() >= 5 &&
                   b.size() >= 5 + ((static_cast<size_t>(static_cast<unsigned char>(b[3])) << 8) |
                                    static_cast<unsigned char>(b[4]));
        }
        if (FHead == THead::Tls)
            return !b.empty(); // not TLS: the server tells it so at once
        // An HTTP head ends at a blank line, and a bare "\n\n" is accepted too. The whole buffer
        // is searched after each read, and MaxHeadBytes bounds its size.
        return b.find("\r\n\r\n") != std::string::npos || b.find("\n\n") != std::string::npos;
    }

    // Brings a join up to date after any change. It settles the head, connects or waits for a
    // place at the server, flushes both buffers, passes on a half-close and closes a finished
    // join. Last, it recomputes both epoll masks from the new state.
    void Advance(TJoin& J) {
        if (!J.HeadDone) {
            J.HeadDone = HeadComplete(J);
            if (!J.HeadDone &&
                (J.ClientEof || J.ToServer.size() >= static_cast<size_t>(FLimits.MaxHeadBytes))) {
                Close(J);
                return;
            }
        }
        // Connect can return true without opening a socket, which means the address's upstream
        // places are full. The join then waits with Server at -1 until WakeWaiting calls Advance
        // for it.
        if (J.HeadDone && J.Server < 0 && !J.ServerShut && !Connect(J)) {
            Close(J);
            return;
        }
        if (J.Server >= 0 && !J.Connecting) {
            // A failed send to the server ends only that side; the client still gets whatever the
            // server has already answered.
            if (!Flush(J.Server, J.ToServer, J)) {
                LeaveServer(J);
            } else if (J.ClientEof && J.ToServer.empty() && J.Server >= 0 && !J.ServerShut) {
                ::shutdown(J.Server, SHUT_WR);
                J.ServerShut = true;
            }
        }
        if (!Flush(J.Client, J.ToClient, J)) {
            Close(J);
            return;
        }
        // The server is done and its answer is out.
        if (J.HeadDone && J.Server < 0 && J.ServerShut && J.ToClient.empty()) {
            Close(J);
            return;
        }
        const bool serverOpen = J.Server >= 0;
        // A join waiting for a place is not read, so its further bytes stay in the kernel. Before
        // its head it is read, so that the head can complete.
        const bool waiting = J.HeadDone && !serverOpen; // for a place at the server
        uint32_t client = 0;
        if (!J.ClientEof && J.ToServer.size() < static_cast<size_t>(FLimits.BufferBytes) &&
            (serverOpen || !J.HeadDone) && !waiting)
            client |= EPOLLIN;
        if (!J.ToClient.empty())
            client |= EPOLLOUT;
        SetMask(J.Client, J.Id << 1, J.ClientMask, client);
        if (serverOpen) {
            uint32_t server = 0;
            // While connecting only EPOLLOUT is asked for, since it reports completion. After
            // that, reading stops once ToClient holds BufferBytes.
            if (J.Connecting)
                server = EPOLLOUT;
            else {
                if (J.ToClient.size() < static_cast<size_t>(FLimits.BufferBytes))
                    server |= EPOLLIN;
                if (!J.ToServer.empty())
                    server |= EPOLLOUT;
            }
            SetMask(J.Server, (J.Id << 1) | kRelayServerSide, J.ServerMask, server);
        }
    }

    // Joins J to the server when its address may hold one more there; true
    // also when it waits for that.
    bool Connect(TJoin& J) {
        // FAddresses already holds an entry for every held join, since AcceptAll counted it in
        // Held.
        TAddressCount& count = FAddresses[J.PeerKey];
        if (count.Upstream >= FLimits.MaxUpstreamPerAddress)
            return true;
        J.Server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (J.Server < 0)
            return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(FTarget);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        ::setsockopt(J.Server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(J.Server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
            errno != EINPROGRESS) {
            RelayCloseFd(J.Server);
            return false;
        }
        // The port is the system's choice at connect; the server reads the
        // request only after the head is sent, which is after this.
        sockaddr_in local{};
        socklen_t size = sizeof local;
        ::getsockname(J.Server, reinterpret_cast<sockaddr*>(&local), &size);
        // The local port is recorded in FPeers before the head is sent. The server cannot read the
        // request yet, so its PeerOf lookup by remote port already finds the client.
        J.UpstreamPort = ntohs(local.sin_port);
        {
            std::lock_guard lock(FPeersMutex);
            FPeers[J.UpstreamPort] = J.Peer;
        }
        J.Connecting = true;
        ++count.Upstream;
        ++FUpstream;
        Watch(J.Server, (J.Id << 1) | kRelayServerSide, EPOLLOUT);
        J.ServerMask = EPOLLOUT;
        return true;
    }

    // Closes the server's side of J (its answer, if any, still goes out).
    void LeaveServer(TJoin& J) {
        // Drops the unsent ToServer bytes, since nothing more can go to the server. ServerShut
        // keeps Advance from reconnecting. Once the address falls below MaxUpstreamPerAddress, its
        // longest-waiting join gets the freed place.
        if (J.Server < 0)
            return;
        {
            std::lock_guard lock(FPeersMutex);
            FPeers.erase(J.UpstreamPort);
        }
        RelayCloseFd(J.Server);
        J.ServerMask = 0;
        J.ServerShut = true;
        J.Connecting = false;
        FBuffered -= static_cast<int64_t>(J.ToServer.size());
        J.ToServer.clear();
        --FUpstream;
        const std::string key = J.PeerKey;
        if (--FAddresses[key].Upstream < FLimits.MaxUpstreamPerAddress)
            WakeWaiting(key);
    }

    // A place at the server came free for Key: the join of Key that has
    // waited longest takes it.
    void WakeWaiting(const std::string& Key) {
        // A waiting join has its head, no server socket and ServerShut unset. Only one join is
        // advanced for each freed place.
        TJoin* first = nullptr;
        for (auto& [id, j] : FJoins)
            if (j.PeerKey == Key && j.HeadDone && j.Server < 0 && !j.ServerShut &&
                (first == nullptr || j.Accepted < first->Accepted))
                first = &j;
        if (first != nullptr)
            Advance(*first);
    }

    // The id and key are copied first, because J is erased from FJoins below and must not be read
    // after that.
    void Close(TJoin& J) {
        const uint64_t id = J.Id;
        const std::string key = J.PeerKey;
        const bool hadServer = J.Server >= 0;
        if (hadServer) {
            {
                std::lock_guard lock(FPeersMutex);
                FPeers.erase(J.UpstreamPort);
            }
            RelayCloseFd(J.Server);
            --FUpstream;
            --FAddresses[key].Upstream;
        }
        RelayCloseFd(J.Client);
        if (FListenPaused) {
            FListenPaused = false;
            Watch(FListen, kRelayListenTag, EPOLLIN);
        }
        // Both buffers leave the total, so FBuffered stays equal to the sum over all held joins.
        FBuffered -= static_cast<int64_t>(J.ToServer.size() + J.ToClient.size());
        FJoins.erase(id);
        const auto a = FAddresses.find(key);
        // The entry goes once the key holds nothing. Otherwise, a server place freed by this join
        // passes to a waiting join of the same key.
        if (a != FAddresses.end() && --a->second.Held <= 0 && a->second.Upstream <= 0)
            FAddresses.erase(a);
        else if (hadServer)
            WakeWaiting(key);
    }

    // Ids are collected first and closed afterwards, since Close erases from FJoins. The head
    // limit covers joins without a head and those still waiting for a server place, counted from
    // accept. With 10000 ms, a join that got its head at 3 s but is still waiting at 10.2 s is
    // closed. A join whose server side is done is held only to the idle limit.
    void Sweep(TRelayClock::time_point Now) {
        std::vector<uint64_t> late;
        const auto head = std::chrono::milliseconds(FLimits.HeadTimeoutMs);
        const auto idle = std::chrono::milliseconds(FLimits.IdleTimeoutMs);
        for (const auto& [id, j] : FJoins) {
            const bool waitingForHead = !j.HeadDone || j.Server < 0;
            if ((waitingForHead && !j.ServerShut && Now - j.Accepted > head) || Now - j.LastMoved > idle)
                late.push_back(id);
        }
        for (const uint64_t id : late) {
            const auto j = FJoins.find(id);
            if (j != FJoins.end()) {
                ++FCounts.TimedOut;
                Close(j->second);
            }
        }
    }

    // Copies the loop's counters under FStatsMutex after every pass and keeps the running maxima,
    // so Stats() shows the state after the last pass.
    void PublishStats() {
        std::lock_guard lock(FStatsMutex);
        FStats.Connections = static_cast<int>(FJoins.size());
        FStats.Upstream = FUpstream;
        FStats.BufferedBytes = FBuffered;
        FStats.MostBufferedBytes = std::max(FStats.MostBufferedBytes, FBuffered);
        FStats.MostConnections = std::max(FStats.MostConnections, FStats.Connections);
        FStats.MostUpstream = std::max(FStats.MostUpstream, FUpstream);
        FStats.Accepted = FCounts.Accepted;
        FStats.Refused = FCounts.Refused;
        FStats.Evicted = FCounts.Evicted;
        FStats.TimedOut = FCounts.TimedOut;
    }

    const TRelayLimits FLimits;
    const THead FHead;
    const quint16 FTarget;
    quint16 FPort = 0;
    int FListen = -1;
    int FEpoll = -1;
    int FWake = -1;
    std::thread FThread;
    // The loop's own, touched on its thread only.
    std::unordered_map<uint64_t, TJoin> FJoins;
    std::unordered_map<std::string, TAddressCount> FAddresses;
    uint64_t FNextId = 1;
    bool FListenPaused = false;
    int FUpstream = 0;
    // The bytes held across all buffers: raised on each read and lowered on each send, on
    // LeaveServer and on Close.
    int64_t FBuffered = 0;
    // Only its counters are kept here; PublishStats copies them into FStats.
    TRelayStats FCounts;
    // Read from the server's threads.
    mutable std::mutex FPeersMutex;
    std::unordered_map<quint16, QHostAddress> FPeers;
    mutable std::mutex FStatsMutex;
    TRelayStats FStats;
};

std::unique_ptr<TTcpRelay> TTcpRelay::Listen(const QHostAddress& Address, quint16 Port, quint16 Target,
                                             THead Head, const TRelayLimits& Limits, QString& Error) {
    // If Start fails, the relay is destroyed on return, and its TLoop's Stop closes whatever Start
    // had opened.
    std::unique_ptr<TTcpRelay> relay(new TTcpRelay);
    relay->FLoop = std::make_unique<TLoop>(Limits, Head, Target);
    if (!relay->FLoop->Start(Address, Port, Error))
        return nullptr;
    return relay;
}

// Defined here, where TLoop is a complete type, so the unique_ptr can delete it; deleting it stops
// the loop.
TTcpRelay::~TTcpRelay() = default;

// May run before the destructor, whose own Stop then finds nothing left to close.
void TTcpRelay::Stop() {
    FLoop->Stop();
}

quint16 TTcpRelay::Port() const {
    return FLoop->Port();
}

std::optional<QHostAddress> TTcpRelay::PeerOf(quint16 UpstreamPort) const {
    return FLoop->PeerOf(UpstreamPort);
}

TRelayStats TTcpRelay::Stats() const {
    return FLoop->Stats();
}
