#pragma once
// The web console's live channels: Server-Sent Events that tell a page what
// changed, at most once per snapshot (the console makes at most four a
// second), so a page never polls.
//
// A channel runs on the endpoint's worker thread that took its request, for
// as long as it lasts: it waits for the next snapshot (or 15 s, then writes
// a keep-alive comment), writes what changed for its page, and ends when a
// write fails (the client went), or at Shutdown. So a channel holds one of
// the endpoint's threads: at most LIMIT are open at once (the endpoint has
// more threads than that), and one more is answered 503.
//
// Pages and their events (all data JSON on one line):
//   every channel first: hello {"channel": "<token>"}
//   fleet:    rows {"rows": [ROW...]} of the receivers in the view the page
//             posted to /api/view (none before), each when its view changed;
//             counts when the counts changed; alarms {"active", "events"}
//             when new alarm events came (for the page's announcements)
//   map:      rows {"rows": [MARKER...]} of every receiver whose view
//             changed (all at first); counts as for fleet
//   receiver: receiver {"link","meters","rds","alarms"} when its view
//             changed (at once at first); sample {"time","values"} once a
//             second, the last whole second's values of its history
//   alarms:   alarms {"active": [...], "events": [new events]} when the
//             active alarms changed or new events came (at once at first)
#include "WebConsoleEvents.h"
#include "WebConsoleHistory.h"
#include "WebConsoleSnapshot.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct mg_connection;

// The most live channels open at once; the endpoint's thread pool is sized
// from it.
constexpr int kWebLiveChannelLimit = 32;
// The most receivers a fleet channel's view holds.
constexpr size_t kWebViewMaxIds = 500;

enum class TLivePage { Fleet, Map, Receiver, Alarms };

class TLiveChannels {
public:
    TLiveChannels(const TConsoleHistory& History, const TConsoleEvents& Events);
    TLiveChannels(const TLiveChannels&) = delete;
    TLiveChannels& operator=(const TLiveChannels&) = delete;

    // The snapshot the channels and the API answer from; wakes every channel.
    void Publish(std::shared_ptr<const TConsoleSnapshot> Snapshot);
    // Null before the first.
    [[nodiscard]] std::shared_ptr<const TConsoleSnapshot> Current() const;

    // Serves one channel on the calling thread until it ends; 503 when
    // LIMIT are open or the console is shutting down. Id: the receiver of a
    // receiver page (known to the snapshot).
    void Serve(mg_connection* Conn, TLivePage Page, uint32_t Id);
    // The receivers of the fleet channel named Token from now on; false when
    // no open fleet channel has that name.
    bool SetView(const std::string& Token, std::vector<uint32_t> Ids);
    // Ends every channel at once, and refuses new ones.
    void Shutdown();

    // How many channels are open.
    [[nodiscard]] int Open() const;
    // The cap (kWebLiveChannelLimit unless set) and the keep-alive period
    // (15 s unless set); tests set small ones.
    void SetLimit(int Limit);
    void SetKeepAliveMs(int Ms);

private:
    struct TChannel {
        TLivePage Page = TLivePage::Fleet;
        std::vector<uint32_t> View;
        bool ViewChanged = false;
    };
    // What one channel has told its page so far.
    struct TTold;
    [[nodiscard]] std::string Compose(TLivePage Page, uint32_t Id, const TConsoleSnapshot& Snap,
                                      TTold& Told) const;

    const TConsoleHistory& FHistory;
    const TConsoleEvents& FEvents;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::shared_ptr<const TConsoleSnapshot> FSnapshot;
    std::unordered_map<std::string, std::shared_ptr<TChannel>> FChannels;
    bool FShutdown = false;
    int FOpen = 0;
    int FLimit = kWebLiveChannelLimit;
    int FKeepAliveMs = 15000;
};
