#include "LedBarMeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

int TLedMatrix::Trunc(double x) {
    if (!(x == x)) {
        return 0;
    }
    x = std::clamp(x, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    return static_cast<int>(x);
}

TLedMatrix::TLedMatrix(QWidget* parent) : QWidget(parent) {
    FCells.assign(FNumCells, false);
    FColors.push_back(RGBToTColor(0x00FF00));
    RecalcVPP();
    resize(14, 100);
    FAccessible.SetRange([this] { return TAccessibleRange{FReading, FMin, FMax}; });
    connect(this, &QObject::objectNameChanged, this, &TLedMatrix::UpdateAccessibleName);
}

void TLedMatrix::SetCaption(const QString& v) {
    FCaption = v;
    UpdateAccessibleName();
}

void TLedMatrix::UpdateAccessibleName() {
    if (!FCaption.isEmpty()) {
        FAccessible.SetName(FCaption);
        return;
    }
    QString name = objectName();
    if (name.startsWith(QLatin1String("led"))) {
        name.remove(0, 3);
    }
    FAccessible.SetName(name);
}

QString TLedMatrix::AccessibleText() const {
    const QString number = QString::asprintf("%.1f", FReading);
    return FUnits.isEmpty() ? number : number + QLatin1Char(' ') + FUnits;
}

TLedMatrix::~TLedMatrix() = default;

bool TLedMatrix::OwnVisible() const {
    return !(testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden));
}

void TLedMatrix::RecalcVPP() {
    FVPP = FNumCells / (FMax - FMin);
}

int32_t TLedMatrix::Value2Pos(double v) const {
    const double x = std::nearbyint((v - FMin) * FVPP);
    if (!(x == x)) {
        return 0;
    }
    return Trunc(x);
}

void TLedMatrix::SchedulePeakOff() {
    // PeakOff with no peak held changes nothing: a meter at rest asks for no beat.
    if (FPeakHoldTime <= 0 || FPeak <= 0 || FPeakHold.Scheduled()) {
        return;
    }
    // The first beat of the rhythm after now.
    const int64_t beats = (FPeakHold.Now() - FPeakAnchor) / FPeakHoldTime + 1;
    FPeakHold.ScheduleAt(FPeakAnchor + beats * FPeakHoldTime);
}

void TLedMatrix::SetTickSource(TProcessTick* tick) {
    FPeakHold.AttachTo(tick);
    FPeakAnchor = FPeakHold.Now();
    SchedulePeakOff();
}

void TLedMatrix::SetEnabled(bool v) {
    if (v == FEnabled) {
        return;
    }
    FEnabled = v;
    Repaint();
}

void TLedMatrix::SetBGColor(TColor v) {
    if (v == FBGColor) {
        return;
    }
    FBGColor = v;
    Repaint();
}

void TLedMatrix::SetGutter(int32_t v) {
    if (v == FGutter) {
        return;
    }
    FGutter = v;
    Repaint();
}

void TLedMatrix::SetNumCells(int32_t v) {
    v = std::max<int32_t>(v, 1);
    if (v == FNumCells) {
        return;
    }
    FNumCells = v;
    FCells.resize(v, false);
    // A shrunk meter must not keep a position or peak beyond its last cell.
    FPeak = std::min(FPeak, v - 1);
    FPosition = std::min(FPosition, v - 1);
    RecalcVPP();
    SetPosition(Value2Pos(FValue));
    Repaint();
}

void TLedMatrix::SetMin(double v) {
    if (v == FMin) {
        return;
    }
    FMin = v;
    RecalcVPP();
    SetPosition(Value2Pos(FValue));
    Repaint();
}

void TLedMatrix::SetMax(double v) {
    if (v == FMax) {
        return;
    }
    FMax = v;
    RecalcVPP();
    SetPosition(Value2Pos(FValue));
    Repaint();
}

void TLedMatrix::SetUnits(const QString& v) {
    if (v == FUnits) {
        return;
    }
    FUnits = v;
    if (FShowScale) {
        Repaint();
    }
    FAccessible.Changed();
}

void TLedMatrix::SetValue(double v) {
    if (!FEnabled || v == FReading) {
        return;
    }
    // Not a reading at all: show the bottom of the scale.
    if (std::isnan(v)) {
        v = FMin;
    }
    FReading = v;
    if (v < FMin) {
        v = FMin;
    }
    if (v > FMax) {
        v = FMax;
    }
    FValue = v;
    SetPosition(Value2Pos(FValue));
    FAccessible.Changed();
}

void TLedMatrix::SetPosition(int32_t p) {
    if (p == FPosition) {
        return;
    }
    const int32_t q = std::clamp<int32_t>(p, 0, FNumCells - 1);
    for (int32_t i = 0; i < FNumCells; ++i) {
        FCells[i] = i <= q;
    }
    if (FPeak < q) {
        FPeak = q;
    }
    FCells[FPeak] = true;
    SchedulePeakOff();
    FPosition = q;
    Repaint();
}

void TLedMatrix::SetExactSize(bool v) {
    if (v == FExactSize) {
        return;
    }
    FExactSize = v;
    Repaint();
}

void TLedMatrix::SetShowScale(bool v) {
    if (v == FShowScale) {
        return;
    }
    FShowScale = v;
    Repaint();
}

void TLedMatrix::SetShowMiddle(bool v) {
    if (v == FShowMiddle) {
        return;
    }
    FShowMiddle = v;
    Repaint();
}

void TLedMatrix::SetShowMiddleUnits(bool v) {
    if (v == FShowMiddleUnits) {
        return;
    }
    FShowMiddleUnits = v;
    Repaint();
}

void TLedMatrix::SetCellH(int32_t v) {
    if (v == FCellH) {
        return;
    }
    FCellH = v;
    Repaint();
}

void TLedMatrix::SetCellW(int32_t v) {
    if (v == FCellW) {
        return;
    }
    FCellW = v;
    Repaint();
}

void TLedMatrix::SetVertical(bool v) {
    if (v == FVertical) {
        return;
    }
    FVertical = v;
    Repaint();
}

void TLedMatrix::SetColorFader(bool v) {
    if (v == FColorFader) {
        return;
    }
    FColorFader = v;
    Repaint();
}

void TLedMatrix::SetPeakHoldTime(int32_t v) {
    FPeakHoldTime = v;
    // A new time starts the rhythm anew; without a time there is none.
    FPeakHold.Cancel();
    FPeakAnchor = FPeakHold.Now();
    SchedulePeakOff();
}

void TLedMatrix::SetPainted(bool v) {
    FPainted = v;
    Repaint();
}

bool TLedMatrix::SetColorsAt(const std::vector<double>& values, const std::vector<TColor>& colours) {
    if (colours.size() != values.size() + 1) {
        return false;
    }
    FColorsAtV = values;
    FColors = colours;
    Repaint();
    return true;
}

void TLedMatrix::SetColorAt(TColor colour, double value) {
    FColorsAtV.push_back(value);
    FColors.push_back(colour);
    Repaint();
}

void TLedMatrix::SetScalesAt(double value) {
    FScalesAtV.push_back(value);
    Repaint();
}

void TLedMatrix::Clear() {
    FColors.resize(1);
    FColorsAtV.clear();
    FScalesAtV.clear();
    Repaint();
}

void TLedMatrix::PeakOff() {
    FPeakHold.Cancel();
    if (FPosition < FPeak) {
        FCells[FPeak] = false;
        Repaint();
    }
    FPeak = 0;
}

TColor TLedMatrix::FadeColor(TColor c) const {
    if (!FColorFader) {
        return RGBToTColor(0xFFFFFF);
    }
    const auto u = static_cast<uint32_t>(c);
    const uint32_t r = (u & 0xFF) / 2;
    const uint32_t g = ((u >> 8) & 0xFF) / 2;
    const uint32_t b = ((u >> 16) & 0xFF) / 2;
    return static_cast<TColor>((u & 0xFF000000u) | (b << 16) | (g << 8) | r);
}

std::vector<int32_t> TLedMatrix::ThresholdCells() const {
    std::vector<int32_t> starts;
    starts.reserve(FColorsAtV.size());
    for (size_t k = 0; k < FColorsAtV.size() && k + 1 < FColors.size(); ++k) {
        starts.push_back(Value2Pos(FColorsAtV[k]));
    }
    return starts;
}

TColor TLedMatrix::LitColor(int32_t i, const std::vector<int32_t>& starts) const {
    if (!FEnabled) {
        return DisabledColor;
    }
    TColor c = FColors.front();
    for (size_t k = 0; k < starts.size(); ++k) {
        if (i < starts[k]) {
            break;
        }
        c = FColors[k + 1];
    }
    return c;
}

TColor TLedMatrix::CellColor(int32_t i, bool lit) const {
    const TColor c = LitColor(i, ThresholdCells());
    return lit ? c : FadeColor(c);
}

// ---- Painting ----
//
// The whole meter is painted into the off-screen picture on every change:
// cells, then the scale, then the gutters. Cells and gutters are plain
// rectangles written straight into the picture's rows; the scale (ticks and
// text, the slow part) lies beside the cells, never on them, and is kept in a
// picture of its own that is drawn again only when something it shows
// changes. The picture starts as a copy of that scale picture.

namespace {

// Fills r (clipped to the picture) with one opaque colour.
void FillRect(QImage& img, QRect r, QRgb colour) {
    r = r.intersected(img.rect());
    if (r.isEmpty()) {
        return;
    }
    uchar* bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
        std::fill_n(row + r.left(), r.width(), colour);
    }
}

// The G-pixel border inside r.
void FillFrame(QImage& img, const QRect& r, int g, QRgb colour) {
    if (r.width() <= 0 || r.height() <= 0) {
        return;
    }
    FillRect(img, QRect(r.left(), r.top(), r.width(), g), colour);
    FillRect(img, QRect(r.left(), r.top() + r.height() - g, r.width(), g), colour);
    FillRect(img, QRect(r.left(), r.top(), g, r.height()), colour);
    FillRect(img, QRect(r.left() + r.width() - g, r.top(), g, r.height()), colour);
}

QRgb Opaque(TColor c) {
    return TColorToQColor(c).rgba();
}

} // namespace

QString MeterEndLabel(double v, const QString& units) {
    return QString::asprintf("%3.1f %s", v, units.toUtf8().constData());
}

QString MeterMiddleLabel(double v, bool withUnits, const QString& units) {
    return withUnits ? MeterEndLabel(v, units) : QString::asprintf("%3.1f", v);
}

void TLedMatrix::Repaint() {
    // A meter not on screen (a hidden window, another page) only notes that
    // its picture is out of date: a fleet of hidden windows must not paint
    // ten pictures each per frame. It is painted when it is next shown.
    if (!isVisible()) {
        FPainted = false;
        return;
    }
    if (PaintPicture()) {
        update(FChanged);
    }
}

const QImage& TLedMatrix::Picture() {
    if (!FPainted) {
        (void)PaintPicture();
    }
    return FPicture;
}

bool TLedMatrix::PaintPicture() {
    if (!OwnVisible()) {
        // Painted again when shown; the cached picture is out of date now.
        FPainted = false;
        return false;
    }
    const int W = width();
    const int H = height();
    const int N = FNumCells;
    FCW = FCellW;
    FCH = FCellH;
    if (W <= 0 || H <= 0) {
        FPicture = QImage();
        FPainted = true;
        return true;
    }
    if (FVertical) {
        FCH = FExactSize ? double(H) / N : double(H / N);
    } else {
        FCW = FExactSize ? double(W) / N : double(W / N);
    }

    ScaleKey key{W,
                 H,
                 FCellW,
                 FCellH,
                 N,
                 FGutter,
                 FMin,
                 FMax,
                 FUnits,
                 FShowScale,
                 FShowMiddle,
                 FShowMiddleUnits,
                 FExactSize,
                 FVertical,
                 FScalesAtV,
                 font(),
                 palette().color(QPalette::WindowText).rgba()};
    if (!FScaleValid || !(key == FScaleKey)) {
        // Transparent where nothing is, so the parent's background shows through.
        FScaleLayer = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
        FScaleLayer.fill(Qt::transparent);
        if (FShowScale) {
            QPainter p(&FScaleLayer);
            p.setFont(font());
            PaintScale(p, H);
        }
        FScaleKey = std::move(key);
        FScaleValid = true;
        FBaseCurrent = false;
    }
    if (FPicture.size() != QSize(W, H) || FPicture.format() != FScaleLayer.format()) {
        FPicture = QImage(W, H, FScaleLayer.format());
        FBaseCurrent = false;
    }
    // Cells and gutters cover the same pixels on every picture of one layout,
    // so the scale beside them needs copying only when the layout changed.
    if (!FBaseCurrent) {
        std::memcpy(FPicture.bits(), FScaleLayer.constBits(), size_t(FPicture.sizeInBytes()));
        FBaseCurrent = true;
        FChanged = FPicture.rect();
    } else {
        FChanged = FVertical ? QRect(0, 0, FCellW, H) : QRect(0, 0, W, FCellH);
    }
    FillCells(W, H);
    if (FGutter > 0) {
        FillGutters(W, H);
    }
    FPainted = true;
    return true;
}

void TLedMatrix::FillCells(int W, int H) {
    Q_UNUSED(W);
    const int N = FNumCells;
    // Cell positions of the colour thresholds, worked out once per picture.
    const std::vector<int32_t> starts = ThresholdCells();
    for (int i = 0; i < N; ++i) {
        const TColor c = LitColor(i, starts);
        const QRgb colour = Opaque(FCells[i] ? c : FadeColor(c));
        if (FVertical) {
            const int a = Trunc(i * FCH);
            const int b = Trunc(a + FCH);
            FillRect(FPicture, QRect(0, H - b, FCellW, b - a), colour);
        } else {
            const int a = Trunc(i * FCW);
            const int b = Trunc(a + FCW);
            FillRect(FPicture, QRect(a, 0, b - a, FCellH), colour);
        }
    }
}

void TLedMatrix::FillGutters(int W, int H) {
    Q_UNUSED(W);
    const int N = FNumCells;
    const int G = FGutter;
    const QRgb grid = Opaque(FBGColor);
    if (FVertical) {
        const int top = H - Trunc(N * FCH) - G;
        FillFrame(FPicture, QRect(0, top, FCellW, H - top), G, grid);
        for (int j = 1; j < N; ++j) {
            const int y = H - Trunc(j * FCH);
            FillRect(FPicture, QRect(0, y - G, FCellW, G), grid);
        }
    } else {
        FillFrame(FPicture, QRect(0, 0, Trunc(N * FCW) + G, FCellH), G, grid);
        for (int j = 1; j < N; ++j) {
            FillRect(FPicture, QRect(Trunc(j * FCW), 0, G, FCellH), grid);
        }
    }
}

void TLedMatrix::PaintScale(QPainter& p, int H) {
    p.setPen(palette().color(QPalette::WindowText));
    p.setBackgroundMode(Qt::TransparentMode);
    if (FVertical) {
        PaintVerticalScale(p, H);
    } else {
        PaintHorizontalScale(p);
    }
}

void TLedMatrix::PaintVerticalScale(QPainter& p, int H) {
    const int N = FNumCells;
    const int G = FGutter;
    const QFontMetrics fm(font());
    const int th = fm.height();
    // A tick ends three pixels short of its label: a tick that ran up to the
    // label joined the minus sign of a negative value ("--5.0").
    const int x1 = Trunc(FCellW + 3);
    const int x2 = Trunc(FCellW + 7);
    const int xl = Trunc(FCellW + 10);
    auto text = [&](int top, const QString& s) { p.drawText(xl, top + fm.ascent(), s); };
    for (int i = 0; i < N; ++i) {
        const int y = H - (Trunc(i * FCH) + G) - Trunc(FCH / 2);
        if (i == 0 || i == N - 1) {
            p.drawLine(x1, y, x2 - 1, y);
            // Centred on the tick, but kept inside the control.
            int top = y - th / 2;
            if (top < 0) {
                top = Trunc(H - (Trunc(i * FCH) + G) - FCH);
            }
            if (y + th / 2 >= H) {
                top = H - th;
            }
            if (i == 0) {
                text(top, MeterEndLabel(FMin, FUnits));
            }
            if (i == N - 1) {
                text(top, MeterEndLabel(FMax, FUnits));
            }
        }
        if (FShowMiddle) {
            for (double m : FScalesAtV) {
                if (Value2Pos(m) == i) {
                    p.drawLine(x1, y, x2 - 1, y);
                    text(y - th / 2, MeterMiddleLabel(m, FShowMiddleUnits, FUnits));
                    break;
                }
            }
        }
    }
}

void TLedMatrix::PaintHorizontalScale(QPainter& p) {
    const int N = FNumCells;
    const QFontMetrics fm(font());
    const int y1 = Trunc(FCH + 3);
    const int y2 = Trunc(FCH + 9);
    const int top = Trunc(FCH) + 10;
    const int half = Trunc(FCW / 2);
    auto tick = [&](int x) { p.drawLine(x, y1, x, y2 - 1); };
    auto text = [&](int x, const QString& s) { p.drawText(x, top + fm.ascent(), s); };
    for (int i = 0; i < N; ++i) {
        const int a = Trunc(i * FCW);
        if (i == 0) {
            tick(a + half);
            text(0, MeterEndLabel(FMin, FUnits));
        }
        if (i == N - 1) {
            tick(a + half);
            const QString s = MeterEndLabel(FMax, FUnits);
            text(Trunc(a + FCW - fm.horizontalAdvance(s)), s);
        }
        if (FShowMiddle) {
            for (double m : FScalesAtV) {
                if (Value2Pos(m) == i) {
                    // Half a cell left of the cell's start.
                    const int x = a - half;
                    tick(x);
                    const QString s = MeterMiddleLabel(m, FShowMiddleUnits, FUnits);
                    text(x - fm.horizontalAdvance(s) / 2, s);
                    break;
                }
            }
        }
    }
}

void TLedMatrix::paintEvent(QPaintEvent* event) {
    if (!FPainted) {
        PaintPicture();
    }
    if (FPicture.isNull()) {
        return;
    }
    QPainter p(this);
    const QRect r = event->rect().intersected(FPicture.rect());
    p.drawImage(r, FPicture, r);
}

void TLedMatrix::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The toolkit paints the resized meter right after this; only the picture
    // needs to be made anew here.
    PaintPicture();
}

void TLedMatrix::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The scale is drawn in the control's font and text colour, and the colour
    // follows the widget's own enabled state.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::EnabledChange) {
        FPainted = false;
        update();
    }
}

void FillScale(TLedMatrix* meter, int32_t step) {
    if (meter == nullptr || step < 1) {
        return;
    }
    const auto whole = [](double x) -> int64_t {
        if (!(x == x)) {
            return 0;
        }
        return static_cast<int64_t>(std::clamp(x, -2147483648.0, 2147483647.0));
    };
    const int64_t lo = whole(meter->Min());
    int64_t hi = whole(meter->Max());
    hi -= hi % step;
    meter->SetMax(double(hi));
    int64_t m = lo + step;
    do {
        meter->SetScalesAt(double(m));
        m += step;
    } while (m < hi);
}

void SetLedTheme(TLedMatrix* meter, int32_t theme) {
    if (meter == nullptr) {
        return;
    }
    struct Look {
        int32_t gutter;
        bool fader;
    };
    static constexpr Look looks[] = {{1, true}, {0, true}, {1, false}, {0, false}};
    const Look& look = (theme >= 0 && theme < 4) ? looks[theme] : looks[0];
    meter->SetGutter(look.gutter);
    meter->SetColorFader(look.fader);
}

QStringList LedThemeNames() {
    return {"Sharp", "Semi-Sharp", "Semi-Clear", "Clear"};
}
