#pragma once
// The map view: the operator's map image (a site plan or a geographic map)
// with one marker per receiver on top.
//
// `TMap` is the view control itself. It shows the map at a zoom of 20..300 %
// from a scroll offset, draws the markers of its collection over it, lets the
// operator drag the map and (when allowed) the markers, and reports hovering,
// leaving and clicking a marker. The map blinks the markers once a second and
// can show a grey copy of the map.
//
// Coordinates: marker positions and the scroll offset (ZoomX, ZoomY) are map
// pixels. With z = Zoom / 100, map point (x, y) is shown at view point
// (trunc(x z) - trunc(ZoomX z), trunc(y z) - trunc(ZoomY z)), and view point
// (u, v) is map point (trunc(u / z + ZoomX), trunc(v / z + ZoomY)).
//
// Drawing: every change only marks the picture stale and asks for one repaint;
// the picture is painted when the view is next drawn, so any number of changes
// between two frames costs one paint. Only the visible part of the map is
// scaled, whatever the size of the map image.
//
// UI thread only.

#include "MapItem.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class TMap;

using TMapEvent = std::function<void(TMap* Sender)>;
// (map, marker, x, y): for hovering and leaving, the screen position of the
// marker's centre; for a click, the mouse position in the view.
using TMapItemEvent = std::function<void(TMap* Sender, TMapItem* Item, int X, int Y)>;

class TMap : public QWidget, private IMapItemsObserver {
    Q_OBJECT
public:
    explicit TMap(QWidget* Parent = nullptr);
    ~TMap() override;

    // --- The map image
    // Reads a Windows bitmap from the start of Stream and makes its grey
    // copy, then redraws and raises OnMapChange. An empty stream empties the
    // map. Bytes that are not a readable picture also leave the map empty,
    // showing "No Map Image" with the reason (LoadError) and raising
    // OnMapChange; the stream itself is never changed.
    void LoadFromStream(const QByteArray& Stream);
    // Why the last stream could not be shown; empty when it could.
    [[nodiscard]] const QString& LoadError() const { return FLoadError; }
    [[nodiscard]] bool Empty() const { return FMap.isNull(); }
    // The colour picture and its grey copy as loaded (32-bit pixels or
    // palette indices).
    [[nodiscard]] const QImage& MapImage() const { return FMap; }
    [[nodiscard]] const QImage& MapImageBW() const { return FMapBW; }
    [[nodiscard]] bool GrayScale() const { return FGrayScale; }
    void SetGrayScale(bool Value);

    // --- Geometry
    // (0, 0, picture width, picture height).
    [[nodiscard]] QRect Bounds() const { return QRect(0, 0, FBitmap.width(), FBitmap.height()); }
    // (0, 0, map width, map height).
    [[nodiscard]] QRect MapBounds() const { return QRect(0, 0, FMap.width(), FMap.height()); }
    // The part of the map shown: (ZoomX, ZoomY, trunc((view width + 1) / z),
    // trunc((view height + 1) / z)).
    [[nodiscard]] QRect ZoomRect() const;
    // The view's size.
    [[nodiscard]] int Width() const { return width(); }
    [[nodiscard]] int Height() const { return height(); }

    // --- Zoom and scrolling
    [[nodiscard]] int Zoom() const { return FZoom; }
    // Refused while the map is empty or outside MinZoomLevel..MaxZoomLevel.
    // The scroll offset stays as it is.
    void SetZoom(int Value);
    [[nodiscard]] int MaxZoomLevel() const { return FMaxZoomLevel; }
    [[nodiscard]] int MinZoomLevel() const { return FMinZoomLevel; }
    [[nodiscard]] int ZoomX() const { return FZoomX; }
    [[nodiscard]] int ZoomY() const { return FZoomY; }
    // A negative offset is refused; one that would show beyond the map's
    // right (bottom) edge is pulled back to it, and to 0 when the map is
    // narrower than the view.
    void SetZoomX(int Value);
    void SetZoomY(int Value);

    // --- Markers
    [[nodiscard]] TMapItemIterator* ItemIterator() const { return FItemIterator.get(); }
    // Takes the collection over; the previous one and its markers are freed.
    void SetItemIterator(std::unique_ptr<TMapItemIterator> Iterator);
    [[nodiscard]] TMapItem* ActiveItem() const { return FActiveItem; }
    void SetActiveItem(TMapItem* Item);
    [[nodiscard]] bool AllowItemDrag() const { return FAllowItemDrag; }
    void SetAllowItemDrag(bool Value) { FAllowItemDrag = Value; }
    // The marker under the mouse / pressed at the last button press.
    [[nodiscard]] TMapItem* HoveredItem() const { return FLastItemOver; }
    [[nodiscard]] TMapItem* PressedItem() const { return FMapItemClicked; }
    [[nodiscard]] bool Dragging() const { return FMapDrag || FMapDragItem; }

    // Scrolls so that the marker lies in the middle of the view.
    void CenterItem(const TMapItem* Item);
    // The first marker, in collection order, whose square contains view
    // point (U, V); null when there is none.
    [[nodiscard]] TMapItem* ItemClicked(int U, int V) const;
    // Brings markers outside the map back to (width, height) and markers
    // nearer the left or top edge than their size away from it. Locked
    // markers stay. Nothing without a collection or a map.
    void RepairItemPositions();
    // The view position of a marker's centre, and of its square.
    [[nodiscard]] QPoint ItemViewPos(const TMapItem* Item) const;
    [[nodiscard]] QRect ItemViewRect(const TMapItem* Item) const;
    // Map point to view point and back, as described above.
    [[nodiscard]] QPoint MapToView(int X, int Y) const;
    [[nodiscard]] QPoint ViewToMap(int U, int V) const;

    // --- Drawing
    // Marks the picture stale and asks for one repaint.
    void Invalidate();
    // Paints the picture now.
    virtual void Paint();
    // The picture of the view as last painted.
    [[nodiscard]] const QImage& Bitmap() const { return FBitmap; }
    // Toggles the flash phase (the flash timer calls it once a second).
    void DoFlash();
    [[nodiscard]] bool Flash() const { return FFlash; }
    [[nodiscard]] QTimer* FlashTimer() { return &FTimer; }

    // --- Events
    void SetOnMapChange(TMapEvent Handler) { FOnMapChange = std::move(Handler); }
    void SetOnMapDrag(TMapEvent Handler) { FOnMapDrag = std::move(Handler); }
    void SetOnItemOver(TMapItemEvent Handler) { FOnItemOver = std::move(Handler); }
    void SetOnItemOut(TMapItemEvent Handler) { FOnItemOut = std::move(Handler); }
    void SetOnItemClick(TMapItemEvent Handler) { FOnItemClick = std::move(Handler); }

    // What assistive technology reads for the map as a whole.
    [[nodiscard]] QString AccessibleDescriptionText() const;

protected:
    // Draws one marker's picture, its square centred on the marker's position.
    virtual void DrawItem(QPainter& Painter, const TMapItem& Item);

    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void ItemsChanged(TMapItem* Item) override;
    void ItemsFreeing() override;
    // Forgets the active, hovered and pressed markers without touching them
    // and ends any drag.
    void ForgetItems();
    void EndDrag();
    void RepairItemPosition(TMapItem& Item);
    void PaintMap(QPainter& Painter);
    void PaintEmpty(QPainter& Painter);
    void PaintZoomText(QPainter& Painter);
    // The screen position of a marker's centre.
    [[nodiscard]] QPoint ItemScreenPos(const TMapItem* Item) const;
    void RaiseItemEvent(const TMapItemEvent& Event, TMapItem* Item, int X, int Y);
    // Tells assistive technology, once per frame at most, that the markers
    // changed.
    void NoteAccessibleChange();
    void MapDragStep(int X, int Y);

    QImage FBitmap;
    QImage FMap;
    QImage FMapBW;
    QString FLoadError;
    bool FGrayScale = false;
    bool FDirty = true;
    int FZoomX = 0;
    int FZoomY = 0;
    int FZoom = 100;
    const int FMaxZoomLevel = 300;
    const int FMinZoomLevel = 20;
    QTimer FTimer;
    bool FFlash = false;
    bool FMapDrag = false;
    bool FMapDragItem = false;
    int FMapClickedX = 0;
    int FMapClickedY = 0;
    // Mouse movement of a map drag not yet turned into whole map pixels, in
    // hundredths of a view pixel, so slow drags at high zoom still scroll.
    int FDragRestX = 0;
    int FDragRestY = 0;
    TMapItem* FMapItemClicked = nullptr;
    int FLastMoveX = 0;
    int FLastMoveY = 0;
    TMapItem* FLastItemOver = nullptr;
    TMapItem* FActiveItem = nullptr;
    bool FAllowItemDrag = false;
    bool FAccessibleChangePending = false;
    // The next change of the collection repairs every marker, not only the
    // one that changed: the map or the collection is new.
    bool FRepairAll = true;
    std::unique_ptr<TMapItemIterator> FItemIterator;
    TMapEvent FOnMapChange;
    TMapEvent FOnMapDrag;
    TMapItemEvent FOnItemOver;
    TMapItemEvent FOnItemOut;
    TMapItemEvent FOnItemClick;
};
