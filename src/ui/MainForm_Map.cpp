// The map area of the main window: markers, hovering, clicks, zoom, the map
// picture, and the requests device windows send about the map and charts.
#include "AlarmConsole.h"
#include "Chart.h"
#include "ChartLogo.h"
#include "DeviceManagerAdaptor.h"
#include "DeviceTreeModel.h"
#include "MainForm.h"
#include "Map.h"
#include "MapBalloon.h"
#include "NamedMapItem.h"
#include "lang.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QImageReader>
#include <QPainter>
#include <QSplitter>
#include <QTreeView>

// The adaptor makes one map item per manager device through OnCreateMapItem. It is filled before
// the map takes ownership of it. Dragging items is allowed, and the map's hover, click and change
// events are wired to this window.
void TMainForm::BuildMap() {
    FMap = new TMap(FSplitter);
    FMap->setAccessibleName(lang::tr("Map"));
    FMap->setStatusTip(lang::tr("Map"));
    FMap->setMinimumSize(100, 100);
    auto adaptor = std::make_unique<TDeviceManagerAdaptor>(&FDMgr);
    adaptor->SetOnCreateItem([this](TDev* Device) { return OnCreateMapItem(Device); });
    adaptor->Refill();
    FMap->SetItemIterator(std::move(adaptor));
    FMap->SetAllowItemDrag(true);
    FMap->SetOnItemOver([this](TMap*, TMapItem* Item, int X, int Y) { OnMapItemOver(Item, X, Y); });
    FMap->SetOnItemOut([this](TMap*, TMapItem* Item, int, int) { OnMapItemOut(Item); });
    FMap->SetOnItemClick([this](TMap*, TMapItem* Item, int, int) { OnMapItemClick(Item); });
    FMap->SetOnMapChange([this](TMap*) { UpdateActions(); });
    FMap->installEventFilter(this);
    FMapBalloon = new TMapBalloon(this);
    FMapBalloon->SetOnLink([this](TMapBalloonLink Link, uint32_t ID) { OnBalloonLink(Link, ID); });
}

void TMainForm::LoadMap() {
    FMap->LoadFromStream(FDM.Map());
    UpdateActions();
}

// The position, lock and name come from the config; a device without one keeps the item's
// defaults. Aqua is set before the alarm console decorates the marker, so its decoration comes
// last.
std::unique_ptr<TMapItem> TMainForm::OnCreateMapItem(TDev* Device) {
    auto item = std::make_unique<TNamedMapItem>();
    const TDeviceConfig* c = Device->Config();
    if (c != nullptr) {
        item->SetX(c->MapX);
        item->SetY(c->MapY);
        item->SetLocked(c->Locked != 0);
        item->SetName(c->Name.Text());
    }
    item->SetShowName(!FConfig.MAP_HideNames);
    item->SetColor(MARKER_AQUA);
    if (FAlarmConsole != nullptr)
        FAlarmConsole->DecorateMarker(Device, *item);
    return item;
}

void TMainForm::ActivateMarkerOf(TDev* Device) {
    if (TDeviceManagerAdaptor* items = Adaptor())
        FMap->SetActiveItem(items->ItemOf(Device));
}

// Hovering fills the balloon and shows it at the pointer. The marker's name also shows while
// hovered; OnMapItemOut restores the MAP_HideNames setting.
void TMainForm::OnMapItemOver(TMapItem* Item, int X, int Y) {
    TDeviceManagerAdaptor* items = Adaptor();
    TDev* dev = items != nullptr ? items->DeviceOf(Item) : nullptr;
    if (dev == nullptr)
        return;
    FMapBalloon->Fill(*dev, GroupNameOf(*dev), Item->Locked());
    FMapBalloon->ShowAt(QPoint(X, Y));
    if (auto* named = dynamic_cast<TNamedMapItem*>(Item))
        named->SetShowName(true);
}

void TMainForm::OnMapItemOut(TMapItem* Item) {
    if (auto* named = dynamic_cast<TNamedMapItem*>(Item))
        named->SetShowName(!FConfig.MAP_HideNames);
}

// Because items can be dragged, the item's position at the click is written back into the device's
// config and stored as its map position.
void TMainForm::OnMapItemClick(TMapItem* Item) {
    TDeviceManagerAdaptor* items = Adaptor();
    TDev* dev = items != nullptr ? items->DeviceOf(Item) : nullptr;
    if (dev == nullptr || dev->Config() == nullptr)
        return;
    const int x = Item->X();
    const int y = Item->Y();
    SelectDevice(dev);
    TDeviceConfig* c = dev->Config();
    c->MapX = x;
    c->MapY = y;
    dev->SetConfig(*c);
    FDM.UpdateDevice(*dev);
}

void TMainForm::OnBalloonLink(TMapBalloonLink Link, uint32_t DeviceID) {
    // The device the balloon was filled for may be gone by now.
    TDev* dev = FindDeviceByID(DeviceID);
    if (dev == nullptr)
        return;
    switch (Link) {
    case TMapBalloonLink::Connect:
        ToggleConnection(dev);
        break;
    case TMapBalloonLink::View:
        ShowDeviceWindow(dev);
        break;
    case TMapBalloonLink::Lock:
        ToggleLock(dev);
        break;
    }
}

void TMainForm::ZoomMap(int Delta) {
    // The zoom is relative: a zoom of 100 with Delta 25 asks for 125.
    FMap->SetZoom(FMap->Zoom() + Delta);
    UpdateActions();
}

void TMainForm::ZoomMap100() {
    FMap->SetZoom(100);
    UpdateActions();
}

void TMainForm::ToggleGrayScale() {
    FMap->SetGrayScale(!FMap->GrayScale());
    UpdateActions();
}

void TMainForm::NewMap() {
    // The file filter lists every format QImageReader supports, for example "Pictures (*.bmp *.png
    // …)".
    QStringList patterns;
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(f);
    const QString file = QFileDialog::getOpenFileName(
        this, lang::tr("New Map"), QString(),
        lang::tr("Pictures") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")"));
    if (!file.isEmpty())
        (void)NewMapFromFile(file);
}

// Any readable picture is stored as a BMP. The wait cursor is restored before any error box
// appears. A failed read or save shows the reader's error text. The size limit is shown in MiB by
// shifting out 20 bits, so a 16777216-byte limit shows as 16.
bool TMainForm::NewMapFromFile(const QString& FileName) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QImageReader reader(FileName);
    const QImage picture = reader.read();
    QByteArray bmp;
    if (!picture.isNull()) {
        // A bitmap of the same size with the picture drawn on it; what the
        // picture leaves transparent shows white.
        QImage bitmap(picture.size(), QImage::Format_RGB888);
        bitmap.fill(Qt::white);
        QPainter p(&bitmap);
        p.drawImage(0, 0, picture);
        p.end();
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        bitmap.save(&buffer, "BMP");
    }
    QGuiApplication::restoreOverrideCursor();
    if (picture.isNull() || bmp.isEmpty()) {
        ShowError(reader.errorString());
        return false;
    }
    if (!FDM.SetMap(bmp)) {
        ShowError(lang::tr("The map picture is too large to be stored (at most %1 MiB as a bitmap).")
                      .arg(STORE_MAX_MAP_BYTES >> 20));
        return false;
    }
    LoadMap();
    return true;
}

void TMainForm::ClearMap() {
    if (!Confirm(lang::tr("Are You Sure?")))
        return;
    FDM.ClearMap();
    LoadMap();
}

// A logo request carries the chart as a QObject*; every other request needs a TDev* that the
// manager still holds. "Show on map" activates and centres the device's marker and brings this
// window forward. "Store device" saves the device and refreshes its tree row.
void TMainForm::OnFormRequest(const TDeviceFormRequestSubject& Subject, int32_t Kind) {
    if (Kind == dfrDrawLogo) {
        if (const auto* chart = std::get_if<QObject*>(&Subject))
            DrawLogoOnChart(*chart);
        return;
    }
    const auto* devp = std::get_if<TDev*>(&Subject);
    TDev* dev = devp != nullptr ? *devp : nullptr;
    // A sender of the wrong kind, or a device no longer held, is ignored.
    if (dev == nullptr || FDMgr.FindDevice(dev) < 0)
        return;
    if (Kind == dfrShowOnMap) {
        ActivateMarkerOf(dev);
        if (TMapItem* item = FMap->ActiveItem())
            FMap->CenterItem(item);
        ForceForeground();
    } else if (Kind == dfrStoreDevice) {
        FDM.UpdateDevice(*dev);
        FModel->DeviceChanged(dev);
    }
}

void TMainForm::DrawLogoOnChart(QObject* Chart) {
    // A chart asks while its after-draw hooks run: its canvas is the draw in
    // progress, and its tag tells screen from paper.
    const auto* chart = qobject_cast<TChart*>(Chart);
    // Nothing is drawn when the object is not a TChart or has no canvas, which is the case outside
    // a draw.
    if (chart == nullptr || chart->Canvas() == nullptr)
        return;
    TChartCanvas& canvas = *chart->Canvas();
    DrawChartLogo(canvas.Painter, canvas.PlotRect, canvas.Tag);
}
