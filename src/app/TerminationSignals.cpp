#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 2> kSignals = {SIGTERM, SIGINT};

// Written by the handler, which may only use async-signal-safe calls.
std::atomic<int> gWriteFd{-1};
int gReadFd = -1;
// The one object that set up the pipe; only it takes it down.
const TTerminationSignals* gOwner = nullptr;
std::array<struct sigaction, kSignals.size()> gPrevious{};

extern "C" void OnTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = gWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds an unread request; losing this one is fine.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
    if (gOwner != nullptr) {
        FError = QStringLiteral("termination signals are already being watched");
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        FError = QStringLiteral("no pipe for termination signals: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    gOwner = this;
    gReadFd = fds[0];
    gWriteFd.store(fds[1]);
    FNotifier = new QSocketNotifier(gReadFd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::OnReadable);

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls restart, so no read or write elsewhere in the
    // program sees EINTR because of us.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, &gPrevious[i]) != 0) {
            FError = QStringLiteral("signal %1 cannot be watched: %2")
                         .arg(kSignals[i])
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
            while (i-- > 0) { // all or none
                ::sigaction(kSignals[i], &gPrevious[i], nullptr);
            }
            return;
        }
    }
    FInstalled = true;
}

TTerminationSignals::~TTerminationSignals() {
    if (gOwner != this) {
        return;
    }
    if (FInstalled) {
        for (size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &gPrevious[i], nullptr);
        }
    }
    delete FNotifier;
    FNotifier = nullptr;
    const int writeFd = gWriteFd.exchange(-1);
    ::close(writeFd);
    ::close(gReadFd);
    gReadFd = -1;
    gOwner = nullptr;
}

void TTerminationSignals::OnReadable() {
    unsigned char buffer[16];
    for (;;) {
        const ssize_t n = ::read(gReadFd, buffer, sizeof buffer);
        if (n <= 0) {
            return; // drained (EAGAIN) or closed
        }
        for (ssize_t i = 0; i < n; ++i) {
            emit terminationRequested(buffer[i]);
        }
    }
}
