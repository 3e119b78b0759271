// The connection to a receiver on a serial port. The port is opened, read, written and
// closed only on the link's loop; outgoing bytes wait in the connection's send buffer.
#pragma once

#include "Conn.h"
#include "ConnectionParams.h"
#include "FtdiDriver.h"

#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class TConnCOM : public TConn {
public:
    // Queue sizes of the port, and how long a read waits for bytes it was told are there.
    static constexpr qint64 QueueSize = 2048;
    static constexpr int ReadWaitMs = 200;
    static constexpr int DefaultWriteTimeoutMs = 500;

    // Baud rates by their code in the properties; code 0 (custom) keeps the port's rate.
    static constexpr qint32 BaudRates[] = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                                           14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};

    explicit TConnCOM(bool Silent, QObject* Parent = nullptr);
    ~TConnCOM() override;

    bool Connect() override;
    void Disconnect(TConnStatus Status) override;
    // 0 port name, 1 no-data timeout (ms), 2 baud-rate code, 3 data-bits code, 4 parity code,
    // 5 stop-bits code, 6 hardware flow-control code, 7 software flow-control code.
    void SetProperties(const QStringList& Properties) override;

    [[nodiscard]] QString Port() const;
    void SetPort(const QString& Value);
    [[nodiscard]] TSerialLine Line() const;
    void SetLine(const TSerialLine& Value);

    // How long one pass may spend writing before the rest waits for the next pass.
    [[nodiscard]] int WriteTimeout() const { return FWriteTimeout.load(); }
    void SetWriteTimeout(int Ms) { FWriteTimeout.store(Ms); }

    // Why the last attempt to open the port failed, in words the user can act on; empty
    // when it opened or failed for no reason the user can help.

    // The serial ports present that can be opened exclusively now, by the names Connect takes.
    [[nodiscard]] static QStringList EnumerateDevices();
    // Of the given port names, those that can be opened exclusively now.
    [[nodiscard]] static QStringList FreePorts(const QStringList& Names);
    // Opens the port exclusively and closes it again: None when it is free, else why not.
    [[nodiscard]] static TPortOpenFailure ProbePort(const QString& Name);
    // The device node a port name stands for: names are taken under /dev/.
    [[nodiscard]] static QString PortPath(const QString& Name);

protected:
    TConnStatus DoConnect() override;
    TConnStatus DoRead(QByteArray& Data, int32_t& Count) override;
    TConnStatus DoWrite() override;
    TConnStatus DoDisconnect() override;
    // A port name.
    [[nodiscard]] bool HasConnectionParams() const override;
    // The open port's descriptor: bytes arriving wake the link; reads and writes may
    // still wait briefly for what the port promised, so the link keeps to the loop
    // for such transports.
    int Descriptor(bool& Connecting, bool& Renewed) override;
    void OnDetached() override;

private:
    using TLineSettings = TSerialLine;

    // Opens Port at Path for reading and writing, held by no one else; on failure it stays closed.
    [[nodiscard]] static TPortOpenFailure OpenExclusive(QSerialPort& Port, const QString& Path);
    // Opens the port exclusively and applies the line settings; the reason on failure.
    [[nodiscard]] bool OpenPort(const QString& Path, const TLineSettings& Line, TPortOpenFailure& Why);
    [[nodiscard]] bool ApplyLine(const TLineSettings& Line);
    void ClosePort();

    mutable std::mutex
        FPropsLock; // the fields below up to FCPD: set on the UI thread, used on the link's loop
    QString FPort;
    QString FPortPath; // the device node Connect chose
    TLineSettings FLine;

    // The port, created and used on the link's loop only.
    std::unique_ptr<QSerialPort> FCPD;
    bool FPortRenewed = false; // loop thread: opened or closed since Descriptor() last looked
    std::atomic<int> FWriteTimeout{DefaultWriteTimeoutMs};
};
