/*
 * Implements the splash window. The constructor sets the frameless, always-on-top, non-focusing
 * flags and wires a single-shot timer to hide(). CreateSplash stores the picture, sizes the window
 * to it and centres it on the primary screen. The setters store a value and repaint. paintEvent
 * draws the picture, then the text band at FY.
 */
#include "Splash.h"

#include "lang.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

TSplash::TSplash(QWidget* Owner)
    : QDialog(Owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      FTimer(new QTimer(this)) {
    // The drop shadow is the window manager's to give; nothing to ask for here.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAccessibleName(lang::tr("Vantor"));
    FTimer->setSingleShot(true);
    // HideSplash's delayed hide is this timer's single timeout.
    connect(FTimer, &QTimer::timeout, this, &QWidget::hide);
}

void TSplash::CreateSplash(const QImage& Picture) {
    FImage = Picture;
    if (!FImage.isNull())
        setFixedSize(FImage.size());
    CentreOnScreen();
    // repaint() paints at once rather than waiting for the event loop, so the picture appears even
    // while start-up work is blocking it. SetColor's update() only schedules a paint.
    repaint();
}

void TSplash::CentreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    // For example, a 1920×1080 screen and a 500×300 picture place the window at (710, 390).
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void TSplash::ShowSplash() {
    show();
    raise();
    repaint();
}

void TSplash::HideSplash(int Ms) {
    // Stopping first means a new call replaces any pending delayed hide instead of adding a second
    // one.
    FTimer->stop();
    if (Ms <= 0) {
        hide();
        return;
    }
    FTimer->start(Ms);
}

int TSplash::ShowModal() {
    repaint();
    raise();
    return exec();
}

void TSplash::SetText(const QString& Text) {
    FText = Text;
    // The progress text is what a screen reader reads of the splash.
    setAccessibleDescription(Text);
    repaint();
}

void TSplash::SetY(int Y) {
    FY = Y;
    repaint();
}

void TSplash::SetColor(const QColor& Color) {
    FColor = Color;
    update();
}

void TSplash::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    raise(); // back on top whenever shown, without taking the focus
}

void TSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, FImage);
    if (FText.isEmpty())
        return;
    QFont f = font();
    f.setPointSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(FColor);
    const QFontMetrics fm(f);
    // The text rectangle spans the full width, starts at FY and is one line high; this is why FX
    // plays no part in painting.
    p.drawText(QRect(0, FY, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, FText);
}
