/*
 * Shows a colour as a flat icon on a fixed 40 by 22 button, painted again whenever the colour or
 * the size changes.
 */
#include "ColorSwatch.h"

#include "lang.h"

#include <QPixmap>

#include <algorithm>

TColorSwatch::TColorSwatch(const QString& Caption, QWidget* Parent) : QToolButton(Parent) {
    setFixedSize(40, 22);
    setAccessibleName(Caption + lang::tr(" colour"));
    setToolTip(Caption);
    Paint();
}

void TColorSwatch::SetColour(const QColor& Colour) {
    FColour = Colour;
    Paint();
}

void TColorSwatch::resizeEvent(QResizeEvent* Event) {
    QToolButton::resizeEvent(Event);
    Paint();
}

void TColorSwatch::Paint() {
    // A 40 by 22 button gives a 32 by 14 picture; it never drops below 1 by 1, even when tiny.
    const QSize s(std::max(1, width() - 8), std::max(1, height() - 8));
    QPixmap picture(s);
    picture.fill(FColour);
    setIcon(QIcon(picture));
    setIconSize(s);
    setAccessibleDescription(FColour.name(QColor::HexRgb).toUpper());
}
