/*
 * Keeps everything the line shows in FState. Show replaces the text and colours, clears the
 * inversion and starts or stops blinking. Each blink beat flips Inverse, and paintEvent swaps the
 * background and text colours while it is set.
 */
#include "StatusLine.h"

#include "lang.h"

#include <QPainter>

TStatusLine::TStatusLine(QWidget* Parent) : QWidget(Parent) {
    setFixedHeight(23);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(lang::tr("Status"));
}

void TStatusLine::SetBlinking(bool On) {
    FBlinking = On;
    if (On) {
        FBlink.ScheduleIn(BLINK_MS);
    } else {
        FBlink.Cancel();
    }
}

void TStatusLine::SetTickSource(TProcessTick* Tick) {
    FBlink.AttachTo(Tick);
    // Applying the current blinking state again moves a blink that is already running onto the new
    // tick source.
    SetBlinking(FBlinking);
}

void TStatusLine::Show(const QString& Text, const QColor& Bg, const QColor& Fg, bool Blink) {
    FState.StatusText = Text;
    FState.BgColor = Bg;
    FState.FgColor = Fg;
    // A new text always starts in its normal colours, whatever beat the blinking before it had
    // reached.
    FState.Inverse = false;
    update();
    FAccessible.Changed();
    // Every new text starts its own blinking rhythm, or none.
    SetBlinking(Blink);
}

void TStatusLine::BlinkTick() {
    FState.Inverse = !FState.Inverse;
    update();
}

void TStatusLine::StopBlinking() {
    SetBlinking(false);
}

void TStatusLine::paintEvent(QPaintEvent* /*Event*/) {
    QPainter p(this);
    QColor bg = FState.BgColor;
    QColor fg = FState.FgColor;
    if (FState.Inverse)
        std::swap(bg, fg);
    p.fillRect(rect(), bg);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    const QFontMetrics fm(f);
    // Centres the text vertically: at a height of 23 and a font height of 15, top is 4 and the
    // baseline falls at 4 plus the ascent.
    const int top = (height() - fm.height()) / 2;
    p.setPen(fg);
    p.drawText(10, top + fm.ascent(), FState.StatusText);
    p.setPen(QPen(fg, 1));
    p.setBrush(Qt::NoBrush);
    // Pulling the right and bottom edges in by 1 keeps the one-pixel frame inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
