/*
 * Raises the soft limit on open files to the hard limit and records the soft limit before and
 * after, the hard limit and any errno in a TOpenFileLimit. DescribeOpenFileLimit turns that record
 * into one log line, and OpenFileLimitShort reports whether raising failed.
 */
#include "OpenFileLimit.h"

#include <cerrno>
#include <cstring>

#include <sys/resource.h>

namespace {
std::string LimitText(uint64_t Value) {
    // RLIM_INFINITY is printed as "unlimited" rather than as its huge numeric value.
    return Value == static_cast<uint64_t>(RLIM_INFINITY) ? std::string("unlimited") : std::to_string(Value);
}
} // namespace

TOpenFileLimit RaiseOpenFileLimit() {
    TOpenFileLimit result;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        // Hard stays 0 here, which DescribeOpenFileLimit uses to tell a failed read from a failed
        // raise.
        result.Error = errno;
        return result;
    }
    result.Before = result.After = limit.rlim_cur;
    result.Hard = limit.rlim_max;
    // When the soft limit is already at the hard limit, nothing is changed and Error stays 0,
    // which gives the "(hard limit)" message.
    if (limit.rlim_cur >= limit.rlim_max) {
        return result;
    }
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        // An unlimited hard limit is not a number the kernel takes for a soft
        // limit (it caps descriptors at fs.nr_open); the soft limit stays.
        result.Error = errno;
        return result;
    }
    result.After = limit.rlim_cur;
    return result;
}

std::string DescribeOpenFileLimit(const TOpenFileLimit& Limit) {
    if (Limit.Error != 0 && Limit.Hard == 0) {
        return "open files: the limit cannot be read: " + std::string(std::strerror(Limit.Error));
    }
    if (Limit.Error != 0) {
        return "open files: soft limit stays at " + LimitText(Limit.Before) +
               ", not raised to the hard limit of " + LimitText(Limit.Hard) + ": " +
               std::strerror(Limit.Error);
    }
    // For example, Before 1024 and After 524288 gives "open files: soft limit raised from 1024 to
    // 524288".
    if (Limit.After > Limit.Before) {
        return "open files: soft limit raised from " + LimitText(Limit.Before) + " to " +
               LimitText(Limit.After);
    }
    return "open files: soft limit stays at " + LimitText(Limit.After) + " (hard limit)";
}

bool OpenFileLimitShort(const TOpenFileLimit& Limit) {
    return Limit.Error != 0;
}
