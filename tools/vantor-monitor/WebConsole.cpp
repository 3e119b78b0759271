/*
 * Serves the web console's pages and JSON API over civetweb and keeps the data behind them. Track
 * and TrackAlarms connect device and alarm signals: link states, shown frames and RDS go to
 * FBuilder, live readings to FHistory, and alarm events to both FBuilder and FEvents. A timer
 * calls Tick, which builds a snapshot from FBuilder at most once a period and publishes it through
 * FLive. API requests answer from the latest snapshot, or from FHistory and FEvents, while live
 * channels and view changes go to FLive. Reports, once set, get every receiver whether it was
 * added before or after them, and they answer the names TConsoleReports::Handles claims.
 */
#include "WebConsole.h"

#include "BasicValues.h"
#include "FleetAlarms.h"
#include "HttpAnswer.h"
#include "MonitoredDevice.h"

#include <QDateTime>

#include <civetweb.h>

#include <cstring>

namespace {

constexpr const char* kJsonType = "Content-Type: application/json; charset=utf-8\r\n";

void AnswerText(mg_connection* Conn, const char* Status, const char* Text) {
    Respond(Conn, Status, kPlainTextType, Text);
}

// The width and height a BMP's header gives; zeros when it is none.
std::pair<int, int> BitmapSize(const QByteArray& B) {
    // Reads little-endian fields, as BMP stores them: bytes 0x80 0x02 at offset 18 give u16(18) =
    // 640. The cast to unsigned char keeps bytes of 0x80 or more from being sign-extended.
    const auto u8 = [&](int At) { return static_cast<uint32_t>(static_cast<unsigned char>(B[At])); };
    const auto u16 = [&](int At) { return u8(At) | (u8(At + 1) << 8); };
    const auto i32 = [&](int At) { return static_cast<int32_t>(u16(At) | (u16(At + 2) << 16)); };
    // 26 bytes cover the signature, the header size at offset 14, and the width and height of
    // either header kind, so no read goes past the end.
    if (B.size() < 26 || B[0] != 'B' || B[1] != 'M')
        return {0, 0};
    const int32_t header = i32(14);
    // A 12-byte header holds an unsigned 16-bit width and height at 18 and 20; any other size
    // under 40 is unknown and yields zeros.
    if (header == 12)
        return {static_cast<int>(u16(18)), static_cast<int>(u16(20))};
    if (header < 40)
        return {0, 0};
    // Example: width 640 and height -480 give {640, 480}. INT32_MIN is refused because its
    // negation does not fit in int32_t.
    const int32_t w = i32(18);
    const int32_t h = i32(22); // negative: rows top down
    if (w <= 0 || h == 0 || h == INT32_MIN)
        return {0, 0};
    return {w, h < 0 ? -h : h};
}

} // namespace

// An empty Clock is replaced by the system clock in milliseconds since the epoch.
TWebConsole::TWebConsole(TWebAssetLookup Assets, TClock Clock, QObject* Parent)
    : QObject(Parent), FAssets(std::move(Assets)),
      FClock(Clock ? std::move(Clock) : TClock([] { return QDateTime::currentMSecsSinceEpoch(); })),
      FLive(FHistory, FEvents) {
    // The timer looks five times a period: snapshots come a period apart,
    // never closer, whatever the timer's jitter.
    connect(&FTimer, &QTimer::timeout, this, &TWebConsole::Tick);
    // Example: with FPeriodMs at 1000 the timer fires every 200 ms, so a snapshot comes between
    // 1000 and about 1200 ms after the last. Below 5 ms the interval stays at 1.
    FTimer.start(std::max(1, FPeriodMs / 5));
}

TWebConsole::~TWebConsole() {
    // Runs in the destructor's body, so the live channels are shut down before any member of the
    // console is destroyed.
    FLive.Shutdown();
}

void TWebConsole::SetSnapshotPeriodMs(int Ms) {
    // Periods below 1 ms are raised to 1. Restarting the timer applies the new interval at once,
    // and Tick compares against the new period on its next call.
    FPeriodMs = std::max(1, Ms);
    FTimer.start(std::max(1, FPeriodMs / 5));
}

void TWebConsole::SetMap(const QByteArray& Bitmap) {
    FMap = Bitmap;
    // A bitmap with an unreadable header leaves width 0, which /api/map reports as no image, yet
    // ServeMapBitmap still serves its bytes.
    std::tie(FMapWidth, FMapHeight) = BitmapSize(FMap);
}

void TWebConsole::AddReceiver(const TMonitorTarget& Target) {
    FBuilder.Add(Target);
    const TReportReceiver r{Target.ID, Target.Name, Target.Group};
    // The receiver is kept in FReportReceivers under FReportsLock, so reports set later still
    // learn of it; reports already set get it here. Each reports object thus gets each receiver
    // once.
    const std::lock_guard lock(FReportsLock);
    FReportReceivers.push_back(r);
    if (FReports)
        FReports->AddReceiver(r);
}

void TWebConsole::SetReports(std::shared_ptr<TConsoleReports> Reports) {
    const std::lock_guard lock(FReportsLock);
    // Replays every receiver added so far to the new reports. Null removes them, and report names
    // then answer 404.
    FReports = std::move(Reports);
    if (FReports)
        for (const TReportReceiver& r : FReportReceivers)
            FReports->AddReceiver(r);
}

std::shared_ptr<TConsoleReports> TWebConsole::Reports() const {
    const std::lock_guard lock(FReportsLock);
    // The copy keeps the reports alive for the caller even if SetReports replaces them meanwhile.
    return FReports;
}

void TWebConsole::SetLink(uint32_t Id, TLinkState Link) {
    FBuilder.SetLink(Id, Link);
}

void TWebConsole::ShowFrame(uint32_t Id, const RES_RMT_GET_PAR_BASIC& Record) {
    FBuilder.ShowFrame(Id, Record);
}

void TWebConsole::TakeFrame(uint32_t Id, const RES_RMT_GET_PAR_BASIC& Record) {
    // Readings are stamped with FClock's time on arrival.
    FHistory.AddFrame(Id, FClock(), MeterValuesOf(BasicValuesOf(Record)));
}

void TWebConsole::TakeRds(uint32_t Id, const RES_RMT_PER_RDS& Record) {
    FBuilder.TakeRds(Id, Record);
}

void TWebConsole::TakeAlarmEvent(const TFleetAlarmEvent& Event) {
    FBuilder.NoteAlarmEvent(Event);
    // FEvents stores the event with the device's group as FBuilder knows it at this moment.
    FEvents.Add(Event, FBuilder.GroupOf(Event.DeviceID));
}

void TWebConsole::Track(TMonitoredDevice& Device) {
    // Device is captured by reference; Qt ends these connections when Device or this console is
    // destroyed, so no lambda runs on a destroyed device.
    const uint32_t id = Device.Target().ID;
    AddReceiver(Device.Target());
    connect(&Device, &TMonitoredDevice::FrameShown, this,
            [this, &Device, id] { ShowFrame(id, Device.Session().LastBasic()); });
    connect(&Device, &TMonitoredDevice::BasicFrameReceived, this,
            [this, &Device, id](const RES_RMT_GET_PAR_BASIC& R) {
                // The frames of a live link only, as the readings.
                if (Device.State() == TLinkState::Connecting || Device.State() == TLinkState::Receiving)
                    TakeFrame(id, R);
            });
    connect(&Device, &TMonitoredDevice::RdsFrameReceived, this,
            [this, id](const RES_RMT_PER_RDS& R) { TakeRds(id, R); });
    connect(&Device, &TMonitoredDevice::StateChanged, this, [this, id](TLinkState S) { SetLink(id, S); });
    // The state is set now because the StateChanged connection only sees changes made after it.
    SetLink(id, Device.State());
}

void TWebConsole::TrackAlarms(const TFleetAlarms& Alarms) {
    // Only a pointer is kept and Tick hands it to FBuilder.Build, so Alarms must outlive the
    // console.
    FAlarms = &Alarms;
    connect(&Alarms, &TFleetAlarms::Changed, this, &TWebConsole::TakeAlarmEvent);
}

void TWebConsole::Tick() {
    const int64_t now = FClock();
    // A snapshot is skipped only while less than a period has passed. FMadeOne makes the first
    // tick publish, and a clock that went back publishes at once. Example: with a period of 1000
    // and the last snapshot at 5000, now 5800 skips and 6000 publishes.
    if (FMadeOne && now - FLastSnapshot < FPeriodMs && now >= FLastSnapshot)
        return;
    // The previous snapshot is held here so it stays alive while Build reads it.
    const std::shared_ptr<const TConsoleSnapshot> previous = FLive.Current();
    FLive.Publish(FBuilder.Build(now, FAlarms, previous.get()));
    FLastSnapshot = now;
    FMadeOne = true;
}

std::shared_ptr<const TConsoleSnapshot> TWebConsole::Snapshot() const {
    // Before the first publication, every caller shares one empty snapshot whose Groups and
    // ActiveAlarms are the JSON text [], so the API can always dereference them.
    if (std::shared_ptr<const TConsoleSnapshot> s = FLive.Current())
        return s;
    static const auto none = [] {
        auto s = std::make_shared<TConsoleSnapshot>();
        s->Groups = std::make_shared<const std::string>("[]");
        s->ActiveAlarms = std::make_shared<const std::string>("[]");
        return std::shared_ptr<const TConsoleSnapshot>(std::move(s));
    }();
    return none;
}

bool TWebConsole::Serve(mg_connection* Conn, const mg_request_info& Request) {
    // Null fields become empty views, so later comparisons never touch a null pointer.
    const std::string_view path = Request.local_uri != nullptr ? Request.local_uri : "";
    const std::string_view method = Request.request_method != nullptr ? Request.request_method : "";
    // Everything under /api/ is answered here, a 404 included, and never falls through to the
    // assets.
    if (path.substr(0, 5) == "/api/") {
        ServeApi(Conn, Request, path);
        return true;
    }
    const std::optional<TWebAssetRef> asset = FAssets ? FAssets(path) : std::nullopt;
    // False: no asset has this path, and nothing has been sent on the connection.
    if (!asset)
        return false;
    if (method != "GET" && method != "HEAD") {
        Respond(Conn, "405 Method Not Allowed",
                "Allow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n", "Method Not Allowed\n");
        return true;
    }
    const std::string headers = "Content-Type: " + std::string(asset->ContentType) + "\r\n";
    RespondPacked(Conn, "200 OK", headers.c_str(), asset->Data);
    return true;
}

void TWebConsole::ServeApi(mg_connection* Conn, const mg_request_info& Request, std::string_view Path) {
    const std::string_view method = Request.request_method != nullptr ? Request.request_method : "";
    // Path starts with /api/, so name is what follows: /api/alarms.csv gives alarms.csv.
    const std::string_view name = Path.substr(5);
    static const std::string_view known[] = {"fleet",      "receiver", "history", "distribution", "alarms",
                                             "alarms.csv", "map",      "map.bmp", "live",         "view"};
    // Report names are tried before the console's own list, so a name claimed by both goes to the
    // reports.
    if (TConsoleReports::Handles(name)) {
        if (const std::shared_ptr<TConsoleReports> reports = Reports())
            reports->Serve(Conn, Request, name);
        else
            AnswerText(Conn, "404 Not Found", "The monitor keeps no reports\n");
        return;
    }
    if (std::find(std::begin(known), std::end(known), name) == std::end(known)) {
        AnswerText(Conn, "404 Not Found", "Not Found\n");
        return;
    }
    // view is the only name that takes POST; all the others take GET or HEAD.
    if (name == "view") {
        if (method != "POST") {
            Respond(Conn, "405 Method Not Allowed",
                    "Allow: POST\r\nContent-Type: text/plain; charset=utf-8\r\n", "Method Not Allowed\n");
            return;
        }
        ServeView(Conn);
        return;
    }
    if (method != "GET" && method != "HEAD") {
        Respond(Conn, "405 Method Not Allowed",
                "Allow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n", "Method Not Allowed\n");
        return;
    }
    // One snapshot per request, so everything taken from it comes from a single publication.
    std::shared_ptr<const TConsoleSnapshot> snap = Snapshot();
    // The receiver a request names: 400 for no ID, 404 for one not watched.
    const auto receiver = [&]() -> const TReceiverView* {
        const std::optional<std::string> text = QueryValue(Request, "id");
        // A missing id and one ParseReceiverId rejects both get 400.
        const std::optional<uint32_t> id = text ? ParseReceiverId(*text) : std::nullopt;
        if (!id) {
            AnswerText(Conn, "400 Bad Request", "The receiver's id is missing or no number\n");
            return nullptr;
        }
        const TReceiverView* v = snap->Find(*id);
        if (v == nullptr)
            AnswerText(Conn, "404 Not Found", "No such receiver\n");
        return v;
    };
    std::string body;
    TJsonWriter w(body);
    if (name == "fleet") {
        // About 260 bytes a row plus 256 for the rest, an estimate that spares the string from
        // regrowing.
        body.reserve(snap->Receivers.size() * 260 + 256);
        w.BeginObject().Key("now").Integer(snap->Now).Key("rbds").Bool(snap->Rbds);
        w.Key("groups").Raw(*snap->Groups).Key("rows").BeginArray();
        for (const auto& v : snap->Receivers)
            AppendRowJson(w, *v);
        w.EndArray().EndObject();
    } else if (name == "receiver") {
        const TReceiverView* v = receiver();
        if (v == nullptr)
            return;
        AppendReceiverJson(w, *v, FEvents.Json(100, v->Static->Id));
    } else if (name == "history") {
        const TReceiverView* v = receiver();
        if (v == nullptr)
            return;
        // History and distribution are built from FHistory at request time with FClock's now; the
        // snapshot only checks that the receiver is watched.
        body = FHistory.HistoryJson(v->Static->Id, FClock());
    } else if (name == "distribution") {
        const TReceiverView* v = receiver();
        if (v == nullptr)
            return;
        body = FHistory.DistributionJson(v->Static->Id, FClock());
    } else if (name == "alarms") {
        w.BeginObject()
            .Key("active")
            .Raw(*snap->ActiveAlarms)
            .Key("events")
            .Raw(FEvents.Json(TConsoleEvents::LIMIT));
        w.EndObject();
    } else if (name == "alarms.csv") {
        const std::optional<std::string> q = QueryValue(Request, "q");
        // q goes to FEvents.Csv as given, or empty when absent. The attachment header makes a
        // browser save the answer as a file.
        RespondPacked(Conn, "200 OK",
                      "Content-Type: text/csv; charset=utf-8\r\n"
                      "Content-Disposition: attachment; filename=\"vantor-alarms.csv\"\r\n",
                      FEvents.Csv(QString::fromStdString(q.value_or(std::string()))));
        return;
    } else if (name == "map") {
        w.BeginObject().Key("image");
        // The image URL and size appear only when SetMap got a bitmap with a readable header;
        // otherwise all three are null, and the markers are listed either way.
        if (FMapWidth > 0)
            w.Latin1("/api/map.bmp").Key("width").Integer(FMapWidth).Key("height").Integer(FMapHeight);
        else
            w.Null().Key("width").Null().Key("height").Null();
        w.Key("markers").BeginArray();
        for (const auto& v : snap->Receivers)
            AppendMarkerJson(w, *v);
        w.EndArray().EndObject();
    } else if (name == "map.bmp") {
        ServeMapBitmap(Conn);
        return;
    } else if (name == "live") {
        const std::optional<std::string> page = QueryValue(Request, "page");
        const std::pair<const char*, TLivePage> pages[] = {{"fleet", TLivePage::Fleet},
                                                           {"map", TLivePage::Map},
                                                           {"receiver", TLivePage::Receiver},
                                                           {"alarms", TLivePage::Alarms}};
        // A missing page and an unknown one both end at end() and get 400.
        const auto it = std::find_if(std::begin(pages), std::end(pages),
                                     [&](const auto& P) { return page && *page == P.first; });
        if (it == std::end(pages)) {
            AnswerText(Conn, "400 Bad Request", "page is one of fleet, map, receiver, alarms\n");
            return;
        }
        uint32_t id = 0;
        // Only the receiver page follows one receiver; id stays 0 for the others.
        if (it->second == TLivePage::Receiver) {
            const TReceiverView* v = receiver();
            if (v == nullptr)
                return;
            id = v->Static->Id;
        }
        // HEAD gets the stream's headers with an empty body and opens no channel.
        if (method == "HEAD") {
            Respond(Conn, "200 OK", "Content-Type: text/event-stream; charset=utf-8\r\n", "");
            return;
        }
        // A channel lasts: it follows the snapshots to come, and holds none of its own.
        snap.reset();
        FLive.Serve(Conn, it->second, id);
        return;
    }
    RespondPacked(Conn, "200 OK", kJsonType, body);
}

void TWebConsole::ServeView(mg_connection* Conn) {
    const char* type = mg_get_header(Conn, "Content-Type");
    // A page's script sends JSON; a form of another site cannot.
    if (type == nullptr || std::strncmp(type, "application/json", 16) != 0) {
        AnswerText(Conn, "415 Unsupported Media Type", "The body is application/json\n");
        return;
    }
    const mg_request_info* info = mg_get_request_info(Conn);
    // A declared length above VIEW_MAX_BYTES is refused before reading; the loop below also
    // counts, for bodies whose length is not declared.
    if (info != nullptr && info->content_length > static_cast<long long>(VIEW_MAX_BYTES)) {
        AnswerText(Conn, "413 Content Too Large", "The body is at most 16 KiB\n");
        return;
    }
    std::string body;
    char chunk[4096];
    for (;;) {
        // mg_read returns 0 at the body's end and a negative number on error; both end the loop,
        // and what was read goes to the parser.
        const int n = mg_read(Conn, chunk, sizeof chunk);
        if (n <= 0)
            break;
        body.append(chunk, static_cast<size_t>(n));
        if (body.size() > VIEW_MAX_BYTES) {
            AnswerText(Conn, "413 Content Too Large", "The body is at most 16 KiB\n");
            return;
        }
    }
    // kWebViewMaxIds bounds the number of IDs ParseViewRequest accepts.
    const std::optional<TViewRequest> view = ParseViewRequest(body, kWebViewMaxIds);
    if (!view) {
        AnswerText(Conn, "400 Bad Request",
                   "The body is {\"channel\": \"...\", \"ids\": [at most 500 IDs]}\n");
        return;
    }
    // False from SetView, for a channel FLive does not take, answers 404.
    if (!FLive.SetView(view->Channel, view->Ids)) {
        AnswerText(Conn, "404 Not Found", "No such live channel\n");
        return;
    }
    // 204: the view was set, and there is no body.
    Respond(Conn, "204 No Content", "", "");
}

void TWebConsole::ServeMapBitmap(mg_connection* Conn) {
    // With no map set, or an empty one, the answer is 404.
    if (FMap.isEmpty()) {
        AnswerText(Conn, "404 Not Found", "The store holds no map\n");
        return;
    }
    // A picture packs well, and is packed once.
    std::call_once(FMapPacked,
                   [this] { FMapGzip = Gzip(std::string_view(FMap.constData(), size_t(FMap.size()))); });
    // If packing gave nothing, the raw bitmap is sent. Both answers carry Vary: Accept-Encoding so
    // a cache keeps the packed and plain forms apart.
    if (!FMapGzip.empty() && AcceptsGzip(Conn))
        Respond(Conn, "200 OK",
                "Content-Type: image/bmp\r\nContent-Encoding: gzip\r\nVary: Accept-Encoding\r\n", FMapGzip);
    else
        Respond(Conn, "200 OK", "Content-Type: image/bmp\r\nVary: Accept-Encoding\r\n",
                std::string_view(FMap.constData(), size_t(FMap.size())));
}
