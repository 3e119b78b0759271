#include "TcpTransport.h"

#include "DescriptorShortage.h"
#include "NameLookup.h"

#include <QMetaObject>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

// One socket of the transport, made, used and closed on the link's loop.
struct TTcpSocket {
    enum TState : int { Idle = 0, Resolving = 1, Connecting = 2, Connected = 3, Failed = 4 };

    int Fd = -1;
    TState State = Idle;
    int Error = 0; // why the connect failed (an errno value), once State is Failed
    std::shared_ptr<TNameLookup> Lookup;

    ~TTcpSocket() { (void)Close(); }

    // Returns false when close() reported an error.
    bool Close() {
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
    std::lock_guard lock(FAddressLock);
    return !FHost.isEmpty() && FPort > 0 && FPort <= 65535;
}

bool TConnTCPfun::Connect() {
    // Set before the request reaches the loop, so its attempt sees it.
    FFreshSocket.store(true);
    FUiListening.store(false);
    if (!TAConnTCP::Connect()) {
        FFreshSocket.store(false);
        return false;
    }
    // The socket is opened once the UI thread is back in its event loop, where the
    // session answers the connection with its first command. A program busy for
    // seconds (opening a hundred windows at once) would otherwise hold receivers
    // connected and unspoken to, and a receiver drops a client that stays silent.
    QMetaObject::invokeMethod(
        this,
        [this] {
            FUiListening.store(true);
            Kick();
        },
        Qt::QueuedConnection);
    return true;
}

void TConnTCPfun::Disconnect(TConnStatus Status) {
    (void)Status;
    if (!Connected()) {
        RaiseStatus(stNotConnected);
    }
    TAConnTCP::Disconnect(stDisconnecting);
}

void TConnTCPfun::DropSocket() {
    if (FSocket) {
        FSocket.reset();
        FRenewed = true;
    }
}

int TConnTCPfun::CreateSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return errno;
    }
    const int size = SocketBufferSize;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    FSocket = std::make_unique<TTcpSocket>();
    FSocket->Fd = fd;
    FRenewed = true;
    return 0;
}

TConnStatus TConnTCPfun::DoConnect() {
    if (!FUiListening.load()) {
        return stResolving; // kicked once the UI thread is listening
    }
    const bool fresh = FFreshSocket.exchange(false);
    if (FSocket && !fresh && FSocket->State == TTcpSocket::Resolving) {
        if (!FSocket->Lookup->Done.load(std::memory_order_acquire)) {
            return stResolving; // kicked again when the answer is in
        }
        return StartConnect();
    }
    SetLastErrorReason(QString());
    bool refused = false;
    if (FSocket && !fresh) {
        // Looked at here too, not only when the descriptor says so: the attempt's
        // result must not depend on which came first.
        (void)CheckPendingConnect();
        refused = FSocket->State == TTcpSocket::Failed && FSocket->Error == ECONNREFUSED;
    }
    if (FSocket && (fresh || FSocket->State == TTcpSocket::Failed)) {
        DropSocket(); // a new sequence, or the last attempt failed: start over
    }
    if (refused) {
        return stConnectionRefused;
    }
    if (!FSocket) {
        if (const int err = CreateSocket(); err != 0) {
            // Out of descriptors is worth saying: the network is not to blame, and the
            // open-file limit is what to raise.
            if (IsDescriptorShortage(err)) {
                SetLastErrorReason(QString::fromStdString(DescriptorShortageReason(err)));
            }
            return stSocketError;
        }
    }
    if (FSocket->State == TTcpSocket::Connected) {
        return stConnected;
    }
    if (FSocket->State != TTcpSocket::Idle) {
        return stConnecting; // the connect already started is still on its way
    }
    auto lookup = std::make_shared<TNameLookup>();
    {
        std::lock_guard lock(FAddressLock);
        lookup->Host = FHost.toStdString();
        lookup->Port = std::to_string(FPort);
    }
    if (NumericAddress(lookup->Host, lookup->Port, lookup->Address)) {
        lookup->Done.store(true);
        FSocket->Lookup = std::move(lookup);
        return StartConnect();
    }
    FSocket->State = TTcpSocket::Resolving;
    FSocket->Lookup = lookup;
    // The link may be gone when the answer comes: the loop ignores a kick for a
    // link it no longer serves.
    StartNameLookup(std::move(lookup), Kicker());
    return stResolving;
}

TConnStatus TConnTCPfun::StartConnect() {
    const TNameLookup& lookup = *FSocket->Lookup;
    if (lookup.Result != 0) {
        // A name lookup opens files and sockets of its own.
        if (lookup.Result == EAI_SYSTEM && IsDescriptorShortage(lookup.Errno)) {
            SetLastErrorReason(QString::fromStdString(DescriptorShortageReason(lookup.Errno)));
        }
        FSocket->State = TTcpSocket::Failed;
        return stSocketError;
    }
    FSocket->State = TTcpSocket::Connecting;
    const int rc =
        ::connect(FSocket->Fd, reinterpret_cast<const sockaddr*>(&lookup.Address), sizeof(lookup.Address));
    if (rc == 0) {
        FSocket->State = TTcpSocket::Connected;
        return stConnected;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        const int err = errno;
        FSocket->Error = err;
        FSocket->State = TTcpSocket::Failed;
        return ConnectFailure(err);
    }
    return stConnecting; // completion (or failure) shows as write readiness
}

bool TConnTCPfun::CheckPendingConnect() {
    if (!FSocket || FSocket->Fd < 0 || FSocket->State != TTcpSocket::Connecting) {
        return false;
    }
    pollfd p{FSocket->Fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) {
        return false; // still on its way
    }
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(FSocket->Fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
    }
    if (err != 0) {
        // A failed connect is left to the next attempt, which reports a refusal
        // and otherwise tries again.
        FSocket->Error = err;
        FSocket->State = TTcpSocket::Failed;
        return false;
    }
    FSocket->State = TTcpSocket::Connected;
    return true;
}

TConnStatus TConnTCPfun::PollConnect() {
    if (FSocket && FSocket->State == TTcpSocket::Resolving) {
        return stConnecting; // the next attempt takes the answer on
    }
    return CheckPendingConnect() ? stConnected : stConnecting;
}

int TConnTCPfun::Descriptor(bool& Connecting, bool& Renewed) {
    Renewed = std::exchange(FRenewed, false);
    Connecting = FSocket && FSocket->State == TTcpSocket::Connecting;
    return FSocket ? FSocket->Fd : -1;
}

void TConnTCPfun::OnDetached() {
    FSocket.reset(); // closed on the loop that used it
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
        // Read into an array of exactly what is waiting: the loop then hands the
        // array on as the block itself instead of copying it.
        if (Data.size() != avail) {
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
    char c = 0;
    const ssize_t r = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 0) {
        PeerClosed();
    } else if (r < 0 && !WouldBlock(errno)) {
        return stSocketError;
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
                return stConnected; // the socket cannot take data now: try when it can
            }
            FSendIdx = FSendLength;
            return stSocketError;
        }
        // What the socket did not take stays queued until it can take more.
        FSendIdx += static_cast<int32_t>(r);
    }
    return stConnected;
}

TConnStatus TConnTCPfun::DoDisconnect() {
    TConnStatus result = stDisconnecting;
    if (FSocket) {
        if (!FSocket->Close()) {
            result = stSocketError;
        }
        DropSocket(); // the next DoConnect starts with a fresh socket
    }
    return result;
}
