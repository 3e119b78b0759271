#pragma once
// The preview of the shown report page: the sheet with its shadow, the
// margins, header, legend and chart as the printer will put them. In
// monochrome output the preview is grey, as the printer is told to print.

#include "PageCanvas.h"

#include <QImage>
#include <QWidget>

class TPreviewBox : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewBox(QWidget* Parent = nullptr);

    // The page to show (null: an empty box) and how; the target is the box.
    void ShowPage(const TPreviewPage* Page, const TCanvasParams& Params);
    // The preview at the box's size, as painted.
    [[nodiscard]] QImage Render() const;
    [[nodiscard]] const TCanvasLayout& LastLayout() const { return FLayout; }
    [[nodiscard]] QSize sizeHint() const override { return {640, 460}; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QImage RenderAt(QSize Size, TCanvasLayout* Layout) const;

    const TPreviewPage* FPage = nullptr;
    TCanvasParams FParams;
    TCanvasLayout FLayout;
};
