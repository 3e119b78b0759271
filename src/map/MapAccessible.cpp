/*
 * Exposes each TMap widget to assistive technology as a list whose children are its markers. A
 * factory installed once returns a TMapAccessible for each TMap widget. That interface creates one
 * TMapItemAccessible per marker index on demand, registers it with QAccessible and deletes those
 * ids when it is destroyed. A child holds only the map and its index, so it looks the marker up on
 * every query.
 */
#include "MapAccessible.h"

#include "Map.h"
#include "MapItem.h"

#include <QAccessible>

namespace {

QAccessibleInterface* MapAccessibleFactory(const QString& ClassName, QObject* Object) {
    // Only widgets whose class name is exactly TMap get this interface; for anything else the
    // factory returns null.
    if (ClassName == QLatin1String("TMap") && Object != nullptr && Object->isWidgetType())
        return new TMapAccessible(static_cast<TMap*>(Object));
    return nullptr;
}

} // namespace

void InstallMapAccessibility() {
    // A function-local static is initialised once, so repeated calls install the factory a single
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(MapAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// --- The map

TMapAccessible::TMapAccessible(TMap* Map) : QAccessibleWidget(Map, QAccessible::List) {}

// Each id here was registered by child(), so every child interface goes away with the map's.
TMapAccessible::~TMapAccessible() {
    for (const QAccessible::Id id : FChildren)
        QAccessible::deleteAccessibleInterface(id);
}

TMap* TMapAccessible::Map() const {
    return static_cast<TMap*>(widget());
}

QString TMapAccessible::text(QAccessible::Text Kind) const {
    if (Kind == QAccessible::Description) {
        const QString own = QAccessibleWidget::text(Kind);
        return own.isEmpty() ? Map()->AccessibleDescriptionText() : own;
    }
    return QAccessibleWidget::text(Kind);
}

int TMapAccessible::childCount() const {
    const TMapItemIterator* items = Map()->ItemIterator();
    return items == nullptr ? 0 : items->Count();
}

QAccessibleInterface* TMapAccessible::child(int Index) const {
    if (Index < 0 || Index >= childCount())
        return nullptr;
    // Interfaces are made for every index up to the requested one, so FChildren[i] always serves
    // index i: with two made, child(4) makes those for 2, 3 and 4. The list never shrinks; the
    // bound check above keeps indices beyond the current count from being handed out.
    while (static_cast<int>(FChildren.size()) <= Index) {
        auto* iface = new TMapItemAccessible(Map(), static_cast<int>(FChildren.size()));
        FChildren.push_back(QAccessible::registerAccessibleInterface(iface));
    }
    return QAccessible::accessibleInterface(FChildren[static_cast<size_t>(Index)]);
}

int TMapAccessible::indexOfChild(const QAccessibleInterface* Child) const {
    const auto* item = dynamic_cast<const TMapItemAccessible*>(Child);
    // Only a child of this very map whose index is still below the current marker count is found.
    if (item != nullptr && item->parent() == this && item->Index() < childCount())
        return item->Index();
    return -1;
}

QAccessibleInterface* TMapAccessible::childAt(int X, int Y) const {
    // QAccessible passes screen coordinates, while ItemClicked takes widget coordinates.
    const QPoint at = Map()->mapFromGlobal(QPoint(X, Y));
    const TMapItem* hit = Map()->ItemClicked(at.x(), at.y());
    if (hit == nullptr)
        return nullptr;
    return child(Map()->ItemIterator()->FindItem(hit));
}

// --- One marker

TMapItemAccessible::TMapItemAccessible(TMap* Map, int Index) : FMap(Map), FIndex(Index) {}

TMapItem* TMapItemAccessible::Item() const {
    const TMapItemIterator* items = FMap->ItemIterator();
    // Null once the list holds FIndex or fewer markers, which makes isValid false and state
    // invalid.
    return items == nullptr ? nullptr : items->Item(FIndex);
}

bool TMapItemAccessible::isValid() const {
    return Item() != nullptr;
}

QWindow* TMapItemAccessible::window() const {
    const QWidget* top = FMap->window();
    return top != nullptr ? top->windowHandle() : nullptr;
}

QAccessibleInterface* TMapItemAccessible::parent() const {
    return QAccessible::queryAccessibleInterface(FMap);
}

QString TMapItemAccessible::text(QAccessible::Text Kind) const {
    const TMapItem* item = Item();
    if (item == nullptr)
        return {};
    switch (Kind) {
    case QAccessible::Name:
        return item->AccessibleName();
    case QAccessible::Description:
        return item->AccessibleDescription();
    default:
        return {};
    }
}

QRect TMapItemAccessible::rect() const {
    const TMapItem* item = Item();
    if (item == nullptr)
        return {};
    const QRect local = FMap->ItemViewRect(item);
    // Only the corner is moved to screen coordinates; the size is kept.
    return QRect(FMap->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State TMapItemAccessible::state() const {
    QAccessible::State s;
    s.selectable = true;
    const TMapItem* item = Item();
    if (item == nullptr) {
        s.invalid = true;
        return s;
    }
    s.selected = item->Active();
    s.invisible = !FMap->isVisible();
    s.offscreen = !FMap->rect().intersects(FMap->ItemViewRect(item));
    return s;
}
