/*
 * Turns SIGINT and SIGTERM into data on a descriptor. BlockStopSignals blocks both signals and
 * opens a non-blocking signalfd over them. WatchStopSignals reads one signal from that descriptor
 * on Owner's event loop and hands its name to OnStop.
 */
#include "StopSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Both functions use the same two signals, so what is blocked, read and later unblocked always
// matches.
sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

int BlockStopSignals() {
    const sigset_t set = StopSet();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return -1;
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

void WatchStopSignals(int Descriptor, QObject* Owner, std::function<void(const char* Name)> OnStop) {
    auto* notifier = new QSocketNotifier(Descriptor, QSocketNotifier::Read, Owner);
    QObject::connect(notifier, &QSocketNotifier::activated, Owner,
                     [notifier, Descriptor, OnStop = std::move(OnStop)] {
                         signalfd_siginfo info{};
                         // A short or failed read returns early, with the notifier still enabled,
                         // so a later signal is still caught.
                         if (read(Descriptor, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
                             return;
                         // The notifier is disabled and the signals unblocked before OnStop runs.
                         // OnStop therefore runs at most once from here, and any later stop signal
                         // is delivered normally.
                         notifier->setEnabled(false);
                         const sigset_t set = StopSet();
                         pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
                         OnStop(strsignal(static_cast<int>(info.ssi_signo)));
                     });
}
