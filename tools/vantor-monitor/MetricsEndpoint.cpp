#include "MetricsEndpoint.h"

#include "CivetTls.h"
#include "HttpAnswer.h"
#include "TcpRelay.h"

#include <QByteArray>

#include <CivetServer.h>
#include <civetweb.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Civetweb keeps the endpoint as the user context of its C++ server, which is
// the user data of its context.
const TMetricsEndpoint* EndpointOf(const mg_connection* Conn) {
    // (A connection not yet taken by a thread has a context too.)
    const mg_context* context = Conn != nullptr ? mg_get_context(Conn) : nullptr;
    const auto* server = context != nullptr ? static_cast<CivetServer*>(mg_get_user_data(context)) : nullptr;
    return server != nullptr ? static_cast<const TMetricsEndpoint*>(server->getUserContext()) : nullptr;
}

// The gate every request passes first, whatever it asks for.
int BeginRequest(mg_connection* Conn) {
    const TMetricsEndpoint* endpoint = EndpointOf(Conn);
    if (endpoint == nullptr) {
        Respond(Conn, "503 Service Unavailable", "Content-Type: text/plain; charset=utf-8\r\n",
                "Service Unavailable\n");
        return 503;
    }
    return endpoint->Admit(Conn);
}

// The server's threads busy with a connection, for the endpoint's figures.
int EndpointInitConnection(const mg_connection* Conn, void**) {
    if (const TMetricsEndpoint* endpoint = EndpointOf(Conn))
        endpoint->NoteBusy(+1);
    return 0;
}

void EndpointCloseConnection(const mg_connection* Conn) {
    if (const TMetricsEndpoint* endpoint = EndpointOf(Conn))
        endpoint->NoteBusy(-1);
}

int InitSsl(void* SslContext, void* UserData) {
    const auto* server = static_cast<CivetServer*>(UserData);
    const auto* endpoint = static_cast<const TMetricsEndpoint*>(server->getUserContext());
    std::string error = "no TLS credentials";
    if (endpoint != nullptr && endpoint->Tls() != nullptr &&
        endpoint->Tls()->ApplyTo(static_cast<ssl_ctx_st*>(SslContext), error))
        return 1; // set up; civetweb adds nothing of its own
    if (endpoint != nullptr)
        endpoint->NoteServerMessage(("TLS: " + error).c_str());
    return -1;
}

int LogMessage(const mg_connection* Conn, const char* Message) {
    if (const TMetricsEndpoint* endpoint = EndpointOf(Conn))
        endpoint->NoteServerMessage(Message);
    return 1; // not printed: the endpoint reports what matters
}

QString HostText(const QHostAddress& Address) {
    return Address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]").arg(Address.toString())
               : Address.toString();
}

} // namespace

class TPageHandler : public CivetHandler {
public:
    explicit TPageHandler(bool Landing) : FLanding(Landing) {}
    bool handleGet(CivetServer*, mg_connection* Conn) override { return Serve(Conn); }
    bool handleHead(CivetServer*, mg_connection* Conn) override { return Serve(Conn); }
    bool handlePost(CivetServer*, mg_connection* Conn) override { return ServeOther(Conn); }

private:
    // Methods other than GET and HEAD only reach the web pages.
    bool ServeOther(mg_connection* Conn) const {
        const TMetricsEndpoint* endpoint = EndpointOf(Conn);
        const mg_request_info* info = mg_get_request_info(Conn);
        if (endpoint == nullptr || info == nullptr)
            return false;
        if (FLanding && endpoint->Web() != nullptr && endpoint->Web()->Serve(Conn, *info))
            return true;
        Respond(Conn, "405 Method Not Allowed",
                "Allow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n", "Method Not Allowed\n");
        return true;
    }

    bool Serve(mg_connection* Conn) const {
        const TMetricsEndpoint* endpoint = EndpointOf(Conn);
        if (endpoint == nullptr)
            return false;
        if (!FLanding) {
            RespondPacked(Conn, "200 OK", "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n",
                          endpoint->MetricsText());
            return true;
        }
        // The handler of "/" is civetweb's fallback for every other path too.
        const mg_request_info* info = mg_get_request_info(Conn);
        if (info != nullptr && endpoint->Web() != nullptr && endpoint->Web()->Serve(Conn, *info))
            return true;
        if (info == nullptr || info->local_uri == nullptr || std::strcmp(info->local_uri, "/") != 0)
            Respond(Conn, "404 Not Found", "Content-Type: text/plain; charset=utf-8\r\n", "Not Found\n");
        else
            Respond(Conn, "200 OK", "Content-Type: text/html; charset=utf-8\r\n", endpoint->LandingPage());
        return true;
    }

    bool FLanding;
};

std::unique_ptr<TMetricsEndpoint> TMetricsEndpoint::Start(TEndpointSettings Settings, TPageWriter Page,
                                                          QString& Error) {
    std::unique_ptr<TMetricsEndpoint> e(new TMetricsEndpoint);
    e->FSettings = std::move(Settings);
    e->FPage = std::move(Page);
    const TEndpointSettings& s = e->FSettings;
    const QString where = QStringLiteral("%1:%2").arg(HostText(s.Address)).arg(s.Port);
    const bool tls = s.Tls != nullptr;
    QString problem;
    if (tls && !PrepareCivetTls(problem)) {
        Error = QStringLiteral("cannot serve metrics over TLS on %1: %2").arg(where, problem);
        return nullptr;
    }
    // The front door listens on the address asked for, in front of a
    // loopback port of the server's own (the only way to IPv6, too).
    const TEndpointLimits& limits = s.Limits;
    const bool relayed = s.Address.protocol() == QAbstractSocket::IPv6Protocol || limits.FrontDoor;
    const QString listen = relayed ? QStringLiteral("127.0.0.1:0") : where;
    std::vector<std::string> options{
        "listening_ports", (listen + (tls ? QStringLiteral("s") : QString())).toStdString(), "num_threads",
        std::to_string(std::max(1, limits.WorkerThreads)), "request_timeout_ms",
        std::to_string(std::max(1, limits.RequestTimeoutMs)),
        // One request per connection: a connection between two requests
        // would hold a thread while it idles.
        "enable_keep_alive", "no", "max_request_size", std::to_string(limits.Door.MaxHeadBytes)};
    if (tls)
        options.insert(options.end(), {"ssl_protocol_version", "4"}); // TLS 1.2 and later
    CivetCallbacks callbacks{};
    callbacks.begin_request = BeginRequest;
    callbacks.log_message = LogMessage;
    callbacks.init_connection = EndpointInitConnection;
    callbacks.connection_close = EndpointCloseConnection;
    if (s.Auth)
        e->FLogins = std::make_unique<TLoginGuard>(limits.Logins);
    if (tls)
        callbacks.init_ssl = InitSsl;
    try {
        e->FServer = std::make_unique<CivetServer>(options, &callbacks, e.get());
    } catch (const std::exception& x) {
        const QString messages = e->ServerMessages();
        Error = QStringLiteral("cannot serve metrics on %1: %2")
                    .arg(where, messages.isEmpty() ? QString::fromLocal8Bit(x.what()) : messages);
        return nullptr;
    }
    for (const bool landing : {false, true}) {
        e->FPages.push_back(std::make_unique<TPageHandler>(landing));
        e->FServer->addHandler(landing ? "/" : "/metrics", *e->FPages.back());
    }
    const std::vector<int> ports = e->FServer->getListeningPorts();
    e->FPort = ports.empty() ? 0 : static_cast<quint16>(ports.front());
    // Knocked at on the way out when it is a loopback port.
    if (relayed || s.Address.isLoopback())
        e->FServerPort = e->FPort;
    if (relayed) {
        e->FRelay =
            TTcpRelay::Listen(s.Address, s.Port, e->FPort,
                              tls ? TTcpRelay::THead::Tls : TTcpRelay::THead::Http, limits.Door, problem);
        if (!e->FRelay) {
            Error = QStringLiteral("cannot serve metrics on %1: %2").arg(where, problem);
            return nullptr;
        }
        e->FPort = e->FRelay->Port();
    }
    return e;
}

TMetricsEndpoint::~TMetricsEndpoint() {
    // The front door closes its connections (the server's requests on them
    // end), and goes once the server's threads, which ask it for peers, have.
    if (FRelay)
        FRelay->Stop();
    // The server's threads end before the pages and registries they read go.
    // Its listening thread looks at its stop flag between two waits for a
    // connection, two seconds each: connections knock until it has ended.
    const quint16 port = FServerPort;
    std::atomic<bool> stopped{false};
    std::thread knocker;
    if (FServer && port != 0)
        knocker = std::thread([&stopped, port] {
            while (!stopped) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (fd >= 0) {
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                    ::close(fd);
                }
            }
        });
    FServer.reset();
    stopped = true;
    if (knocker.joinable())
        knocker.join();
    FRelay.reset();
}

QString TMetricsEndpoint::MetricsUrl() const {
    return QStringLiteral("%1://%2:%3/metrics")
        .arg(FSettings.Tls ? QStringLiteral("https") : QStringLiteral("http"), HostText(FSettings.Address))
        .arg(FPort);
}

TEndpointStats TMetricsEndpoint::Stats() const {
    TEndpointStats out;
    out.Busy = FBusy.load();
    out.MostBusy = FMostBusy.load();
    out.TooManyLogins = FTooMany.load();
    out.FailedLogins = FFailed.load();
    if (FRelay)
        out.Door = FRelay->Stats();
    return out;
}

void TMetricsEndpoint::NoteBusy(int Change) const {
    const int now = FBusy += Change;
    int most = FMostBusy.load();
    while (now > most && !FMostBusy.compare_exchange_weak(most, now)) {
    }
}

int TMetricsEndpoint::Admit(mg_connection* Conn) const {
    if (!FSettings.Auth)
        return 0;
    // Behind the front door the server sees its loopback connection: the
    // client is the one the front door joined to that port.
    const mg_request_info* info = mg_get_request_info(Conn);
    QHostAddress peer(QString::fromLatin1(info != nullptr ? info->remote_addr : ""));
    if (FRelay && info != nullptr && info->remote_port > 0)
        if (const auto client = FRelay->PeerOf(static_cast<quint16>(info->remote_port)))
            peer = *client;
    int retryAfter = 0;
    switch (Authorized(mg_get_header(Conn, "Authorization"), peer, retryAfter)) {
    case TAdmission::Pass:
        return 0;
    case TAdmission::TooMany:
        Respond(
            Conn, "429 Too Many Requests",
            ("Retry-After: " + std::to_string(retryAfter) + "\r\nContent-Type: text/plain; charset=utf-8\r\n")
                .c_str(),
            "Too Many Requests\n");
        return 429;
    case TAdmission::Unauthorized:
        break;
    }
    Respond(Conn, "401 Unauthorized",
            "WWW-Authenticate: Basic realm=\"vantor-monitor\", charset=\"UTF-8\"\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n",
            "Unauthorized\n");
    return 401;
}

TMetricsEndpoint::TAdmission TMetricsEndpoint::Authorized(const char* Header, const QHostAddress& Peer,
                                                          int& RetryAfter) const {
    if (!FSettings.Auth)
        return TAdmission::Pass;
    // No credentials at all (a browser's first request): asked for, no bcrypt, no failure.
    if (Header == nullptr || strncasecmp(Header, "Basic ", 6) != 0)
        return TAdmission::Unauthorized;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(Header + 6).trimmed(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return TAdmission::Unauthorized;
    QByteArray& pair = decoded.decoded;
    const qsizetype colon = pair.indexOf(':');
    // Counted per client (a network's /64 for IPv6), told by address.
    const std::string client = ClientKey(Peer);
    TAdmission verdict = TAdmission::Unauthorized;
    bool failed = false;
    bool refusing = false;
    if (colon > 0) {
        const std::string_view user(pair.constData(), static_cast<size_t>(colon));
        const std::string_view password(pair.constData() + colon + 1,
                                        static_cast<size_t>(pair.size() - colon - 1));
        TBasicAuth& auth = *FSettings.Auth;
        if (auth.Remembered(user, password)) {
            verdict = TAdmission::Pass;
        } else if ((RetryAfter = FLogins->RefusedFor(client)) > 0) {
            verdict = TAdmission::TooMany;
        } else {
            // Refused while it waited for a place to run its bcrypt, too.
            // The failure is counted before the next waiting check asks.
            const auto wanted = [&] { return (RetryAfter = FLogins->RefusedFor(client)) == 0; };
            switch (auth.Check(user, password, wanted, [&] { refusing = FLogins->NoteFailure(client); })) {
            case TBasicAuth::TVerdict::Match:
                verdict = TAdmission::Pass;
                break;
            case TBasicAuth::TVerdict::Skipped:
                verdict = TAdmission::TooMany;
                break;
            case TBasicAuth::TVerdict::Mismatch:
                failed = true;
                break;
            }
        }
    }
    OPENSSL_cleanse(pair.data(), static_cast<size_t>(pair.size()));
    if (verdict == TAdmission::TooMany)
        ++FTooMany;
    if (failed) {
        ++FFailed;
        const TLoginLimits& limits = FLogins->Limits();
        // The user name is not told: it may be a password typed in its place.
        QString line = QStringLiteral("metrics endpoint: failed login from %1").arg(Peer.toString());
        if (refusing)
            line += QStringLiteral("; %1 within %2 s: its requests without a verified password are answered "
                                   "429 until then")
                        .arg(limits.Failures)
                        .arg(static_cast<double>(limits.Window.count()) / 1000.0);
        (FSettings.Log ? FSettings.Log : TMonitorLogSink(LogWarning))(line);
    }
    return verdict;
}

std::string TMetricsEndpoint::MetricsText() const {
    return FPage();
}

void TMetricsEndpoint::NoteServerMessage(const char* Message) const {
    std::lock_guard lock(FMessagesMutex);
    // The last few: a server that does not start says why in its last words.
    if (FMessages.size() >= 4)
        FMessages.erase(FMessages.begin());
    FMessages.emplace_back(Message != nullptr ? Message : "");
}

QString TMetricsEndpoint::ServerMessages() const {
    std::lock_guard lock(FMessagesMutex);
    QStringList out;
    for (const std::string& m : FMessages)
        out << QString::fromStdString(m).trimmed();
    return out.join(QStringLiteral("; "));
}
