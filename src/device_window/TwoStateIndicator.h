#pragma once
// Two-state picture: an indicator that shows one image of an image list while
// its own Enabled flag is set and the next image while it is not. The RDS
// group detector is a grid of these. Assistive technology reads it as a label
// named after its caption whose text is "on" while lit and "off" otherwise.

#include "PanelDisplays.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <vector>

// A list of pictures of one size.
class TImageList : public QObject {
    Q_OBJECT

public:
    TImageList(int32_t w, int32_t h, QObject* parent = nullptr);

    [[nodiscard]] int32_t Width() const { return FW; }
    [[nodiscard]] int32_t Height() const { return FH; }
    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FImages.size()); }
    // The image at that index; a null image when out of range.
    [[nodiscard]] QImage Image(int32_t index) const;
    // Appends a picture, brought to the list's size.
    void Add(const QImage& image);
    // Cuts a sheet into pictures of the list's size, left to right.
    void AddSheet(const QImage& sheet);

private:
    int32_t FW;
    int32_t FH;
    std::vector<QImage> FImages;
};

// The indicator pictures of a device window, 16 x 16 each: 0 red lit,
// 1 red unlit, 2 green lit, 3 green unlit.
[[nodiscard]] TImageList* MakeStatusesImageList(QObject* parent);

class TDualImage1 : public TImage {
    Q_OBJECT

public:
    explicit TDualImage1(QWidget* parent = nullptr);

    [[nodiscard]] TImageList* States() const { return FStates.data(); }
    // Sizes the control to the list's images (30 x 30 without a usable list).
    // A list destroyed elsewhere is forgotten.
    void SetImages(TImageList* list);
    void SetStates(TImageList* list) { SetImages(list); }

    [[nodiscard]] int32_t StartIndex() const { return FStartIndex; }
    void SetStartIndex(int32_t i);

    // Its own flag, apart from the widget's: lit or unlit.
    [[nodiscard]] bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);

    // What the lamp stands for ("Group 0A"): its accessible name. Until one
    // is given, the object name stands in.
    [[nodiscard]] QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    [[nodiscard]] QString AccessibleText() const;

private:
    void UpdatePicture();
    void UpdateAccessibleName();

    QPointer<TImageList> FStates;
    int32_t FStartIndex = 0;
    bool FEnabled = true;
    QString FCaption;
    TAccessibleDisplay FAccessible{this, QAccessible::StaticText, [this] { return AccessibleText(); }};
};
