#pragma once
// A small PDF 1.4 writer for the compliance reports: pages of text, lines,
// filled rectangles and polylines on the standard Type 1 fonts (Helvetica and
// Helvetica-Bold, which every PDF reader has, so nothing is embedded), text
// in WinAnsiEncoding. Characters outside that encoding print as '?'. Content
// streams are compressed; the cross-reference table gives every object's
// byte offset.
//
// Text widths: the reader places each glyph by its own metrics of the
// standard font; TextWidth() is our own estimate by character class, on the
// wide side, so what the layout fits in a box fits on paper (digits, which
// right-aligned columns are made of, all have the same width).
#include "ReportCanvas.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class TPdfPage final : public TReportCanvas {
public:
    void Text(double X, double Y, double Size, bool Bold, const QString& Text, TReportColour C = {}) override;
    [[nodiscard]] double TextWidth(double Size, bool Bold, const QString& Text) const override;
    void Line(double X1, double Y1, double X2, double Y2, double Width, TReportColour C = {}) override;
    void Rect(double X, double Y, double W, double H, TReportColour Fill) override;
    void Polyline(const std::vector<QPointF>& Points, double Width, TReportColour C) override;

    // The page's drawing operators, uncompressed.
    [[nodiscard]] const QByteArray& Content() const { return FContent; }

private:
    void StrokeColour(TReportColour C);
    void FillColour(TReportColour C);
    QByteArray FContent;
};

class TPdfDocument {
public:
    // A new A4 page at the end; valid until the document is destroyed.
    TPdfPage& NewPage();
    [[nodiscard]] int PageCount() const { return int(FPages.size()); }
    // The file. Title goes into the document information (any characters).
    [[nodiscard]] QByteArray Finish(const QString& Title) const;

    // A string in WinAnsiEncoding as a PDF literal string "(...)" with
    // parentheses, backslashes and control characters escaped.
    [[nodiscard]] static QByteArray LiteralString(const QString& Text);
    // The WinAnsiEncoding byte of a character; '?' when it has none.
    [[nodiscard]] static char WinAnsiOf(char32_t C);
    // Our width estimate of a character, in thousandths of the font size.
    [[nodiscard]] static int GlyphWidth(char32_t C, bool Bold);

private:
    std::vector<std::unique_ptr<TPdfPage>> FPages;
};
