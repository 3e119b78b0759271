#pragma once
// How long to wait before a lost receiver is connected again: the
// round-the-clock monitor and the program's "Keep connected" watchdog
// (ConnectionWatchdog.h) follow the same rule.
//
// Exponential back-off: the first retry after FirstMs, each further failure
// doubles the wait up to MaxMs. Each delay is varied by up to Jitter of itself
// so that a fleet cut off together (a switch restarted) does not reconnect in
// step. A plain function of the attempt and a random unit, so every case can
// be tried without waiting.
#include "Conn.h"

struct TReconnectPolicy {
    int FirstMs = 1000;
    int MaxMs = 60000;
    double Jitter = 0.2;
    // A connected receiver that sends no basic frame for this long is taken
    // as lost: its link is ended and connected again.
    int SilenceMs = 15000;
};

// Attempt: failures in a row since the receiver last sent measurements, from
// 1. Unit: a random number in [0, 1). Never less than 1 ms nor more than MaxMs.
[[nodiscard]] int ReconnectDelayMs(const TReconnectPolicy& Policy, int Attempt, double Unit);

// Statuses after which a link carries nothing more until it is connected
// again: the monitor, the watchdog and the alarms' feed count them as a lost
// link.
[[nodiscard]] bool IsLinkLost(TConnStatus Status);
