/*
 * Queues host-name lookups to a single thread, created on the first StartNameLookup call, which
 * answers them in the order they were posted. Each job's result fields are filled before Done is
 * stored with release, and the callback runs only after that, on the lookup thread. A reader that
 * loads Done with acquire therefore sees a complete result. NumericAddress parses a dotted IPv4
 * address and port directly, without touching the queue.
 */
#include "NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct TJob {
    std::shared_ptr<TNameLookup> Lookup;
    std::function<void()> OnDone;
};

class TLookupThread {
public:
    TLookupThread() : FThread([this] { Run(); }) {}
    ~TLookupThread() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FQuit = true;
        }
        FCV.notify_all();
        FThread.join();
    }

    void Post(TJob Job) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FJobs.push_back(std::move(Job));
        }
        FCV.notify_all();
    }

private:
    void Run() {
        for (;;) {
            TJob job;
            {
                std::unique_lock<std::mutex> lock(FLock);
                // Quit is checked before the queue, so jobs still queued at shutdown are never
                // answered and never get Done set.
                FCV.wait(lock, [this] { return FQuit || !FJobs.empty(); });
                if (FQuit) {
                    return;
                }
                job = std::move(FJobs.front());
                FJobs.pop_front();
            }
            Resolve(*job.Lookup);
            job.Lookup->Done.store(true, std::memory_order_release);
            if (job.OnDone) {
                job.OnDone();
            }
        }
    }

    static void Resolve(TNameLookup& L) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        L.Result = ::getaddrinfo(L.Host.c_str(), L.Port.c_str(), &hints, &found);
        // errno is read straight after getaddrinfo, before another call can change it; only
        // EAI_SYSTEM makes it meaningful.
        L.Errno = L.Result == EAI_SYSTEM ? errno : 0;
        if (L.Result == 0 && found != nullptr) {
            // Only the first address found is kept; the AF_INET hint makes it a sockaddr_in, so
            // the copy matches Address.
            std::memcpy(&L.Address, found->ai_addr, sizeof(L.Address));
        } else if (L.Result == 0) {
            // A success with no address is reported as not found, so Result 0 always means Address
            // was filled.
            L.Result = EAI_NONAME;
        }
        if (found != nullptr) {
            ::freeaddrinfo(found);
        }
    }

    std::mutex FLock;
    std::condition_variable FCV;
    std::deque<TJob> FJobs;
    bool FQuit = false;
    std::thread FThread; // last: starts once the rest is ready
};

} // namespace

void StartNameLookup(std::shared_ptr<TNameLookup> Lookup, std::function<void()> OnDone) {
    // A function-local static: built on the first call, and at program exit its destructor stops
    // and joins the thread.
    static TLookupThread thread;
    thread.Post(TJob{std::move(Lookup), std::move(OnDone)});
}

bool NumericAddress(const std::string& Host, const std::string& Port, sockaddr_in& Address) {
    char* end = nullptr;
    errno = 0;
    const unsigned long port = std::strtoul(Port.c_str(), &end, 10);
    // An empty port, trailing characters or a value over 65535 fail; for "80x", end points at 'x'
    // and the port is refused.
    if (Port.empty() || *end != '\0' || errno != 0 || port > 65535) {
        return false;
    }
    Address = sockaddr_in{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(port));
    return ::inet_pton(AF_INET, Host.c_str(), &Address.sin_addr) == 1;
}
