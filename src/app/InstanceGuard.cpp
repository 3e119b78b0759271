#include "InstanceGuard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";
constexpr int kAnswerWaitMs = 2000;
constexpr int kRetryPauseMs = 50;
// The longest single wait for the holder: between two, the caller's question
// (and a box it shows) gets its turn.
constexpr int kWaitSliceMs = 100;

QString UserName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
        return QString::fromLocal8Bit(pw->pw_name);
    }
    return QString::number(::geteuid());
}

} // namespace

TConfDirClaim::TConfDirClaim() = default;
TConfDirClaim::TConfDirClaim(TConfDirClaim&&) noexcept = default;
TConfDirClaim& TConfDirClaim::operator=(TConfDirClaim&&) noexcept = default;
TConfDirClaim::~TConfDirClaim() = default;

QString InstanceRuntimeDir() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && !QDir::isRelativePath(xdg) && QFileInfo(xdg).isDir()) {
        return QDir::cleanPath(xdg);
    }
    // No session runtime folder (a login without a session manager, a
    // service): an owner-only folder of our own in the temporary folder,
    // used only when no one else owns it or can look into it.
    const QString dir = QStringLiteral("%1/vantor-runtime-%2").arg(QDir::tempPath()).arg(::geteuid());
    const QByteArray native = QFile::encodeName(dir);
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        return {};
    }
    return dir;
}

TInstanceNames InstanceNamesFor(const QString& confDir, const QString& runtimeDir) {
    const QFileInfo info(confDir);
    QString folder = info.canonicalFilePath();
    if (folder.isEmpty()) {
        folder = QDir::cleanPath(info.absoluteFilePath());
    }
    // The folder's path can be long; a digest keeps the socket path within
    // the system's limit for local socket names.
    const QByteArray digest =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString base = QStringLiteral("%1/%2-%3-%4")
                             .arg(QDir::cleanPath(runtimeDir), QLatin1String(INSTANCE_NAME), UserName(),
                                  QString::fromLatin1(digest));
    return {base + QLatin1String(".lock"), base + QLatin1String(".socket")};
}

TConfDirClaim ClaimConfDir(const QString& confDir, const QString& runtimeDir) {
    TConfDirClaim claim;
    if (runtimeDir.isEmpty()) {
        claim.Error = QStringLiteral("there is no runtime folder for this user");
        return claim;
    }
    const TInstanceNames names = InstanceNamesFor(confDir, runtimeDir);
    auto lock = std::make_unique<QLockFile>(names.LockPath);
    // Age never makes a lock stale: a program may run for months. A lock is
    // stale only when the process that wrote it is gone, which QLockFile
    // checks by the process id it records.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        claim.Lock = std::move(lock);
        return claim;
    }
    switch (lock->error()) {
    case QLockFile::LockFailedError: {
        claim.HeldByOther = true;
        QString host;
        QString app;
        if (!lock->getLockInfo(&claim.OtherPid, &host, &app)) {
            claim.OtherPid = 0;
        }
        break;
    }
    case QLockFile::PermissionError:
        claim.Error =
            QStringLiteral("the lock file %1 cannot be made: permission denied").arg(names.LockPath);
        break;
    default:
        claim.Error = QStringLiteral("the lock file %1 cannot be made").arg(names.LockPath);
        break;
    }
    return claim;
}

TInstanceGuard::TInstanceGuard(const QString& confDir, const QString& runtimeDir, QObject* parent)
    : QObject(parent), FConfDir(confDir), FRuntimeDir(runtimeDir),
      FNames(InstanceNamesFor(confDir, runtimeDir)) {}

TInstanceGuard::~TInstanceGuard() {
    if (FServer != nullptr) {
        FServer->close(); // removes the socket file
    }
    if (FClaim.Lock) {
        FClaim.Lock->unlock();
    }
}

bool TInstanceGuard::InitInstance(int patienceMs, const std::function<bool()>& stopWaiting) {
    if (FOutcome != TOutcome::NotChecked) {
        return FOutcome == TOutcome::First;
    }
    const QDeadlineTimer deadline =
        patienceMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(patienceMs);
    qint64 holder = 0;
    FSilence.start();
    FNoAnswerSaid = false;
    for (;;) {
        FClaim = ClaimConfDir(FConfDir, FRuntimeDir);
        if (FClaim.Held()) {
            FOutcome = Listen() ? TOutcome::First : TOutcome::Failed;
            return FOutcome == TOutcome::First;
        }
        if (!FClaim.HeldByOther) {
            FErrors |= MI_ERROR_LOCK;
            FErrorText = FClaim.Error;
            FOutcome = TOutcome::Failed;
            return false;
        }
        holder = FClaim.OtherPid;
        FHolderPid = holder;
        if (AskHolderToComeForward(deadline, stopWaiting)) {
            FOutcome = TOutcome::OtherCameForward;
            return false;
        }
        if (StopBetweenWaits(stopWaiting)) {
            FOutcome = TOutcome::Stopped;
            return false;
        }
        // The holder may have its lock but not yet its socket, be ending (it
        // takes no request once its end is asked for, and lets go of the
        // folder when its files are written), or be the store tool in the
        // middle of an import: look again, until the folder is ours or the
        // holder answers.
        if (deadline.hasExpired()) {
            break;
        }
        QThread::msleep(kRetryPauseMs);
    }
    FErrors |= MI_ERROR_LOCK;
    FErrorText =
        QStringLiteral("the folder %1 is in use by another program (process %2), which does not answer")
            .arg(FConfDir)
            .arg(holder);
    FOutcome = TOutcome::Failed;
    return false;
}

bool TInstanceGuard::Listen() {
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a program that
    // is gone.
    QLocalServer::removeServer(FNames.ServerName);
    if (!FServer->listen(FNames.ServerName)) {
        FErrors |= MI_ERROR_MESSAGES;
        FErrorText = QStringLiteral("the socket %1 cannot be set up: %2")
                         .arg(FNames.ServerName, FServer->errorString());
        delete FServer;
        FServer = nullptr;
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceGuard::OnNewConnection);
    return true;
}

void TInstanceGuard::OnNewConnection() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client gets one deadline from its connection for its whole line,
        // so trickling a byte at a time does not keep it alive either.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, &QLocalSocket::abort);
        deadline->start(FRequestTimeoutMs);
        const auto serve = [this, socket, deadline] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() >= MaxRequestLine) {
                    socket->abort();
                }
                return;
            }
            deadline->stop();
            const QByteArray line = socket->readLine(MaxRequestLine + 1);
            if (line == kRaiseRequest && FServing) {
                socket->write(kRaiseAnswer);
                socket->flush();
                emit focusRequested();
                if (FOnFocus) {
                    FOnFocus();
                }
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, serve);
        if (socket->bytesAvailable() > 0) {
            serve(); // arrived with the connection
        }
    }
}

void TInstanceGuard::StopServing() {
    FServing = false;
    if (FServer == nullptr) {
        return;
    }
    // Closing drops the connections not taken yet and removes the socket
    // file; those taken, whose request may still be on its way, go too.
    FServer->close();
    for (QLocalSocket* socket : FServer->findChildren<QLocalSocket*>()) {
        socket->abort();
    }
}

void TInstanceGuard::KeepWaiting() {
    FNoAnswerSaid = false;
    FSilence.restart();
}

bool TInstanceGuard::StopBetweenWaits(const std::function<bool()>& stopWaiting) {
    if (FOnNoAnswer && FNoAnswerTimeoutMs >= 0 && !FNoAnswerSaid && FSilence.hasExpired(FNoAnswerTimeoutMs)) {
        FNoAnswerSaid = true;
        FOnNoAnswer(FHolderPid);
    }
    return stopWaiting && stopWaiting();
}

bool TInstanceGuard::AskHolderToComeForward(const QDeadlineTimer& deadline,
                                            const std::function<bool()>& stopWaiting) {
    QLocalSocket socket;
    socket.connectToServer(FNames.ServerName);
    // A local connect completes at once, unless the holder's queue of
    // connections not taken yet is full: the next look at the lock tries again.
    if (!socket.waitForConnected(kWaitSliceMs)) {
        return false;
    }
    socket.write(kRaiseRequest);
    if (!socket.waitForBytesWritten(kAnswerWaitMs)) {
        return false;
    }
    // The answer says the request reached the holder's UI thread. A holder
    // that is loading or writing its files answers once it is done, so the
    // request waits on this one connection for as long as it stays open
    // (asking again would only queue more requests for it); one that ends
    // drops the connection. One that hangs or was stopped keeps it open and
    // never answers: that is said after a while (StopBetweenWaits).
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kWaitSliceMs) &&
            (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired() ||
             StopBetweenWaits(stopWaiting))) {
            return false;
        }
    }
    return socket.readLine(64) == kRaiseAnswer;
}
