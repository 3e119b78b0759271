#include "TcpRelay.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Joins a client's connection to the server's port. The client's socket owns
// the server-side one, and goes once the client's side is closed; whichever
// side closes first, the other is closed after what it still has to send.
void Join(QTcpSocket* Client, quint16 Target) {
    auto* server = new QTcpSocket(Client);
    QObject::connect(Client, &QTcpSocket::readyRead, server,
                     [Client, server] { server->write(Client->readAll()); });
    QObject::connect(server, &QTcpSocket::readyRead, Client,
                     [Client, server] { Client->write(server->readAll()); });
    QObject::connect(server, &QAbstractSocket::disconnected, Client,
                     [Client] { Client->disconnectFromHost(); });
    QObject::connect(server, &QAbstractSocket::errorOccurred, Client, [Client, server] {
        // A server that closes after its answer reports that as an error too,
        // after the answer was read; the client gets what is left to send.
        Client->write(server->readAll());
        Client->disconnectFromHost();
    });
    QObject::connect(Client, &QAbstractSocket::disconnected, server, [server] { server->abort(); });
    QObject::connect(Client, &QAbstractSocket::disconnected, Client, &QObject::deleteLater);
    // Bytes the client sends before this connects wait in the socket's buffer.
    server->connectToHost(QHostAddress(QHostAddress::LocalHost), Target);
}

} // namespace

std::unique_ptr<TTcpRelay> TTcpRelay::Listen(const QHostAddress& Address, quint16 Port, quint16 Target,
                                             QString& Error) {
    std::unique_ptr<TTcpRelay> relay(new TTcpRelay);
    relay->FThread.setObjectName(QStringLiteral("metrics-relay"));
    relay->FThread.start();
    relay->FServer = new QTcpServer;
    relay->FServer->moveToThread(&relay->FThread);
    QTcpServer* server = relay->FServer;
    bool listening = false;
    QMetaObject::invokeMethod(
        server,
        [&] {
            listening = server->listen(Address, Port);
            if (!listening) {
                Error = server->errorString();
                return;
            }
            relay->FPort = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, server, [server, Target] {
                while (QTcpSocket* client = server->nextPendingConnection())
                    Join(client, Target);
            });
        },
        Qt::BlockingQueuedConnection);
    if (!listening)
        return nullptr;
    return relay;
}

TTcpRelay::~TTcpRelay() {
    // The server and every connection (its children) go on their own thread.
    if (FServer != nullptr)
        QMetaObject::invokeMethod(
            FServer, [this] { delete FServer; }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
}
