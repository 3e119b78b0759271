/*
 * Keeps marker state and the collection that owns the markers. Each setter stores a new value and
 * calls Changed, which drops the kept pictures if the look changed, then calls the marker's
 * handler. AddItem points that handler at OnItemChange, so RaiseChange passes a marker's change to
 * the observer and then to the collection's own handler.
 */
#include "MapItem.h"

void TMapItem::SetX(int Value) {
    // With a width of 20, SetX(19) is ignored and SetX(20) stored; a move keeps the pictures.
    if (FLocked || Value < GetWidth() || Value == FX)
        return;
    FX = Value;
    Changed(false);
}

void TMapItem::SetY(int Value) {
    if (FLocked || Value < GetHeight() || Value == FY)
        return;
    FY = Value;
    Changed(false);
}

void TMapItem::SetActive(bool Value) {
    if (Value == FActive)
        return;
    FActive = Value;
    Changed();
}

void TMapItem::SetLocked(bool Value) {
    if (Value == FLocked)
        return;
    FLocked = Value;
    Changed();
}

const QImage& TMapItem::Picture(bool Flash) const {
    const size_t phase = Flash ? 1 : 0;
    // Slot 1 holds the flash phase and slot 0 the normal one; each is painted only on its first
    // request after a change.
    if (!FPictureValid[phase]) {
        FPictures[phase] = QImage();
        PaintOn(FPictures[phase], Flash);
        FPictureValid[phase] = true;
    }
    return FPictures[phase];
}

void TMapItem::Changed(bool LooksChanged) {
    if (LooksChanged) {
        FPictureValid = {false, false};
        FPictures = {};
    }
    if (FOnChange)
        FOnChange(this);
}

TMapItemIterator::~TMapItemIterator() {
    FreeItems();
}

TMapItem* TMapItemIterator::GetItem(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FItems.size()))
        return nullptr;
    return FItems[static_cast<size_t>(Index)].get();
}

void TMapItemIterator::FreeItems() {
    if (FItems.empty())
        return;
    if (FObserver != nullptr)
        FObserver->ItemsFreeing();
    // Out of the list first, so nothing reached from a marker's destructor
    // finds a half-freed list.
    std::vector<std::unique_ptr<TMapItem>> items = std::move(FItems);
    // A moved-from vector is valid but unspecified; clearing it makes it surely empty.
    FItems.clear();
    items.clear();
}

void TMapItemIterator::Clear() {
    FreeItems();
    // Announced even when the list was already empty.
    RaiseChange(nullptr);
}

bool TMapItemIterator::AddItem(TMapItem* Item) {
    if (Item == nullptr || FindItem(Item) >= 0)
        return false;
    FItems.emplace_back(Item);
    Item->SetOnChange([this](TMapItem* Sender) { OnItemChange(Sender); });
    RaiseChange(Item);
    return true;
}

bool TMapItemIterator::AddItem(std::unique_ptr<TMapItem> Item) {
    if (Item != nullptr && FindItem(Item.get()) >= 0) {
        // Already ours: the list keeps owning it, the second owner lets go.
        (void)Item.release();
        return false;
    }
    return AddItem(Item.release());
}

int TMapItemIterator::FindItem(const TMapItem* Item) const {
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == Item)
            return static_cast<int>(i);
    }
    return -1;
}

void TMapItemIterator::OnItemChange(TMapItem* Sender) {
    RaiseChange(Sender);
}

void TMapItemIterator::RaiseChange(TMapItem* Item) {
    // The observer hears first, then the public change handler.
    if (FObserver != nullptr)
        FObserver->ItemsChanged(Item);
    if (FOnChange)
        FOnChange(this);
}
