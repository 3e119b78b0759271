/*
 * Turns a report canvas's drawing calls into PDF content operators and assembles the pages into a
 * complete file. Each TPdfPage appends operators to its own uncompressed buffer, flipping y from
 * the canvas's top-down coordinates to the page's bottom-up ones and writing every operand through
 * one number formatter. TPdfDocument owns the pages. Finish() writes fixed catalog, page tree,
 * font and information objects, then each page with its compressed content, and records byte
 * offsets for the cross-reference table. Text is mapped into WinAnsiEncoding both for output and
 * for width estimates.
 */
#include "PdfDocument.h"

#include <QStringView>

#include <array>
#include <cmath>

namespace {

// A number for an operator: at most 2 decimals, no exponent, no "-0".
void PdfPutNumber(QByteArray& Out, double V) {
    // PDF has no token for NaN or infinity, so such values are written as 0.
    if (!std::isfinite(V)) {
        V = 0;
    }
    // Example: 12.3456 rounds to 12.35; 2.5 prints "2.50" and loses its zeros to "2.5"; 3 becomes
    // "3.00", then "3.", then "3"; -0.001 rounds to -0 and is written as 0.
    const double r = std::round(V * 100) / 100;
    QByteArray s = QByteArray::number(r == 0 ? 0.0 : r, 'f', 2);
    // The loop stops at the decimal point, so "10.00" becomes "10" and never "1".
    while (s.endsWith('0')) {
        s.chop(1);
    }
    if (s.endsWith('.')) {
        s.chop(1);
    }
    Out += s;
    // The trailing space separates this operand from the next operand or operator.
    Out += ' ';
}

// The page's y grows upward from the bottom; the canvas's from the top.
double PdfY(double Y) {
    return TReportCanvas::PageHeight - Y;
}

// Code points of 0x80..0x9f in WinAnsiEncoding (0: none there).
constexpr std::array<char16_t, 32> PdfWinAnsiHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

char TPdfDocument::WinAnsiOf(char32_t C) {
    if ((C >= 0x20 && C < 0x7f) || (C >= 0xa0 && C <= 0xff)) {
        return char(C);
    }
    for (size_t i = 0; i < PdfWinAnsiHigh.size(); ++i) {
        // The nonzero test keeps C == 0 from matching an empty slot, so it falls through to '?'.
        if (PdfWinAnsiHigh[i] != 0 && PdfWinAnsiHigh[i] == C) {
            // Slot i of the table is byte 0x80 + i.
            return char(0x80 + i);
        }
    }
    return '?';
}

QByteArray TPdfDocument::LiteralString(const QString& Text) {
    QByteArray s = "(";
    // Control characters and anything unencodable already come back from WinAnsiOf as '?', so only
    // these three bytes need a backslash.
    for (char32_t c : Text.toUcs4()) {
        const char b = WinAnsiOf(c);
        if (b == '(' || b == ')' || b == '\\') {
            s += '\\';
        }
        s += b;
    }
    s += ')';
    return s;
}

int TPdfDocument::GlyphWidth(char32_t C, bool Bold) {
    // Classes of our own, rounded up: narrow strokes, figures, lower and
    // upper case, and the widest letters.
    static const QString narrow = QStringLiteral(" .,:;'|!()[]{}/\\`ijlfrtI-");
    static const QString wide = QStringLiteral("mwMW@%");
    static const QString capitalWide = QStringLiteral("ABCDGHKNOQRUVXY&");
    int w = 0;
    // Order matters: 'I' is caught by the narrow class before the general capital range, and
    // digits come first of all.
    if (C >= '0' && C <= '9') {
        w = 556; // figures are one width, so numbers align
    } else if (C < 0x10000 && narrow.contains(QChar(char16_t(C)))) {
        w = 340;
    } else if (C < 0x10000 && wide.contains(QChar(char16_t(C)))) {
        w = 900;
    } else if (C < 0x10000 && capitalWide.contains(QChar(char16_t(C)))) {
        w = 740;
    } else if ((C >= 'A' && C <= 'Z') || (C >= 0xc0 && C <= 0xde)) {
        w = 680;
    } else if (C >= 0x80 && WinAnsiOf(C) == '?') {
        w = 620; // printed as '?'
    } else {
        w = 580;
    }
    // Bold adds a sixteenth, rounded down: a figure becomes 556 + 34 = 590.
    return Bold ? w + w / 16 : w;
}

double TPdfPage::TextWidth(double Size, bool Bold, const QString& Text) const {
    int64_t w = 0;
    for (char32_t c : Text.toUcs4()) {
        w += TPdfDocument::GlyphWidth(c, Bold);
    }
    // Widths are in thousandths of the font size: "10" at 12 pt is 1112 x 12 / 1000 = 13.344.
    return double(w) * Size / 1000.0;
}

void TPdfPage::StrokeColour(TReportColour C) {
    PdfPutNumber(FContent, C.R / 255.0);
    PdfPutNumber(FContent, C.G / 255.0);
    PdfPutNumber(FContent, C.B / 255.0);
    FContent += "RG\n";
}

void TPdfPage::FillColour(TReportColour C) {
    PdfPutNumber(FContent, C.R / 255.0);
    PdfPutNumber(FContent, C.G / 255.0);
    PdfPutNumber(FContent, C.B / 255.0);
    FContent += "rg\n";
}

void TPdfPage::Text(double X, double Y, double Size, bool Bold, const QString& Text, TReportColour C) {
    if (Text.isEmpty()) {
        return;
    }
    // PDF paints text with the fill colour, not the stroke colour.
    FillColour(C);
    FContent += "BT\n";
    FContent += Bold ? "/F2 " : "/F1 ";
    PdfPutNumber(FContent, Size);
    FContent += "Tf\n";
    PdfPutNumber(FContent, X);
    PdfPutNumber(FContent, PdfY(Y));
    FContent += "Td\n";
    FContent += TPdfDocument::LiteralString(Text);
    FContent += " Tj\nET\n";
}

void TPdfPage::Line(double X1, double Y1, double X2, double Y2, double Width, TReportColour C) {
    StrokeColour(C);
    PdfPutNumber(FContent, Width);
    FContent += "w\n";
    PdfPutNumber(FContent, X1);
    PdfPutNumber(FContent, PdfY(Y1));
    FContent += "m\n";
    PdfPutNumber(FContent, X2);
    PdfPutNumber(FContent, PdfY(Y2));
    FContent += "l\nS\n";
}

void TPdfPage::Rect(double X, double Y, double W, double H, TReportColour Fill) {
    FillColour(Fill);
    PdfPutNumber(FContent, X);
    // The PDF rectangle starts at its lower-left corner, which on the canvas is the bottom edge Y
    // + H.
    PdfPutNumber(FContent, PdfY(Y + H));
    PdfPutNumber(FContent, W);
    PdfPutNumber(FContent, H);
    FContent += "re\nf\n";
}

void TPdfPage::Polyline(const std::vector<QPointF>& Points, double Width, TReportColour C) {
    if (Points.size() < 2) {
        return;
    }
    StrokeColour(C);
    PdfPutNumber(FContent, Width);
    // Round joins and caps for the curve only; they are reset to the defaults after S so later
    // lines keep square ends.
    FContent += "w\n1 j\n1 J\n";
    for (size_t i = 0; i < Points.size(); ++i) {
        PdfPutNumber(FContent, Points[i].x());
        PdfPutNumber(FContent, PdfY(Points[i].y()));
        FContent += i == 0 ? "m\n" : "l\n";
    }
    FContent += "S\n0 j\n0 J\n";
}

TPdfPage& TPdfDocument::NewPage() {
    FPages.push_back(std::make_unique<TPdfPage>());
    return *FPages.back();
}

QByteArray TPdfDocument::Finish(const QString& Title) const {
    // Objects: 1 catalog, 2 page tree, 3 and 4 the fonts, 5 the document
    // information, then each page and its content stream.
    QByteArray out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<qsizetype> offsets;
    // Objects are numbered by the order of these calls, so the numbers in the comment above depend
    // on this sequence.
    const auto object = [&](const QByteArray& Body) {
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + Body + "\nendobj\n";
    };
    // An empty document still gets one page, with an empty content stream.
    const int pages = std::max(1, PageCount());
    // Page i is object 6 + 2i and its content stream the object right after it: page 0 is 6 and 7,
    // page 1 is 8 and 9.
    const auto pageObject = [](int I) { return 6 + 2 * I; };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(pageObject(i)) + " 0 R ";
    }
    object("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [ " + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    // The title in UTF-16 (big endian, with its byte order mark), so any name survives.
    QByteArray title = "FEFF";
    for (QChar c : Title) {
        // Each UTF-16 code unit becomes four hex digits ('A' gives "0041"); a surrogate pair gives
        // two groups.
        title += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    }
    object("<< /Title <" + title + "> /Producer (Vantor compliance report) >>");
    for (int i = 0; i < pages; ++i) {
        const QByteArray content = i < PageCount() ? FPages[size_t(i)]->Content() : QByteArray();
        // qCompress gives a zlib stream behind a 4-byte length: Flate's format.
        const QByteArray packed = qCompress(content, 9).mid(4);
        object(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R /F2 4 0 R "
            ">> >> /Contents " +
            QByteArray::number(pageObject(i) + 1) + " 0 R >>");
        object("<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n" +
               packed + "\nendstream");
    }
    const qsizetype xref = out.size();
    // Entry 0 is the head of the free list; each entry is exactly 20 bytes with its space and
    // newline, and the count includes that entry.
    out += "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets) {
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    }
    // /Size is the object count plus the free entry 0; startxref gives the byte offset of the xref
    // keyword.
    out += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size()) + 1) +
           " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}
