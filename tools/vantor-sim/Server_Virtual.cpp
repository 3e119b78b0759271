// The simulator's virtual clock (--clock-start): the loop that moves time from one thing due to
// the next as fast as the clients read, and how it finds out what a client has read.
#include "Server.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

namespace vsim {
namespace {

// How often supervision looks at the clients (real time), and how long the loop waits before
// asking again whether a client has read its frames.
constexpr int64_t kVirtualSweepMs = 100;
constexpr long kVirtualReadPollNs = 20'000;

} // namespace

// The virtual clock. Time moves from one thing due to the next (a frame, a scenario event)
// without waiting, but only once every connected client has read all it was sent: the
// kernel is asked how much the client's socket (or the terminal's line) still holds, so the
// clock is never more than a frame ahead of what the client took. Should a client go away
// with that frame unread (a monitor restarted), the clock goes back for the next client and
// the frame is sent again (RewindFor); its stamp tells a client that had read it. A
// connected client that does not stream (one in its handshake) holds the clock still. With
// no client at all, time stands still too, except that a refusal (a scenario's link drop)
// runs out at once: a monitor that is restarted loses no simulated time, and one kept out by
// a drop comes back when the drop has ended. Supervision (idle and stalled clients) keeps
// the real clock. Every endpoint is looked at each step: meant for tests and demonstrations
// of a few receivers, not for a fleet.
void Server::RunVirtual(const std::atomic<bool>& stop) {
    std::vector<epoll_event> events(1024);
    int64_t lastSweep = RealMs();
    while (!stop.load()) {
        bool reading = false;
        const bool moves = VirtualNext(reading) != WakeQueue::kNever;
        if (!moves) {
            // Nothing to do until a client acts, or reads: look again soon while one reads.
            pollfd p{FEpoll, POLLIN, 0};
            const timespec wait{reading ? 0 : kVirtualSweepMs / 1000,
                                reading ? kVirtualReadPollNs : (kVirtualSweepMs % 1000) * 1'000'000};
            if (ppoll(&p, 1, &wait, nullptr) < 0 && errno != EINTR) {
                FLog << "vantor-sim: ppoll failed: " << std::strerror(errno) << std::endl;
                return;
            }
        }
        const int ready = epoll_wait(FEpoll, events.data(), static_cast<int>(events.size()), 0);
        if (ready < 0 && errno != EINTR) {
            FLog << "vantor-sim: epoll_wait failed: " << std::strerror(errno) << std::endl;
            return;
        }
        Dispatch(events, std::max(ready, 0), FVirtualNow);
        // One step while clients read. A step that leaves nobody connected (a drop cut the
        // only client) runs on through the refusal before anyone can knock, so that the next
        // client finds the link up again at its end. (A scenario that keeps the link down for
        // good is not run through for ever in one go.)
        int64_t next = VirtualNext(reading);
        for (int steps = 0; next != WakeQueue::kNever && steps < 10000; ++steps) {
            FVirtualNow = std::max(FVirtualNow, next);
            PlayScenario(FVirtualNow);
            Dispatch(events, 0, FVirtualNow);
            next = VirtualClients() ? WakeQueue::kNever : VirtualNext(reading);
        }
        if (RealMs() - lastSweep >= kVirtualSweepMs) {
            lastSweep = RealMs();
            SweepVirtual();
        }
    }
}

bool Server::VirtualClients() const {
    return std::any_of(FEndpoints.begin(), FEndpoints.end(), [](const auto& ep) {
        return ep->ioFd >= 0 && (!ep->pty || ep->receiver->Streaming());
    });
}

int64_t Server::VirtualNext(bool& reading) {
    reading = false;
    bool client = false;
    bool refusing = false;
    for (const auto& ep : FEndpoints) {
        refusing = refusing || ep->linkFault == LinkFault::Dropped;
        // Someone is on a serial line once it streams.
        if (ep->ioFd < 0 || (ep->pty && !ep->receiver->Streaming())) {
            continue;
        }
        client = true;
        if (!ep->receiver->Streaming() && ep->receiver->NextDue() == std::numeric_limits<int64_t>::max()) {
            return WakeQueue::kNever; // in its handshake, or idle: nothing moves meanwhile
        }
        if (!Drained(*ep)) {
            reading = true;
            return WakeQueue::kNever;
        }
        ep->takenMs = FVirtualNow;
        ep->unconfirmed = false;
    }
    const int64_t scenario = FPlayer ? FPlayer->NextDue() : WakeQueue::kNever;
    if (!client) {
        return refusing ? scenario : WakeQueue::kNever;
    }
    return std::min(FWakes.Next(), scenario);
}

bool Server::Drained(const Endpoint& ep) {
    if (ep.link->Queued() > 0) {
        return false;
    }
    if (ep.pty) {
        // The far side's input queue is the line's own: what waits there is unread.
        int unread = 0;
        return ioctl(ep.slaveFd, FIONREAD, &unread) != 0 || unread <= 0;
    }
    int unsent = 0;
    if (ioctl(ep.ioFd, SIOCOUTQ, &unsent) == 0 && unsent > 0) {
        return false;
    }
    return PeerUnread(ep) <= 0;
}

int Server::PeerUnread(const Endpoint& ep) {
    if (FDiag < 0) {
        return -1;
    }
    // The client's socket, looked up by its own address and ours.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof(ask);
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_sport = ep.peer.sin_port;
    ask.request.id.idiag_dport = ep.local.sin_port;
    ask.request.id.idiag_src[0] = ep.peer.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = ep.local.sin_addr.s_addr;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(FDiag, &ask, sizeof(ask), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0) {
        return -1;
    }
    alignas(nlmsghdr) char answer[1024];
    const ssize_t n = recv(FDiag, answer, sizeof(answer), 0);
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr)) || !NLMSG_OK(h, static_cast<size_t>(n)) ||
        h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return -1; // not a socket of this machine, or the kernel will not say
    }
    const auto* m = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    return static_cast<int>(m->idiag_rqueue);
}

void Server::RewindFor(const Endpoint& ep) {
    if (!Virtual() || !ep.unconfirmed || ep.takenMs >= FVirtualNow) {
        return;
    }
    // A client that stops (a monitor restarted) may not have read the last frames it was sent;
    // the next one gets them again from where this one was seen to have read everything, and
    // one that had read them finds frames it has already seen. (Another client still
    // connected holds the clock where it is.)
    for (const auto& other : FEndpoints) {
        if (other.get() != &ep && other->ioFd >= 0 && (!other->pty || other->receiver->Streaming())) {
            return;
        }
    }
    Note("[" + ep.name + "] virtual clock back by " + std::to_string(FVirtualNow - ep.takenMs) +
         " ms to what the client was seen to read");
    FVirtualNow = ep.takenMs;
}

void Server::SweepVirtual() {
    for (auto& ep : FEndpoints) {
        if (ep->listenFd >= 0 && ep->acceptRestsUntil >= 0 && RealMs() >= ep->acceptRestsUntil) {
            ep->acceptRestsUntil = -1;
            WatchListener(*ep, true);
        }
        if (ep->ioFd >= 0) {
            CatchUp(*ep, FVirtualNow);
            Supervise(*ep, FVirtualNow);
        }
    }
}

} // namespace vsim
