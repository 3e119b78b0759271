#pragma once
// The endpoint's front door: it accepts every connection to the metrics
// address and joins each one to the HTTP server's own loopback port, byte for
// byte, once the client has said what it wants.
//
// The HTTP server gives each connection one of its request threads from the
// moment it accepts it: a client that opens a connection and sends half a
// request holds a thread until the server's read time-out, and enough of them
// leave nothing for a scrape. The front door holds such a connection itself,
// at the cost of one descriptor and a small buffer, on one thread of its own
// (an event loop over all connections): it joins a connection to the server
// only once the request head is complete (the blank line that ends the
// headers) or, over TLS, once the first handshake record (the client's hello)
// has arrived whole. A head that does not arrive within HeadTimeoutMs of the
// connection is dropped, however slowly its bytes trickle in.
//
// The front door only carries bytes: TLS, client certificates and passwords
// are the server's business whichever way a connection comes in, so the
// loopback port is no way around them. Past the first record a TLS
// connection is opaque; it is bounded by the server's own time-outs, by
// IdleTimeoutMs and by how many connections of one address the server may
// hold at once (MaxUpstreamPerAddress; the others wait here).
//
// Bounded: at most MaxConnections connections are held, MaxPerAddress of one
// address (a newcomer over either cap takes the place of the connection that
// has waited longest for its request head, or is refused when none waits);
// each direction holds at most BufferBytes not yet sent, and the side that
// would add more is not read until the other side takes some (the TCP window
// then closes on the sender). A half-close is passed on: a client that sends
// its request and shuts its sending side gets its answer. A connection with
// no byte moving either way for IdleTimeoutMs is closed.
//
// Behind the front door every request reaches the server from 127.0.0.1;
// PeerOf() names the client behind a connection, by the loopback port the
// front door connected from (the remote port the server sees).
//
// Debian 12's civetweb is built without IPv6, so an IPv6 address could be
// served through the front door only in any case.
#include <QHostAddress>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The client a per-client limit counts: an IPv4 address as it is, an IPv6
// address by its /64 (one host may hold every address of its network);
// "2001:db8:1:2::/64".
[[nodiscard]] std::string ClientKey(const QHostAddress& Address);

struct TRelayLimits {
    // Connections held at once, and held from one client (ClientKey).
    int MaxConnections = 2048;
    int MaxPerAddress = 512;
    // Connections of one address joined to the server at once (each holds
    // one of its request threads): room for the console's live channels of
    // one browser host, and some left for everyone else.
    int MaxUpstreamPerAddress = 48;
    // From accepting a connection to its complete request head.
    int HeadTimeoutMs = 10000;
    // No byte moving either way (a live channel sends a comment every 15 s).
    int IdleTimeoutMs = 60000;
    // Bytes not yet sent, per direction and connection.
    int BufferBytes = 64 * 1024;
    // The longest request head taken (the server's own limit).
    int MaxHeadBytes = 16 * 1024;
};

// What the front door holds now and held at most, for tests and benchmarks.
struct TRelayStats {
    int Connections = 0;
    int Upstream = 0;
    int64_t BufferedBytes = 0;
    int64_t MostBufferedBytes = 0;
    int MostConnections = 0;
    // The most joined to the server at once: a bound on its threads busy
    // with the front door's connections, TLS handshakes included.
    int MostUpstream = 0;
    uint64_t Accepted = 0;
    // Refused over a cap, or dropped to make room for a newcomer.
    uint64_t Refused = 0;
    uint64_t Evicted = 0;
    // Closed for a late head or for idling.
    uint64_t TimedOut = 0;
};

class TTcpRelay {
public:
    enum class THead { Http, Tls };
    // Listens on Address:Port (0: a free port) and joins every connection to
    // 127.0.0.1:Target once its head (Head) has arrived. Null, with Error
    // set, when it cannot listen.
    [[nodiscard]] static std::unique_ptr<TTcpRelay> Listen(const QHostAddress& Address, quint16 Port,
                                                           quint16 Target, THead Head,
                                                           const TRelayLimits& Limits, QString& Error);
    ~TTcpRelay();
    TTcpRelay(const TTcpRelay&) = delete;
    TTcpRelay& operator=(const TTcpRelay&) = delete;

    // Closes every connection and listens no more; PeerOf() answers none
    // from then on, and may still be asked (by the server's last requests).
    void Stop();

    [[nodiscard]] quint16 Port() const;
    // The client behind the front door's connection from loopback port
    // UpstreamPort; none for a connection that did not come through it.
    [[nodiscard]] std::optional<QHostAddress> PeerOf(quint16 UpstreamPort) const;
    [[nodiscard]] TRelayStats Stats() const;

    class TLoop;

private:
    TTcpRelay() = default;
    std::unique_ptr<TLoop> FLoop;
};
