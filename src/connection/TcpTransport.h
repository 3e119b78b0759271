#pragma once
// TCP/IP transport: one IPv4 TCP client connection to a receiver.

#include "Conn.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

// A connection with a host and a port.
class TAConnTCP : public TConn {
public:
    explicit TAConnTCP(bool Silent, QObject* Parent = nullptr) : TConn(Silent, Parent) {}

    [[nodiscard]] QString Host() const { return FHost; }
    [[nodiscard]] int32_t Port() const { return FPort; }
    virtual void SetHost(const QString& Value) {
        if (Value != FHost) {
            FHost = Value;
        }
    }
    virtual void SetPort(int32_t Value) {
        if (Value != FPort) {
            FPort = Value;
        }
    }

protected:
    QString FHost; // dotted IPv4 address or host name; UI thread only
    int32_t FPort = 0;
};

struct TTcpSocket;

class TConnTCPfun : public TAConnTCP {
public:
    static constexpr int SocketBufferSize = 16384;

    explicit TConnTCPfun(bool Silent, QObject* Parent = nullptr);
    ~TConnTCPfun() override;

    bool Connect() override;
    // The given status is ignored: stNotConnected when not connected, then stDisconnecting.
    void Disconnect(TConnStatus Status) override;
    // [0] host, [1] port as decimal text; further elements are ignored.
    void SetProperties(const QStringList& Properties) override;

protected:
    TConnStatus DoConnect() override;
    TConnStatus DoRead(QByteArray& Data, int32_t& Count) override;
    TConnStatus DoWrite() override;
    TConnStatus DoDisconnect() override;
    [[nodiscard]] bool HasConnectionParams() const override;

private:
    // UI thread. Returns 0, or the errno of a socket that could not be made.
    int CreateSocket();
    void OnConnectNotification(uint32_t Generation);
    // Marks the current socket failed when its pending connect has failed.
    void CheckPendingConnect();
    void OnCloseNotification(uint32_t Generation);

    // Created, replaced and freed on the UI thread only (the connection thread
    // asks for that through a hand-over and waits), so the pointer never changes
    // under a hook that uses it.
    std::unique_ptr<TTcpSocket> FSocket;
    uint32_t FGeneration = 0;
    // Set by Connect: the next attempt starts on a fresh socket, not on one left
    // pending by an earlier, abandoned sequence.
    std::atomic<bool> FFreshSocket{false};
};
