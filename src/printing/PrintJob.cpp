/*
 * Prints a range of preview pages as one job. PrintPages first checks that there are pages and
 * that the PDF file can be written or the printer is available. It then sets the document name and
 * colour mode, derives the canvas from the printer's geometry and draws each page through
 * DrawCanvas, with a new sheet between pages. Any failure becomes a readable reason in the
 * outcome, including an abort or an error state found after the painter ends. Ok is true only when
 * no reason was set.
 */
#include "PrintJob.h"

#include "PageCanvas.h"
#include "PrinterParams.h"
#include "lang.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

// E.g. From 5, To 2, Count 3 is swapped to 2 .. 5, then clamped to 2 .. 3. With Count 0 the upper
// bound is still 1, so the result is 1 .. 1.
TPrintRange NormalizeRange(int From, int To, int Count) {
    if (From > To)
        std::swap(From, To);
    const int last = std::max(1, Count);
    return {std::clamp(From, 1, last), std::clamp(To, 1, last)};
}

QString ReportDocumentTitle() {
    return lang::tr("Chart Report");
}

namespace {

// Opens the PDF file for writing once, so a folder that is missing or
// read-only is reported with the system's reason before the job starts.
QString CheckPdfFile(const QString& Path) {
    if (Path.isEmpty())
        return lang::tr("No file was chosen for the PDF output.");
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
        return lang::tr("Cannot write the PDF file \"%1\": %2").arg(Path, f.errorString());
    f.close();
    return {};
}

TCanvasParams PrintCanvas(const TPrinterParams& P, const TPrintSettings& S) {
    TCanvasParams c;
    c.Target = P.VisibleRect;
    c.PageArea = P.VisibleRect.size();
    c.PhysicalPage = P.PageRect.size();
    // The entered margins count from the sheet's edge, but the canvas is the visible area, which
    // already lies inside the printer's own margin. So that margin is taken off, never going below
    // 0: 10 mm entered over a 4.2 mm printer margin leaves 5.8 mm.
    auto reduce = [&](double MM, int Pixels, int Dpi) { return std::max(0.0, MM - PixelsToMM(Pixels, Dpi)); };
    c.MarginsMM = QMarginsF(reduce(S.MarginsMM.left(), P.Margins.left(), P.X_resolution),
                            reduce(S.MarginsMM.top(), P.Margins.top(), P.Y_resolution),
                            reduce(S.MarginsMM.right(), P.Margins.right(), P.X_resolution),
                            reduce(S.MarginsMM.bottom(), P.Margins.bottom(), P.Y_resolution));
    c.XResolution = P.X_resolution;
    c.YResolution = P.Y_resolution;
    c.Monochrome = S.Monochrome;
    return c;
}

} // namespace

TPrintOutcome PrintPages(QPrinter& Printer, const std::vector<const TPreviewPage*>& Pages, TPrintRange Range,
                         const TPrintSettings& Settings) {
    TPrintOutcome out;
    if (Pages.empty()) {
        out.Error = lang::tr("There is no page to print.");
        return out;
    }
    if (Printer.outputFormat() == QPrinter::PdfFormat) {
        out.Error = CheckPdfFile(Printer.outputFileName());
        if (!out.Error.isEmpty())
            return out;
    } else if (!Printer.isValid()) {
        out.Error = lang::tr("The printer \"%1\" is not available.").arg(Printer.printerName());
        return out;
    }
    // The range is held to the page count, so the Pages index below stays in bounds.
    const TPrintRange r = NormalizeRange(Range.From, Range.To, static_cast<int>(Pages.size()));
    Printer.setDocName(ReportDocumentTitle());
    Printer.setColorMode(Settings.Monochrome ? QPrinter::GrayScale : QPrinter::Color);
    const TPrinterParams params = ReadPrinterParams(Printer);
    const TCanvasParams canvas = PrintCanvas(params, Settings);

    QPainter painter;
    if (!painter.begin(&Printer)) {
        out.Error = lang::tr("The print job could not be started on \"%1\".")
                        .arg(Printer.outputFormat() == QPrinter::PdfFormat ? Printer.outputFileName()
                                                                           : Printer.printerName());
        return out;
    }
    for (int i = r.From; i <= r.To; ++i) {
        if (Printer.printerState() == QPrinter::Aborted)
            break;
        DrawCanvas(painter, *Pages[static_cast<size_t>(i - 1)], canvas);
        ++out.PagesPrinted;
        // A new sheet is asked for only between pages, so the job ends on the last printed page.
        if (i < r.To && !Printer.newPage()) {
            out.Error = lang::tr("The printer refused a new sheet after page %1.").arg(i);
            break;
        }
    }
    painter.end();
    // The printer's end state is checked only when the loop gave no reason, so a refused sheet
    // keeps its own message.
    if (out.Error.isEmpty()) {
        if (Printer.printerState() == QPrinter::Aborted)
            out.Error = lang::tr("The print job was cancelled.");
        else if (Printer.printerState() == QPrinter::Error)
            out.Error = lang::tr("The printer reported an error; the job may be incomplete.");
    }
    out.Ok = out.Error.isEmpty();
    return out;
}
