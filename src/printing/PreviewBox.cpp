/*
 * A widget that renders the shown page off screen through DrawCanvas and paints the image in one
 * piece. ShowPage keeps only a pointer to the page, so the page must stay alive while it is shown.
 * paintEvent records the layout that LastLayout returns, while Render gives the same image without
 * recording it.
 */
#include "PreviewBox.h"

#include <QPainter>

TPreviewBox::TPreviewBox(QWidget* Parent) : QWidget(Parent) {
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The image covers the whole widget, so Qt does not need to clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewBox::ShowPage(const TPreviewPage* Page, const TCanvasParams& Params) {
    FPage = Page;
    FParams = Params;
    update();
}

QImage TPreviewBox::RenderAt(QSize Size, TCanvasLayout* Layout) const {
    QImage image(Size, QImage::Format_RGB32);
    // The box's background is the palette's dark colour, and it shows even when there is no page.
    image.fill(palette().color(QPalette::Dark));
    if (FPage != nullptr && !FParams.PageArea.isEmpty()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        TCanvasParams params = FParams;
        // Room for the sheet's shadow on every side.
        params.Target = QRect(QPoint(0, 0), Size).adjusted(8, 8, -13, -13);
        const TCanvasLayout layout = DrawCanvas(p, *FPage, params);
        if (Layout != nullptr)
            *Layout = layout;
    }
    if (FParams.Monochrome)
        return image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage TPreviewBox::Render() const {
    return RenderAt(size(), nullptr);
}

void TPreviewBox::paintEvent(QPaintEvent* /*Event*/) {
    const QImage image = RenderAt(size(), &FLayout);
    QPainter p(this);
    p.drawImage(0, 0, image);
}
