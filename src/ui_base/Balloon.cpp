#include "Balloon.h"

#include "ReadableColours.h"

#include <QApplication>
#include <QBitmap>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Halves of the target's size round to the nearest pixel, exact halves to the even one.
int HalfEven(int v) {
    return static_cast<int>(std::nearbyint(v / 2.0));
}

constexpr int kIconSize = 16;

} // namespace

// The icons live in this static library; a program that links it only
// through the balloon would otherwise lose them at link time.
static void InitBalloonIcons() {
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

TBalloonArrowPos BalloonArrowFor(TBalloonAlignH h, TBalloonAlignV v) {
    static constexpr TBalloonArrowPos table[3][3] = {
        {blnArrowTopLeft, blnArrowBottomLeft, blnArrowBottomLeft},
        {blnArrowTopLeft, blnArrowBottomRight, blnArrowBottomRight},
        {blnArrowTopRight, blnArrowTopRight, blnArrowBottomRight},
    };
    return table[h][v];
}

TBalloon::TBalloon(QWidget* owner)
    : QWidget(owner,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FTimer(new QTimer(this)), FlbTitle(new QLabel(this)), FimgIcon(new QLabel(this)) {
    InitBalloonIcons();
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    // The body is painted in the tool tip's colour: everything on it reads
    // in the tool tip's text colour, whatever the window's text colour is.
    QPalette pal = palette();
    const QColor body = pal.color(QPalette::ToolTipBase);
    const QColor text = ReadableText(pal.color(QPalette::ToolTipText), body);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, role, text);
    pal.setColor(QPalette::Window, body);
    setPalette(pal);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &QWidget::hide);

    QFont bold = FlbTitle->font();
    bold.setBold(true);
    FlbTitle->setFont(bold);
    FimgIcon->setFixedSize(kIconSize, kIconSize);
    // Clicks on the title or icon hide the balloon like clicks on its body.
    FlbTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    FimgIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

TBalloon::~TBalloon() {
    qApp->removeEventFilter(this);
    // The adopted controls are freed with the base widget, after this part is
    // gone: they must not report back to it.
    for (QWidget* c : std::as_const(FAdoptedControls)) {
        disconnect(c, nullptr, this, nullptr);
    }
}

void TBalloon::Adopt(QWidget* control) {
    if (control == nullptr || FAdoptedControls.contains(control)) {
        return;
    }
    control->setParent(this);
    control->move(0, 0);
    control->show();
    FAdoptedControls.append(control);
    // A control its creator frees early must leave the layout, or the next
    // layout would read a freed widget.
    // (The pointer is only compared, never used: by then the widget is gone.)
    connect(control, &QObject::destroyed, this, [this, control] { FAdoptedControls.removeAll(control); });
}

void TBalloon::LoadIcon(const QString& resourceName) {
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!QFile::exists(resourceName)) {
        return; // missing resources leave the icon as it was
    }
    QSvgRenderer svg(resourceName);
    if (svg.isValid()) {
        QPainter p(&image);
        svg.render(&p);
    } else {
        QImage raster(resourceName);
        if (raster.isNull()) {
            return; // missing resources leave the icon as it was
        }
        image = raster.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    FimgIcon->setPixmap(QPixmap::fromImage(image));
}

void TBalloon::SetCaption(const QString& caption) {
    FlbTitle->setText(caption);
    setWindowTitle(caption);
}

void TBalloon::SetAlignH(TBalloonAlignH v) {
    FAlignH = v;
    Layout();
}

void TBalloon::SetAlignV(TBalloonAlignV v) {
    FAlignV = v;
    Layout();
}

void TBalloon::SetArrowPos(TBalloonArrowPos v) {
    FArrowPos = v;
    Layout();
}

void TBalloon::SetAlignControl(QWidget* control) {
    FAlignControl = control;
    Layout();
}

void TBalloon::SetControlPosX(int x) {
    FControlPosX = x;
    Layout();
}

void TBalloon::SetControlPosY(int y) {
    FControlPosY = y;
    Layout();
}

void TBalloon::ShowBalloon() {
    Layout();
    show();
    raise();
}

void TBalloon::Layout() {
    if (FAlignControl) {
        const QRect r = FAlignControl->rect();
        const QPoint topLeft = FAlignControl->mapToGlobal(QPoint(0, 0));
        const int xs[3] = {topLeft.x(), topLeft.x() + HalfEven(r.width()), topLeft.x() + r.width()};
        const int ys[3] = {topLeft.y(), topLeft.y() + HalfEven(r.height()), topLeft.y() + r.height()};
        FControlPosX = xs[FAlignH];
        FControlPosY = ys[FAlignV];
    }
    FArrowPos = BalloonArrowFor(FAlignH, FAlignV);

    const int P = FPadding;
    const int aH = FArrowHeight;
    const int aW = FArrowWidth;
    const int d = FArrowDisposition;
    const int arrowShift = ArrowOnTop() ? aH : 0;

    int runningTop = 0;
    int contentWidth = 0;
    FlbTitle->adjustSize();
    if (!FlbTitle->text().isEmpty()) {
        const int iconTop = P + arrowShift;
        FimgIcon->move(P, iconTop);
        const int titleTop = iconTop + (kIconSize - FlbTitle->height()) / 2;
        FlbTitle->move(P + kIconSize + 5, titleTop);
        contentWidth = kIconSize + FlbTitle->width() + 5;
        runningTop = titleTop + FlbTitle->height() - arrowShift;
        FimgIcon->show();
        FlbTitle->show();
    } else {
        FimgIcon->hide();
        FlbTitle->hide();
    }
    for (QWidget* c : FAdoptedControls) {
        contentWidth = std::max(contentWidth, c->width());
        c->move(P, runningTop + P + arrowShift);
        runningTop += c->height() + 5;
    }
    const int W = 2 * P + contentWidth;
    const int H = aH + runningTop + P + 5;

    const int X = FControlPosX;
    const int Y = FControlPosY;
    QRect body;
    QPolygon arrow;
    QPoint pos;
    switch (FArrowPos) {
    case blnArrowTopLeft:
        pos = {X + d - W, Y - H};
        body = QRect(QPoint(0, 0), QPoint(W, H - aH + 2));
        arrow << QPoint(W - aW - d, H - aH) << QPoint(W - d, H) << QPoint(W - d, H - aH);
        break;
    case blnArrowTopRight:
        pos = {X - d, Y - H};
        body = QRect(QPoint(0, 0), QPoint(W, H - aH + 2));
        arrow << QPoint(d, H - aH) << QPoint(d, H) << QPoint(d + aW, H - aH);
        break;
    case blnArrowBottomLeft:
        pos = {X + d - W, Y - 2};
        body = QRect(QPoint(0, aH + 2), QPoint(W, H));
        arrow << QPoint(W - d, 2) << QPoint(W - d, aH + 2) << QPoint(W - d - aW, aH + 2);
        break;
    case blnArrowBottomRight:
        pos = {X - d, Y - 2};
        body = QRect(QPoint(0, aH + 2), QPoint(W, H));
        arrow << QPoint(d, 2) << QPoint(d, aH + 2) << QPoint(d + aW, aH + 2);
        break;
    }
    setGeometry(pos.x(), pos.y(), W + 1, H + 1);

    QPainterPath bodyPath;
    bodyPath.addRoundedRect(QRectF(body), FRounding, FRounding);
    QPainterPath arrowPath;
    arrowPath.addPolygon(QPolygonF(arrow));
    arrowPath.closeSubpath();
    FOutline = bodyPath.united(arrowPath);
    // The window's shape is the body and the arrow, including the 1-pixel frame.
    QBitmap shape(size());
    shape.fill(Qt::color0);
    {
        QPainter mp(&shape);
        mp.setPen(Qt::color1);
        mp.setBrush(Qt::color1);
        mp.drawPath(FOutline);
    }
    setMask(shape);

    FTimer->stop();
    if (FDuration > 0) {
        FTimer->start(FDuration);
    }
    update();
}

QPainterPath TBalloon::Outline() const {
    return FOutline;
}

void TBalloon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillPath(FOutline, palette().color(QPalette::ToolTipBase));
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.drawPath(FOutline);
}

void TBalloon::mousePressEvent(QMouseEvent* event) {
    // Adopted controls receive their own clicks; only the body, title and icon get here.
    event->accept();
    hide();
}

bool TBalloon::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::WindowDeactivate:
        if (FHideNoFocus) {
            hide();
        }
        break;
    // The balloon never takes activation, so "losing activation" means the
    // application's active window changed or the user clicked elsewhere: it
    // watches the whole application for that, but only while it is shown.
    // Every device window owns balloons, and application-wide filters see
    // every event of the program: hidden ones must not cost a fleet anything.
    case QEvent::Show:
        qApp->installEventFilter(this);
        break;
    case QEvent::Hide:
        qApp->removeEventFilter(this);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool TBalloon::eventFilter(QObject* watched, QEvent* e) {
    if (FHideNoFocus && isVisible() && e->type() == QEvent::MouseButtonPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w != nullptr && w != this && !isAncestorOf(w) && w->isWindow()) {
            hide(); // a click in another window: the balloon has lost the user's attention
        }
    }
    return QWidget::eventFilter(watched, e);
}

TBalloonOnDemand::TBalloonOnDemand(std::function<QWidget*()> owner, TSetUp setUp)
    : FOwner(std::move(owner)), FSetUp(std::move(setUp)) {}

TBalloonOnDemand::~TBalloonOnDemand() {
    delete FBalloon.data();
}

TBalloon* TBalloonOnDemand::Get() {
    if (FBalloon.isNull()) {
        FBalloon = new TBalloon(FOwner ? FOwner() : nullptr);
        if (FSetUp) {
            FSetUp(*FBalloon);
        }
    }
    return FBalloon.data();
}

void TBalloonOnDemand::Hide() {
    if (FBalloon) {
        FBalloon->hide();
    }
}
