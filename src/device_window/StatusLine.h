#pragma once
// The status line along the bottom edge of a device window: bold text at
// x = 10 on a coloured background, framed in the text colour. A blinking
// line swaps its colours every 500 ms, served by the process tick (every
// window of a fleet may blink at once: they share the one timer). Assistive
// technology reads it as "Status" with the text as its value.
#include "Accessibility.h"
#include "ProcessTick.h"

#include <QColor>
#include <QString>
#include <QWidget>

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

    static constexpr int BLINK_MS = 500;

    void Show(const QString& Text, const QColor& Bg, const QColor& Fg, bool Blink);
    // One beat of the blinking: swaps the colours.
    void BlinkTick();
    void StopBlinking();
    [[nodiscard]] const TStatusState& State() const { return FState; }
    [[nodiscard]] bool Blinking() const { return FBlinking; }
    // The process tick that serves the blinking (nullptr: this thread's).
    void SetTickSource(TProcessTick* Tick);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void SetBlinking(bool On);

    TStatusState FState;
    bool FBlinking = false;
    TTickSchedule FBlink{[this](int64_t) {
        BlinkTick();
        FBlink.ScheduleIn(BLINK_MS);
    }};
    TAccessibleDisplay FAccessible{this, QAccessible::StatusBar, [this] { return FState.StatusText; }};
};
