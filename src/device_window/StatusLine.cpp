#include "StatusLine.h"

#include "lang.h"

#include <QPainter>
#include <QTimer>

TStatusLine::TStatusLine(QWidget* Parent) : QWidget(Parent), FBlinkTimer(new QTimer(this)) {
    setFixedHeight(23);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(lang::tr("Status"));
    FBlinkTimer->setInterval(500);
    connect(FBlinkTimer, &QTimer::timeout, this, &TStatusLine::BlinkTick);
}

void TStatusLine::Show(const QString& Text, const QColor& Bg, const QColor& Fg, bool Blink) {
    FBlinkTimer->stop();
    FState.StatusText = Text;
    FState.BgColor = Bg;
    FState.FgColor = Fg;
    FState.Inverse = false;
    update();
    FAccessible.Changed();
    if (Blink)
        FBlinkTimer->start();
}

void TStatusLine::BlinkTick() {
    FState.Inverse = !FState.Inverse;
    update();
}

void TStatusLine::StopBlinking() {
    FBlinkTimer->stop();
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
    const int top = (height() - fm.height()) / 2;
    p.setPen(fg);
    p.drawText(10, top + fm.ascent(), FState.StatusText);
    p.setPen(QPen(fg, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
