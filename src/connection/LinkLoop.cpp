#include "LinkLoop.h"

#include "Conn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// Identifier of the wake-up descriptor in epoll's data; links count from 1.
constexpr uint64_t WakeId = 0;
constexpr int MaxEvents = 256;
} // namespace

TLinkLoop::TLinkLoop(const char* Name) {
    setObjectName(QString::fromLatin1(Name));
    FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FEpoll >= 0 && FWakeFd >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = WakeId;
        (void)::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWakeFd, &ev);
    }
    start();
}

TLinkLoop::~TLinkLoop() {
    Post(TCommand{TCommandKind::Quit, 0, nullptr, nullptr});
    wait();
    if (FWakeFd >= 0) {
        ::close(FWakeFd);
    }
    if (FEpoll >= 0) {
        ::close(FEpoll);
    }
}

int64_t TLinkLoop::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t TLinkLoop::Attach(TConn* Link) {
    const uint64_t id = FNextId.fetch_add(1);
    ++FLinkCount;
    Post(TCommand{TCommandKind::Attach, id, Link, nullptr});
    return id;
}

void TLinkLoop::Detach(uint64_t Id, std::atomic<bool>* Done) {
    Post(TCommand{TCommandKind::Detach, Id, nullptr, Done});
}

void TLinkLoop::Kick(uint64_t Id) {
    Post(TCommand{TCommandKind::Kick, Id, nullptr, nullptr});
}

void TLinkLoop::Post(TCommand Command) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        wasEmpty = FCommands.empty();
        FCommands.push_back(Command);
    }
    // One wake-up per batch: the loop takes every waiting command at once.
    if (wasEmpty) {
        Wake();
    }
}

void TLinkLoop::Wake() const {
    const uint64_t one = 1;
    (void)!::write(FWakeFd, &one, sizeof(one));
}

bool TLinkLoop::TakeCommands() {
    std::vector<TCommand> commands;
    {
        std::lock_guard<std::mutex> lock(FLock);
        commands.swap(FCommands);
    }
    bool keepRunning = true;
    for (const TCommand& c : commands) {
        switch (c.Kind) {
        case TCommandKind::Attach: {
            TEntry& e = FEntries[c.Id];
            e.Link = c.Link;
            c.Link->Attached(NowMs());
            Step(c.Id, e, 0);
            break;
        }
        case TCommandKind::Detach: {
            auto it = FEntries.find(c.Id);
            if (it != FEntries.end()) {
                TEntry& e = it->second;
                if (e.Fd >= 0 && e.Events != 0) {
                    (void)::epoll_ctl(FEpoll, EPOLL_CTL_DEL, e.Fd, nullptr);
                }
                e.Link->Detached();
                FEntries.erase(it); // stale timers of the id find no entry and are dropped
                --FLinkCount;
            }
            c.Done->store(true);
            TConn::WakeDetachWaiters();
            break;
        }
        case TCommandKind::Kick: {
            auto it = FEntries.find(c.Id);
            if (it != FEntries.end()) {
                Step(c.Id, it->second, 0);
            }
            break;
        }
        case TCommandKind::Quit:
            keepRunning = false;
            break;
        }
    }
    return keepRunning;
}

void TLinkLoop::Step(uint64_t Id, TEntry& Entry, uint32_t Ready) {
    const int64_t now = NowMs();
    const int64_t due = Entry.Link->Step(now, Ready);
    Schedule(Id, Entry, std::min(due, Watch(Id, Entry)));
}

void TLinkLoop::Schedule(uint64_t Id, TEntry& Entry, int64_t Due) {
    Entry.Due = Due;
    // Only an earlier time goes into the heap: a link whose due time keeps moving
    // later (the silence watchdog after every block) leaves one entry there, which
    // is moved on when it comes up.
    if (Due < Entry.Queued) {
        Entry.Queued = Due;
        FTimers.emplace(Due, Id);
    }
}

int64_t TLinkLoop::Watch(uint64_t Id, TEntry& Entry) {
    const TLinkWatch w = Entry.Link->TakeWatch();
    int64_t due = w.StepSoon ? NowMs() : Never;
    const int fd = w.Events != 0 ? w.Fd : -1;
    const uint32_t events = fd >= 0 ? w.Events : 0;
    // A transport that closed or replaced its descriptor during the step says so:
    // the kernel forgot the old registration with the close, and a new descriptor
    // may carry the same number.
    const bool renew = w.Renewed || fd != Entry.Fd;
    if (renew && Entry.Fd >= 0 && Entry.Events != 0) {
        (void)::epoll_ctl(FEpoll, EPOLL_CTL_DEL, Entry.Fd, nullptr);
        Entry.Fd = -1;
        Entry.Events = 0;
    }
    if (fd < 0) {
        if (Entry.Fd >= 0 && Entry.Events != 0) {
            (void)::epoll_ctl(FEpoll, EPOLL_CTL_DEL, Entry.Fd, nullptr);
        }
        Entry.Fd = -1;
        Entry.Events = 0;
        return due;
    }
    if (Entry.Fd == fd && Entry.Events == events) {
        return due;
    }
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = Id;
    int op = Entry.Fd == fd ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    int rc = ::epoll_ctl(FEpoll, op, fd, &ev);
    if (rc != 0 && op == EPOLL_CTL_MOD && errno == ENOENT) {
        rc = ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev);
    } else if (rc != 0 && op == EPOLL_CTL_ADD && errno == EEXIST) {
        rc = ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, fd, &ev);
    }
    if (rc == 0) {
        Entry.Fd = fd;
        Entry.Events = events;
    } else {
        // Not watchable (a descriptor epoll refuses): the link is polled instead.
        Entry.Fd = -1;
        Entry.Events = 0;
        due = NowMs() + TConn::DefaultPollInterval;
    }
    return due;
}

void TLinkLoop::RunDueTimers(int64_t Now) {
    // Taken out first: a link that wants another step at once (a polled link with
    // more to read) waits for the next turn, after the descriptors and commands.
    std::vector<uint64_t> due;
    while (!FTimers.empty() && FTimers.top().first <= Now) {
        const auto [time, id] = FTimers.top();
        FTimers.pop();
        auto it = FEntries.find(id);
        if (it == FEntries.end() || it->second.Queued != time) {
            continue; // the link is gone, or an earlier entry already served it
        }
        it->second.Queued = Never;
        due.push_back(id);
    }
    for (const uint64_t id : due) {
        auto it = FEntries.find(id);
        if (it == FEntries.end()) {
            continue;
        }
        TEntry& e = it->second;
        if (e.Due <= Now) {
            Step(id, e, 0);
        } else if (e.Due != Never && e.Due < e.Queued) {
            e.Queued = e.Due;
            FTimers.emplace(e.Due, id);
        }
    }
}

int TLinkLoop::WaitMs() const {
    if (FTimers.empty()) {
        return -1;
    }
    const int64_t left = FTimers.top().first - NowMs();
    if (left <= 0) {
        return 0;
    }
    return static_cast<int>(std::min<int64_t>(left, 60000));
}

void TLinkLoop::run() {
    epoll_event events[MaxEvents];
    for (;;) {
        const int n = ::epoll_wait(FEpoll, events, MaxEvents, WaitMs());
        for (int i = 0; i < n; ++i) {
            const uint64_t id = events[i].data.u64;
            if (id == WakeId) {
                uint64_t count = 0;
                (void)!::read(FWakeFd, &count, sizeof(count));
                continue;
            }
            auto it = FEntries.find(id);
            if (it != FEntries.end()) {
                Step(id, it->second, events[i].events);
            }
        }
        if (!TakeCommands()) {
            break;
        }
        RunDueTimers(NowMs());
    }
    // Links still attached belong to connections that outlive the loop (the
    // process is ending): nothing more is done for them.
    FEntries.clear();
}
