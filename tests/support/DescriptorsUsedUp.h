// Holds the test process at its open-file limit, for links that must fail for want of a
// descriptor. The soft limit comes down to just above the highest descriptor open now and what
// is left under it is filled with /dev/null; Release() (and the destructor) closes them and puts
// the limit back, so a failed assertion cannot leave the other tests without descriptors.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

class TDescriptorsUsedUp {
public:
    TDescriptorsUsedUp() {
        if (::getrlimit(RLIMIT_NOFILE, &FSaved) != 0) {
            return;
        }
        FSavedOk = true;
        int highest = 2;
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            while (const dirent* e = ::readdir(fds)) {
                highest = std::max(highest, std::atoi(e->d_name));
            }
            ::closedir(fds);
        }
        Limit = static_cast<rlim_t>(highest) + 8;
        const rlimit low{Limit, FSaved.rlim_max};
        if (Limit > FSaved.rlim_cur || ::setrlimit(RLIMIT_NOFILE, &low) != 0) {
            return;
        }
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                Full = errno == EMFILE;
                break;
            }
            FFds.push_back(fd);
        }
    }
    ~TDescriptorsUsedUp() { Release(); }
    TDescriptorsUsedUp(const TDescriptorsUsedUp&) = delete;
    TDescriptorsUsedUp& operator=(const TDescriptorsUsedUp&) = delete;

    void Release() {
        for (const int fd : FFds) {
            ::close(fd);
        }
        FFds.clear();
        if (FSavedOk) {
            (void)::setrlimit(RLIMIT_NOFILE, &FSaved);
            FSavedOk = false;
        }
    }

    rlim_t Limit = 0;  // the soft limit while held
    bool Full = false; // the last open failed for want of a descriptor

private:
    rlimit FSaved{};
    bool FSavedOk = false;
    std::vector<int> FFds;
};
