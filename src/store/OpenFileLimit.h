#pragma once
// The process's limit of open files. A fleet of a thousand receivers needs a
// socket or port each, plus the link loops' event descriptors and the
// logs' files: far more than the soft limit of 1,024 most systems start a
// program with. The hard limit is the most an unprivileged process may take.
// Here, beside the store, because the window, the monitor and the simulator
// all link this library, and it needs nothing but the C library.

#include <cstdint>
#include <string>

struct TOpenFileLimit {
    uint64_t Before = 0; // soft limit found at start
    uint64_t After = 0;  // soft limit in force afterwards
    uint64_t Hard = 0;
    int Error = 0; // errno of a failed getrlimit/setrlimit; 0 = none
};

// Raises the soft RLIMIT_NOFILE to the hard limit. Call it early, before
// threads start, so every thread and child sees the same limit.
TOpenFileLimit RaiseOpenFileLimit();

// One line for the log: "open files: soft limit raised from A to B", "open
// files: soft limit stays at A (hard limit)", or why it could not be raised.
[[nodiscard]] std::string DescribeOpenFileLimit(const TOpenFileLimit& Limit);

// Whether the limit fell short of the hard limit: worth telling even where a
// normal start logs nothing.
[[nodiscard]] bool OpenFileLimitShort(const TOpenFileLimit& Limit);
