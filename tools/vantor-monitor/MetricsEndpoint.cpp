#include "MetricsEndpoint.h"

#include "CivetTls.h"
#include "TcpRelay.h"

#include <QByteArray>

#include <CivetServer.h>
#include <civetweb.h>
#include <openssl/crypto.h>
#include <zlib.h>

#include <cstring>
#include <string_view>
#include <strings.h>

namespace {

// Civetweb keeps the endpoint as the user context of its C++ server, which is
// the user data of its context.
const TMetricsEndpoint* EndpointOf(const mg_connection* Conn) {
    const mg_context* context = Conn != nullptr ? mg_get_context(Conn) : nullptr;
    const auto* server = context != nullptr ? static_cast<CivetServer*>(mg_get_user_data(context)) : nullptr;
    return server != nullptr ? static_cast<const TMetricsEndpoint*>(server->getUserContext()) : nullptr;
}

bool IsHead(const mg_connection* Conn) {
    const mg_request_info* info = mg_get_request_info(Conn);
    return info != nullptr && info->request_method != nullptr &&
           std::strcmp(info->request_method, "HEAD") == 0;
}

// One whole answer; the connection closes after it (civetweb keeps none alive).
void Respond(mg_connection* Conn, const char* Status, const char* Headers, std::string_view Body) {
    mg_printf(Conn, "HTTP/1.1 %s\r\n%sContent-Length: %zu\r\nConnection: close\r\n\r\n", Status, Headers,
              Body.size());
    if (!IsHead(Conn))
        mg_write(Conn, Body.data(), Body.size());
}

// Whether the client takes a gzip body, as a Prometheus server asks: a page of
// a thousand receivers shrinks about tenfold.
bool AcceptsGzip(const mg_connection* Conn) {
    const char* accepted = mg_get_header(Conn, "Accept-Encoding");
    return accepted != nullptr && std::string_view(accepted).find("gzip") != std::string_view::npos;
}

// Body as one gzip member; empty when zlib fails (the page then goes plain).
// The fastest level: a page of 10,000 receivers (20 MB) packs in a quarter of
// the default level's CPU (about 50 ms against 220) and comes out 1.9 MB
// instead of 1.4, which matters little to a scrape on a local network.
std::string Gzip(std::string_view Body) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&z, static_cast<uLong>(Body.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Body.data()));
    z.avail_in = static_cast<uInt>(Body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

// The gate every request passes first, whatever it asks for.
int BeginRequest(mg_connection* Conn) {
    const TMetricsEndpoint* endpoint = EndpointOf(Conn);
    if (endpoint != nullptr && endpoint->Authorized(mg_get_header(Conn, "Authorization")))
        return 0;
    Respond(Conn, "401 Unauthorized",
            "WWW-Authenticate: Basic realm=\"vantor-monitor\", charset=\"UTF-8\"\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n",
            "Unauthorized\n");
    return 401;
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

private:
    bool Serve(mg_connection* Conn) const {
        const TMetricsEndpoint* endpoint = EndpointOf(Conn);
        if (endpoint == nullptr)
            return false;
        if (!FLanding) {
            const std::string text = endpoint->MetricsText();
            const std::string packed = AcceptsGzip(Conn) ? Gzip(text) : std::string();
            if (packed.empty())
                Respond(Conn, "200 OK", "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n", text);
            else
                Respond(Conn, "200 OK",
                        "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                        "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n",
                        packed);
            return true;
        }
        // The handler of "/" is civetweb's fallback for every other path too.
        const mg_request_info* info = mg_get_request_info(Conn);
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
    // An IPv6 address is served by the relay, in front of a loopback port of the server's own.
    const bool relayed = s.Address.protocol() == QAbstractSocket::IPv6Protocol;
    const QString listen = relayed ? QStringLiteral("127.0.0.1:0") : where;
    std::vector<std::string> options{"listening_ports",
                                     (listen + (tls ? QStringLiteral("s") : QString())).toStdString(),
                                     "num_threads", "2"};
    if (tls)
        options.insert(options.end(), {"ssl_protocol_version", "4"}); // TLS 1.2 and later
    CivetCallbacks callbacks{};
    callbacks.begin_request = BeginRequest;
    callbacks.log_message = LogMessage;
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
    if (relayed) {
        e->FRelay = TTcpRelay::Listen(s.Address, s.Port, e->FPort, problem);
        if (!e->FRelay) {
            Error = QStringLiteral("cannot serve metrics on %1: %2").arg(where, problem);
            return nullptr;
        }
        e->FPort = e->FRelay->Port();
    }
    return e;
}

TMetricsEndpoint::~TMetricsEndpoint() {
    FRelay.reset();
    // The server's threads end before the pages and registries they read go.
    FServer.reset();
}

QString TMetricsEndpoint::MetricsUrl() const {
    return QStringLiteral("%1://%2:%3/metrics")
        .arg(FSettings.Tls ? QStringLiteral("https") : QStringLiteral("http"), HostText(FSettings.Address))
        .arg(FPort);
}

bool TMetricsEndpoint::Authorized(const char* Header) const {
    if (!FSettings.Auth)
        return true;
    if (Header == nullptr || strncasecmp(Header, "Basic ", 6) != 0)
        return false;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(Header + 6).trimmed(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    QByteArray& pair = decoded.decoded;
    const qsizetype colon = pair.indexOf(':');
    const bool ok =
        colon > 0 && FSettings.Auth->Check(std::string_view(pair.constData(), colon),
                                           std::string_view(pair.constData() + colon + 1,
                                                            static_cast<size_t>(pair.size() - colon - 1)));
    OPENSSL_cleanse(pair.data(), static_cast<size_t>(pair.size()));
    return ok;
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
