#pragma once
// What the report needs to know of a printer, in printer pixels: its
// resolution, the physical sheet, the part of it the printer can reach, and
// the unprintable borders around that part. The operator's margins are
// given in millimetres and held between the unprintable border and a third
// of the sheet.

#include <QMargins>
#include <QPoint>
#include <QRect>

class QPrinter;

struct TPrinterParams {
    int X_resolution = 0; // dots per inch
    int Y_resolution = 0;
    QPoint PrintOrigin; // physical offset of the printable area
    QRect PageRect;     // 0, 0, physical width, physical height
    QRect VisibleRect;  // 0, 0, printable width, printable height
    QMargins Margins;   // the unprintable borders
};

// Reads the printer's parameters for its current sheet and orientation.
// The printer's own page margins are set to its unprintable borders first,
// so that what it paints on is the whole printable area.
//
// A PDF file has no unprintable border of its own, but a report filed as a
// PDF is printed on paper later: the PDF printer is given the border an
// office printer needs, so nothing is drawn where that printer cannot reach.
[[nodiscard]] TPrinterParams ReadPrinterParams(QPrinter& Printer);
inline constexpr double PdfBorderMM = 5.0;

// Millimetres and printer pixels at a resolution.
[[nodiscard]] double PixelsToMM(int Pixels, int Dpi);
[[nodiscard]] int MMToPixels(double MM, int Dpi);

// The range each margin may take, in millimetres.
struct TMarginLimits {
    double Min = 0.0;
    double Max = 0.0;
};
enum class TMarginSide { Left, Right, Top, Bottom };
[[nodiscard]] TMarginLimits MarginLimits(const TPrinterParams& Params, TMarginSide Side);
