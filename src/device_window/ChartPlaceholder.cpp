#include "ChartPlaceholder.h"

#include "ChartDrawing.h"

#include <QPainter>

TChartPlaceholder::TChartPlaceholder(const QString& Caption, QWidget* Parent)
    : QWidget(Parent), FCaption(Caption) {
    setAccessibleName(Caption);
    setMinimumSize(120, 60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TChartPlaceholder::SetLeftAxisTitle(const QString& Title) {
    if (Title != FLeftTitle) {
        FLeftTitle = Title;
        update();
    }
}

void TChartPlaceholder::SetBottomFormat(const QString& Format) {
    if (Format != FBottomFormat) {
        FBottomFormat = Format;
        update();
    }
}

void TChartPlaceholder::SetBanner(const QString& Text, bool Inverse) {
    if (Text != FBanner || Inverse != FBannerInverse) {
        FBanner = Text;
        FBannerInverse = Inverse;
        // The banner text also becomes the accessible description, so it is heard as well as seen;
        // an empty text clears both.
        setAccessibleDescription(Text);
        update();
    }
}

void TChartPlaceholder::paintEvent(QPaintEvent* /*Event*/) {
    QPainter p(this);
    // Shrinking by one pixel keeps the border's right and bottom edges inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(0x20, 0x20, 0x20));
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1, Qt::DotLine));
    for (int i = 1; i < 10; ++i) {
        // Example: with r 200 wide starting at 0, i = 3 puts a line at x = 60; i runs 1 to 9, so
        // no grid line lands on the border.
        const int x = r.left() + r.width() * i / 10;
        const int y = r.top() + r.height() * i / 10;
        p.drawLine(x, r.top(), x, r.bottom());
        p.drawLine(r.left(), y, r.right(), y);
    }
    p.setPen(QColor(0x90, 0x90, 0x90));
    p.drawRect(r);
    QString note = FCaption;
    if (!FLeftTitle.isEmpty())
        note += QStringLiteral("  [") + FLeftTitle + QStringLiteral("]");
    p.drawText(r.adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignTop, note);
    if (!FBanner.isEmpty())
        DrawCenterBanner(p, r, FBannerInverse, FBanner);
}
