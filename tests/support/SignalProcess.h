#pragma once
// Sends a signal to the program a QProcess runs, and to nothing else.
//
// QProcess says 0 for the process id once its program has ended (or before
// it started), and kill(0, ...) signals the caller's whole process group:
// the test program, ctest and the build that runs them. A test that signals
// a program which has just ended must hit nothing.
#include <QProcess>

#include <csignal>

#include <sys/types.h>

// True when the signal was sent.
inline bool SignalProcess(const QProcess& Proc, int Signal) {
    const qint64 pid = Proc.processId();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), Signal) == 0;
}
