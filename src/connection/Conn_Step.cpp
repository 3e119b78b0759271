// One step of a link on its loop: the connection sought, bytes moved, the link
// watched, the disconnect sequence run. A step never sleeps; what it waits for
// comes back as its next due time or as its descriptor's readiness.
#include "Conn.h"

#include "LinkLoop.h"

#include <algorithm>
#include <sys/epoll.h>

namespace {
// Pause before the sequence looks for the last bytes of a closing link, and how
// long it then gives them when none were there yet.
constexpr int64_t LastWriteSettleMs = 1;
constexpr int64_t LastBytesGraceMs = 50;
} // namespace

void TConn::Attached(int64_t NowMs) {
    FBlockNumber = 0;
    FAttempts = 0;
    FLastAttempt = NowMs;
    FAttemptMade = false;
}

int64_t TConn::Step(int64_t NowMs, uint32_t Ready) {
    FKickPending.store(false);
    int64_t next = TLinkLoop::Never;
    if (FClosing != TClosing::None) {
        StepClosing(NowMs, next);
        if (FClosing != TClosing::None) {
            return next;
        }
    }

    // 1. Seek the connection.
    if (FWaitForConnect.load() && FAttemptPending && !FAttemptDeferred && PollConnect() == stConnected) {
        RaiseStatus(stConnected);
        ConnectSucceeded();
    }
    if (FWaitForConnect.load()) {
        if (FAttemptDeferred || NowMs >= NextAttemptDue()) {
            Attempt(NowMs);
        }
        if (FWaitForConnect.load()) {
            // A deferred attempt is kicked when it can go on; the time-out is only a
            // fallback.
            next = std::min(next, FAttemptDeferred ? NowMs + FReconnectTimeout.load() + 1 : NextAttemptDue());
        }
    }
    if (!FWaitForConnect.load()) {
        FAttempts = 0;
        FAttemptPending = false;
        FAttemptDeferred = false;
    }

    // 2. Move bytes and watch the link.
    if (FConnected.load() && !FWantDisconnect.load()) {
        MoveBytes(NowMs, Ready, next);
    }

    // 3. The disconnect sequence.
    if (FWantDisconnect.load()) {
        BeginDisconnect(NowMs, next);
    }
    return next;
}

int64_t TConn::NextAttemptDue() const {
    // Each attempt is followed by the reconnect time-out and then by the pause of
    // a link that is not connected, so a connect that stays pending (a slow
    // handshake over a cellular link or a tunnel) has the whole sequence of
    // attempts, not just their count in time-outs, to complete. Before its first
    // attempt the link only waits out the time-out from when it came on its loop.
    const int64_t pause = FAttemptMade ? std::max<int32_t>(FIdleInterval.load(), 1) : 1;
    return FLastAttempt + FReconnectTimeout.load() + pause;
}

void TConn::Attempt(int64_t NowMs) {
    if (!FAttemptDeferred) {
        RaiseStatus(stConnecting);
        FLastAttempt = NowMs;
        FAttemptMade = true;
    }
    FAttemptDeferred = false;
    TConnStatus r = DoConnect();
    if (r == stResolving) {
        FAttemptDeferred = true; // the same attempt goes on when the transport kicks the link
        return;
    }
    if (r == stConnected) {
        ConnectSucceeded();
    } else if (r == stConnecting) {
        FAttemptPending = true;
        if (FAttempts == FConnectAttempts.load()) {
            r = stConnectTimeout;
            FWaitForConnect.store(false);
            FWantDisconnect.store(true);
            FAttempts = 0;
            RaiseStatus(stUnableToConnect);
        } else {
            ++FAttempts;
        }
    } else {
        FWaitForConnect.store(false);
        FWantDisconnect.store(true);
        FAttempts = 0;
        RaiseStatus(stUnableToConnect);
    }
    RaiseStatus(r);
}

void TConn::ConnectSucceeded() {
    FConnected.store(true);
    FWaitForConnect.store(false);
    FAttemptPending = false;
    FPeerClosed = false;
    FLastReadData.store(0.0);
    FLastReadMono.store(0);
}

void TConn::MoveBytes(int64_t NowMs, uint32_t Ready, int64_t& Next) {
    (void)Ready; // a read is cheap and tells more than the events do
    const int64_t poll = std::max<int32_t>(FPollInterval.load(), 1);
    const int64_t limit = FReceiveQueueLimit.load();
    if (limit > 0 && FBuffer->QueuedBytes() > limit) {
        // The UI thread is behind: leave the bytes with the transport, whose flow
        // control then holds the peer back, until the queue has room again (the
        // delivery kicks the link; the pause is a fallback). Bytes are waiting, so
        // the link is not silent.
        FHeldBack.store(true);
        FLastReadMono.store(NowMs + 1);
        if (FBuffer->QueuedBytes() <= limit / 2) {
            FHeldBack.store(false); // drained between the look and the flag
            Next = NowMs;
        } else {
            Next = std::min(Next, NowMs + poll);
        }
    } else {
        FHeldBack.store(false);
        int32_t count = 0;
        const TConnStatus r = DoRead(FReadBuffer, count);
        if (r == stConnected) {
            if (count > 0) {
                DeliverRead(FReadBuffer, count, NowMs);
                if (FPolled) {
                    Next = NowMs; // more may be waiting: look again on the loop's next turn
                }
            } else if (FPolled) {
                Next = std::min(Next, NowMs + poll);
            }
        } else {
            RaiseStatus(r);
            FWantDisconnect.store(true);
        }
    }
    const TConnStatus w = DoWrite();
    if (w != stConnected) {
        RaiseStatus(w);
        FWantDisconnect.store(true);
    } else if (FPolled && SendPending()) {
        Next = std::min(Next, NowMs + poll);
    }
    if (FLastReadData.load() == 0.0) {
        FLastReadData.store(ConnDateTimeNow());
    }
    if (FLastReadMono.load() == 0) {
        FLastReadMono.store(NowMs + 1);
    }
    if (FDisconnectInactive.load()) {
        const int64_t silentUntil = FLastReadMono.load() - 1 + FNoDataTimeout.load();
        if (NowMs >= silentUntil) {
            RaiseStatus(stSocketError);
            FWantDisconnect.store(true);
        } else {
            Next = std::min(Next, silentUntil);
        }
    }
}

void TConn::BeginDisconnect(int64_t NowMs, int64_t& Next) {
    FWantDisconnect.store(false);
    FWaitForConnect.store(false);
    FAttempts = 0;
    FAttemptPending = false;
    FAttemptDeferred = false;
    if (FConnected.load()) {
        (void)DoWrite();
        FClosing = TClosing::ReadLast;
        FClosingDue = NowMs + LastWriteSettleMs;
        Next = std::min(Next, FClosingDue);
    } else {
        RaiseStatus(stNotConnected);
        RaiseStatus(stDisconnected);
    }
}

void TConn::StepClosing(int64_t NowMs, int64_t& Next) {
    if (NowMs < FClosingDue) {
        Next = std::min(Next, FClosingDue);
        return;
    }
    if (FClosing == TClosing::ReadLast) {
        int32_t count = 0;
        (void)DoRead(FReadBuffer, count);
        if (count > 0) {
            DeliverRead(FReadBuffer, count, NowMs);
        } else {
            FClosing = TClosing::Close;
            FClosingDue = NowMs + LastBytesGraceMs;
            Next = std::min(Next, FClosingDue);
            return;
        }
    }
    FClosing = TClosing::None;
    FConnected.store(false);
    FPeerClosed = false;
    RaiseStatus(DoDisconnect());
    // What the link did not send ends with it. A command was built for the
    // receiver at the other end of this link; sent on the next one it would
    // spoil that link's own conversation (a stale firmware request renews
    // the receiver's stamp under the next handshake, and its password check
    // fails). Commands given while no link is up still wait for the next.
    DiscardUnsent();
    RaiseStatus(stDisconnected);
    Next = NowMs; // a request that came meanwhile (a new connect) is seen to at once
}

TLinkWatch TConn::TakeWatch() {
    bool connecting = false;
    bool renewed = false;
    TLinkWatch w;
    w.Fd = Descriptor(connecting, renewed);
    w.Renewed = renewed;
    const bool wasPolled = FPolled;
    FPolled = w.Fd < 0;
    w.StepSoon = FPolled && !wasPolled && FConnected.load();
    if (w.Fd < 0 || FClosing != TClosing::None) {
        return w;
    }
    if (FWaitForConnect.load() && connecting) {
        w.Events = EPOLLOUT;
    } else if (FConnected.load() && !FWantDisconnect.load()) {
        w.Events = (FHeldBack.load() ? 0u : static_cast<uint32_t>(EPOLLIN | EPOLLRDHUP)) |
                   (SendPending() ? static_cast<uint32_t>(EPOLLOUT) : 0u);
    }
    return w;
}

void TConn::Detached() {
    // Ended while connected (the program closing with the window's stop request
    // queued): what was queued last still goes out, so the receiver stops its
    // streams instead of meeting a dead link.
    if (FConnected.load()) {
        (void)DoWrite();
    }
    OnDetached();
}
