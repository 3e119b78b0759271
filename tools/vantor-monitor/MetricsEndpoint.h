#pragma once
// The monitor's HTTP endpoint: /metrics for Prometheus and a small landing
// page at /, over plain HTTP or TLS, with or without passwords.
//
// The server is civetweb, the embedded HTTP server prometheus-cpp's pull
// exposer is built on, used here directly: the exposer serves metrics pages
// only, and its server (with its TLS set-up and request callbacks) is out of
// reach, while the landing page must be served and guarded like /metrics.
// Every request passes one gate before any page: with passwords configured,
// a request without the right ones gets 401 and nothing else, whatever it
// asks for. The metrics page is written when a scrape comes, on the
// server's own threads.
#include "BasicAuth.h"
#include "TlsCredentials.h"

#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CivetServer;
class TPageHandler;
class TTcpRelay;

struct mg_connection;
struct mg_request_info;

// The pages served beside /metrics (the web console): every request for
// another path reaches Serve, after the gate, on one of the server's
// threads (several at once).
class TWebPages {
public:
    virtual ~TWebPages() = default;
    // Answers the request and returns true, or returns false for "404".
    virtual bool Serve(mg_connection* Conn, const mg_request_info& Request) = 0;
};

struct TEndpointSettings {
    QHostAddress Address = QHostAddress(QHostAddress::LocalHost);
    quint16 Port = 9464; // 0: a free port
    // Null: plain HTTP.
    std::shared_ptr<const TTlsCredentials> Tls;
    // Null: no passwords asked for.
    std::shared_ptr<TBasicAuth> Auth;
    // The HTML of the landing page at /, when Web does not answer it.
    std::string LandingPage;
    // Null: the landing page and /metrics only.
    std::shared_ptr<TWebPages> Web;
};

class TMetricsEndpoint {
public:
    // Writes the page of /metrics, in Prometheus's text format; called on the
    // server's threads, possibly two at once.
    using TPageWriter = std::function<std::string()>;

    // Serves what Page writes at /metrics. Null, with Error set, when the
    // address cannot be served (taken, not local, not permitted) or TLS
    // cannot start.
    [[nodiscard]] static std::unique_ptr<TMetricsEndpoint> Start(TEndpointSettings Settings, TPageWriter Page,
                                                                 QString& Error);
    ~TMetricsEndpoint();
    TMetricsEndpoint(const TMetricsEndpoint&) = delete;
    TMetricsEndpoint& operator=(const TMetricsEndpoint&) = delete;

    // The port served (the system's choice when 0 was asked for).
    [[nodiscard]] quint16 Port() const { return FPort; }
    // "https://[::1]:9464/metrics".
    [[nodiscard]] QString MetricsUrl() const;

    // The server's request handling, reached from its C callbacks.
    [[nodiscard]] bool Authorized(const char* AuthorizationHeader) const;
    [[nodiscard]] const std::string& LandingPage() const { return FSettings.LandingPage; }
    [[nodiscard]] TWebPages* Web() const { return FSettings.Web.get(); }
    [[nodiscard]] std::string MetricsText() const;
    [[nodiscard]] const TTlsCredentials* Tls() const { return FSettings.Tls.get(); }
    void NoteServerMessage(const char* Message) const;

private:
    TMetricsEndpoint() = default;
    [[nodiscard]] QString ServerMessages() const;

    TEndpointSettings FSettings;
    TPageWriter FPage;
    std::unique_ptr<CivetServer> FServer;
    std::vector<std::unique_ptr<TPageHandler>> FPages;
    std::unique_ptr<TTcpRelay> FRelay;
    quint16 FPort = 0;
    // The server's own messages while it starts, for the reason it did not.
    mutable std::mutex FMessagesMutex;
    mutable std::vector<std::string> FMessages;
};
