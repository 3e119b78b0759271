/*
 * Implements the image control, picture sheets and display elements of the front panel. An element
 * holds sheets, parts (rectangles on a sheet, found by ID) and positions (places on its canvas,
 * each naming a part). Invalidate runs Paint, where subclasses pick each position's part from
 * their state and then draw positions onto the element's canvas. It then copies that canvas onto
 * every attached image and notifies the accessibility proxies. Each AddArea creates a proxy widget
 * as a child of the image. The element deletes its proxies in its destructor, and the image's
 * deletion also removes them, which the QPointer in each area notices.
 */
#include "PanelDisplays.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QImage& picture) {
    FPicture = picture;
    update();
}

QImage& TImage::Canvas() {
    // The white picture is created only once the widget has a size. Before that Canvas returns a
    // null image and DoPaint skips the control.
    if (FPicture.isNull() && width() > 0 && height() > 0) {
        FPicture = QImage(width(), height(), QImage::Format_RGB32);
        FPicture.fill(Qt::white);
    }
    return FPicture;
}

void TImage::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    if (FPicture.isNull()) {
        return;
    }
    QPainter p(this);
    p.drawImage(0, 0, FPicture);
}

void TitSurface::Assign(const QImage& source, int32_t x, int32_t y) {
    // Parts of the rectangle outside the source come out transparent.
    FSurface = source.copy(x, y, FW, FH).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A part that reaches off the sheet is cut and its destination shifted to match. For example,
// source (-5, 0, 10, 10) becomes (0, 0, 5, 10) with shift (5, 0), so only the right five columns
// are drawn, five pixels further right.
void TitSurface::Draw(const QRect& source, const QRect& dest, QPainter& canvas) const {
    if (FSurface.isNull()) {
        return;
    }
    // Copy 1:1; a part reaching past the sheet copies only what the sheet has.
    const QRect src = source.intersected(FSurface.rect());
    if (src.isEmpty()) {
        return;
    }
    const QPoint shift = src.topLeft() - source.topLeft();
    const QRect dst(dest.topLeft() + shift, src.size());
    canvas.save();
    // Source mode makes the part's pixels, alpha included, replace the canvas rather than blend
    // with the previous picture. save and restore keep that mode from leaking into the shared
    // painter.
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    canvas.drawImage(dst, FSurface, src);
    canvas.restore();
}

// Negative sizes become 0. A zero-sized canvas is a null image, so DrawPositions and DoPaint then
// draw nothing.
TADisplay::TADisplay(int32_t w, int32_t h) : FW(std::max(w, 0)), FH(std::max(h, 0)) {
    ResizeCanvas();
}

TPanelElementProxy::TPanelElementProxy(TImage* image, const TADisplay* element)
    : QWidget(image), FElement(element), FAccessible(this, QAccessible::StaticText, [this] {
          // After Forget clears FElement, the proxy reads an empty text instead of touching a
          // destroyed element.
          return FElement ? FElement->AccessibleText() : QString();
      }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FAccessible.SetName(element->AccessibleName());
}

void TPanelElementProxy::paintEvent(QPaintEvent* event) {
    // The image under it shows the element.
    Q_UNUSED(event);
}

// A null proxy pointer means the image, and the proxy with it, is already gone, so nothing is
// deleted twice.
TADisplay::~TADisplay() {
    // A stand-in on an image that outlives the element must not ask it for
    // its text any more.
    for (auto& area : FAreas) {
        if (!area.Proxy.isNull()) {
            area.Proxy->Forget();
            delete area.Proxy.data();
        }
    }
}

void TADisplay::SetAccessibleName(const QString& name) {
    // The stored name is also what proxies created later by AddArea pick up.
    FAccessibleName = name;
    for (auto& area : FAreas) {
        if (!area.Proxy.isNull()) {
            area.Proxy->SetName(name);
        }
    }
}

void TADisplay::UpdateProxies() {
    for (auto& area : FAreas) {
        if (!area.Proxy.isNull()) {
            area.Proxy->setGeometry(area.X, area.Y, FW, FH);
            // A grey element reads as unavailable, as it looks.
            area.Proxy->setEnabled(FEnabled);
        }
    }
}

void TADisplay::ResizeCanvas() {
    // A resize discards the old canvas and refills it with the background, so places whose part is
    // missing show black rather than old pixels.
    FCont = QImage(FW, FH, QImage::Format_RGB32);
    FCont.fill(FBG);
}

void TADisplay::SetEnabled(bool v) {
    if (v == FEnabled) {
        return;
    }
    FEnabled = v;
    UpdateProxies();
    Invalidate();
}

void TADisplay::SetWidth(int32_t v) {
    v = std::max(v, 0);
    if (v == FW) {
        return;
    }
    FW = v;
    ResizeCanvas();
    UpdateProxies();
    Invalidate();
}

void TADisplay::SetHeight(int32_t v) {
    v = std::max(v, 0);
    if (v == FH) {
        return;
    }
    FH = v;
    ResizeCanvas();
    UpdateProxies();
    Invalidate();
}

// Nothing is painted here; the caller must call Invalidate. A null control is still recorded, and
// DoPaint skips it. Attaching the same control twice gives two areas and two proxies.
void TADisplay::AddArea(TImage* control, int32_t x, int32_t y) {
    TAreaObject area;
    area.AObject = control;
    area.X = x;
    area.Y = y;
    if (control != nullptr) {
        area.Proxy = new TPanelElementProxy(control, this);
        area.Proxy->setGeometry(x, y, FW, FH);
        area.Proxy->setEnabled(FEnabled);
        area.Proxy->show();
    }
    FAreas.push_back(area);
}

TitSurface* TADisplay::AddSurface(std::unique_ptr<TitSurface> sheet) {
    if (!sheet) {
        return nullptr;
    }
    // When the UID is already present, the incoming sheet is destroyed and the existing one is
    // returned.
    if (TitSurface* present = FindSurface(sheet->UID())) {
        return present;
    }
    FSurfaces.push_back(std::move(sheet));
    return FSurfaces.back().get();
}

TitSurface* TADisplay::AddSurface(int32_t w, int32_t h, int32_t uid) {
    return AddSurface(std::make_unique<TitSurface>(w, h, uid));
}

TitSurface* TADisplay::AddSurface(const QImage& png, int32_t uid) {
    // The check comes before the copy, so a duplicate UID never copies the image.
    if (TitSurface* present = FindSurface(uid)) {
        return present;
    }
    auto sheet = std::make_unique<TitSurface>(png.width(), png.height(), uid);
    sheet->Assign(png, 0, 0);
    return AddSurface(std::move(sheet));
}

void TADisplay::AddPart(const TitPart& part) {
    // FindPart reports "none" with ID -1, so a part whose own ID is -1 counts as present and is
    // never added.
    if (FindPart(part.ID).ID != -1) {
        return;
    }
    FParts.push_back(part);
}

void TADisplay::AddPart(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sid) {
    AddPart(TitPart{id, x, y, w, h, sid});
}

// Positions are not deduplicated. Their index is their order of addition, which subclasses' Paint
// relies on.
void TADisplay::AddPosition(int32_t x, int32_t y, int32_t pid) {
    FPositions.push_back(TitPosition{x, y, pid});
}

TitSurface* TADisplay::FindSurface(int32_t uid) const {
    for (const auto& s : FSurfaces) {
        if (s->UID() == uid) {
            return s.get();
        }
    }
    return nullptr;
}

TitPart TADisplay::FindPart(int32_t id) const {
    for (const auto& p : FParts) {
        if (p.ID == id) {
            return p;
        }
    }
    return TitPart{};
}

TitPosition* TADisplay::GetPosition(int32_t index) {
    if (index < 0 || index >= PositionCount()) {
        return nullptr;
    }
    return &FPositions[index];
}

void TADisplay::Paint() {
    DrawPositions();
}

void TADisplay::DrawPositions() {
    if (FCont.isNull()) {
        return;
    }
    QPainter p(&FCont);
    // Positions are drawn in order, so a later one overwrites an earlier one where they overlap.
    for (const auto& pos : FPositions) {
        const TitPart part = FindPart(pos.PID);
        if (part.ID == -1) {
            // Keeps what the canvas showed before.
            continue;
        }
        const TitSurface* sheet = FindSurface(part.SID);
        if (sheet == nullptr) {
            continue;
        }
        sheet->Draw(QRect(part.X, part.Y, part.W, part.H), QRect(pos.X, pos.Y, part.W, part.H), p);
    }
}

// Source mode makes the element's opaque canvas replace the image's pixels in its rectangle.
// Canvas() may first create the white picture.
void TADisplay::DoPaint(const TAreaObject& area) {
    if (area.AObject.isNull() || FCont.isNull()) {
        return;
    }
    QImage& target = area.AObject->Canvas();
    if (target.isNull()) {
        return;
    }
    {
        QPainter p(&target);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(area.X, area.Y, FCont);
    }
    area.AObject->PictureChanged();
}

void TADisplay::Invalidate() {
    // Order: the canvas first, then its copies on the images, and only then the accessibility
    // notice, so the reported text matches what is shown.
    Paint();
    for (const auto& area : FAreas) {
        DoPaint(area);
    }
    AccessibleTextChanged();
}

void TADisplay::AccessibleTextChanged() {
    for (const auto& area : FAreas) {
        if (!area.Proxy.isNull()) {
            area.Proxy->Changed();
        }
    }
}

// Worked example with 9850: the loop peels digits from the right. Position 5 gets 0, position 4
// gets 5, position 3 gets 8, position 2 gets 9, and position 1 gets a 0, which is blanked. Grey
// variants add 20, so a grey blank is part 30.
void TFreqDisplay::Paint() {
    const bool on = Enabled();
    if (TitPosition* dp = GetPosition(0)) {
        dp->PID = on ? DecimalPointPart : DecimalPointPart + GreyOffset;
    }
    int32_t a = FFreq;
    for (int n = 4; n >= 0; --n) {
        int32_t b = a % 10;
        if (n == 0 && b == 0) {
            // A leading zero in the hundreds place stays dark.
            b = BlankDigitPart;
        }
        if (TitPosition* pos = GetPosition(n + 1)) {
            pos->PID = on ? b : b + GreyOffset;
        }
        a = (a - b) / 10;
    }
    DrawPositions();
}

// The value snaps down to a multiple of 5, in units of 10 kHz, then is clamped. For example, 9873
// becomes 9870 (98.70 MHz), 9877 becomes 9875, 5000 becomes 8700 and 20000 becomes 10800. The
// double modulo rounds negatives downward too: -3 becomes -5.
void TFreqDisplay::SetFreq(int32_t f) {
    if (!Enabled() || f == FFreq) {
        return;
    }
    // On the 50 kHz grid, at or below the value, within the band.
    int64_t x = std::llround(f / 100.0 * 100.0);
    x -= ((x % 5) + 5) % 5;
    double mhz = double(x) / 100.0;
    mhz = std::clamp(mhz, 87.0, 108.0);
    FFreq = static_cast<int32_t>(std::lround(mhz * 100.0));
    Invalidate();
}

QString TFreqDisplay::AccessibleText() const {
    // Hundredths are zero-padded: 8705 reads "87.05 MHz".
    return QStringLiteral("%1.%2 MHz").arg(FFreq / 100).arg(FFreq % 100, 2, 10, QLatin1Char('0'));
}

void TEnumDisplay::SetStateTexts(const QStringList& texts) {
    FStateTexts = texts;
    // Only the text changed, so proxies are notified without a repaint.
    AccessibleTextChanged();
}

QString TEnumDisplay::AccessibleText() const {
    // QStringList::value returns an empty string for an index out of range, so negative or unnamed
    // states read empty.
    return FStateTexts.value(FValue);
}

void TEnumDisplay::SetValue(int32_t v) {
    if (v == FValue) {
        return;
    }
    FValue = v;
    Invalidate();
}

void TEnumDisplay::SetOffset(int32_t v) {
    if (v == FOffset) {
        return;
    }
    FOffset = v;
    Invalidate();
}

void TEnumDisplay::Paint() {
    if (TitPosition* pos = GetPosition(0)) {
        // Disabled state shifts by the offset: value 1 with offset 2 draws part 3. The 64-bit sum
        // avoids overflow. Out-of-range results map to -2, an ID none of the shown parts use, so
        // the old picture stays.
        const int64_t part = Enabled() ? int64_t(FValue) : int64_t(FValue) + FOffset;
        // A state beyond every part number matches no picture.
        pos->PID = (part < std::numeric_limits<int32_t>::min() || part > std::numeric_limits<int32_t>::max())
                       ? -2
                       : static_cast<int32_t>(part);
    }
    DrawPositions();
}
