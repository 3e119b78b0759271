// The map's mouse handling: map drag, marker drag, hovering and clicks.
#include "Map.h"

#include <QMouseEvent>

void TMap::RaiseItemEvent(const TMapItemEvent& Event, TMapItem* Item, int X, int Y) {
    if (!Event)
        return;
    // A handler may replace the handler it runs in.
    const TMapItemEvent handler = Event;
    handler(this, Item, X, Y);
}

void TMap::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(Event);
        return;
    }
    const QPoint at = Event->position().toPoint();
    FMapItemClicked = ItemClicked(at.x(), at.y());
    FMapClickedX = at.x();
    FMapClickedY = at.y();
    if (FMapItemClicked == nullptr) {
        FMapDrag = true;
        FDragRestX = 0;
        FDragRestY = 0;
        setCursor(Qt::SizeAllCursor);
    } else if (FAllowItemDrag) {
        FMapDragItem = true;
        setCursor(Qt::ClosedHandCursor);
        if (FLastItemOver != nullptr)
            RaiseItemEvent(FOnItemOut, FLastItemOver, at.x(), at.y());
    }
}

void TMap::MapDragStep(int X, int Y) {
    // Hundredths of a view pixel, so what does not make a whole map pixel at
    // this zoom is carried to the next step instead of being dropped.
    FDragRestX += (FMapClickedX - X) * 100;
    FDragRestY += (FMapClickedY - Y) * 100;
    const int stepX = FDragRestX / FZoom;
    const int stepY = FDragRestY / FZoom;
    FDragRestX -= stepX * FZoom;
    FDragRestY -= stepY * FZoom;
    // A drag past the map's left or top edge stops at the edge.
    int x = FZoomX + stepX;
    int y = FZoomY + stepY;
    if (x < 0) {
        x = 0;
        FDragRestX = 0;
    }
    if (y < 0) {
        y = 0;
        FDragRestY = 0;
    }
    SetZoomX(x);
    SetZoomY(y);
}

void TMap::mouseMoveEvent(QMouseEvent* Event) {
    const QPoint at = Event->position().toPoint();
    if (FMapDrag) {
        MapDragStep(at.x(), at.y());
        FMapClickedX = at.x();
        FMapClickedY = at.y();
        FLastItemOver = nullptr;
        if (FOnMapDrag) {
            const TMapEvent handler = FOnMapDrag;
            handler(this);
        }
        return;
    }
    if (FMapDragItem) {
        if (FMapItemClicked != nullptr) {
            const QPoint target = ViewToMap(at.x(), at.y());
            FMapItemClicked->SetX(target.x());
            // The marker may have been freed by a handler of the first move.
            if (FMapItemClicked != nullptr)
                FMapItemClicked->SetY(target.y());
        }
        FLastItemOver = nullptr;
        return;
    }
    TMapItem* item = ItemClicked(at.x(), at.y());
    if (item != nullptr) {
        const QPoint centre = ItemScreenPos(item);
        FLastMoveX = centre.x();
        FLastMoveY = centre.y();
        if (item != FLastItemOver) {
            FLastItemOver = item;
            RaiseItemEvent(FOnItemOver, item, centre.x(), centre.y());
        }
    } else if (FLastItemOver != nullptr) {
        TMapItem* left = FLastItemOver;
        FLastItemOver = nullptr;
        RaiseItemEvent(FOnItemOut, left, FLastMoveX, FLastMoveY);
    }
}

void TMap::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(Event);
        return;
    }
    const QPoint at = Event->position().toPoint();
    if (FMapItemClicked != nullptr) {
        SetActiveItem(FMapItemClicked);
        // The handler may change the device manager, which frees every marker
        // and makes the map forget them: nothing here touches one afterwards.
        RaiseItemEvent(FOnItemClick, FActiveItem, at.x(), at.y());
    }
    EndDrag();
}

void TMap::leaveEvent(QEvent* Event) {
    QWidget::leaveEvent(Event);
    // The mouse left the view over a marker: the marker is no longer hovered.
    if (FLastItemOver != nullptr && !Dragging()) {
        TMapItem* left = FLastItemOver;
        FLastItemOver = nullptr;
        RaiseItemEvent(FOnItemOut, left, FLastMoveX, FLastMoveY);
    }
}
