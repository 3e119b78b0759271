#pragma once
// Device stores for the monitor's tests, written into a temporary folder as
// the desktop program writes them.
#include "Cp1252Text.h"
#include "DeviceConfig.h"
#include "DeviceStore.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace monitortest {

// The lines of a text file, without empty ones; none when it cannot be read.
inline QStringList ReadLines(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline TDeviceConfig TcpDevice(const QString& Name, int32_t GID, quint16 Port) {
    TDeviceConfig c{};
    GetDefaultDeviceConfig(c);
    c.GID = GID;
    c.Name.SetText(Name);
    c.Password.SetText(QStringLiteral("0000"));
    c.TCPEnabled = 1;
    c.TCPDefault = 1;
    c.TCPIP = 0x7F000001;
    c.TCPPort = Port;
    // Frames every 100 ms: the timing buffer plays within a second.
    c.RefreshRateB = 1;
    c.RefreshRateS = 1;
    return c;
}

class StoreBuilder {
public:
    StoreBuilder& Group(int32_t ID, const QString& Name) {
        FContent.Groups.push_back({ID, static_cast<int32_t>(FContent.Groups.size()), ToCp1252(Name)});
        return *this;
    }
    StoreBuilder& Device(int32_t ID, const TDeviceConfig& Config) {
        FContent.Devices.push_back(
            {ID, static_cast<int32_t>(FContent.Devices.size()), DeviceConfigToBytes(Config)});
        return *this;
    }
    [[nodiscard]] const TStoreContent& Content() const { return FContent; }
    // Writes the store into ConfDir; empty text on success.
    [[nodiscard]] QString Write(const QString& ConfDir) const {
        return WriteStoreFile(StoreFilePath(ConfDir), FContent);
    }

private:
    TStoreContent FContent;
};

} // namespace monitortest
