#pragma once
// One I/O thread serving many links: readiness of their descriptors through
// epoll, their time-outs and pauses from one timer heap, and requests from the UI
// thread through a command queue woken by an eventfd. A link is stepped when its
// descriptor is ready, when its next due time comes, or when the UI thread kicks
// it; a step never sleeps, so one slow link cannot hold the others back (apart
// from transports whose hooks wait briefly, which get a loop of their own).

#include <QThread>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <vector>

class TConn;

class TLinkLoop final : public QThread {
public:
    static constexpr int64_t Never = std::numeric_limits<int64_t>::max();

    explicit TLinkLoop(const char* Name);
    ~TLinkLoop() override;

    TLinkLoop(const TLinkLoop&) = delete;
    TLinkLoop& operator=(const TLinkLoop&) = delete;

    // Any thread: the loop takes the link on; its first step follows at once.
    // Returns the link's identifier in this loop.
    uint64_t Attach(TConn* Link);
    // Any thread: the loop lets go of the link after a last step of its own
    // (TConn::Detached) and sets Done; from then on it never touches the link.
    void Detach(uint64_t Id, std::atomic<bool>* Done);
    // Any thread: the link is stepped soon (a request, bytes to send, room freed).
    void Kick(uint64_t Id);

    // Links served now (for the tests and the benchmarks).
    [[nodiscard]] size_t LinkCount() const { return FLinkCount.load(); }
    // Monotonic milliseconds, the clock of every due time.
    [[nodiscard]] static int64_t NowMs();

protected:
    void run() override;

private:
    struct TEntry {
        TConn* Link = nullptr;
        int Fd = -1;            // registered with epoll; -1 = none
        uint32_t Events = 0;    // what it is registered for
        int64_t Due = Never;    // when the link wants its next step
        int64_t Queued = Never; // earliest time this entry sits in the timer heap
    };
    enum class TCommandKind { Attach, Detach, Kick, Quit };
    struct TCommand {
        TCommandKind Kind = TCommandKind::Kick;
        uint64_t Id = 0;
        TConn* Link = nullptr;
        std::atomic<bool>* Done = nullptr;
    };
    using TTimer = std::pair<int64_t, uint64_t>; // due, id

    void Post(TCommand Command);
    void Wake() const;
    // Returns false when the loop is to end.
    bool TakeCommands();
    void Step(uint64_t Id, TEntry& Entry, uint32_t Ready);
    void Schedule(uint64_t Id, TEntry& Entry, int64_t Due);
    // Brings the epoll registration in line with what the link wants watched;
    // returns a time by which the link must be stepped (Never: none).
    int64_t Watch(uint64_t Id, TEntry& Entry);
    void RunDueTimers(int64_t Now);
    [[nodiscard]] int WaitMs() const;

    int FEpoll = -1;
    int FWakeFd = -1;
    std::mutex FLock;
    std::vector<TCommand> FCommands; // guarded by FLock
    std::atomic<uint64_t> FNextId{1};
    std::atomic<size_t> FLinkCount{0};
    // Loop thread only.
    std::unordered_map<uint64_t, TEntry> FEntries;
    std::priority_queue<TTimer, std::vector<TTimer>, std::greater<>> FTimers;
};
