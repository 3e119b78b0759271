/*
 * Recognises the two errno values that mean no descriptor could be had, words them for the user,
 * and can test for that state by opening spare descriptors.
 */
#include "DescriptorShortage.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

bool IsDescriptorShortage(int Error) {
    return Error == EMFILE || Error == ENFILE;
}

std::string DescriptorShortageReason(int Error) {
    if (Error == ENFILE) {
        return "no free file descriptors: the system's table of open files is full";
    }
    rlimit limit{};
    // With a finite soft limit the number is named, e.g. 1024 gives "...its limit of 1024 open
    // files"; an unlimited or unreadable limit falls through to the text without one.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return "no free file descriptors: the process is at its limit of " + std::to_string(limit.rlim_cur) +
               " open files";
    }
    return "no free file descriptors: the process is at its limit of open files";
}

int ProbeDescriptorShortage() {
    int result = 0;
    int fds[2] = {-1, -1};
    for (int& fd : fds) {
        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Any other open failure yields 0, so only a real shortage is reported; whatever was
            // opened is closed below either way.
            result = IsDescriptorShortage(errno) ? errno : 0;
            break;
        }
    }
    for (const int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return result;
}
