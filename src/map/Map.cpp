/*
 * The map control's image, geometry, markers and drawing. Each state change calls Invalidate,
 * which marks the picture stale and schedules a repaint. paintEvent then rebuilds FBitmap with
 * Paint only when it is stale or the wrong size, and copies out the exposed area. LoadFromStream
 * fills FMap and its grey copy FMapBW, and PaintMap scales one of them into FBitmap with ScaleInto
 * before the arrows, zoom text and markers are drawn. The marker collection reports through
 * ItemsChanged and ItemsFreeing; the map keeps raw pointers to the active, hovered and pressed
 * markers, and ForgetItems drops them before the markers are freed.
 */
#include "Map.h"

#include "BitmapConvert.h"
#include "MapAccessible.h"
#include "lang.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Arrows that say there is more map to the left and above.
const QPolygon LEFT_ARROW({{14, 8}, {20, 2}, {20, 6}, {26, 6}, {26, 10}, {20, 10}, {20, 14}});
// Both arrows are view-pixel outlines in the top-left corner.
const QPolygon UP_ARROW({{8, 14}, {14, 20}, {10, 20}, {10, 26}, {6, 26}, {6, 20}, {2, 20}});

// Map pixels to view pixels, widened to 64 bits for the product and truncated: 7 at Zoom 150 gives
// 10.
int Scale(int Value, int Zoom) {
    return static_cast<int>(int64_t(Value) * Zoom / 100);
}

} // namespace

TMap::TMap(QWidget* Parent) : QWidget(Parent) {
    InstallMapAccessibility();
    setAccessibleName(lang::tr("Map"));
    // Move events then arrive with no button held, as hovering over markers needs.
    setMouseTracking(true);
    // Every pixel comes from the picture: nothing to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One flash phase per second.
    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, [this] { DoFlash(); });
    FTimer.start();
    // The first paint then builds the picture.
    Invalidate();
}

TMap::~TMap() {
    // The observer is cleared before the markers are forgotten and the collection freed, so
    // freeing it cannot report back to this map.
    FTimer.stop();
    if (FItemIterator) {
        FItemIterator->SetObserver(nullptr);
        ForgetItems();
        FItemIterator.reset();
    }
}

// --- The map image

void TMap::LoadFromStream(const QByteArray& Stream) {
    // An empty stream clears the map without raising OnMapChange or asking for a full repair of
    // the markers.
    FLoadError.clear();
    if (Stream.isEmpty()) {
        FMap = QImage();
        FMapBW = QImage();
        Invalidate();
        NoteAccessibleChange();
        return;
    }
    TMapImageRead read = ReadMapImage(Stream);
    if (!read.Error.isEmpty()) {
        FMap = QImage();
        FMapBW = QImage();
        FLoadError = read.Error;
    } else {
        FMap = std::move(read.Image);
        // copy() makes a separate image, so turning it grey leaves FMap in colour.
        FMapBW = FMap.copy();
        ConvertToGray(FMapBW);
    }
    // Markers are measured against the new map at the next change.
    FRepairAll = true;
    Invalidate();
    NoteAccessibleChange();
    if (FOnMapChange) {
        // The handler is copied before the call, so it stays alive even if it replaces itself
        // through SetOnMapChange.
        const TMapEvent handler = FOnMapChange;
        handler(this);
    }
}

void TMap::SetGrayScale(bool Value) {
    // Both pictures already exist, so switching only needs a repaint.
    if (Value == FGrayScale)
        return;
    FGrayScale = Value;
    Invalidate();
}

// --- Zoom and scrolling

QRect TMap::ZoomRect() const {
    // Example: a view 399 wide at Zoom 200 shows 400 * 100 / 200 = 200 map pixels. FZoom stays
    // within 20..300, so it is never 0 here.
    return QRect(FZoomX, FZoomY, static_cast<int>(int64_t(width() + 1) * 100 / FZoom),
                 static_cast<int>(int64_t(height() + 1) * 100 / FZoom));
}

void TMap::SetZoom(int Value) {
    // The offsets are not clamped to the new zoom here; the next SetZoomX or SetZoomY call clamps
    // them.
    if (Empty() || Value == FZoom || Value < FMinZoomLevel || Value > FMaxZoomLevel)
        return;
    FZoom = Value;
    Invalidate();
    NoteAccessibleChange();
}

void TMap::SetZoomX(int Value) {
    if (Value == FZoomX || Value < 0)
        return;
    const int previous = FZoomX;
    FZoomX = Value;
    const QRect shown = ZoomRect();
    // Example: map 500 wide, view 399 at Zoom 100 (shown width 400), Value 150: excess 50 pulls
    // FZoomX back to 100. When the map is narrower than the view, the result goes below 0 and
    // stops at 0.
    const int excess = shown.left() + shown.width() - FMap.width();
    if (excess > 0)
        FZoomX = std::max(0, FZoomX - excess);
    // Also when pulled back all the way to 0: the view shows the new offset.
    if (FZoomX != previous)
        Invalidate();
}

void TMap::SetZoomY(int Value) {
    if (Value == FZoomY || Value < 0)
        return;
    const int previous = FZoomY;
    // Same clamping as SetZoomX, against the map's height.
    FZoomY = Value;
    const QRect shown = ZoomRect();
    const int excess = shown.top() + shown.height() - FMap.height();
    if (excess > 0)
        FZoomY = std::max(0, FZoomY - excess);
    if (FZoomY != previous)
        Invalidate();
}

// --- Markers

void TMap::SetItemIterator(std::unique_ptr<TMapItemIterator> Iterator) {
    if (Iterator.get() == FItemIterator.get())
        return;
    if (FItemIterator) {
        // The old collection is detached and its pointers dropped before it is freed.
        FItemIterator->SetObserver(nullptr);
        ForgetItems();
        FItemIterator.reset();
    }
    FItemIterator = std::move(Iterator);
    if (FItemIterator)
        FItemIterator->SetObserver(this);
    // The markers are then measured against the map at the collection's next change.
    FRepairAll = true;
    Invalidate();
    NoteAccessibleChange();
}

void TMap::SetActiveItem(TMapItem* Item) {
    if (Item == FActiveItem)
        return;
    TMapItem* previous = FActiveItem;
    FActiveItem = Item;
    // Only the map's own active marker is ever switched on, so at most one marker is active
    // through this path.
    if (previous != nullptr)
        previous->SetActive(false);
    if (Item != nullptr)
        Item->SetActive(true);
}

void TMap::ItemsChanged(TMapItem* Item) {
    if (FItemIterator && !Empty()) {
        // A null Item means the whole collection changed. Repairs need a loaded map, since they
        // are measured against its size.
        if (FRepairAll || Item == nullptr) {
            RepairItemPositions();
            FRepairAll = false;
        } else {
            // Every other marker was repaired against this map already and
            // has not changed since.
            RepairItemPosition(*Item);
        }
    }
    Invalidate();
    NoteAccessibleChange();
}

void TMap::ItemsFreeing() {
    ForgetItems();
}

void TMap::ForgetItems() {
    // The markers are being freed: drop the pointers, never follow them.
    FActiveItem = nullptr;
    FLastItemOver = nullptr;
    FMapItemClicked = nullptr;
    EndDrag();
}

void TMap::EndDrag() {
    // The leftover drag fractions reset with the drag, so the next drag starts from zero.
    FMapDrag = false;
    FMapDragItem = false;
    FDragRestX = 0;
    FDragRestY = 0;
    unsetCursor();
}

void TMap::CenterItem(const TMapItem* Item) {
    if (Item == nullptr)
        return;
    // Half the view in map pixels: a view 400 wide at Zoom 200 gives 100, so a marker at x 300
    // asks for ZoomX 200. SetZoomX then pulls it back from the right edge if needed.
    SetZoomX(std::max(0, Item->X() - static_cast<int>(int64_t(width() / 2) * 100 / FZoom)));
    SetZoomY(std::max(0, Item->Y() - static_cast<int>(int64_t(height() / 2) * 100 / FZoom)));
}

TMapItem* TMap::ItemClicked(int U, int V) const {
    if (!FItemIterator)
        return nullptr;
    const int count = FItemIterator->Count();
    // The first hit wins, matching Paint, which draws the first marker on top.
    for (int i = 0; i < count; ++i) {
        TMapItem* item = FItemIterator->Item(i);
        if (item != nullptr && ItemViewRect(item).contains(U, V))
            return item;
    }
    return nullptr;
}

void TMap::RepairItemPosition(TMapItem& Item) {
    // A marker past the map's right or bottom edge is first moved to the point one marker size in
    // from the top-left corner.
    if (Item.X() > FMap.width() || Item.Y() > FMap.height()) {
        Item.SetX(Item.GetWidth());
        Item.SetY(Item.GetHeight());
    }
    // Example: a 16-pixel marker at x 5 moves to x 16.
    if (Item.X() < Item.GetWidth())
        Item.SetX(Item.GetWidth());
    if (Item.Y() < Item.GetHeight())
        Item.SetY(Item.GetHeight());
}

void TMap::RepairItemPositions() {
    if (!FItemIterator || Empty())
        return;
    // The count is read again each pass.
    for (int i = 0; i < FItemIterator->Count(); ++i) {
        if (TMapItem* item = FItemIterator->Item(i))
            RepairItemPosition(*item);
    }
}

QPoint TMap::MapToView(int X, int Y) const {
    // Each term is truncated on its own, as ScaleInto does, so markers stay on the pixels they
    // mark. Example: x 15 with ZoomX 15 at Zoom 150 gives 22 - 22 = 0.
    return QPoint(Scale(X, FZoom) - Scale(FZoomX, FZoom), Scale(Y, FZoom) - Scale(FZoomY, FZoom));
}

QPoint TMap::ViewToMap(int U, int V) const {
    // Example: u 10 at Zoom 150 with ZoomX 15 gives trunc(6.67 + 15) = 21.
    return QPoint(static_cast<int>(std::trunc(double(U) * 100.0 / FZoom + FZoomX)),
                  static_cast<int>(std::trunc(double(V) * 100.0 / FZoom + FZoomY)));
}

QPoint TMap::ItemViewPos(const TMapItem* Item) const {
    return Item == nullptr ? QPoint() : MapToView(Item->X(), Item->Y());
}

QRect TMap::ItemViewRect(const TMapItem* Item) const {
    if (Item == nullptr)
        return {};
    const QPoint centre = ItemViewPos(Item);
    // With an odd size the square reaches one pixel further right and down: width 15 starts at
    // centre - 7.
    return QRect(centre.x() - Item->GetWidth() / 2, centre.y() - Item->GetHeight() / 2, Item->GetWidth(),
                 Item->GetHeight());
}

QPoint TMap::ItemScreenPos(const TMapItem* Item) const {
    return mapToGlobal(ItemViewPos(Item));
}

// --- Drawing

void TMap::Invalidate() {
    FDirty = true;
    // update() only schedules a repaint, and Qt merges several requests into one frame.
    update();
}

void TMap::DoFlash() {
    FFlash = !FFlash;
    Invalidate();
}

void TMap::Paint() {
    // The flag is cleared first, so a change made while painting still asks for another paint.
    FDirty = false;
    if (FBitmap.size() != size())
        FBitmap = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_RGB32);
    if (FBitmap.isNull())
        return;
    // White under the map shows wherever ScaleInto leaves target pixels beyond the source unset.
    FBitmap.fill(Qt::white);
    QPainter painter(&FBitmap);
    if (Empty()) {
        PaintEmpty(painter);
    } else {
        PaintMap(painter);
    }
    if (FItemIterator) {
        // Last to first, so the first lies on top, as a click finds it.
        for (int i = FItemIterator->Count() - 1; i >= 0; --i) {
            if (const TMapItem* item = FItemIterator->Item(i))
                DrawItem(painter, *item);
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen on a rectangle one pixel smaller keeps the whole border inside the picture.
    painter.drawRect(0, 0, FBitmap.width() - 1, FBitmap.height() - 1);
}

void TMap::PaintEmpty(QPainter& Painter) {
    QFont bold = font();
    bold.setBold(true);
    Painter.setFont(bold);
    Painter.setPen(Qt::red);
    const QString text = lang::tr("No Map Image");
    const QFontMetrics metrics(bold);
    const int textWidth = metrics.horizontalAdvance(text);
    const int x = (FBitmap.width() - textWidth) / 2;
    const int y = (FBitmap.height() - metrics.height()) / 2;
    // drawText at a point takes the baseline, so the ascent is added to the centred top.
    Painter.drawText(QPoint(x, y + metrics.ascent()), text);
    if (FLoadError.isEmpty())
        return;
    // Why the stored picture is not shown, under the title.
    Painter.setFont(font());
    Painter.setPen(Qt::black);
    // The reason wraps in the area below the title, 4 pixels in from the sides.
    const QRect below(4, y + metrics.height() + 4, FBitmap.width() - 8,
                      FBitmap.height() - y - metrics.height() - 8);
    Painter.drawText(below, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, FLoadError);
}

void TMap::PaintMap(QPainter& Painter) {
    ScaleInto(FGrayScale ? FMapBW : FMap, FBitmap, FZoom, FZoomX, FZoomY);
    Painter.setBrush(Qt::blue);
    // The arrows' outline switches between red and white with the flash phase.
    Painter.setPen(QPen(FFlash ? Qt::red : Qt::white, 1));
    if (FZoomX > 0)
        Painter.drawPolygon(LEFT_ARROW);
    if (FZoomY > 0)
        Painter.drawPolygon(UP_ARROW);
    PaintZoomText(Painter);
}

void TMap::PaintZoomText(QPainter& Painter) {
    QFont bold = font();
    bold.setBold(true);
    Painter.setFont(bold);
    const QFontMetrics metrics(bold);
    const QString text = QString::number(FZoom) + QStringLiteral("%");
    const int x = FBitmap.width() - metrics.horizontalAdvance(text) - 4;
    const int baseline = metrics.ascent();
    // Black around, white inside: readable on any map.
    Painter.setPen(Qt::black);
    // Four copies around (x, 4), one pixel to each side, outline the text.
    for (const QPoint d : {QPoint(1, 4), QPoint(-1, 4), QPoint(0, 3), QPoint(0, 5)})
        Painter.drawText(QPoint(x + d.x(), d.y() + baseline), text);
    Painter.setPen(Qt::white);
    Painter.drawText(QPoint(x, 4 + baseline), text);
}

void TMap::DrawItem(QPainter& Painter, const TMapItem& Item) {
    const QPoint centre = ItemViewPos(&Item);
    const QPoint topLeft(centre.x() - Item.GetWidth() / 2, centre.y() - Item.GetHeight() / 2);
    // The picture only reaches right and down from there: a marker beyond the
    // view's right or bottom edge is not even painted into its picture.
    if (topLeft.x() >= FBitmap.width() || topLeft.y() >= FBitmap.height())
        return;
    // The marker supplies a separate picture for each flash phase.
    const QImage& picture = Item.Picture(FFlash);
    // Markers lying wholly left of or above the view are skipped too.
    if (!QRect(topLeft, picture.size()).intersects(FBitmap.rect()))
        return;
    Painter.drawImage(topLeft, picture);
}

void TMap::paintEvent(QPaintEvent* Event) {
    // The picture is repainted only when stale or resized; otherwise the last one is reused.
    if (FDirty || FBitmap.size() != size())
        Paint();
    QPainter painter(this);
    // Only the exposed rectangle is copied to the screen.
    painter.drawImage(Event->rect(), FBitmap, Event->rect());
}

void TMap::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Paint then reallocates the picture at the new size.
    Invalidate();
}

// --- Accessibility

QString TMap::AccessibleDescriptionText() const {
    if (Empty()) {
        QString text = lang::tr("No Map Image");
        if (!FLoadError.isEmpty())
            text += QStringLiteral(". ") + FLoadError;
        return text;
    }
    // Arguments fill %1, %2 and %3 in order: width, height, zoom.
    return lang::tr("Map image %1 x %2 pixels, zoom %3 %").arg(FMap.width()).arg(FMap.height()).arg(FZoom);
}

void TMap::NoteAccessibleChange() {
    // While a notice is pending, further changes join it.
    if (FAccessibleChangePending)
        return;
    FAccessibleChangePending = true;
    // The zero-delay timer fires after the current events are handled, and its context object
    // keeps it from running once the map is gone.
    QTimer::singleShot(0, this, [this] {
        FAccessibleChangePending = false;
        // The reorder event is built and sent only while an accessibility client is active.
        if (QAccessible::isActive()) {
            QAccessibleEvent event(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&event);
        }
    });
}
