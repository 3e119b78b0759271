/*
 * Serves each live channel on the thread that calls Serve. Serve registers the channel under a
 * random token, writes the event-stream head and a hello event, then loops on FWake until a new
 * snapshot, a view change, Shutdown or the keep-alive deadline. Publish, SetView and Shutdown
 * change the shared state under FLock and then notify. Compose turns one snapshot into the events
 * a page has not yet been told, and records what it put in the channel's TTold, so later calls
 * send only changes. TTold belongs to one Serve call and is never shared between threads.
 */
#include "WebConsoleLive.h"

#include "HttpAnswer.h"

#include <QRandomGenerator>

#include <civetweb.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_set>

struct TLiveChannels::TTold {
    // Copied in Serve from the channel's view, which SetView sorted and deduplicated; Serve's
    // binary_search over it needs that order.
    std::vector<uint32_t> View; // sorted
    // Receiver ID to the Version last sent; operator[] in Compose makes a missing ID count as 0.
    std::unordered_map<uint32_t, uint64_t> Versions;
    // Empty until the first counts event, so the first Compose always sends the counts.
    std::optional<TLinkCounts> Counts;
    uint64_t AlarmsVersion = 0;
    uint64_t EventNumber = 0;
    // -1 so the first snapshot's whole second is larger and a sample goes out at once.
    int64_t SampleSecond = -1;
    uint64_t ReceiverVersion = 0;
};

namespace {

// 32 lowercase hex digits from four 32-bit system random numbers, each written low nibble first;
// the key in FChannels and the name a page posts to /api/view.
std::string NewChannelToken() {
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        const quint32 r = QRandomGenerator::system()->generate();
        for (int b = 0; b < 8; ++b)
            token.push_back(hex[(r >> (b * 4)) & 0xF]);
    }
    return token;
}

// One Server-Sent Event: a blank line ends it. Data must be one line, because a newline would end
// its data field.
void AppendEvent(std::string& Out, const char* Name, const std::string& Data) {
    Out.append("event: ").append(Name).append("\ndata: ").append(Data).append("\n\n");
}

// True only when mg_write took every byte; a short write or an error ends the channel's loop in
// Serve.
bool WriteAll(mg_connection* Conn, const std::string& Text) {
    return mg_write(Conn, Text.data(), Text.size()) == static_cast<int>(Text.size());
}

} // namespace

TLiveChannels::TLiveChannels(const TConsoleHistory& History, const TConsoleEvents& Events)
    : FHistory(History), FEvents(Events) {}

void TLiveChannels::Publish(std::shared_ptr<const TConsoleSnapshot> Snapshot) {
    {
        const std::lock_guard lock(FLock);
        // Notified after the lock is released, so woken channels need not wait on FLock at once.
        FSnapshot = std::move(Snapshot);
    }
    FWake.notify_all();
}

std::shared_ptr<const TConsoleSnapshot> TLiveChannels::Current() const {
    const std::lock_guard lock(FLock);
    return FSnapshot;
}

int TLiveChannels::Open() const {
    const std::lock_guard lock(FLock);
    return FOpen;
}

void TLiveChannels::SetLimit(int Limit) {
    const std::lock_guard lock(FLock);
    FLimit = Limit;
}

void TLiveChannels::SetKeepAliveMs(int Ms) {
    const std::lock_guard lock(FLock);
    FKeepAliveMs = Ms;
}

void TLiveChannels::Shutdown() {
    {
        const std::lock_guard lock(FLock);
        FShutdown = true;
    }
    FWake.notify_all();
}

bool TLiveChannels::SetView(const std::string& Token, std::vector<uint32_t> Ids) {
    // Sorting and dropping duplicates happen outside the lock: [5, 3, 5] becomes [3, 5].
    std::sort(Ids.begin(), Ids.end());
    Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
    {
        const std::lock_guard lock(FLock);
        const auto it = FChannels.find(Token);
        // Only fleet channels take a view; an unknown or ended token gives false.
        if (it == FChannels.end() || it->second->Page != TLivePage::Fleet)
            return false;
        it->second->View = std::move(Ids);
        it->second->ViewChanged = true;
    }
    FWake.notify_all();
    return true;
}

// Returns the events joined, empty when nothing changed for this page. Told is advanced for every
// event put in, so the result must be written or the channel ended.
std::string TLiveChannels::Compose(TLivePage Page, uint32_t Id, const TConsoleSnapshot& Snap,
                                   TTold& Told) const {
    std::string out;
    std::string data;
    const auto counts = [&] {
        // Counts go when never sent or unequal to the last sent.
        if (Told.Counts && *Told.Counts == Snap.Counts)
            return;
        Told.Counts = Snap.Counts;
        data.clear();
        TJsonWriter w(data);
        AppendCountsJson(w, Snap.Counts);
        AppendEvent(out, "counts", data);
    };
    // The Alarms page shows the fleet's active alarms, so it gets the whole
    // list whenever it changed; the Fleet page only announces what was
    // raised, and gets the new events alone: the list of a large fleet in
    // trouble runs to a megabyte, which every open Fleet page would
    // otherwise receive with each event.
    const auto alarms = [&](bool WithActive) {
        // New alarm events send the alarms event on both pages; a changed AlarmsVersion sends it
        // only when the active list is wanted.
        const bool fresh = FEvents.LastNumber() > Told.EventNumber;
        if (!fresh && !(WithActive && Snap.AlarmsVersion != Told.AlarmsVersion))
            return;
        if (WithActive) {
            Told.AlarmsVersion = Snap.AlarmsVersion;
            // Built by hand because ActiveAlarms already holds JSON.
            data = "{\"active\":";
            data.append(*Snap.ActiveAlarms).append(",\"events\":");
        } else {
            data = "{\"events\":";
        }
        data.append(FEvents.JsonAfter(Told.EventNumber));
        data.push_back('}');
        AppendEvent(out, "alarms", data);
    };
    switch (Page) {
    case TLivePage::Fleet: {
        data.clear();
        TJsonWriter w(data);
        bool any = false;
        // Only the posted view; IDs missing from the snapshot are skipped, and the rows object is
        // opened at the first changed row, so no event goes when no row changed.
        for (const uint32_t id : Told.View) {
            const TReceiverView* v = Snap.Find(id);
            if (v == nullptr)
                continue;
            uint64_t& told = Told.Versions[id];
            if (told == v->Version)
                continue;
            told = v->Version;
            if (!any)
                w.BeginObject().Key("rows").BeginArray();
            any = true;
            AppendRowJson(w, *v);
        }
        if (any) {
            w.EndArray().EndObject();
            AppendEvent(out, "rows", data);
        }
        counts();
        alarms(false);
        break;
    }
    case TLivePage::Map: {
        data.clear();
        TJsonWriter w(data);
        bool any = false;
        // Every receiver of the snapshot, keyed by its static ID, so the first snapshot sends them
        // all.
        for (const auto& v : Snap.Receivers) {
            uint64_t& told = Told.Versions[v->Static->Id];
            if (told == v->Version)
                continue;
            told = v->Version;
            if (!any)
                w.BeginObject().Key("rows").BeginArray();
            any = true;
            AppendMarkerJson(w, *v);
        }
        if (any) {
            w.EndArray().EndObject();
            AppendEvent(out, "rows", data);
        }
        counts();
        break;
    }
    case TLivePage::Receiver: {
        if (const TReceiverView* v = Snap.Find(Id); v != nullptr && v->Version != Told.ReceiverVersion) {
            Told.ReceiverVersion = v->Version;
            data.clear();
            TJsonWriter w(data);
            AppendReceiverLiveJson(w, *v);
            AppendEvent(out, "receiver", data);
        }
        // Now is in milliseconds; the last whole second before it. For Now 12345678, second is
        // 12344 and time is 12344000. Four snapshots a second still give one sample a second.
        const int64_t second = Snap.Now / 1000 - 1;
        if (second > Told.SampleSecond) {
            Told.SampleSecond = second;
            // A second the history has no sample for sends NoMeterValues() instead.
            const TMeterValues values = FHistory.Sample(Id, second).value_or(NoMeterValues());
            data.clear();
            TJsonWriter w(data);
            w.BeginObject().Key("time").Integer(second * 1000).Key("values").BeginObject();
            // One member per meter, named from kWebMeterKeys in order.
            for (int m = 0; m < WEB_METER_COUNT; ++m)
                w.Key(kWebMeterKeys[m]).Number(values[size_t(m)]);
            w.EndObject().EndObject();
            AppendEvent(out, "sample", data);
        }
        break;
    }
    case TLivePage::Alarms:
        alarms(true);
        break;
    }
    return out;
}

void TLiveChannels::Serve(mg_connection* Conn, TLivePage Page, uint32_t Id) {
    const std::string token = NewChannelToken();
    auto channel = std::make_shared<TChannel>();
    channel->Page = Page;
    int keepAliveMs = 0;
    {
        const std::lock_guard lock(FLock);
        // Checking the cap and registering happen in one locked step, so FOpen never passes
        // FLimit. keepAliveMs is read once here, so SetKeepAliveMs affects only channels opened
        // later.
        if (FShutdown || FOpen >= FLimit) {
            Respond(Conn, "503 Service Unavailable",
                    "Retry-After: 5\r\nContent-Type: text/plain; charset=utf-8\r\n",
                    "Too many live channels are open\n");
            return;
        }
        ++FOpen;
        FChannels.emplace(token, channel);
        keepAliveMs = FKeepAliveMs;
    }
    TTold told;
    // Events from now on: the page read the log before it opened the channel.
    told.EventNumber = FEvents.LastNumber();
    // Written raw because the stream stays open. X-Accel-Buffering: no asks a proxy not to buffer
    // the events; retry asks the browser to reconnect after 2000 ms.
    std::string head = "HTTP/1.1 200 OK\r\n";
    head.append(kSecurityHeaders)
        .append("Content-Type: text/event-stream; charset=utf-8\r\nX-Accel-Buffering: no\r\n"
                "Connection: close\r\n\r\nretry: 2000\n");
    AppendEvent(head, "hello", "{\"channel\":\"" + token + "\"}");
    bool open = WriteAll(Conn, head);
    // Number of the last snapshot composed; a snapshot with another Number wakes the loop.
    uint64_t seen = 0;
    auto lastWrite = std::chrono::steady_clock::now();
    while (open) {
        std::shared_ptr<const TConsoleSnapshot> snap;
        {
            std::unique_lock lock(FLock);
            // The deadline counts from the last write of any kind; woke is false only when it
            // passed with nothing to do.
            const bool woke = FWake.wait_until(lock, lastWrite + std::chrono::milliseconds(keepAliveMs), [&] {
                return FShutdown || (FSnapshot && FSnapshot->Number != seen) || channel->ViewChanged;
            });
            // Checked first, so Shutdown wins over a snapshot that came at the same time.
            if (FShutdown)
                break;
            if (!woke) {
                // Writing without FLock keeps a slow client from holding up every other channel
                // and Publish.
                lock.unlock();
                open = WriteAll(Conn, ": keep-alive\n\n");
                lastWrite = std::chrono::steady_clock::now();
                continue;
            }
            snap = FSnapshot;
            // Copied under the lock because SetView writes the view from another thread.
            if (channel->ViewChanged) {
                channel->ViewChanged = false;
                told.View = channel->View;
                // Rows that left the view are forgotten: they are sent whole
                // when they come back.
                for (auto it = told.Versions.begin(); it != told.Versions.end();)
                    it = std::binary_search(told.View.begin(), told.View.end(), it->first)
                             ? std::next(it)
                             : told.Versions.erase(it);
            }
        }
        // A view posted before the first snapshot is kept in told and used once one comes.
        if (!snap)
            continue;
        seen = snap->Number;
        // Composed outside the lock; snap keeps this snapshot alive even when Publish replaces it.
        std::string out = Compose(Page, Id, *snap, told);
        // Snapshots with nothing for this page keep coming: the keep-alive
        // is due all the same (it finds a client that has gone).
        if (out.empty() &&
            std::chrono::steady_clock::now() - lastWrite >= std::chrono::milliseconds(keepAliveMs))
            out = ": keep-alive\n\n";
        if (!out.empty()) {
            open = WriteAll(Conn, out);
            lastWrite = std::chrono::steady_clock::now();
        }
    }
    {
        const std::lock_guard lock(FLock);
        // From here SetView with this token returns false; reached after a failed write and after
        // Shutdown.
        FChannels.erase(token);
        --FOpen;
    }
}
