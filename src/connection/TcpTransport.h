#pragma once
// TCP/IP transport: one IPv4 TCP client connection to a receiver.

#include "Conn.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A connection with a host and a port.
class TAConnTCP : public TConn {
public:
    explicit TAConnTCP(bool Silent, QObject* Parent = nullptr) : TConn(Silent, Parent) {}

    [[nodiscard]] QString Host() const {
        std::lock_guard lock(FAddressLock);
        return FHost;
    }
    [[nodiscard]] int32_t Port() const {
        std::lock_guard lock(FAddressLock);
        return FPort;
    }
    virtual void SetHost(const QString& Value) {
        std::lock_guard lock(FAddressLock);
        FHost = Value;
    }
    virtual void SetPort(int32_t Value) {
        std::lock_guard lock(FAddressLock);
        FPort = Value;
    }

protected:
    // Set on the UI thread, read by the link's loop when it connects.
    mutable std::mutex FAddressLock;
    QString FHost; // dotted IPv4 address or host name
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
    TConnStatus PollConnect() override;
    int Descriptor(bool& Connecting, bool& Renewed) override;
    [[nodiscard]] bool HooksMayWait() const override { return false; }
    void OnDetached() override;

private:
    // Loop thread. Returns 0, or the errno of a socket that could not be made.
    int CreateSocket();
    // Loop thread: starts the connect to the looked-up address.
    TConnStatus StartConnect();
    // Marks the current socket failed when its pending connect has failed; true
    // once it has connected.
    bool CheckPendingConnect();
    void DropSocket();

    // The socket, made, used and closed on the link's loop only.
    std::unique_ptr<TTcpSocket> FSocket;
    bool FRenewed = false; // loop thread: the descriptor changed since Descriptor() last looked
    // Set by Connect: the next attempt starts on a fresh socket, not on one left
    // pending by an earlier, abandoned sequence.
    std::atomic<bool> FFreshSocket{false};
    // Set when the UI thread is back in its event loop after the last Connect.
    std::atomic<bool> FUiListening{false};
};
