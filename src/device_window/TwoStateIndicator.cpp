/*
 * Keeps fixed-size picture lists and drives a two-state lamp from one. TImageList draws every
 * added picture onto a transparent canvas of its own size, and AddSheet cuts a horizontal strip
 * into such pictures; MakeStatusesImageList fills a 16 x 16 list from a resource strip.
 * TDualImage1 holds a guarded pointer to a list, a start index and its lit flag. Each setter that
 * changes one of these calls UpdatePicture, which shows image StartIndex while lit and StartIndex
 * + 1 while unlit.
 */
#include "TwoStateIndicator.h"

#include "MultiDisplay.h"
#include "lang.h"

#include <QPainter>

TImageList::TImageList(int32_t w, int32_t h, QObject* parent) : QObject(parent), FW(w), FH(h) {}

QImage TImageList::Image(int32_t index) const {
    // A null image here makes UpdatePicture keep the current picture rather than show a blank one.
    if (index < 0 || index >= Count()) {
        return {};
    }
    return FImages[static_cast<size_t>(index)];
}

void TImageList::Add(const QImage& image) {
    // The picture is drawn at the top left without scaling, so a larger one is cropped and a
    // smaller one leaves transparent margin. A null picture still appends a blank entry, which
    // keeps later indices in step with the sheet.
    QImage img(FW, FH, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter p(&img);
        p.drawImage(0, 0, image);
    }
    FImages.push_back(img);
}

void TImageList::AddSheet(const QImage& sheet) {
    if (FW <= 0 || FH <= 0) {
        return;
    }
    // Only whole cells are taken. A 40-pixel sheet with 16-pixel cells yields cells at x = 0 and
    // 16, and the last 8 columns are dropped.
    for (int x = 0; x + FW <= sheet.width(); x += FW) {
        Add(sheet.copy(x, 0, FW, FH));
    }
}

TImageList* MakeStatusesImageList(QObject* parent) {
    InitPanelResources();
    auto* list = new TImageList(16, 16, parent);
    list->AddSheet(QImage(QStringLiteral(":/STATUSES")));
    return list;
}

TDualImage1::TDualImage1(QWidget* parent) : TImage(parent) {
    resize(30, 30);
    // While the caption is empty, the accessible name follows later renames of the object.
    connect(this, &QObject::objectNameChanged, this, &TDualImage1::UpdateAccessibleName);
}

void TDualImage1::SetCaption(const QString& v) {
    FCaption = v;
    UpdateAccessibleName();
}

void TDualImage1::UpdateAccessibleName() {
    FAccessible.SetName(FCaption.isEmpty() ? objectName() : FCaption);
}

QString TDualImage1::AccessibleText() const {
    return FEnabled ? lang::tr("on") : lang::tr("off");
}

void TDualImage1::SetImages(TImageList* list) {
    if (list == FStates.data()) {
        return;
    }
    FStates = list;
    if (list != nullptr && list->Count() > 0) {
        resize(list->Width(), list->Height());
    } else {
        resize(30, 30);
    }
    UpdatePicture();
}

void TDualImage1::SetStartIndex(int32_t i) {
    if (i == FStartIndex) {
        return;
    }
    FStartIndex = i;
    UpdatePicture();
}

void TDualImage1::SetEnabled(bool v) {
    if (v == FEnabled) {
        return;
    }
    FEnabled = v;
    UpdatePicture();
    FAccessible.Changed();
}

void TDualImage1::UpdatePicture() {
    if (!FStates.isNull()) {
        // The sum is done in 64 bits so that adding one for the unlit state cannot overflow at
        // INT32_MAX. For example, start 2 shows image 2 lit and image 3 unlit.
        const int64_t index = int64_t(FStartIndex) + (FEnabled ? 0 : 1);
        const QImage img = (index <= INT32_MAX) ? FStates->Image(static_cast<int32_t>(index)) : QImage();
        if (!img.isNull()) {
            SetPicture(img);
            return;
        }
    }
    // Without a list or a valid image the picture is left unchanged, and only a repaint is asked
    // for.
    update();
}
