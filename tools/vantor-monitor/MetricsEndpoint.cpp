#include "MetricsEndpoint.h"

#include "CivetTls.h"
#include "HttpAnswer.h"
#include "TcpRelay.h"

#include <QByteArray>

#include <CivetServer.h>
#include <civetweb.h>
#include <openssl/crypto.h>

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
