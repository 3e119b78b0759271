#pragma once
// Serves an address the HTTP server cannot listen on itself by joining each
// connection to the server's own loopback port, byte for byte.
//
// Debian 12's civetweb is built without IPv6, so an IPv6 --metrics address is
// served through this relay. The relay only carries bytes: TLS, client
// certificates and passwords are the server's business on either way in, so
// the loopback port is no way around them. It runs on a thread of its own;
// a scrape never waits for the receivers' thread, nor they for a scrape.
#include <QHostAddress>
#include <QString>
#include <QThread>

#include <memory>

class QTcpServer;

class TTcpRelay {
public:
    // Listens on Address:Port (0: a free port) and joins every connection to
    // 127.0.0.1:Target. Null, with Error set, when it cannot listen.
    [[nodiscard]] static std::unique_ptr<TTcpRelay> Listen(const QHostAddress& Address, quint16 Port,
                                                           quint16 Target, QString& Error);
    ~TTcpRelay();
    TTcpRelay(const TTcpRelay&) = delete;
    TTcpRelay& operator=(const TTcpRelay&) = delete;

    [[nodiscard]] quint16 Port() const { return FPort; }

private:
    TTcpRelay() = default;

    QThread FThread;
    QTcpServer* FServer = nullptr; // lives on FThread
    quint16 FPort = 0;
};
