#pragma once
// A link that cannot be opened because no file descriptor is free: the process
// is at its open-file limit (EMFILE), or the whole system's table is full
// (ENFILE). With a large fleet that is a real cause, and "socket error" or
// "unable to connect" alone would send the operator looking at the network.

#include <string>

// Whether an errno value means that no descriptor was free.
[[nodiscard]] bool IsDescriptorShortage(int Error);

// The reason for the user: "no free file descriptors: the process is at its
// limit of N open files", or the system's table being full.
[[nodiscard]] std::string DescriptorShortageReason(int Error);

// Whether the process could open two more descriptors just now: 0 when it
// could, else EMFILE or ENFILE. For a port layer that does not pass errno on;
// two, because opening a port may take a lock file beside the port itself.
[[nodiscard]] int ProbeDescriptorShortage();
