#pragma once
// Shared pieces of the receiver session tests (and the device window's): a
// device with its session, a receiver simulator process, and a scripted
// loopback receiver that records every command the session sends.
#include "ReceiverSession.h"
#include "VantorParser.h"

#include "SimProcess.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace sessiontest {

// A device as the main window builds one, with a session of its own and no
// window at all.
class SessionRig {
public:
    explicit SessionRig(const TDeviceConfig& config, TSessionKind kind = TSessionKind::Window) {
        FDev = std::make_unique<TDev>();
        FDev->SetPA(std::make_unique<TpaVantor>());
        FDev->SetConfig(config);
        FDev->SetSilent(false);
        FSession = std::make_unique<TReceiverSession>(nullptr, kind);
        FSession->SetDevice(FDev.get());
        FDev->SetOnDevicePacket(this, &SessionRig::OnPacket);
        QObject::connect(FSession.get(), &TReceiverSession::StatusChanged,
                         [this](const TSessionStatus& s) { FStatuses << s.Text; });
    }
    ~SessionRig() {
        // As the window closes: disconnect, then the session lets go.
        FDev->Disconnect();
        FSession.reset();
        FDev.reset();
    }
    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    [[nodiscard]] TDev& Dev() { return *FDev; }
    [[nodiscard]] TReceiverSession& Session() { return *FSession; }
    [[nodiscard]] const QStringList& Statuses() const { return FStatuses; }
    [[nodiscard]] const std::vector<QByteArray>& Packets() const { return FPackets; }
    [[nodiscard]] std::string History() const { return FStatuses.join(QLatin1Char('|')).toStdString(); }

    void OnPacket(TDev* /*sender*/, const TChange* changes, int count) {
        for (int i = 0; i < count; ++i)
            FPackets.push_back(changes[i].Data);
    }

private:
    std::unique_ptr<TDev> FDev;
    std::unique_ptr<TReceiverSession> FSession;
    QStringList FStatuses;
    std::vector<QByteArray> FPackets;
};

inline TDeviceConfig BaseConfig(const QString& name) {
    TDeviceConfig c{};
    GetDefaultDeviceConfig(c);
    c.Name.SetText(name);
    c.Password.SetText(QStringLiteral("0000"));
    // Frames every 100 ms: the timing buffers fill within a second.
    c.RefreshRateB = 1;
    c.RefreshRateS = 1;
    return c;
}

inline TDeviceConfig TcpConfig(const QString& name, quint16 port) {
    TDeviceConfig c = BaseConfig(name);
    c.TCPEnabled = 1;
    c.TCPDefault = 1;
    c.TCPIP = 0x7F000001;
    c.TCPPort = port;
    return c;
}

// The receiver simulator serving one receiver, started for one test.
class Sim : public TSimProcess {
public:
    explicit Sim(const QStringList& args, bool pty = false)
        : TSimProcess(1, args, pty), Port(Ports.value(0)) {}
    quint16 Port = 0;
};

// One command the session sent, as the receiver reads it.
struct Command {
    uint16_t Id = 0;
    QByteArray Payload;
};

// A receiver on a loopback socket that answers the set-up requests and
// records everything the session sends, session by session.
class FakeReceiver : public QObject {
public:
    explicit FakeReceiver(bool rightPassword = true) : FRightPassword(rightPassword) {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection()) {
                FSocket = s;
                Sessions.emplace_back();
                FParser.Clear();
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    if (s == FSocket)
                        FParser.OnData(s->readAll());
                });
            }
        });
        FParser.SetOnPacket([this](const TChange* c, int n) {
            for (int i = 0; i < n; ++i)
                Handle(c[i].Data);
        });
    }
    [[nodiscard]] quint16 Port() const { return FServer.serverPort(); }

    // Sends bytes that are already framed, in one write.
    void SendFramed(const QByteArray& frames) {
        if (FSocket != nullptr)
            FSocket->write(frames);
    }
    // Sends a payload to the session, framed.
    void Send(const QByteArray& payload) {
        if (FSocket != nullptr) {
            FSocket->write(VantorFrame(payload));
            FSocket->flush();
        }
    }
    // Closes the current session from the receiver's side.
    void Drop() {
        if (FSocket != nullptr) {
            FSocket->disconnectFromHost();
            FSocket = nullptr;
        }
    }
    template <class T> static QByteArray Response(T rec, uint16_t id, int64_t stamp) {
        rec.Header.CommandID = id;
        rec.Header.Len = sizeof(T);
        rec.Header.Flags = 0;
        rec.Header.TimeStamp = stamp;
        return RecordBytes(rec);
    }
    [[nodiscard]] std::vector<uint16_t> Ids(size_t session) const {
        std::vector<uint16_t> ids;
        if (session < Sessions.size())
            for (const Command& c : Sessions[session])
                ids.push_back(c.Id);
        return ids;
    }

    std::vector<std::vector<Command>> Sessions;
    int64_t Stamp = 0x0102030405060708LL;
    bool AnswerSignal = true;

private:
    void Handle(const QByteArray& payload) {
        TCommandHeader h{};
        if (!ReadRecord(payload, h))
            return;
        const uint16_t id = h.CommandID;
        Sessions.back().push_back({id, payload});
        if (id == ID_RMT_GET_FW_VER) {
            Send(Response(RES_RMT_GET_FW_VER{}, ID_RES_RMT_GET_FW_VER, Stamp));
        } else if (id == ID_RMT_GET_AUTHORIZE) {
            RES_RMT_GET_AUTHORIZE res{};
            QByteArray d = AuthDigest(Stamp, QByteArrayLiteral("0000"));
            if (!FRightPassword)
                d[0] = static_cast<char>(d[0] ^ 0x5A);
            std::memcpy(res.digest, d.constData(), 16);
            Send(Response(res, ID_RES_RMT_GET_AUTHORIZE, Stamp));
        } else if (id == ID_RMT_GET_NV) {
            Send(Response(RES_RMT_GET_NV{}, ID_RES_RMT_GET_NV, Stamp));
        } else if ((id == ID_RMT_SET_FFT || id == ID_RMT_SET_SCOPE) && AnswerSignal) {
            TResponseHeader ack{id, sizeof(TResponseHeader), 0, Stamp};
            Send(RecordBytes(ack));
        }
    }

    bool FRightPassword;
    QTcpServer FServer;
    QTcpSocket* FSocket = nullptr;
    TpaVantor FParser;
};

// Basic frames of a loopback receiver, one every 100 ms of its clock. A
// second's worth goes out at once first, so a buffer starts playing soon and
// never runs dry while the test thread is busy (a dry buffer would make the
// session slow the period down on its own).
class BasicFrameStream {
public:
    BasicFrameStream(FakeReceiver& rx, int64_t firstStamp) : FRx(rx), FStamp(firstStamp) {
        Record.Frequency = 98500;
        Record.rf_lvl = 705;
        Record.mpx_lvl = 720;
        Record.mpxp_lvl = 720;
        Record.mpxn_lvl = 700;
        FTimer.setInterval(100);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { SendOne(); });
    }
    void Start() {
        for (int i = 0; i < 10; ++i)
            SendOne();
        FTimer.start();
    }
    // What the receiver measures and echoes from now on.
    RES_RMT_GET_PAR_BASIC Record{};

private:
    void SendOne() {
        FRx.Send(FakeReceiver::Response(Record, ID_RES_RMT_GET_PAR_BASIC, FStamp));
        FStamp += 100;
    }
    FakeReceiver& FRx;
    QTimer FTimer;
    int64_t FStamp;
};

} // namespace sessiontest
