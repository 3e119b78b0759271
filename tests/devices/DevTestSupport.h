#pragma once
// Shared pieces of the device tests: a window that records every call it
// gets, a recorder for device listeners, a loopback receiver and frames.

#include "CustomDeviceForm.h"
#include "TcpTransport.h"
#include "VantorParser.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace devtest {

// A frame around a payload, built by hand so the tests do not trust the code
// under test for it.
inline QByteArray Frame(const QByteArray& payload) {
    const uint16_t crc = VantorCRC16(reinterpret_cast<const uint8_t*>(payload.constData()),
                                     static_cast<size_t>(payload.size()));
    QByteArray f = QByteArray::fromHex("DEC0ADDE");
    f.append(static_cast<char>(payload.size() & 0xFF));
    f.append(static_cast<char>((payload.size() >> 8) & 0xFF));
    f.append(static_cast<char>(crc & 0xFF));
    f.append(static_cast<char>(crc >> 8));
    f.append(payload);
    return f;
}

// The firmware-version request: the smallest record there is.
inline QByteArray FwRequestPayload() {
    return QByteArray::fromHex("010006000000");
}

// A response-sized payload whose bytes say which one it is.
inline QByteArray Payload(char tag, int size = 20) {
    return QByteArray(size, tag);
}

// Every call a listener received, in order, as text.
struct CallLog {
    std::vector<std::string> calls;
    std::vector<QByteArray> packets;
    void Add(const std::string& s) { calls.push_back(s); }
    [[nodiscard]] size_t Count(const std::string& s) const {
        size_t n = 0;
        for (const auto& c : calls)
            n += c == s ? 1 : 0;
        return n;
    }
    [[nodiscard]] size_t CountPrefix(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& c : calls)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

// Stands in for the main window: listens to devices, answers window requests.
class DeviceObserver {
public:
    explicit DeviceObserver(CallLog* log) : FLog(log) {}
    void OnStatus(TDev* /*sender*/, TConnStatus status) {
        FLog->Add(std::string("status:") + ConnStatusName(status));
    }
    void OnAction(TDev* /*sender*/, TdAction action) { FLog->Add("action:" + std::to_string(action)); }
    void OnPacket(TDev* /*sender*/, const TChange* changes, int count) {
        FLog->Add("packets:" + std::to_string(count));
        for (int i = 0; i < count; ++i)
            FLog->packets.push_back(changes[i].Data);
    }
    void Register(TDev& dev) {
        dev.SetOnDeviceStatus(this, &DeviceObserver::OnStatus);
        dev.SetOnDeviceAction(this, &DeviceObserver::OnAction);
        dev.SetOnDevicePacket(this, &DeviceObserver::OnPacket);
    }

private:
    CallLog* FLog;
};

// The smallest device window: records every listener call and its own end.
class RecordingForm : public TCustomDeviceForm {
public:
    explicit RecordingForm(CallLog* log) : FLog(log) {}
    ~RecordingForm() override { FLog->Add("form:destroyed"); }

    void OnStatus(TDev* sender, TConnStatus status) override {
        TCustomDeviceForm::OnStatus(sender, status);
        FLog->Add(std::string("form-status:") + ConnStatusName(status));
    }
    void OnPacket(TDev* sender, const TChange* changes, int count) override {
        TCustomDeviceForm::OnPacket(sender, changes, count);
        FLog->Add("form-packets:" + std::to_string(count));
    }
    void OnAction(TDev* sender, TdAction action) override {
        TCustomDeviceForm::OnAction(sender, action);
        FLog->Add("form-action:" + std::to_string(action));
    }
    void OnData(TConn* sender, const QByteArray& data, int32_t count, double ts, uint32_t pid) override {
        TCustomDeviceForm::OnData(sender, data, count, ts, pid);
        FLog->Add("form-data");
    }
    void OnSend(TConn* sender, const QByteArray& data, int32_t count, double ts, uint32_t pid) override {
        TCustomDeviceForm::OnSend(sender, data, count, ts, pid);
        FLog->Add("form-send:" + data.toHex().toStdString());
    }

private:
    CallLog* FLog;
};

// A TCP connection that finds its peer quickly: short pauses between tries
// and polls, so the tests wait for events rather than for the defaults.
inline std::unique_ptr<TConnTCPfun> QuickTcp(bool silent) {
    auto conn = std::make_unique<TConnTCPfun>(silent);
    conn->SetReconnectTimeout(10);
    conn->SetIdleInterval(10);
    conn->SetPollInterval(5);
    return conn;
}

// A receiver on the loopback interface: accepts one client at a time.
class LoopbackReceiver {
public:
    LoopbackReceiver() {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection())
                FClient = s;
        });
    }
    [[nodiscard]] QStringList Properties() const {
        return {QStringLiteral("127.0.0.1"), QString::number(FServer.serverPort())};
    }
    [[nodiscard]] bool WaitForClient() {
        return QTest::qWaitFor([this] { return !FClient.isNull(); }, 10000);
    }
    void Send(const QByteArray& bytes) {
        if (FClient)
            FClient->write(bytes);
    }
    [[nodiscard]] QTcpSocket* Client() const { return FClient; }

private:
    QTcpServer FServer;
    QPointer<QTcpSocket> FClient;
};

} // namespace devtest
