#include "TcpTransport.h"

#include "DescriptorShortage.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// One socket of the transport. Its notifier lives on the UI thread; reads,
// writes and the connect call happen on the connection thread.
struct TTcpSocket {
    enum TState : int { Idle = 0, Connecting = 1, Connected = 2, Failed = 3 };

    int Fd = -1;
    uint32_t Generation = 0;
    std::atomic<int> State{Idle};
    // Why the connect failed (an errno value), once State is Failed.
    std::atomic<int> Error{0};
    std::atomic<bool> CloseNotified{false};
    std::unique_ptr<QSocketNotifier> ConnectNotifier; // write readiness = connect finished

    ~TTcpSocket() {
        ConnectNotifier.reset();
        if (Fd >= 0) {
            ::close(Fd);
        }
    }

    // Returns false when close() reported an error.
    bool Close() {
        ConnectNotifier.reset();
        const int fd = Fd;
        Fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
};

namespace {
bool WouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// The result of an attempt whose connect failed with `err`. A host that answers
// with a reset has no receiver listening on that port: waiting longer cannot
// help, and the operator needs to hear that rather than "timeout".
TConnStatus ConnectFailure(int err) {
    return err == ECONNREFUSED ? stConnectionRefused : stSocketError;
}
} // namespace

TConnTCPfun::TConnTCPfun(bool Silent, QObject* Parent) : TAConnTCP(Silent, Parent) {}

TConnTCPfun::~TConnTCPfun() {
    StopThreads();
    FSocket.reset();
}

void TConnTCPfun::SetProperties(const QStringList& Properties) {
    if (Properties.size() > 0) {
        SetHost(Properties.at(0));
    }
    if (Properties.size() > 1) {
        bool ok = false;
        const int port = Properties.at(1).trimmed().toInt(&ok);
        SetPort(ok ? port : 0);
    }
}

bool TConnTCPfun::HasConnectionParams() const {
    return !FHost.isEmpty() && FPort > 0 && FPort <= 65535;
}

bool TConnTCPfun::Connect() {
    if (!TAConnTCP::Connect()) {
        return false;
    }
    FFreshSocket.store(true);
    return true;
}

void TConnTCPfun::Disconnect(TConnStatus Status) {
    (void)Status;
    if (!Connected()) {
        RaiseStatus(stNotConnected);
    }
    TAConnTCP::Disconnect(stDisconnecting);
}

int TConnTCPfun::CreateSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return errno;
    }
    const int size = SocketBufferSize;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    auto s = std::make_unique<TTcpSocket>();
    s->Fd = fd;
    s->Generation = ++FGeneration;
    s->ConnectNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    s->ConnectNotifier->setEnabled(false);
    const uint32_t gen = s->Generation;
    QObject::connect(s->ConnectNotifier.get(), &QSocketNotifier::activated, this,
                     [this, gen] { OnConnectNotification(gen); });
    FSocket = std::move(s);
    return 0;
}

TConnStatus TConnTCPfun::DoConnect() {
    QByteArray host;
    QByteArray port;
    bool start = false;
    bool refused = false;
    int socketError = 0;
    SetLastErrorReason(QString());
    RunOnUiThread([&] {
        const bool fresh = FFreshSocket.exchange(false);
        if (FSocket && !fresh) {
            // Looked at here too, not only when the notification comes: the
            // attempt's result must not depend on how busy the UI thread was.
            CheckPendingConnect();
            refused = FSocket->State.load() == TTcpSocket::Failed && FSocket->Error.load() == ECONNREFUSED;
        }
        if (FSocket && (fresh || FSocket->State.load() == TTcpSocket::Failed)) {
            FSocket.reset(); // a new sequence, or the last attempt failed: start over
        }
        if (refused) {
            return;
        }
        if (!FSocket) {
            socketError = CreateSocket();
        }
        if (FSocket) {
            start = FSocket->State.load() == TTcpSocket::Idle;
            host = FHost.toLatin1();
            port = QByteArray::number(FPort);
        }
    });
    if (refused) {
        return stConnectionRefused;
    }
    if (!FSocket) {
        // Out of descriptors is worth saying: the network is not to blame, and the open-file
        // limit is what to raise.
        if (IsDescriptorShortage(socketError)) {
            SetLastErrorReason(QString::fromStdString(DescriptorShortageReason(socketError)));
        }
        return stSocketError;
    }
    if (!start) {
        return stConnecting; // the connect already started is still on its way
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (lookup != 0 || found == nullptr) {
        // A name lookup opens files and sockets of its own.
        if (lookup == EAI_SYSTEM && IsDescriptorShortage(errno)) {
            SetLastErrorReason(QString::fromStdString(DescriptorShortageReason(errno)));
        }
        FSocket->State.store(TTcpSocket::Failed);
        return stSocketError;
    }
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof(addr));
    ::freeaddrinfo(found);

    FSocket->State.store(TTcpSocket::Connecting);
    const int rc = ::connect(FSocket->Fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
        const int err = errno;
        FSocket->Error.store(err);
        FSocket->State.store(TTcpSocket::Failed);
        return ConnectFailure(err);
    }
    // Completion (or failure) arrives on the UI thread as write readiness.
    RunOnUiThread([this] {
        if (FSocket && FSocket->ConnectNotifier) {
            FSocket->ConnectNotifier->setEnabled(true);
        }
    });
    return stConnecting;
}

void TConnTCPfun::OnConnectNotification(uint32_t Generation) {
    if (!FSocket || FSocket->Generation != Generation) {
        return;
    }
    FSocket->ConnectNotifier->setEnabled(false);
    if (FSocket->State.load() != TTcpSocket::Connecting) {
        return;
    }
    if (FAttemptInProgress.load()) {
        // The connection thread has not yet raised this attempt's result; come back
        // once it has, so listeners never see stConnecting after stConnected.
        QTimer::singleShot(1, this, [this, Generation] { OnConnectNotification(Generation); });
        return;
    }
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(FSocket->Fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
    }
    if (err != 0 || !FWaitForConnect.load()) {
        // A failed connect is left to the connection thread's next attempt, which
        // reports a refusal and otherwise tries again; one that completes after
        // the operator disconnected or the attempts ran out is not wanted any more.
        FSocket->Error.store(err);
        FSocket->State.store(TTcpSocket::Failed);
        return;
    }
    FSocket->State.store(TTcpSocket::Connected);
    RaiseStatus(stConnected);
    FWaitForConnect.store(false);
    FConnected.store(true);
}

void TConnTCPfun::CheckPendingConnect() {
    if (!FSocket || FSocket->Fd < 0 || FSocket->State.load() != TTcpSocket::Connecting) {
        return;
    }
    pollfd p{FSocket->Fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLERR | POLLHUP)) == 0) {
        return; // still on its way, or done: the notification handles success
    }
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(FSocket->Fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
    }
    if (err != 0) {
        if (FSocket->ConnectNotifier) {
            FSocket->ConnectNotifier->setEnabled(false);
        }
        FSocket->Error.store(err);
        FSocket->State.store(TTcpSocket::Failed);
    }
}

void TConnTCPfun::OnCloseNotification(uint32_t Generation) {
    if (FSocket && FSocket->Generation == Generation) {
        Disconnect(stDisconnecting);
    }
}

TConnStatus TConnTCPfun::DoRead(QByteArray& Data, int32_t& Count) {
    Count = 0;
    if (!FSocket || FSocket->Fd < 0) {
        return stConnected; // nothing to read from
    }
    const int fd = FSocket->Fd;
    int avail = 0;
    if (::ioctl(fd, FIONREAD, &avail) != 0) {
        return stSocketError;
    }
    if (avail > 0) {
        if (Data.size() < avail) {
            Data.resize(avail);
        }
        const ssize_t r = ::recv(fd, Data.data(), static_cast<size_t>(avail), MSG_DONTWAIT);
        if (r < 0) {
            return WouldBlock(errno) ? stConnected : stSocketError;
        }
        Count = static_cast<int32_t>(r);
        return stConnected;
    }
    // Nothing waiting: find out whether the peer has closed or reset the link.
    pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        char c = 0;
        const ssize_t r = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0) {
            if (!FSocket->CloseNotified.exchange(true)) {
                const uint32_t gen = FSocket->Generation;
                QMetaObject::invokeMethod(
                    this, [this, gen] { OnCloseNotification(gen); }, Qt::QueuedConnection);
            }
        } else if (r < 0 && !WouldBlock(errno)) {
            return stSocketError;
        }
    }
    return stConnected;
}

TConnStatus TConnTCPfun::DoWrite() {
    if (!FSocket || FSocket->Fd < 0) {
        return stConnected; // queued bytes wait for the next connection
    }
    std::lock_guard<std::mutex> lock(FSendBufferCS);
    if (FSendIdx < FSendLength) {
        const ssize_t r = ::send(FSocket->Fd, FSendBuffer.constData() + FSendIdx,
                                 static_cast<size_t>(FSendLength - FSendIdx), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0) {
            if (WouldBlock(errno)) {
                return stConnected; // the socket cannot take data now: try next pass
            }
            FSendIdx = FSendLength;
            return stSocketError;
        }
        // What the socket did not take stays queued for the next pass.
        FSendIdx += static_cast<int32_t>(r);
    }
    return stConnected;
}

TConnStatus TConnTCPfun::DoDisconnect() {
    TConnStatus result = stDisconnecting;
    if (FSocket) {
        RunOnUiThread([&] {
            if (!FSocket->Close()) {
                result = stSocketError;
            }
            FSocket.reset(); // the next DoConnect starts with a fresh socket
        });
    }
    return result;
}
