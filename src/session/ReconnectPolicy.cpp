/*
 * Computes a capped exponential back-off delay with jitter, and names the statuses after which a
 * link carries nothing more; both are plain functions that share no state.
 */
#include "ReconnectPolicy.h"

#include <algorithm>
#include <cmath>

int ReconnectDelayMs(const TReconnectPolicy& Policy, int Attempt, double Unit) {
    const int first = std::max(1, Policy.FirstMs);
    const int most = std::max(first, Policy.MaxMs);
    // Doubling stops at the cap long before the exponent could overflow.
    double base = first;
    for (int i = 1; i < Attempt && base < most; ++i)
        base *= 2;
    base = std::min<double>(base, most);
    const double jitter = std::clamp(Policy.Jitter, 0.0, 1.0);
    const double unit = std::clamp(Unit, 0.0, 1.0);
    // Base 4000, Jitter 0.2, Unit 0.75: 4000 × (1 + 0.2 × 0.5) = 4400 ms; Unit 0 gives 3200.
    const double varied = base * (1.0 + jitter * (2.0 * unit - 1.0));
    // Jitter can lift a base already at MaxMs above it, so the result is clamped again.
    return std::clamp(static_cast<int>(std::lround(varied)), 1, most);
}

bool IsLinkLost(TConnStatus Status) {
    switch (Status) {
    case stDisconnected:
    case stNotConnected:
    case stSocketError:
    case stConnectTimeout:
    case stConnectionRefused:
    case stDisconnectedFromDevice:
    case stUnableToConnect:
    case stInvalidConnectionParams:
        return true;
    default:
        return false;
    }
}
