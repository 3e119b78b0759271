#pragma once
// The status line along the bottom edge of a device window: bold text at
// x = 10 on a coloured background, framed in the text colour. A blinking
// line swaps its colours every 500 ms. Assistive technology reads it as
// "Status" with the text as its value.
#include "Accessibility.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QTimer;

// What the status line shows.
struct TStatusState {
    QString StatusText;
    QColor BgColor = QColor(0x00, 0xFF, 0xFF);
    QColor FgColor = Qt::black;
    bool Inverse = false;
};

class TStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit TStatusLine(QWidget* Parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {776, 23}; }

    void Show(const QString& Text, const QColor& Bg, const QColor& Fg, bool Blink);
    // One tick of the blink timer: swaps the colours.
    void BlinkTick();
    void StopBlinking();
    [[nodiscard]] const TStatusState& State() const { return FState; }
    [[nodiscard]] QTimer* BlinkTimer() const { return FBlinkTimer; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TStatusState FState;
    QTimer* FBlinkTimer;
    TAccessibleDisplay FAccessible{this, QAccessible::StatusBar, [this] { return FState.StatusText; }};
};
