#pragma once
// Shared pieces of the map tests: map pictures as stored, a plain marker,
// devices with a name and a position, and the marker the main window makes.

#include "DevManager.h"
#include "DeviceManagerAdaptor.h"
#include "Map.h"
#include "NamedMapItem.h"
#include "TColor.h"
#include "TcpTransport.h"
#include "TestOutput.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTest>

#include <memory>

namespace maptest {

// Where screenshots go: $VANTOR_TEST_OUTPUT, else the current folder.
inline QString TestOutputPath(const QString& name) {
    return TestOutputFile(name);
}

// The picture as the store keeps it: a BMP file.
inline QByteArray BmpOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

inline QImage Solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A map with four coloured quarters and a grid every 50 pixels, so a
// screenshot shows where it is scrolled to.
inline QImage Quarters(int w, int h) {
    QImage image = Solid(w, h, 0xFFE0F0D0);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(200, 230, 255));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(255, 230, 200));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(230, 255, 200));
    p.setPen(QColor(120, 120, 120));
    for (int x = 0; x < w; x += 50)
        p.drawLine(x, 0, x, h - 1);
    for (int y = 0; y < h; y += 50)
        p.drawLine(0, y, w - 1, y);
    return image;
}

// A marker that paints a solid square of its own size.
class SquareMarker : public TMapItem {
public:
    explicit SquareMarker(int x = 0, int y = 0, int size = 20, QRgb colour = 0xFF0000FF)
        : FSize(size), FColour(colour) {
        SetX(x);
        SetY(y);
    }
    [[nodiscard]] int GetWidth() const override { return FSize; }
    [[nodiscard]] int GetHeight() const override { return FSize; }
    void PaintOn(QImage& bitmap, bool /*flash*/) const override {
        bitmap = QImage(FSize, FSize, QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(FColour);
    }

private:
    int FSize;
    QRgb FColour;
};

// A map view of the given size whose flash timer is stopped, so that the
// tests decide when it blinks.
inline std::unique_ptr<TMap> MakeView(int w, int h) {
    auto map = std::make_unique<TMap>();
    map->FlashTimer()->stop();
    map->resize(w, h);
    return map;
}

// A device with a name and a stored map position, ready for the manager.
inline std::unique_ptr<TDev> MakeDevice(const QString& name, int mapX = 100, int mapY = 100,
                                        bool locked = false) {
    auto config = std::make_unique<TDeviceConfig>();
    GetDefaultDeviceConfig(*config);
    config->Name.SetText(name);
    config->MapX = mapX;
    config->MapY = mapY;
    config->Locked = locked ? 1 : 0;
    auto dev = std::make_unique<TDev>();
    dev->SetConfig(std::move(config));
    return dev;
}

// Makes the device report a connection state, as its connection would. The
// connection is attached on first use; the device owns and frees it.
inline void ReportStatus(TDev& dev, TConnStatus status) {
    if (dev.Conn() == nullptr)
        dev.SetConn(std::make_unique<TConnTCPfun>(false));
    dev.Conn()->OnStatus().Raise(dev.Conn(), status);
}

// The marker the main window makes for a device: its stored position, lock
// and name, the name shown, aqua.
inline std::unique_ptr<TMapItem> CreateNamedItem(TDev* dev) {
    auto item = std::make_unique<TNamedMapItem>();
    const TDeviceConfig* config = dev->Config();
    item->SetX(config->MapX);
    item->SetY(config->MapY);
    item->SetLocked(config->Locked != 0);
    item->SetShowName(true);
    item->SetName(config->Name.Text());
    item->SetColor(MARKER_AQUA);
    return item;
}

inline QRgb Opaque(QRgb c) {
    return c | 0xFF000000u;
}

// The picture the view shows after it has drawn everything pending.
inline QImage Shown(TMap& map) {
    return map.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace maptest
