// vantor-sim: simulated Vantor FM monitoring receivers on TCP and pseudo-terminals.
#include "OpenFileLimit.h"
#include "Server.h"

#include <atomic>
#include <csignal>
#include <fftw3.h>
#include <iostream>
#include <malloc.h>

namespace {
std::atomic<bool> gStop{false};
extern "C" void OnSignal(int) {
    gStop.store(true);
}
} // namespace

int main(int argc, char** argv) {
    vsim::ServerOptions options;
    std::string message;
    int exitCode = 0;
    if (!vsim::ParseOptions(argc, argv, options, message, exitCode)) {
        // The help, the version and a usage error: none of them needs a receiver.
        std::ostream& to = exitCode == 0 ? std::cout : std::cerr;
        to << message;
        if (message.empty() || message.back() != '\n') {
            to << '\n';
        }
        to.flush();
        return exitCode;
    }
    // Buffers of a quarter megabyte and more get pages of their own, mapped on use and handed
    // back when freed. (By default the threshold rises to the largest buffer freed so far, and
    // a dropped client's megabytes of backlog would stay with the process.)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // One client per simulated receiver: a big simulated fleet needs more than the usual
    // soft limit of 1,024 descriptors.
    std::cerr << "vantor-sim: " << DescribeOpenFileLimit(RaiseOpenFileLimit()) << std::endl;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    int status = 0;
    {
        vsim::Server server(options, std::cout, std::cerr);
        if (server.Open()) {
            server.Run(gStop);
        } else {
            status = 1;
        }
    }
    fftw_cleanup();
    return status;
}
