#pragma once
// A loopback TCP port nobody listens on: connecting to it is refused at once.
// (The system may hand the port out again, but not within a test's seconds.)
#include <QHostAddress>
#include <QTcpServer>

inline quint16 ClosedPort() {
    QTcpServer s;
    (void)s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}
