// The web console's API and live channels over a real loopback endpoint:
// the JSON a frame gives, hostile station texts on the wire, absent
// readings, the URL contract, the alarm CSV, the map, the bounds of what a
// browser may post, and the live channels (rows only in view, the pace,
// samples, the cap, shutdown), the snapshots driven by a clock of the test's.
#include "BandPlan.h"
#include "FleetAlarms.h"
#include "MetricsEndpoint.h"
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"
#include "SimProcess.h"
#include "WebConsole.h"
#include "WebTestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Bound in milliseconds on every connect, socket read and channel wait here, so a silent server
// fails one check after 20 s instead of hanging the run.
constexpr int kWebApiWait = 20000;
// Start of the test clock in Unix milliseconds; it is a whole number of seconds, so kWebApiT0 /
// 1000 * 1000 equals kWebApiT0 and the second boundaries used by the history and sample checks
// fall exactly on it.
constexpr int64_t kWebApiT0 = 1'800'000'000'000;

// One HTTP reply split at the first blank line; Status stays 0 when the connection failed or no
// status line could be read, which fails any status check.
struct TWebApiReply {
    int Status = 0;
    QByteArray Head;
    QByteArray Body;
    // Matches the name case-insensitively followed by a colon and returns the first such line's
    // value; trimmed() also strips the trailing carriage return left by splitting on newlines.
    // Empty when the header is absent.
    [[nodiscard]] QByteArray Header(const QByteArray& Name) const {
        for (const QByteArray& line : Head.split('\n'))
            if (line.toLower().startsWith(Name.toLower() + ':'))
                return line.mid(Name.size() + 1).trimmed();
        return {};
    }
    // An invalid or non-object body gives an empty object, so lookups on it yield undefined values
    // and the comparison fails instead of crashing.
    [[nodiscard]] QJsonValue Json() const { return QJsonDocument::fromJson(Body).object(); }
};

// Sends one raw request on a fresh connection with Connection: close and reads until the server
// closes or stays silent for kWebApiWait; a failed connect returns the default reply with Status
// 0. Each extra header in Headers must end in CRLF.
TWebApiReply WebApiCall(quint16 Port, const QByteArray& Method, const QByteArray& Path,
                        const QByteArray& Headers = {}, const QByteArray& Body = {}) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, Port);
    if (!s.waitForConnected(kWebApiWait))
        return {};
    // Extra headers go after the fixed ones and before the blank line that the final write adds.
    QByteArray request =
        Method + " " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + Headers;
    // Only POST gets a Content-Length, so other methods carry no body header; an empty POST body
    // sends a length of 0.
    if (Method == "POST")
        request += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
    s.write(request + "\r\n" + Body);
    QByteArray raw;
    // The readAll after the loop collects bytes that arrived together with the close, when the
    // state has already left ConnectedState.
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(kWebApiWait))
        raw += s.readAll();
    raw += s.readAll();
    TWebApiReply r;
    // With no blank line in the reply the body stays empty.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    r.Head = raw.left(end);
    r.Body = end >= 0 ? raw.mid(end + 4) : QByteArray();
    // The status code is the second word of the line up to the first carriage return, e.g.
    // "HTTP/1.1 404 Not Found" gives 404.
    const QList<QByteArray> first = r.Head.left(r.Head.indexOf('\r')).split(' ');
    r.Status = first.size() > 1 ? first[1].toInt() : 0;
    return r;
}

// A live channel as a browser's EventSource reads it.
class TWebApiChannel {
public:
    // Sends the request without Connection: close so the stream stays open, then reads until the
    // head is complete; on a failed connect or a head that never comes, Status stays 0 and Head
    // empty.
    TWebApiChannel(quint16 Port, const QByteArray& Path) {
        FSocket.connectToHost(QHostAddress::LocalHost, Port);
        if (!FSocket.waitForConnected(kWebApiWait))
            return;
        FSocket.write("GET " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
        QElapsedTimer t;
        t.start();
        // The loop has no body: it ends when the head is in, the time is up or a read finds
        // nothing.
        while (FBuffer.indexOf("\r\n\r\n") < 0 && t.elapsed() < kWebApiWait && Read(kWebApiWait)) {
        }
        const qsizetype end = FBuffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Head = FBuffer.left(end);
        // The head and its four-byte blank line are dropped so the buffer starts at the first
        // event, including any event bytes that came in the same read.
        FBuffer.remove(0, end + 4);
        const QList<QByteArray> first = Head.left(Head.indexOf('\r')).split(' ');
        Status = first.size() > 1 ? first[1].toInt() : 0;
    }
    // The next event (comments skipped), or nothing when none came in time
    // or the channel closed.
    std::optional<std::pair<QByteArray, QJsonObject>> Next(int TimeoutMs = kWebApiWait) {
        // One timer covers all reads of this call, so the whole wait never exceeds TimeoutMs
        // however many partial chunks arrive.
        QElapsedTimer t;
        t.start();
        for (;;) {
            // A block ends at a blank line; a block not yet complete stays in the buffer until
            // more bytes come.
            const qsizetype end = FBuffer.indexOf("\n\n");
            if (end >= 0) {
                const QByteArray block = FBuffer.left(end);
                FBuffer.remove(0, end + 2);
                QByteArray name;
                QByteArray data;
                for (const QByteArray& line : block.split('\n')) {
                    // Only lines with exactly one space after the colon are recognised; when a
                    // block has several data lines the last one is kept.
                    if (line.startsWith("event: "))
                        name = line.mid(7);
                    else if (line.startsWith("data: "))
                        data = line.mid(6);
                }
                // A block without an event name is dropped and the loop goes on to the next block,
                // reading more if needed.
                if (name.isEmpty())
                    continue; // a comment or the retry line
                // Data that is not a JSON object gives an empty object, not a failure.
                return std::make_pair(name, QJsonDocument::fromJson(data).object());
            }
            // No time left or a read with nothing new ends the call with nullopt; bytes already
            // buffered are kept for the next call.
            const qint64 left = TimeoutMs - t.elapsed();
            if (left <= 0 || !Read(static_cast<int>(left)))
                return std::nullopt;
        }
    }
    // The next event of the name, skipping others.
    std::optional<QJsonObject> NextOf(const QByteArray& Name, int TimeoutMs = kWebApiWait) {
        // Events of other names are consumed and lost, so a later NextOf for them will not see the
        // ones skipped here.
        QElapsedTimer t;
        t.start();
        // Each call to Next gets only what is left of the budget, keeping the whole search within
        // TimeoutMs.
        while (t.elapsed() < TimeoutMs) {
            const auto e = Next(static_cast<int>(TimeoutMs - t.elapsed()));
            if (!e)
                return std::nullopt;
            if (e->first == Name)
                return e->second;
        }
        return std::nullopt;
    }
    // Whether the server ended the channel within the time.
    bool WaitClosed(int TimeoutMs) {
        QElapsedTimer t;
        t.start();
        // waitForReadyRead returns on data or on the peer closing; the wait is never below 1 ms,
        // so a negative remainder is never passed to it.
        while (FSocket.state() == QAbstractSocket::ConnectedState && t.elapsed() < TimeoutMs)
            FSocket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, TimeoutMs - t.elapsed())));
        // Drains bytes that came before the close; only the socket state decides the result.
        FSocket.readAll();
        return FSocket.state() != QAbstractSocket::ConnectedState;
    }
    // abort() drops the connection at once without a graceful close, as a vanished browser tab
    // would.
    void Close() { FSocket.abort(); }
    // Status code of the channel's reply head; 0 until a head was read.
    int Status = 0;
    QByteArray Head;

private:
    // Returns true at once when bytes are already queued, so a chunk that arrived with the head is
    // not waited for again; false on timeout or close.
    bool Read(int TimeoutMs) {
        if (FSocket.bytesAvailable() == 0 && !FSocket.waitForReadyRead(TimeoutMs))
            return false;
        FBuffer += FSocket.readAll();
        return true;
    }
    QTcpSocket FSocket;
    QByteArray FBuffer;
};

// Asset lookup handed to the console: two known paths, nullopt for the rest, which the URL
// contract expects to answer 404.
std::optional<TWebAssetRef> WebApiAssets(std::string_view Path) {
    if (Path == "/")
        return TWebAssetRef{"text/html; charset=utf-8", "<!DOCTYPE html><title>Fleet</title>"};
    if (Path == "/assets/fleet.js")
        return TWebAssetRef{"text/javascript; charset=utf-8", "export {};\n"};
    return std::nullopt;
}

// Map position comes from the id, e.g. id 4 gives x 40 and y 80, as the map check expects.
TMonitorTarget WebApiTarget(uint32_t Id, const QString& Name, const QString& Group) {
    TMonitorTarget t;
    t.ID = Id;
    t.Name = Name;
    t.Group = Group;
    GetDefaultDeviceConfig(t.Config);
    t.Config.MapX = static_cast<int32_t>(Id * 10);
    t.Config.MapY = static_cast<int32_t>(Id * 20);
    return t;
}

RES_RMT_GET_PAR_BASIC WebApiFrame(uint16_t RfTenths = 653) {
    RES_RMT_GET_PAR_BASIC r{};
    r.RBDSMode = RDSMODE_RDS;
    r.Frequency = 98700;
    r.rf_lvl = RfTenths;
    r.mpath_lvl = 12;
    r.mpx_lvl = 757;
    r.mpxp_lvl = 731;
    r.mpxn_lvl = 702;
    r.pilot_lvl = 675;
    r.sca_lvl = 701;
    r.left_lvl = -1234;
    r.right_lvl = -1101;
    r.lpr_lvl = -900;
    r.lmr_lvl = -2500;
    r.mpx_power_lvl = -15;
    r.dev_flags.stereo = SWSTEREO_STEREO;
    r.dev_flags.rds = RDSSTATUS_YES;
    return r;
}

// Zero-fills the field and copies at most Size - 1 bytes, so the text always ends in a zero byte
// and longer texts are cut; Size must be at least 1.
void WebApiCopy(char* To, size_t Size, const char* Text) {
    std::memset(To, 0, Size);
    std::memcpy(To, Text, std::min(Size - 1, std::strlen(Text)));
}

// The default PI is shown as "C201"; PTY 10 is named by the RDS or the RBDS table depending on the
// frame's mode, as the rows test checks.
RES_RMT_PER_RDS WebApiRds(const char* PS, const char* RT, uint16_t PI = 0xC201) {
    RES_RMT_PER_RDS r{};
    r.RDSBasic.PI = PI;
    r.RDSBasic.PTY = 10;
    r.RDSBasic.Flags = 0x2 | (0x1 << 2); // TA on, TP off
    WebApiCopy(r.RDSBasic.PS, sizeof r.RDSBasic.PS, PS);
    WebApiCopy(r.RDSTextA.RT, sizeof r.RDSTextA.RT, RT);
    // 87.6 MHz, "LF/MF follows" and its 531 kHz, 107.9 MHz.
    r.RDSAFList.Total = 4;
    // Of these four entries the receiver view lists only the two FM frequencies.
    const uint8_t codes[] = {1, 250, 16, 204};
    for (int i = 0; i < 4; ++i)
        r.RDSAFList.AFList[i].Frequency = codes[i];
    // The received flag must be set for the clock time to appear in the RDS view.
    r.RDSTime.isReceived = 1;
    r.RDSTime.year = 2026;
    r.RDSTime.month = 12;
    r.RDSTime.day = 14;
    r.RDSTime.Hours = 15;
    r.RDSTime.Minutes = 4;
    r.RDSTime.Offset = 2; // +1:00
    return r;
}

// Runs the console on a real endpoint on port 0 with a clock read from Now, so a snapshot only
// happens when a test calls Advance; Auth stays null, meaning no password, unless a subclass sets
// it before SetUp.
class WebConsoleApi : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock lambda captures this; Now is atomic so it can be read from any thread.
        Console = std::make_shared<TWebConsole>(WebApiAssets, [this] { return Now.load(); });
        TEndpointSettings s;
        s.Port = 0;
        s.Web = Console;
        s.Auth = Auth;
        QString error;
        // The metrics callback returns fixed text; the URL contract only checks that /metrics
        // answers 200.
        Endpoint = TMetricsEndpoint::Start(
            s, [] { return std::string("up 1\n"); }, error);
        // A failed start makes the ASSERT return from SetUp, and the test body does not run.
        ASSERT_TRUE(Endpoint) << error.toStdString();
        // The port the endpoint actually bound, since 0 asked for any free one.
        Port = Endpoint->Port();
    }
    void TearDown() override {
        // Shutdown comes before the endpoint is destroyed so open live channels are ended first;
        // the capped-channel test shows Shutdown ends a channel at once.
        Console->Shutdown();
        Endpoint.reset();
    }
    // The receiver connected and sending Frame.
    void Receiving(uint32_t Id, const RES_RMT_GET_PAR_BASIC& Frame) {
        // ShowFrame feeds the rows and meters a change of reading shows, TakeFrame the per-second
        // history and the distribution; both get the same frame before the link is marked
        // receiving.
        Console->SetLink(Id, TLinkState::Connecting);
        Console->ShowFrame(Id, Frame);
        Console->TakeFrame(Id, Frame);
        Console->SetLink(Id, TLinkState::Receiving);
    }
    // The clock on by Ms and a snapshot made.
    void Advance(int64_t Ms) {
        // The clock moves before Tick, so the snapshot is taken at the new time.
        Now += Ms;
        Console->Tick();
    }
    TWebApiReply Get(const QByteArray& Path) const { return WebApiCall(Port, "GET", Path); }
    // The type defaults to JSON; the bounds test varies it to see other types refused.
    TWebApiReply PostView(const QByteArray& Body, const QByteArray& Type = "application/json") const {
        return WebApiCall(Port, "POST", "/api/view", "Content-Type: " + Type + "\r\n", Body);
    }

    // Starts at kWebApiT0 in each test and moves only through the tests' own additions.
    std::atomic<int64_t> Now{kWebApiT0};
    // Left null here, so the endpoint asks for no password unless a subclass creates it.
    std::shared_ptr<TBasicAuth> Auth;
    std::shared_ptr<TWebConsole> Console;
    std::unique_ptr<TMetricsEndpoint> Endpoint;
    quint16 Port = 0;
};

TEST_F(WebConsoleApi, RowsAndTheReceiverSayWhatTheFramesSay) {
    // Receivers are added in id order; 10 has no group, and the groups list leaves it out.
    Console->AddReceiver(WebApiTarget(7, QStringLiteral("Tower 1"), QStringLiteral("North")));
    Console->AddReceiver(WebApiTarget(8, QStringLiteral("Ridge"), QStringLiteral("East")));
    Console->AddReceiver(WebApiTarget(9, QStringLiteral("Lake"), QStringLiteral("North")));
    Console->AddReceiver(WebApiTarget(10, QStringLiteral("Loose"), QString()));
    Receiving(7, WebApiFrame());
    Console->TakeRds(7, WebApiRds("RADIO 1", "Now playing"));
    // Receiver 9's RBDS frame turns the fleet's rbds flag on, while receiver 7's own rbds stays
    // false.
    RES_RMT_GET_PAR_BASIC rbds = WebApiFrame();
    rbds.RBDSMode = RDSMODE_RBDS;
    Receiving(9, rbds);
    // In RBDS mode this PI gives the call letters "WAAA" in the row; the empty RT is allowed.
    Console->TakeRds(9, WebApiRds("WAAA FM", "", 0x54A8));
    // Receiver 8 is connecting with no frame ever shown, the case whose readings must be null.
    Console->SetLink(8, TLinkState::Connecting);
    // A snapshot without moving the clock; the API serves snapshots, so without it the replies
    // would lack these changes.
    Advance(0);

    const TWebApiReply fleet = Get("/api/fleet");
    ASSERT_EQ(fleet.Status, 200) << fleet.Head.toStdString();
    EXPECT_EQ(fleet.Header("Content-Type"), "application/json; charset=utf-8");
    const QJsonObject f = fleet.Json().toObject();
    // now is the clock at the last snapshot, unchanged by Advance(0).
    EXPECT_EQ(f.value(QLatin1String("now")).toInteger(), kWebApiT0);
    EXPECT_TRUE(f.value(QLatin1String("rbds")).toBool());
    EXPECT_EQ(f.value(QLatin1String("groups")).toArray(),
              QJsonArray({QStringLiteral("East"), QStringLiteral("North")}));
    const QJsonArray rows = f.value(QLatin1String("rows")).toArray();
    // Rows come in the order of ids 7, 8, 9, 10, which the indexes below rely on.
    ASSERT_EQ(rows.size(), 4);
    const QJsonObject row = rows.at(0).toObject();
    // alarm is null when the receiver has no alarm, and call is empty because receiver 7 is in RDS
    // mode.
    const QJsonObject expected{{QStringLiteral("id"), 7},
                               {QStringLiteral("group"), QStringLiteral("North")},
                               {QStringLiteral("name"), QStringLiteral("Tower 1")},
                               {QStringLiteral("link"), QStringLiteral("receiving")},
                               {QStringLiteral("freq"), 98.7},
                               {QStringLiteral("rf"), 65.3},
                               {QStringLiteral("dev"), 75.7},
                               {QStringLiteral("pilot"), 6.75},
                               {QStringLiteral("mpx"), -1.5},
                               {QStringLiteral("ps"), QStringLiteral("RADIO 1")},
                               {QStringLiteral("pi"), QStringLiteral("C201")},
                               {QStringLiteral("call"), QString()},
                               {QStringLiteral("alarm"), QJsonValue::Null}};
    // Comparing whole objects also fails on any extra key in the row.
    EXPECT_EQ(row, expected) << fleet.Body.toStdString();
    // Connecting, no frame yet: every reading null, never 0.
    const QJsonObject waiting = rows.at(1).toObject();
    EXPECT_EQ(waiting.value(QLatin1String("link")).toString(), QStringLiteral("connecting"));
    for (const char* key : {"freq", "rf", "dev", "pilot", "mpx"})
        EXPECT_TRUE(waiting.value(QLatin1String(key)).isNull()) << key;
    EXPECT_EQ(waiting.value(QLatin1String("ps")).toString(), QString());
    // RBDS: the call letters of the PI.
    EXPECT_EQ(rows.at(2).toObject().value(QLatin1String("call")).toString(), QStringLiteral("WAAA"));

    const TWebApiReply one = Get("/api/receiver?id=7");
    ASSERT_EQ(one.Status, 200);
    const QJsonObject r = one.Json().toObject();
    EXPECT_EQ(r.value(QLatin1String("rbds")).toBool(), false);
    const QJsonObject meters = r.value(QLatin1String("meters")).toObject();
    const std::pair<const char*, double> values[] = {{"rf", 65.3},     {"multipath", 12}, {"dev", 75.7},
                                                     {"devPos", 73.1}, {"devNeg", 70.2},  {"pilot", 6.75},
                                                     {"sca", 7.01},    {"left", -12.34},  {"right", -11.01},
                                                     {"sum", -9},      {"diff", -25},     {"mpx", -1.5}};
    // Exactly twelve meters, so a new or lost meter fails here before the values are checked.
    EXPECT_EQ(meters.size(), 12);
    for (const auto& [key, value] : values)
        EXPECT_EQ(meters.value(QLatin1String(key)).toDouble(), value) << key;
    const QJsonObject limits = r.value(QLatin1String("limits")).toObject();
    // These limits come from GetDefaultDeviceConfig, since WebApiTarget sets nothing else but the
    // map position.
    EXPECT_EQ(limits.value(QLatin1String("dev")).toDouble(), 75);
    EXPECT_EQ(limits.value(QLatin1String("pilotLow")).toDouble(), 7.5);
    EXPECT_EQ(limits.value(QLatin1String("rfLow")).toDouble(), 20);
    const QJsonObject rds = r.value(QLatin1String("rds")).toObject();
    EXPECT_EQ(rds.value(QLatin1String("pi")).toString(), QStringLiteral("C201"));
    EXPECT_EQ(rds.value(QLatin1String("ps")).toString(), QStringLiteral("RADIO 1"));
    EXPECT_EQ(rds.value(QLatin1String("pty")).toInt(), 10);
    EXPECT_EQ(rds.value(QLatin1String("ptyName")).toString(), QStringLiteral("Pop Music"));
    EXPECT_EQ(rds.value(QLatin1String("rt")).toString(), QStringLiteral("Now playing"));
    EXPECT_EQ(rds.value(QLatin1String("ta")), QJsonValue(true));
    EXPECT_EQ(rds.value(QLatin1String("tp")), QJsonValue(false));
    EXPECT_EQ(rds.value(QLatin1String("af")).toArray(), QJsonArray({87.6, 107.9}));
    EXPECT_EQ(rds.value(QLatin1String("ct")).toString(), QStringLiteral("2026-12-14T15:04+01:00"));
    EXPECT_TRUE(r.value(QLatin1String("alarms")).toArray().isEmpty());
    EXPECT_TRUE(r.value(QLatin1String("events")).isArray());
    // RBDS names the programme types its own way.
    EXPECT_EQ(Get("/api/receiver?id=9")
                  .Json()
                  .toObject()
                  .value(QLatin1String("rds"))
                  .toObject()
                  .value(QLatin1String("ptyName")),
              QJsonValue(QStringLiteral("Country")));

    // The link lost: the readings and the station go, as from the metrics.
    Console->SetLink(7, TLinkState::Waiting);
    // A snapshot 250 ms later so the link change reaches the API.
    Advance(250);
    const QJsonObject lost = Get("/api/receiver?id=7").Json().toObject();
    EXPECT_EQ(lost.value(QLatin1String("link")).toString(), QStringLiteral("waiting"));
    EXPECT_TRUE(lost.value(QLatin1String("freq")).isNull());
    // Every meter goes to null, not to its last value, once the link is lost.
    for (const auto& [key, value] : values)
        EXPECT_TRUE(lost.value(QLatin1String("meters")).toObject().value(QLatin1String(key)).isNull()) << key;
    EXPECT_EQ(lost.value(QLatin1String("rds")).toObject().value(QLatin1String("ps")).toString(), QString());
    EXPECT_TRUE(lost.value(QLatin1String("rds")).toObject().value(QLatin1String("pty")).isNull());
}

TEST_F(WebConsoleApi, HostileTextsFromTheAirAndTheStoreAreEscapedOnTheWire) {
    // The name holds a closing script tag, quotes, a backslash and a lone high surrogate, which is
    // not valid in UTF-8.
    const QString name =
        QStringLiteral("</script><img src=x onerror=alert(1)> \"Q\" \\") + QChar(char16_t(0xD800));
    Console->AddReceiver(WebApiTarget(3, name, QStringLiteral("<b>&amp;</b>")));
    Receiving(3, WebApiFrame());
    // PS and RT come with markup, quotes, a backslash and control bytes 0x01 and 0x1f.
    Console->TakeRds(3, WebApiRds("<script>", "\"quoted\" back\\slash \x01\x1f <i>&</i>"));
    Advance(0);
    // The body may hold none of these characters raw, so the JSON must escape them inside strings,
    // and must also parse back as an object.
    for (const QByteArray path : {"/api/fleet", "/api/receiver?id=3", "/api/map"}) {
        const TWebApiReply reply = Get(path);
        ASSERT_EQ(reply.Status, 200) << path.constData();
        // No markup character anywhere in the body, and no raw control character.
        EXPECT_FALSE(reply.Body.contains('<')) << reply.Body.constData();
        EXPECT_FALSE(reply.Body.contains('>'));
        EXPECT_FALSE(reply.Body.contains('&'));
        // No byte below 0x20 at all, so control bytes are escaped and the body carries no raw
        // newline either.
        for (const char c : reply.Body)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << path.constData();
        EXPECT_TRUE(QJsonDocument::fromJson(reply.Body).isObject()) << path.constData();
    }
    const QJsonObject r = Get("/api/receiver?id=3").Json().toObject();
    EXPECT_EQ(r.value(QLatin1String("name")).toString(),
              name.left(name.size() - 1) + QChar(char16_t(0xFFFD)));
    // After parsing the texts equal what went in, so the escaping lives only on the wire.
    EXPECT_EQ(r.value(QLatin1String("group")).toString(), QStringLiteral("<b>&amp;</b>"));
    const QJsonObject rds = r.value(QLatin1String("rds")).toObject();
    EXPECT_EQ(rds.value(QLatin1String("ps")).toString(), QStringLiteral("<script>"));
    EXPECT_EQ(rds.value(QLatin1String("rt")).toString(),
              QStringLiteral("\"quoted\" back\\slash \x01\x1f <i>&</i>"));
}

TEST_F(WebConsoleApi, UrlContract) {
    Console->AddReceiver(WebApiTarget(7, QStringLiteral("Tower"), QString()));
    Advance(0);
    struct Case {
        const char* Method;
        const char* Path;
        int Status;
    };
    // Ids are checked strictly: a leading zero, letters, a missing id or a value above the 32-bit
    // range give 400, while a well-formed unknown id gives 404.
    const Case cases[] = {
        {"GET", "/", 200},
        {"HEAD", "/", 200},
        {"GET", "/assets/fleet.js", 200},
        {"POST", "/assets/fleet.js", 405},
        {"GET", "/assets/none.js", 404},
        {"GET", "/nowhere", 404},
        {"GET", "/metrics", 200},
        {"GET", "/api/nothing", 404},
        {"GET", "/api/fleet", 200},
        {"DELETE", "/api/fleet", 405},
        {"POST", "/api/fleet", 405},
        {"GET", "/api/view", 405},
        {"GET", "/api/receiver?id=7", 200},
        {"GET", "/api/receiver?id=8", 404},
        {"GET", "/api/receiver?id=07", 400},
        {"GET", "/api/receiver?id=x", 400},
        {"GET", "/api/receiver", 400},
        {"GET", "/api/history?id=8", 404},
        {"GET", "/api/distribution?id=4294967296", 400},
        {"GET", "/api/live?page=receiver&id=8", 404},
        {"GET", "/api/live?page=other", 400},
        {"GET", "/api/alarms", 200},
        {"GET", "/api/alarms.csv", 200},
        {"GET", "/api/map", 200},
        {"GET", "/api/map.bmp", 404}, // the store holds no map
    };
    for (const Case& c : cases) {
        // Each case uses its own connection.
        const TWebApiReply reply = WebApiCall(Port, c.Method, c.Path);
        EXPECT_EQ(reply.Status, c.Status) << c.Method << " " << c.Path;
        // Every answer of the console carries the policy that keeps pages
        // to their own scripts (a method the server itself refuses aside).
        if (std::strcmp(c.Method, "DELETE") != 0) {
            EXPECT_FALSE(reply.Header("Content-Security-Policy").isEmpty()) << c.Method << " " << c.Path;
        }
    }
    EXPECT_EQ(Get("/assets/fleet.js").Header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(Get("/assets/fleet.js").Body, "export {};\n");
    // A 405 names the allowed methods in Allow.
    EXPECT_EQ(WebApiCall(Port, "POST", "/api/fleet").Header("Allow"), "GET, HEAD");
    EXPECT_EQ(Get("/api/view").Header("Allow"), "POST");
}

TEST_F(WebConsoleApi, HistoryAndDistributionOfEveryFrame) {
    Console->AddReceiver(WebApiTarget(7, QStringLiteral("Tower"), QString()));
    // First frame at t0: rf 50.0 dBuV, deviation 75.7 kHz.
    Receiving(7, WebApiFrame(500)); // second t0: 50 dBuV, 75.7 kHz
    Now += 400;
    RES_RMT_GET_PAR_BASIC peak = WebApiFrame(510);
    peak.mpx_lvl = 912; // 91.2 kHz within the same second
    Console->TakeFrame(7, peak);
    // The clock jumps to t0 + 2400, so second s0 + 1 gets no frame and the next frame falls in s0
    // + 2.
    Now += 2000; // a second without frames between
    Console->TakeFrame(7, WebApiFrame(520));
    // Snapshot at t0 + 3400, so nowSecond is s0 + 3.
    Advance(1000);
    const QJsonObject h = Get("/api/history?id=7").Json().toObject();
    const int64_t nowSecond = (kWebApiT0 + 3400) / 1000;
    // The window is 3600 one-second entries ending with the second before now: start = (s0 + 3 -
    // 3600) * 1000.
    EXPECT_EQ(h.value(QLatin1String("start")).toInteger(), (nowSecond - 3600) * 1000);
    const QJsonObject series = h.value(QLatin1String("series")).toObject();
    const QJsonArray rf = series.value(QLatin1String("rf")).toArray();
    const QJsonArray dev = series.value(QLatin1String("dev")).toArray();
    ASSERT_EQ(rf.size(), 3600);
    // Oldest first: the last entry is the second before now.
    const auto at = [&](const QJsonArray& A, int64_t UnixSecond) {
        // Index of a second: s0 + 2 gives 3600 - 1 = 3599, the last entry; s0 gives 3597.
        return A.at(qsizetype(3600 - (nowSecond - UnixSecond)));
    };
    const int64_t s0 = kWebApiT0 / 1000;
    // Second s0 held frames of 50 and 51 dBuV; the entry shows 51 and the 91.2 kHz peak.
    EXPECT_EQ(at(rf, s0).toDouble(), 51);
    EXPECT_EQ(at(dev, s0).toDouble(), 91.2);
    EXPECT_TRUE(at(rf, s0 + 1).isNull());
    EXPECT_EQ(at(rf, s0 + 2).toDouble(), 52);
    // The second before the first frame is null, not 0.
    EXPECT_TRUE(at(rf, s0 - 1).isNull());

    // Every TakeFrame counts in 1 kHz bins: the two frames of 75.7 kHz land in bin 75 and the peak
    // of 91.2 in bin 91.
    const QJsonObject d = Get("/api/distribution?id=7").Json().toObject();
    EXPECT_EQ(d.value(QLatin1String("minutes")).toInt(), 5);
    EXPECT_EQ(d.value(QLatin1String("binKHz")).toInt(), 1);
    const QJsonArray counts = d.value(QLatin1String("counts")).toArray();
    EXPECT_EQ(counts.at(75).toInt(), 2);
    EXPECT_EQ(counts.at(91).toInt(), 1);
}

TEST_F(WebConsoleApi, AlarmsFromTheAlarmLibraryWithTheirEventsAndCsv) {
    TAlarmSettings settings = DefaultAlarmSettings();
    // The alarms run on the same clock as the console, so raise times follow Now.
    TFleetAlarms alarms(settings, [this] { return Now.load(); });
    Console->TrackAlarms(alarms);
    // The name and group begin with = and @, so the CSV has to keep a spreadsheet from reading
    // them as formulas.
    TMonitorTarget t = WebApiTarget(5, QStringLiteral("=SUM(A1)"), QStringLiteral("@North"));
    Console->AddReceiver(t);
    // WebApiFrame(50) is 5.0 dBuV, under the default RF low limit of 20.
    Receiving(5, WebApiFrame(50)); // 5 dBuV, below the RF low of 20
    alarms.OnLink(5, t.Name, TLinkSense::Receiving);
    Advance(0);
    // Pages open while the alarm comes: the Alarms page gets the active list
    // with the event, the Fleet page (which only announces) the event alone.
    TWebApiChannel fleetChannel(Port, "/api/live?page=fleet");
    TWebApiChannel alarmsChannel(Port, "/api/live?page=alarms");
    ASSERT_TRUE(fleetChannel.NextOf("counts"));
    ASSERT_TRUE(alarmsChannel.NextOf("alarms"));
    // RF low raises after its raise time of low frames.
    for (int i = 0; i <= 12; ++i) {
        alarms.OnBasic(5, WebApiFrame(50), t.Config);
        alarms.Tick();
        Now += 1000;
    }
    ASSERT_FALSE(alarms.Active(5).empty());
    // The raised alarm reaches the channels and the API only with this snapshot.
    Advance(0);
    const auto announced = fleetChannel.NextOf("alarms");
    ASSERT_TRUE(announced);
    // The fleet page gets events but no active list.
    EXPECT_FALSE(announced->contains(QLatin1String("active")));
    EXPECT_FALSE(announced->value(QLatin1String("events")).toArray().isEmpty());
    const auto listed = alarmsChannel.NextOf("alarms");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->value(QLatin1String("active")).toArray().size(), 1);
    const QJsonObject a = Get("/api/alarms").Json().toObject();
    const QJsonArray active = a.value(QLatin1String("active")).toArray();
    ASSERT_EQ(active.size(), 1) << a.value(QLatin1String("active")).toString().toStdString();
    const QJsonObject alarm = active.at(0).toObject();
    EXPECT_EQ(alarm.value(QLatin1String("kind")).toString(), QStringLiteral("rf_low"));
    // The wire severity follows the library: "alarm" when RF low is critical, "warning" otherwise.
    EXPECT_EQ(alarm.value(QLatin1String("severity")).toString(),
              SeverityOf(TAlarmKind::RFLow) == TAlarmSeverity::Critical ? QStringLiteral("alarm")
                                                                        : QStringLiteral("warning"));
    EXPECT_EQ(alarm.value(QLatin1String("state")).toString(), QStringLiteral("active"));
    EXPECT_EQ(alarm.value(QLatin1String("name")).toString(), QStringLiteral("=SUM(A1)"));
    // since is the time of the last logged event, the raise.
    EXPECT_EQ(alarm.value(QLatin1String("since")).toInteger(), alarms.Log().back().Event.UtcMs);
    const QJsonArray events = a.value(QLatin1String("events")).toArray();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.at(0).toObject().value(QLatin1String("event")).toString(), QStringLiteral("raised"));
    // The row names the receiver's worst alarm.
    const QJsonObject row =
        Get("/api/fleet").Json().toObject().value(QLatin1String("rows")).toArray().at(0).toObject();
    EXPECT_EQ(row.value(QLatin1String("alarm")).toObject().value(QLatin1String("kind")).toString(),
              QStringLiteral("rf_low"));
    // The receiver's own events.
    EXPECT_FALSE(
        Get("/api/receiver?id=5").Json().toObject().value(QLatin1String("events")).toArray().isEmpty());

    // The query is percent-decoded and matched without regard to case: "sum(" finds the name
    // "=SUM(A1)".
    const TWebApiReply csv = Get("/api/alarms.csv?q=sum%28");
    ASSERT_EQ(csv.Status, 200);
    EXPECT_TRUE(csv.Header("Content-Disposition").startsWith("attachment"));
    EXPECT_TRUE(csv.Header("Content-Type").startsWith("text/csv"));
    const QList<QByteArray> lines = csv.Body.trimmed().split('\n');
    // A header line and the one matching row.
    ASSERT_EQ(lines.size(), 2) << csv.Body.constData();
    // The name and group are written with a leading apostrophe, so a spreadsheet shows them as
    // text.
    EXPECT_TRUE(lines[1].contains(",'=SUM(A1),5,'@North,rf_low,")) << lines[1].constData();
    // A query without matches still gives the header line.
    EXPECT_EQ(Get("/api/alarms.csv?q=nothing-like-it").Body.trimmed().split('\n').size(), 1);

    // Held while the link says nothing.
    Console->SetLink(5, TLinkState::Waiting);
    // The library learns of the lost link too; the console's state has to follow whatever the
    // library reports as held.
    alarms.OnLink(5, t.Name, TLinkSense::Lost);
    Advance(250);
    const QJsonObject held =
        Get("/api/alarms").Json().toObject().value(QLatin1String("active")).toArray().at(0).toObject();
    EXPECT_EQ(held.value(QLatin1String("state")).toString(),
              alarms.Held(5, TAlarmKind::RFLow) ? QStringLiteral("held") : QStringLiteral("active"));
}

TEST_F(WebConsoleApi, MapPictureAsStoredAndMarkers) {
    // A 2 x 3 picture of 24 bits, rows padded to four bytes.
    QByteArray bmp(54 + 3 * 8, '\0');
    // Copies V in host byte order, which matches the file's little-endian fields on a
    // little-endian host.
    const auto put32 = [&](int At, int32_t V) { std::memcpy(bmp.data() + At, &V, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, int32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    // A negative height marks rows stored top-down; the map reports its height as 3.
    put32(22, -3);
    bmp[26] = 1;
    bmp[28] = 24;
    Console->SetMap(bmp);
    Console->AddReceiver(WebApiTarget(4, QStringLiteral("Hill"), QString()));
    Advance(0);
    const QJsonObject m = Get("/api/map").Json().toObject();
    EXPECT_EQ(m.value(QLatin1String("image")).toString(), QStringLiteral("/api/map.bmp"));
    EXPECT_EQ(m.value(QLatin1String("width")).toInt(), 2);
    EXPECT_EQ(m.value(QLatin1String("height")).toInt(), 3);
    const QJsonObject marker = m.value(QLatin1String("markers")).toArray().at(0).toObject();
    EXPECT_EQ(marker.value(QLatin1String("id")).toInt(), 4);
    // x 40 and y 80 are receiver 4's map position from WebApiTarget.
    EXPECT_EQ(marker.value(QLatin1String("x")).toInt(), 40);
    EXPECT_EQ(marker.value(QLatin1String("y")).toInt(), 80);
    // A receiver whose link was never set shows as stopped.
    EXPECT_EQ(marker.value(QLatin1String("link")).toString(), QStringLiteral("stopped"));
    const TWebApiReply picture = Get("/api/map.bmp");
    EXPECT_EQ(picture.Status, 200);
    EXPECT_EQ(picture.Header("Content-Type"), "image/bmp");
    // The picture is served byte for byte as given to SetMap.
    EXPECT_EQ(picture.Body, bmp);
}

TEST_F(WebConsoleApi, ViewBodiesAreBounded) {
    Console->AddReceiver(WebApiTarget(1, QStringLiteral("One"), QString()));
    Advance(0);
    TWebApiChannel channel(Port, "/api/live?page=fleet");
    ASSERT_EQ(channel.Status, 200);
    const auto hello = channel.NextOf("hello");
    ASSERT_TRUE(hello);
    // The channel token from the hello event, 32 characters, which a view post must name.
    const QByteArray token = hello->value(QLatin1String("channel")).toString().toUtf8();
    EXPECT_EQ(token.size(), 32);
    const QByteArray good = R"({"channel":")" + token + R"(","ids":[1]})";
    QByteArray ids;
    // 501 ids, 0 to 500, more than a view may hold.
    for (int i = 0; i < 501; ++i)
        ids += (i ? "," : "") + QByteArray::number(i);
    struct Case {
        QByteArray Body;
        QByteArray Type;
        int Status;
    };
    // Wrong types give 415, a too-long, mistyped or cut-off id list 400, an unknown token 404, and
    // a body padded past 17000 bytes 413.
    const Case cases[] = {
        {good, "application/json", 204},
        {good, "text/plain", 415},
        {good, "application/x-www-form-urlencoded", 415},
        {R"({"channel":")" + token + R"(","ids":[)" + ids + "]}", "application/json", 400},
        {R"({"channel":")" + token + R"(","ids":[1,"2"]})", "application/json", 400},
        {R"({"channel":")" + token + R"(","ids":[1)", "application/json", 400},
        {R"({"channel":"0123456789abcdef0123456789abcdef","ids":[1]})", "application/json", 404},
        {"{\"channel\":\"" + token + "\",\"ids\":[1]," + QByteArray(17000, ' ') + "}", "application/json",
         413},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PostView(c.Body, c.Type).Status, c.Status)
            << c.Body.left(60).constData() << " " << c.Type.constData();
}

TEST_F(WebConsoleApi, FleetChannelSendsRowsInViewOnly) {
    for (uint32_t id = 1; id <= 3; ++id)
        Console->AddReceiver(WebApiTarget(id, QStringLiteral("R%1").arg(id), QString()));
    Receiving(1, WebApiFrame(500));
    Receiving(2, WebApiFrame(500));
    Advance(0);
    TWebApiChannel channel(Port, "/api/live?page=fleet");
    ASSERT_EQ(channel.Status, 200) << channel.Head.constData();
    EXPECT_TRUE(channel.Head.contains("Content-Type: text/event-stream"));
    // hello comes first, then counts at once, read with Next so any other event would fail the
    // name checks.
    const auto hello = channel.Next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->first, "hello");
    // Counts at once, and no row before the page says which it shows.
    const auto counts = channel.Next();
    ASSERT_TRUE(counts);
    ASSERT_EQ(counts->first, "counts");
    EXPECT_EQ(counts->second.value(QLatin1String("receiving")).toInt(), 2);
    // Receiver 3 was never linked and counts as stopped.
    EXPECT_EQ(counts->second.value(QLatin1String("stopped")).toInt(), 1);
    EXPECT_EQ(counts->second.value(QLatin1String("alarm")).toInt(), 0);
    const QByteArray token = hello->second.value(QLatin1String("channel")).toString().toUtf8();
    // The page declares rows 2 and 3 in view; the first rows event carries both, including 3 which
    // has no frame.
    ASSERT_EQ(PostView(R"({"channel":")" + token + R"(","ids":[2,3]})").Status, 204);
    const auto first = channel.NextOf("rows");
    ASSERT_TRUE(first);
    QList<int> seen;
    for (const QJsonValue& r : first->value(QLatin1String("rows")).toArray())
        seen << r.toObject().value(QLatin1String("id")).toInt();
    // Sorted because the order of rows in an event is not relied on.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, QList<int>({2, 3}));
    // Receiver 1 changes (out of view), then 2: only 2 comes, with its new value.
    Console->ShowFrame(1, WebApiFrame(600));
    Advance(250);
    Console->ShowFrame(2, WebApiFrame(610));
    Advance(250);
    const auto next = channel.Next();
    ASSERT_TRUE(next);
    ASSERT_EQ(next->first, "rows");
    const QJsonArray rows = next->second.value(QLatin1String("rows")).toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toObject().value(QLatin1String("id")).toInt(), 2);
    // rf 61 from the frame of 610.
    EXPECT_EQ(rows.at(0).toObject().value(QLatin1String("rf")).toDouble(), 61);
    // A link change comes as new counts.
    Console->SetLink(2, TLinkState::Waiting);
    Advance(250);
    const auto changed = channel.NextOf("counts");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->value(QLatin1String("waiting")).toInt(), 1);
}

TEST_F(WebConsoleApi, AtMostFourUpdatesASecondWhateverTheFrameRate) {
    Console->AddReceiver(WebApiTarget(1, QStringLiteral("Fast"), QString()));
    Receiving(1, WebApiFrame(100));
    Advance(0);
    TWebApiChannel channel(Port, "/api/live?page=fleet");
    const auto hello = channel.NextOf("hello");
    ASSERT_TRUE(hello);
    const QByteArray token = hello->value(QLatin1String("channel")).toString().toUtf8();
    ASSERT_EQ(PostView(R"({"channel":")" + token + R"(","ids":[1]})").Status, 204);
    ASSERT_TRUE(channel.NextOf("rows"));
    // A second of the clock in 10 ms steps, a new reading each step, the
    // snapshot asked for at each: four snapshots, so at most four updates.
    for (int step = 1; step <= 100; ++step) {
        Console->ShowFrame(1, WebApiFrame(static_cast<uint16_t>(100 + step)));
        Advance(10);
    }
    int updates = 0;
    double last = 0;
    // Events are read until one carries the last reading, 200 or 20.0 dBuV, and counted on the
    // way.
    while (last != 20.0) {
        const auto rows = channel.NextOf("rows");
        ASSERT_TRUE(rows) << "no update with the last reading after " << updates;
        ++updates;
        last = rows->value(QLatin1String("rows"))
                   .toArray()
                   .at(0)
                   .toObject()
                   .value(QLatin1String("rf"))
                   .toDouble();
    }
    EXPECT_LE(updates, 4);
    EXPECT_GE(updates, 1);
}

TEST_F(WebConsoleApi, ReceiverChannelSendsItsChangesAndASampleEachSecond) {
    Console->AddReceiver(WebApiTarget(6, QStringLiteral("Six"), QString()));
    Receiving(6, WebApiFrame(420));
    Advance(0);
    TWebApiChannel channel(Port, "/api/live?page=receiver&id=6");
    ASSERT_EQ(channel.Status, 200);
    const auto receiver = channel.NextOf("receiver");
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->value(QLatin1String("link")).toString(), QStringLiteral("receiving"));
    EXPECT_EQ(receiver->value(QLatin1String("meters")).toObject().value(QLatin1String("rf")).toDouble(), 42);
    EXPECT_TRUE(receiver->value(QLatin1String("rds")).isObject());
    EXPECT_TRUE(receiver->value(QLatin1String("alarms")).isArray());
    // At once the last whole second's sample: no frame then.
    const auto before = channel.NextOf("sample");
    ASSERT_TRUE(before);
    // The first sample is of the whole second before t0, which had no frame, so rf is null.
    EXPECT_EQ(before->value(QLatin1String("time")).toInteger(), kWebApiT0 / 1000 * 1000 - 1000);
    EXPECT_TRUE(before->value(QLatin1String("values")).toObject().value(QLatin1String("rf")).isNull());
    // The next second: the sample of the second with the frame.
    Advance(1000);
    const auto sample = channel.NextOf("sample");
    ASSERT_TRUE(sample);
    // The second starting at t0 held the frame of 420, so rf is 42.
    EXPECT_EQ(sample->value(QLatin1String("time")).toInteger(), kWebApiT0 / 1000 * 1000);
    EXPECT_EQ(sample->value(QLatin1String("values")).toObject().value(QLatin1String("rf")).toDouble(), 42);
    // A sample holds the same twelve values as the meters.
    EXPECT_EQ(sample->value(QLatin1String("values")).toObject().size(), 12);
    // A second without frames: a sample of nulls.
    Advance(1000);
    const auto empty = channel.NextOf("sample");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->value(QLatin1String("values")).toObject().value(QLatin1String("rf")).isNull());
}

TEST_F(WebConsoleApi, ChannelsAreCappedAndEndAtShutdown) {
    Advance(0);
    // One channel at most, so the next live request is refused with 503.
    Console->Live().SetLimit(1);
    TWebApiChannel first(Port, "/api/live?page=alarms");
    ASSERT_TRUE(first.NextOf("hello"));
    EXPECT_EQ(Get("/api/live?page=map").Status, 503);
    EXPECT_EQ(Console->Live().Open(), 1);
    // The other pages still answer while the channel holds its thread.
    EXPECT_EQ(Get("/api/fleet").Status, 200);
    // Shutdown ends it at once (the keep-alive is 15 s away), and no new
    // channel opens after it.
    QElapsedTimer t;
    t.start();
    Console->Shutdown();
    // The channel must close well within the 15 s keep-alive, so Shutdown ends it directly.
    EXPECT_TRUE(first.WaitClosed(kWebApiWait));
    EXPECT_LT(t.elapsed(), 10000);
    // After Shutdown new channels are refused with 503.
    EXPECT_EQ(Get("/api/live?page=alarms").Status, 503);
}

TEST_F(WebConsoleApi, ChannelOfAClientThatLeftIsFreed) {
    Advance(0);
    Console->Live().SetLimit(1);
    // A keep-alive every 20 ms, so a write soon finds the aborted client.
    Console->Live().SetKeepAliveMs(20);
    {
        TWebApiChannel gone(Port, "/api/live?page=alarms");
        ASSERT_TRUE(gone.NextOf("hello"));
        gone.Close();
    }
    // The next keep-alive finds the client gone and frees the channel, though
    // snapshots with nothing for the page keep coming.
    QElapsedTimer t;
    t.start();
    // Snapshots go on being made until the channel count drops or the time runs out.
    while (Console->Live().Open() > 0 && t.elapsed() < kWebApiWait) {
        Advance(250);
        QThread::msleep(5);
    }
    EXPECT_EQ(Console->Live().Open(), 0);
    TWebApiChannel next(Port, "/api/live?page=alarms");
    // The freed slot takes a new channel under the limit of one.
    EXPECT_EQ(next.Status, 200);
}

class WebConsoleGuarded : public WebConsoleApi {
protected:
    void SetUp() override {
        std::string problem;
        // Auth is set before the base SetUp so the endpoint starts with it; user op, password pw,
        // stored as a bcrypt hash.
        Auth = TBasicAuth::Create({{"op", monitortest::BcryptHash("pw")}}, problem);
        ASSERT_TRUE(Auth) << problem;
        WebConsoleApi::SetUp();
    }
};

TEST_F(WebConsoleGuarded, ApiAndLiveChannelsNeedThePassword) {
    Advance(0);
    // Every path, the page itself included, answers 401 without credentials.
    for (const QByteArray path : {"/api/fleet", "/api/live?page=fleet", "/api/alarms.csv", "/"})
        EXPECT_EQ(Get(path).Status, 401) << path.constData();
    // A view post is refused before its body matters.
    EXPECT_EQ(PostView(R"({"channel":"x","ids":[]})").Status, 401);
    EXPECT_EQ(WebApiCall(Port, "GET", "/api/fleet",
                         "Authorization: Basic " + QByteArray("op:pw").toBase64() + "\r\n")
                  .Status,
              200);
}

// The program against the simulator: the console shows the receiver as the
// simulator sends it, and a stop ends an open live channel instead of
// waiting on it.
TEST(WebConsoleProgram, ShowsTheSimulatedReceiverAndStopsWithAChannelOpen) {
    // One simulated receiver; Ports holds its listening port.
    TSimProcess sim(1);
    ASSERT_EQ(sim.Ports.size(), 1);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    monitortest::StoreBuilder store;
    store.Group(3, QStringLiteral("East"));
    // Device 4 in group 3, named East, on the simulator's port.
    store.Device(4, monitortest::TcpDevice(QStringLiteral("Ridge"), 3, sim.Ports[0]));
    ASSERT_EQ(store.Write(conf.path()), QString());
    // Metrics on port 0; MetricsPort reports the port actually bound, 0 when none was found.
    monitortest::MonitorProcess m(
        {QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();

    const TWebApiReply page = WebApiCall(port, "GET", "/");
    EXPECT_EQ(page.Status, 200);
    EXPECT_TRUE(page.Header("Content-Type").startsWith("text/html"));

    QJsonObject row;
    // Polls until the row shows the link receiving and a numeric rf, since the first frames come
    // only after connecting.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = WebApiCall(port, "GET", "/api/fleet")
                      .Json()
                      .toObject()
                      .value(QLatin1String("rows"))
                      .toArray()
                      .at(0)
                      .toObject();
            return row.value(QLatin1String("link")).toString() == QLatin1String("receiving") &&
                   row.value(QLatin1String("rf")).isDouble();
        },
        monitortest::kWait))
        << m.Log().toStdString();
    EXPECT_EQ(row.value(QLatin1String("id")).toInt(), 4);
    EXPECT_EQ(row.value(QLatin1String("group")).toString(), QStringLiteral("East"));
    const double mhz = row.value(QLatin1String("freq")).toDouble();
    // The frequency goes back to kHz through lround, so 98.7 * 1000 rounding to 98699.999 still
    // finds the station.
    const vsim::Station* station = vsim::FindStation(static_cast<int32_t>(std::lround(mhz * 1000)));
    ASSERT_NE(station, nullptr) << mhz;
    // The simulator fades by up to 1.5 dB.
    EXPECT_NEAR(row.value(QLatin1String("rf")).toDouble(), station->levelDbuV, 1.6);
    // Only a station with RDS sends a PI; it must appear as four uppercase hex digits.
    if (station->rds) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                row = WebApiCall(port, "GET", "/api/fleet")
                          .Json()
                          .toObject()
                          .value(QLatin1String("rows"))
                          .toArray()
                          .at(0)
                          .toObject();
                return row.value(QLatin1String("pi")).toString() ==
                       QString::asprintf("%04X", static_cast<unsigned>(station->eu.pi));
            },
            monitortest::kWait))
            << QJsonDocument(row).toJson().toStdString();
    }

    TWebApiChannel channel(port, "/api/live?page=receiver&id=4");
    ASSERT_EQ(channel.Status, 200);
    const auto receiver = channel.NextOf("receiver");
    ASSERT_TRUE(receiver);
    EXPECT_TRUE(receiver->value(QLatin1String("meters")).toObject().value(QLatin1String("dev")).isDouble());
    ASSERT_TRUE(channel.NextOf("sample"));
    // The stop comes with the receiver channel still open; the monitor must exit with code 0 and
    // the channel must be closed.
    ASSERT_TRUE(m.StopWith(SIGTERM)) << m.Log().toStdString();
    EXPECT_EQ(m.Proc().exitCode(), 0);
    EXPECT_TRUE(channel.WaitClosed(kWebApiWait));
}

} // namespace
