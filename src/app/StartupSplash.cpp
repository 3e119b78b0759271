#include "StartupSplash.h"

#include "lang.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {
// Without its picture the splash keeps a plain face of this size, so the
// texts still show.
constexpr QSize kPlainSize(480, 300);
constexpr QRgb kPlainColour = 0xff1c3553;
} // namespace

TStartupSplash::TStartupSplash(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      FTimer(new QTimer(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAccessibleName(lang::tr("Vantor"));
    setFixedSize(kPlainSize);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &QWidget::hide);
}

void TStartupSplash::CreateSplash(const QImage& picture) {
    FImage = picture;
    setFixedSize(FImage.isNull() ? kPlainSize : FImage.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

void TStartupSplash::ShowSplash() {
    show();
    raise();
    repaint();
}

void TStartupSplash::HideSplash(int ms) {
    FTimer->stop();
    if (ms <= 0) {
        hide();
    } else {
        FTimer->start(ms);
    }
}

void TStartupSplash::SetText(const QString& text) {
    FText = text;
    // The progress text is what a screen reader reads of the splash.
    setAccessibleDescription(text);
    if (isVisible()) {
        repaint(); // start-up does not return to the event loop between steps
    }
}

void TStartupSplash::SetY(int y) {
    FY = y;
    update();
}

void TStartupSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (FImage.isNull()) {
        p.fillRect(rect(), QColor::fromRgb(kPlainColour));
    } else {
        p.drawImage(0, 0, FImage);
    }
    QFont f = font();
    f.setPointSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, FY, width(), QFontMetrics(f).height()), Qt::AlignHCenter | Qt::AlignTop, FText);
}
