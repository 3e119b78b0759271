/*
 * Turns a printer's page geometry into pixel rectangles and millimetre margin bounds.
 * ReadPrinterParams first narrows the printer's margins to its minimum, raised to PdfBorderMM for
 * PDF output. It then reads the resulting layout back at the printer's resolution into
 * TPrinterParams. MarginLimits later turns one side of that into a millimetre range through
 * PixelsToMM.
 */
#include "PrinterParams.h"

#include <QPageLayout>
#include <QPrinter>

#include <algorithm>
#include <cmath>

TPrinterParams ReadPrinterParams(QPrinter& Printer) {
    Printer.setFullPage(false);
    QPageLayout layout = Printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    QMarginsF least = layout.minimumMargins();
    if (Printer.outputFormat() == QPrinter::PdfFormat)
        least = QMarginsF(std::max(least.left(), PdfBorderMM), std::max(least.top(), PdfBorderMM),
                          std::max(least.right(), PdfBorderMM), std::max(least.bottom(), PdfBorderMM));
    layout.setMargins(least);
    Printer.setPageLayout(layout);
    // The layout is read back from the printer, so the values used are the ones the printer holds,
    // not the ones requested.
    const QPageLayout now = Printer.pageLayout();

    TPrinterParams p;
    const int dpi = Printer.resolution();
    p.X_resolution = dpi;
    p.Y_resolution = dpi;
    const QRect full = now.fullRectPixels(dpi);
    const QRect paint = now.paintRectPixels(dpi);
    p.PageRect = QRect(0, 0, full.width(), full.height());
    p.VisibleRect = QRect(0, 0, paint.width(), paint.height());
    // The left and top borders are the printable area's offset; the right and bottom borders are
    // what remains. For example, a 4960 px sheet printable over 4724 px starting at x 118 leaves
    // 4960 - 4724 - 118 = 118 px on the right.
    p.PrintOrigin = paint.topLeft() - full.topLeft();
    p.Margins =
        QMargins(p.PrintOrigin.x(), p.PrintOrigin.y(), full.width() - paint.width() - p.PrintOrigin.x(),
                 full.height() - paint.height() - p.PrintOrigin.y());
    return p;
}

double PixelsToMM(int Pixels, int Dpi) {
    // A zero or negative resolution gives 0 mm instead of dividing by zero. For example, 600 px at
    // 300 dpi is 50.8 mm.
    return Dpi > 0 ? Pixels * 25.4 / Dpi : 0.0;
}

int MMToPixels(double MM, int Dpi) {
    return static_cast<int>(std::lround(MM / 25.4 * Dpi));
}

TMarginLimits MarginLimits(const TPrinterParams& Params, TMarginSide Side) {
    const bool across = Side == TMarginSide::Left || Side == TMarginSide::Right;
    const int dpi = across ? Params.X_resolution : Params.Y_resolution;
    const int physical = across ? Params.PageRect.width() : Params.PageRect.height();
    int border = 0;
    switch (Side) {
    case TMarginSide::Left:
        border = Params.Margins.left();
        break;
    case TMarginSide::Right:
        border = Params.Margins.right();
        break;
    case TMarginSide::Top:
        border = Params.Margins.top();
        break;
    case TMarginSide::Bottom:
        border = Params.Margins.bottom();
        break;
    }
    // Min is the unprintable border on that side; Max is a third of the sheet along that axis. For
    // example, a 2480 px width at 300 dpi is about 210 mm, so Max is about 70 mm.
    return {PixelsToMM(border, dpi), PixelsToMM(physical, dpi) / 3.0};
}
