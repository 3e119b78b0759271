#pragma once
// Markers on the map and the collection that holds them.
//
// `TMapItem` is the base of every marker: a position in map-image pixels, the
// active (selected) and locked flags, a size in view pixels and a picture it
// paints of itself. `TMapItemIterator` owns the markers in order; the first
// one lies on top and is the first one a click finds.
//
// A marker keeps its centre at least one marker size away from the map's left
// and top edges: a setter refuses anything closer, so the marker's picture,
// centred on its position, never starts left of or above the map.
//
// UI thread only.

#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TMapItem;
class TMapItemIterator;

using TMapItemChangeEvent = std::function<void(TMapItem* Sender)>;
using TMapItemIteratorChangeEvent = std::function<void(TMapItemIterator* Sender)>;

class TMapItem {
public:
    TMapItem() = default;
    virtual ~TMapItem() = default;
    TMapItem(const TMapItem&) = delete;
    TMapItem& operator=(const TMapItem&) = delete;

    // Size of the marker's square in view pixels; the picture may extend
    // beyond it to the right and below (a label).
    [[nodiscard]] virtual int GetWidth() const = 0;
    [[nodiscard]] virtual int GetHeight() const = 0;
    [[nodiscard]] int Width() const { return GetWidth(); }
    [[nodiscard]] int Height() const { return GetHeight(); }

    // Position of the marker's centre in map pixels. Refused while locked,
    // closer to the left (top) edge than the marker's width (height), or
    // unchanged; otherwise stored and announced.
    [[nodiscard]] int X() const { return FX; }
    [[nodiscard]] int Y() const { return FY; }
    virtual void SetX(int Value);
    virtual void SetY(int Value);

    [[nodiscard]] bool Active() const { return FActive; }
    virtual void SetActive(bool Value);
    [[nodiscard]] bool Locked() const { return FLocked; }
    virtual void SetLocked(bool Value);

    // Paints the marker's picture into Bitmap, which it sizes itself; the
    // picture's top-left corner is the marker square's top-left corner.
    // Transparent pixels let the map show through.
    virtual void PaintOn(QImage& Bitmap, bool Flash) const = 0;

    // The picture of one flash phase: painted once, kept until the marker
    // changes how it looks. Moving a marker keeps its pictures.
    [[nodiscard]] const QImage& Picture(bool Flash) const;

    // What assistive technology announces for the marker.
    [[nodiscard]] virtual QString AccessibleName() const { return {}; }
    [[nodiscard]] virtual QString AccessibleDescription() const { return {}; }

    [[nodiscard]] const TMapItemChangeEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TMapItemChangeEvent Handler) { FOnChange = std::move(Handler); }

protected:
    // Announces a change. LooksChanged drops the kept pictures first.
    void Changed(bool LooksChanged = true);

private:
    int FX = 0;
    int FY = 0;
    bool FActive = false;
    bool FLocked = false;
    TMapItemChangeEvent FOnChange;
    mutable std::array<QImage, 2> FPictures;
    mutable std::array<bool, 2> FPictureValid{false, false};
};

// What the map needs to hear from its marker collection beyond the public
// change event: which marker changed, and that markers are about to be freed
// (so that it drops every pointer it holds to them without touching them).
class IMapItemsObserver {
public:
    virtual ~IMapItemsObserver() = default;
    // Item is the marker that changed or was added; null when the whole list
    // changed (cleared).
    virtual void ItemsChanged(TMapItem* Item) = 0;
    // Every marker of the collection is freed right after this returns.
    virtual void ItemsFreeing() = 0;
};

class TMapItemIterator {
public:
    TMapItemIterator() = default;
    // Frees every marker (the observer hears it first).
    virtual ~TMapItemIterator();
    TMapItemIterator(const TMapItemIterator&) = delete;
    TMapItemIterator& operator=(const TMapItemIterator&) = delete;

    [[nodiscard]] virtual int GetCount() const { return static_cast<int>(FItems.size()); }
    // Null for an index outside 0 .. Count-1.
    [[nodiscard]] virtual TMapItem* GetItem(int Index) const;
    [[nodiscard]] int Count() const { return GetCount(); }
    [[nodiscard]] TMapItem* Item(int Index) const { return GetItem(Index); }

    // Frees every marker, empties the list and announces the change.
    virtual void Clear();
    // Takes the marker over, hooks its change event and announces the change.
    // A marker already held (or null) is ignored: false.
    virtual bool AddItem(TMapItem* Item);
    bool AddItem(std::unique_ptr<TMapItem> Item);
    // Index of the marker, or -1.
    [[nodiscard]] int FindItem(const TMapItem* Item) const;

    // A held marker changed: announced as a change of the collection.
    void OnItemChange(TMapItem* Sender);

    [[nodiscard]] const TMapItemIteratorChangeEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TMapItemIteratorChangeEvent Handler) { FOnChange = std::move(Handler); }

    // The map that holds the collection; one at a time.
    void SetObserver(IMapItemsObserver* Observer) { FObserver = Observer; }
    [[nodiscard]] IMapItemsObserver* Observer() const { return FObserver; }

protected:
    void RaiseChange(TMapItem* Item);

private:
    void FreeItems();

    std::vector<std::unique_ptr<TMapItem>> FItems;
    TMapItemIteratorChangeEvent FOnChange;
    IMapItemsObserver* FObserver = nullptr;
};
