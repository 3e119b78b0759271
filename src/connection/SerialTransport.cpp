#include "SerialTransport.h"

#include "DescriptorShortage.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// An open port that another holder locked is not ours to use.
bool TakeLock(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// The port refused to open: tell a permission problem from another holder.
TPortOpenFailure ClassifyOpenError(const QString& path, QSerialPort::SerialPortError error) {
    // The port layer passes no errno on, and reports a descriptor it could not get as anything
    // from a permission error to an unknown one: ask whether descriptors are short first.
    if (const int shortage = ProbeDescriptorShortage(); shortage != 0) {
        return DescriptorFailure(shortage);
    }
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return TPortOpenFailure::NotFound;
    case QSerialPort::PermissionError: {
        // The port layer reports a locked or busy port and a refused permission alike (and a
        // port that is missing while someone probes it holds the lock file): ask the node.
        const QByteArray node = path.toLocal8Bit();
        if (::access(node.constData(), F_OK) != 0) {
            return TPortOpenFailure::NotFound;
        }
        if (::access(node.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
            return TPortOpenFailure::PermissionDenied;
        }
        return TPortOpenFailure::Busy;
    }
    default:
        return TPortOpenFailure::Other;
    }
}

} // namespace

TConnCOM::TConnCOM(bool Silent, QObject* Parent) : TConn(Silent, Parent) {}

TConnCOM::~TConnCOM() {
    StopThreads();
    // run() closed the port on its own thread; a thread that never ran never opened it.
    FCPD.reset();
}

void TConnCOM::OnDetached() {
    // Leaving the loop does not run the disconnect sequence: release the port here, on the
    // thread that owns it.
    ClosePort();
    FCPD.reset();
}

int TConnCOM::Descriptor(bool& Connecting, bool& Renewed) {
    Connecting = false;
    Renewed = std::exchange(FPortRenewed, false);
    return FCPD && FCPD->isOpen() ? FCPD->handle() : -1;
}

QString TConnCOM::PortPath(const QString& Name) {
    return Name.startsWith(QLatin1Char('/')) ? Name : QStringLiteral("/dev/") + Name;
}

QString TConnCOM::Port() const {
    std::lock_guard lock(FPropsLock);
    return FPort;
}

void TConnCOM::SetPort(const QString& Value) {
    std::lock_guard lock(FPropsLock);
    FPort = Value;
}

TSerialLine TConnCOM::Line() const {
    std::lock_guard lock(FPropsLock);
    return FLine;
}

void TConnCOM::SetLine(const TSerialLine& Value) {
    std::lock_guard lock(FPropsLock);
    FLine = Value;
}

void TConnCOM::SetProperties(const QStringList& Properties) {
    const auto number = [&](int index, int fallback) {
        bool ok = false;
        const int value = Properties[index].trimmed().toInt(&ok, 10);
        return ok ? value : fallback;
    };
    if (Properties.size() > 0) {
        SetPort(Properties[0].trimmed());
    }
    if (Properties.size() > 1) {
        SetNoDataTimeout(number(1, NoDataTimeout()));
    }
    std::lock_guard lock(FPropsLock);
    int* const codes[] = {&FLine.BaudCode,     &FLine.DataBitsCode,     &FLine.ParityCode,
                          &FLine.StopBitsCode, &FLine.HardwareFlowCode, &FLine.SoftwareFlowCode};
    for (int i = 0; i < 6 && i + 2 < Properties.size(); ++i) {
        *codes[i] = number(i + 2, -1); // a code that is not a number is refused at connect
    }
}

bool TConnCOM::HasConnectionParams() const {
    return !Port().isEmpty();
}

bool TConnCOM::Connect() {
    const QString port = Port();
    if (!port.isEmpty() && !Connected()) {
        // Chosen before the request is raised, so the link's loop opens this node.
        std::lock_guard lock(FPropsLock);
        FPortPath = PortPath(port);
    }
    return TConn::Connect();
}

void TConnCOM::Disconnect(TConnStatus Status) {
    (void)Status;
    if (!Connected()) {
        RaiseStatus(stNotConnected);
    }
    TConn::Disconnect(stDisconnecting);
}

bool TConnCOM::ApplyLine(const TLineSettings& Line) {
    static constexpr QSerialPort::DataBits DATA_BITS[] = {QSerialPort::Data5, QSerialPort::Data6,
                                                          QSerialPort::Data7, QSerialPort::Data8};
    static constexpr QSerialPort::Parity PARITY[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                     QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                     QSerialPort::SpaceParity};
    static constexpr QSerialPort::StopBits STOP_BITS[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop,
                                                          QSerialPort::TwoStop};
    const auto inRange = [](int code, auto& table) {
        return code >= 0 && code < static_cast<int>(std::size(table));
    };
    if (!inRange(Line.BaudCode, BaudRates) || !inRange(Line.DataBitsCode, DATA_BITS) ||
        !inRange(Line.ParityCode, PARITY) || !inRange(Line.StopBitsCode, STOP_BITS) ||
        Line.HardwareFlowCode < 0 || Line.HardwareFlowCode > 2 || Line.SoftwareFlowCode < 0 ||
        Line.SoftwareFlowCode > 1) {
        return false;
    }
    if (Line.BaudCode != 0 && !FCPD->setBaudRate(BaudRates[Line.BaudCode])) {
        return false;
    }
    if (!FCPD->setDataBits(DATA_BITS[Line.DataBitsCode]) || !FCPD->setParity(PARITY[Line.ParityCode]) ||
        !FCPD->setStopBits(STOP_BITS[Line.StopBitsCode])) {
        return false;
    }
    const bool rtsCts = Line.HardwareFlowCode == 2;
    const bool xonXoff = Line.SoftwareFlowCode == 1;
    if (!FCPD->setFlowControl(rtsCts
                                  ? QSerialPort::HardwareControl
                                  : (xonXoff ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl))) {
        return false;
    }
    if (rtsCts && xonXoff) {
        // Both handshakes at once: the port layer offers one, the tty takes both.
        termios tio{};
        if (::tcgetattr(FCPD->handle(), &tio) != 0) {
            return false;
        }
        tio.c_iflag |= IXON | IXOFF;
        if (::tcsetattr(FCPD->handle(), TCSANOW, &tio) != 0) {
            return false;
        }
    }
    if (Line.HardwareFlowCode == 1) {
        // RTS held on; a port without modem lines simply has none to hold.
        (void)FCPD->setRequestToSend(true);
        FCPD->clearError();
    }
    return true;
}

TPortOpenFailure TConnCOM::OpenExclusive(QSerialPort& Port, const QString& Path) {
    Port.setPortName(Path);
    if (!Port.open(QIODevice::ReadWrite)) {
        return ClassifyOpenError(Path, Port.error());
    }
    if (!TakeLock(Port.handle())) {
        Port.close();
        return TPortOpenFailure::Busy;
    }
    return TPortOpenFailure::None;
}

TPortOpenFailure TConnCOM::ProbePort(const QString& Name) {
    QSerialPort probe;
    const TPortOpenFailure why = OpenExclusive(probe, PortPath(Name));
    if (why == TPortOpenFailure::None) {
        probe.close();
    }
    return why;
}

bool TConnCOM::OpenPort(const QString& Path, const TLineSettings& Line, TPortOpenFailure& Why) {
    ClosePort();
    FPortRenewed = true;
    FCPD = std::make_unique<QSerialPort>();
    FCPD->setReadBufferSize(QueueSize);
    Why = OpenExclusive(*FCPD, Path);
    if (Why != TPortOpenFailure::None) {
        FCPD.reset();
        return false;
    }
    if (!ApplyLine(Line)) {
        Why = TPortOpenFailure::Other;
        ClosePort();
        return false;
    }
    // DTR up tells the receiver someone listens; a port without modem lines has none.
    (void)FCPD->setDataTerminalReady(true);
    // What the port received before it was ours is the middle of someone
    // else's conversation (a receiver still streaming to a client gone): the
    // link starts with what comes from now on.
    (void)::tcflush(FCPD->handle(), TCIFLUSH);
    FCPD->clearError();
    return true;
}

void TConnCOM::ClosePort() {
    if (FCPD && FCPD->isOpen()) {
        FPortRenewed = true;
        FCPD->close();
    }
}

TConnStatus TConnCOM::DoConnect() {
    QString path;
    TLineSettings line;
    {
        std::lock_guard lock(FPropsLock);
        path = FPortPath;
        line = FLine;
    }
    TPortOpenFailure why = TPortOpenFailure::Other;
    if (!OpenPort(path, line, why)) {
        SetLastErrorReason(QString::fromStdString(PortOpenFailureReason(why)));
        return stUnableToConnect;
    }
    SetLastErrorReason(QString());
    return stConnected;
}

TConnStatus TConnCOM::DoRead(QByteArray& Data, int32_t& Count) {
    Count = 0;
    if (!FCPD || !FCPD->isOpen()) {
        // Reads happen only while connected: a port that is not open has been closed on a
        // failure whose last bytes were still delivered. The link is gone; say so now
        // instead of waiting for the silence watchdog.
        return stSocketError;
    }
    // The port is read directly: what the tty's receive queue holds is the count, and the
    // port layer's own buffering stays out of the way.
    const int fd = FCPD->handle();
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0) {
        ClosePort(); // a hung-up tty: the adapter was unplugged or the line went away
        return stSocketError;
    }
    if (waiting <= 0) {
        return stConnected;
    }
    waiting = std::min<int>(waiting, static_cast<int>(QueueSize)); // one receive queue's worth a pass
    if (Data.size() < waiting) {
        Data.resize(waiting);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(ReadWaitMs);
    int got = 0;
    while (got < waiting) {
        const ssize_t n = ::read(fd, Data.data() + got, static_cast<size_t>(waiting - got));
        if (n > 0) {
            got += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            Count = got;
            ClosePort();
            return got > 0 ? stConnected : stSocketError;
        }
        // Bytes the queue promised but that have not arrived yet.
        pollfd p{fd, POLLIN, 0};
        const int left = MsLeft(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0) {
            break;
        }
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            // A hung-up tty reads as end of file and polls as ready at once: stop here
            // rather than spin out the wait.
            Count = got;
            ClosePort();
            return got > 0 ? stConnected : stSocketError;
        }
    }
    Count = got;
    return stConnected;
}

TConnStatus TConnCOM::DoWrite() {
    if (!FCPD || !FCPD->isOpen()) {
        return stConnected;
    }
    // Take a copy of what is pending and write it without holding the send-buffer lock, so a
    // stalled port never stalls the user-interface thread queuing the next command. Only this
    // thread moves FSendIdx, and SendCommand only appends while bytes are pending.
    QByteArray pending;
    {
        std::lock_guard lock(FSendBufferCS);
        if (FSendIdx >= FSendLength) {
            return stConnected;
        }
        pending = FSendBuffer.mid(FSendIdx, FSendLength - FSendIdx);
    }
    const int fd = FCPD->handle();
    const auto deadline = Clock::now() + std::chrono::milliseconds(FWriteTimeout.load());
    qsizetype written = 0;
    bool failed = false;
    while (written < pending.size()) {
        const ssize_t n =
            ::write(fd, pending.constData() + written, static_cast<size_t>(pending.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            failed = true;
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int left = MsLeft(deadline);
        if (left == 0) {
            break; // the rest waits for the next pass
        }
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno != EINTR) {
            failed = true;
            break;
        }
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            failed = true;
            break;
        }
    }
    {
        std::lock_guard lock(FSendBufferCS);
        FSendIdx += static_cast<int32_t>(written);
    }
    if (failed) {
        ClosePort();
        return stSocketError;
    }
    return stConnected;
}

TConnStatus TConnCOM::DoDisconnect() {
    ClosePort();
    return stDisconnecting;
}

QStringList TConnCOM::FreePorts(const QStringList& Names) {
    QStringList free;
    for (const QString& name : Names) {
        if (ProbePort(name) == TPortOpenFailure::None) {
            free << name;
        }
    }
    return free;
}

QStringList TConnCOM::EnumerateDevices() {
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names << info.portName();
    }
    return FreePorts(names);
}
