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
//
// Under attack. Every connection comes in through the front door
// (TcpRelay.h), which holds it until its request head (or TLS hello) has
// arrived, so idle and trickling clients hold a descriptor, not one of the
// server's threads. The server has enough threads for the console's live
// channels (each holds one while its page is open) and a scrape besides,
// keeps no connection open between requests, and gives up on a TLS
// handshake, a request head or a body read after RequestTimeoutMs. A wrong
// password is logged with the client's address (never the name tried: it may
// be a mistyped password) and counted per address (TLoginGuard): an address
// over its failures gets 429 with Retry-After at once, without a bcrypt,
// unless it sends a remembered pair, so Prometheus beside a guesser keeps
// scraping. At most a few bcrypts run at once (TBasicAuth).
#include "BasicAuth.h"
#include "MonitorLog.h"
#include "TcpRelay.h"
#include "TlsCredentials.h"

#include <QHostAddress>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CivetServer;
class TPageHandler;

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

// How much the endpoint takes on at once, and how long it waits.
struct TEndpointLimits {
    // The server's request threads: the console's live channels (at most 32,
    // each holding one) with room besides for scrapes and pages.
    int WorkerThreads = 64;
    // The server's wait for a TLS handshake, and for each read of a request
    // head or body; the front door bounds the plain request head as a whole.
    int RequestTimeoutMs = 10000;
    TRelayLimits Door;
    TLoginLimits Logins;
    // False: an IPv4 address is served by the server itself, without the
    // front door (for benchmarks; an IPv6 address always has it).
    bool FrontDoor = true;
};

// What the endpoint holds now and held at most, for tests and benchmarks.
struct TEndpointStats {
    // Connections on the server's threads now, and the most at once (from
    // the end of a TLS handshake; Door.MostUpstream counts handshakes too).
    int Busy = 0;
    int MostBusy = 0;
    // Answered 429 for too many failed logins, and 401 after a bcrypt.
    uint64_t TooManyLogins = 0;
    uint64_t FailedLogins = 0;
    TRelayStats Door;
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
    TEndpointLimits Limits;
    // Where failed logins are told (LogWarning when null).
    TMonitorLogSink Log;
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

    [[nodiscard]] TEndpointStats Stats() const;

    // The server's request handling, reached from its C callbacks.
    // The gate: 0 to go on to the page, else the status it answered.
    [[nodiscard]] int Admit(mg_connection* Conn) const;
    enum class TAdmission { Pass, Unauthorized, TooMany };
    // Whether the Authorization header passes, for a client at Peer;
    // RetryAfter is set with TooMany.
    [[nodiscard]] TAdmission Authorized(const char* AuthorizationHeader, const QHostAddress& Peer,
                                        int& RetryAfter) const;
    void NoteBusy(int Change) const;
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
    std::unique_ptr<TLoginGuard> FLogins;
    quint16 FPort = 0;
    quint16 FServerPort = 0;
    mutable std::atomic<int> FBusy{0};
    mutable std::atomic<int> FMostBusy{0};
    mutable std::atomic<uint64_t> FTooMany{0};
    mutable std::atomic<uint64_t> FFailed{0};
    // The server's own messages while it starts, for the reason it did not.
    mutable std::mutex FMessagesMutex;
    mutable std::vector<std::string> FMessages;
};
