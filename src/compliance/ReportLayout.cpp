/*
 * Lays out the compliance report's pages on a TReportCanvas, measuring text through the canvas so
 * each piece fits its width. A station page draws a fixed header, then two TRlColumn figure
 * columns that each advance their own baseline. The room left above the signature line is split
 * between the deviation histogram and the MPX power chart, each mapped through a TRlPlot. Summary
 * pages rank stations through FleetRanking by MinutesOverLimits and print FleetRowsPerPage rows
 * each. All positions are absolute points on the A4 page.
 */
#include "ReportLayout.h"

#include "lang.h"

#include <algorithm>
#include <cmath>

namespace {

// Margins of 42 points on each side leave a text width of 595 - 84 = 511 points.
constexpr double RlLeft = 42;
constexpr double RlRight = TReportCanvas::PageWidth - 42;
constexpr double RlWidth = RlRight - RlLeft;
constexpr TReportColour RlBlack{0, 0, 0};
constexpr TReportColour RlGrey{95, 95, 95};
constexpr TReportColour RlRule{170, 170, 170};
constexpr TReportColour RlGrid{225, 225, 225};
constexpr TReportColour RlShade{242, 242, 242};
constexpr TReportColour RlRed{200, 30, 30};
constexpr TReportColour RlBlue{40, 90, 170};
const QString RlTimeUnit = QStringLiteral("h:m:s");

// Text cut to MaxWidth with an ellipsis.
QString RlFit(const TReportCanvas& C, double Size, bool Bold, const QString& Text, double MaxWidth) {
    // Text that already fits comes back unchanged, without the ellipsis.
    if (C.TextWidth(Size, Bold, Text) <= MaxWidth) {
        return Text;
    }
    const QString dots = QStringLiteral("\u2026");
    QString s = Text;
    // Chops one character at a time, measuring with the ellipsis attached, until it fits. If
    // nothing fits, the ellipsis alone is returned, even if it is wider than MaxWidth.
    while (!s.isEmpty() && C.TextWidth(Size, Bold, s + dots) > MaxWidth) {
        s.chop(1);
    }
    return s + dots;
}

void RlTextRight(TReportCanvas& C, double RightX, double Y, double Size, bool Bold, const QString& Text,
                 TReportColour Colour = RlBlack) {
    // Right alignment comes from subtracting the measured width from RightX.
    C.Text(RightX - C.TextWidth(Size, Bold, Text), Y, Size, Bold, Text, Colour);
}

// A column of figures: a heading, then label, value (right-aligned) and unit.
class TRlColumn {
public:
    static constexpr double RowHeight = 12.2;
    static constexpr double Size = 8.8;
    static constexpr double UnitWidth = 34;

    // FY is the baseline of the next line. Heading, Row and Note draw there and move it down; Skip
    // moves it without counting a row.
    TRlColumn(TReportCanvas& C, double X, double Width, double Y) : FC(C), FX(X), FW(Width), FY(Y) {}

    void Heading(const QString& Text) {
        // Any earlier heading, row or note puts 6 extra points above a heading; the first one sits
        // at the column's starting Y.
        if (FRows > 0) {
            FY += 6;
        }
        FC.Text(FX, FY, 10, true, Text);
        // The rule runs 3 points below the heading's baseline, across the whole column.
        FC.Line(FX, FY + 3, FX + FW, FY + 3, 0.5, RlRule);
        // A heading takes RowHeight + 3 = 15.2 points.
        FY += RowHeight + 3;
        ++FRows;
    }
    void Row(const QString& Label, const QString& Value, const QString& Unit = {},
             TReportColour ValueColour = RlBlack) {
        // Values are right-aligned UnitWidth short of the column's right edge. For example, a
        // 243.5-point column at X 42 puts the values' right edge at 251.5, with the unit 4 points
        // after it.
        const double valueRight = FX + FW - UnitWidth;
        const double valueWidth = FC.TextWidth(Size, false, Value);
        // The label is cut to end 8 points before the value's left edge, so a wide value shortens
        // the label instead of overlapping it.
        FC.Text(FX, FY, Size, false, RlFit(FC, Size, false, Label, valueRight - valueWidth - 8 - FX), RlGrey);
        FC.Text(valueRight - valueWidth, FY, Size, false, Value, ValueColour);
        // The unit is cut to UnitWidth - 4 = 30 points.
        FC.Text(valueRight + 4, FY, Size, false, RlFit(FC, Size, false, Unit, UnitWidth - 4), RlGrey);
        FY += RowHeight;
        ++FRows;
    }
    // Free text across the column.
    void Note(const QString& Text, TReportColour Colour = RlGrey) {
        FC.Text(FX, FY, Size, false, RlFit(FC, Size, false, Text, FW), Colour);
        FY += RowHeight;
        ++FRows;
    }
    // The next baseline. DrawStationPage compares the two columns with it and draws identity lines
    // at it.
    [[nodiscard]] double Y() const { return FY; }
    [[nodiscard]] double X() const { return FX; }
    [[nodiscard]] double Width() const { return FW; }
    void Skip(double Height) { FY += Height; }

private:
    TReportCanvas& FC;
    double FX, FW, FY;
    int FRows = 0;
};

// A chart: its title's baseline at the top, the plot below the title and the
// axis unit, the tick labels and axis title under the plot.
constexpr double RlChartHead = 22;
// The plot spans Top + 22 to Top + Height - 28. The title sits at Top, the axis unit at Top + 13,
// tick labels at Bottom + 11 and the axis title at Bottom + 22.
constexpr double RlChartFoot = 28;

// A plot area and its value-to-point mapping.
struct TRlPlot {
    double Left, Top, Right, Bottom;
    double XMin, XMax, YMin, YMax;
    // A linear map from value to points, with Y flipped so that YMin lies on Bottom. For example,
    // with XMin 0, XMax 110, Left 76 and Right 549, the value 55 maps to 76 + 0.5 * 473 = 312.5.
    [[nodiscard]] double X(double V) const { return Left + (V - XMin) / (XMax - XMin) * (Right - Left); }
    [[nodiscard]] double Y(double V) const { return Bottom - (V - YMin) / (YMax - YMin) * (Bottom - Top); }
};

void RlFrame(TReportCanvas& C, const TRlPlot& P) {
    // Only the bottom and left axes are drawn.
    C.Line(P.Left, P.Bottom, P.Right, P.Bottom, 0.7, RlBlack);
    C.Line(P.Left, P.Top, P.Left, P.Bottom, 0.7, RlBlack);
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving at most MaxTicks ticks over Range.
double RlNiceStep(double Range, int MaxTicks) {
    // MaxTicks below 1 counts as 1. For example, Range 100 with 11 ticks gives raw 9.09 and power
    // 1; only the multiplier 10 reaches raw, so the step is 10 and the axis is 0, 10 … 100.
    const double raw = Range / std::max(1, MaxTicks);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10 * power;
}

// The log axis passes only powers of ten, so 1000 shows as 1k and 1000000 as 1M.
QString RlCountText(double V) {
    if (V >= 1e6) {
        return QStringLiteral("%1M").arg(V / 1e6);
    }
    if (V >= 1e3) {
        return QStringLiteral("%1k").arg(V / 1e3);
    }
    return QString::number(V);
}

// Deviation histogram in 1 kHz steps on a logarithmic count scale, bins at or
// over the limit in red and the limit marked.
void RlDeviationChart(TReportCanvas& C, const TComplianceFigures& F, double Top, double Height) {
    const bool rbds = F.RBDS;
    const QString unit = rbds ? lang::tr("% of 75 kHz") : lang::tr("kHz");
    C.Text(RlLeft, Top, 10, true, lang::tr("Deviation of valid frames in 1 kHz steps"));
    // highest is the last non-empty bin and most the largest count. An empty histogram leaves them
    // at -1 and 0.
    int highest = -1;
    uint64_t most = 0;
    for (size_t k = 0; k < F.Histogram1kHz.size(); ++k) {
        if (F.Histogram1kHz[k] > 0) {
            highest = int(k);
            most = std::max(most, F.Histogram1kHz[k]);
        }
    }
    // Up to the limit or the highest bin in use and a little beyond, at least 100 kHz.
    double xMaxKHz = std::max(100.0, double(highest + 1));
    if (std::isfinite(F.DeviationLimitHz)) {
        xMaxKHz = std::max(xMaxKHz, F.DeviationLimitHz / 1000.0);
    }
    // For example, with the highest bin 87 and a 75 kHz limit: max(100, 88, 75) = 100, plus 5
    // gives 105, rounded up to 110. The axis never goes past 200.
    xMaxKHz = std::min(200.0, std::ceil((xMaxKHz + 5) / 10) * 10);
    // For example, most = 2500 gives ceil(3.39) = 4 decades, so YMax is 5 and the grid lines
    // labelled 1, 10, 100, 1k and 10k sit at 1 to 5. An empty histogram still gets one decade.
    const double decades = most > 0 ? std::max(1.0, std::ceil(std::log10(double(most)))) : 1.0;
    // Counts on log10(count) + 1, so a single frame still shows.
    TRlPlot p{RlLeft + 34, Top + RlChartHead, RlRight - 4, Top + Height - RlChartFoot,
              0,           xMaxKHz,           0,           decades + 1};
    C.Text(RlLeft, Top + 13, 7.5, false, lang::tr("frames (logarithmic)"), RlGrey);
    for (int d = 0; d <= int(decades); ++d) {
        const double y = p.Y(d + 1);
        C.Line(p.Left, y, p.Right, y, 0.4, RlGrid);
        RlTextRight(C, p.Left - 3, y + 2.5, 7.5, false, RlCountText(std::pow(10.0, d)), RlGrey);
    }
    // Ticks in the unit shown.
    const double unitPerKHz = DeviationInUnit(1000, rbds);
    const double step = RlNiceStep(xMaxKHz * unitPerKHz, 11);
    for (double v = 0; v <= xMaxKHz * unitPerKHz + 1e-9; v += step) {
        const double x = p.X(v / unitPerKHz);
        C.Line(x, p.Bottom, x, p.Bottom + 3, 0.6, RlBlack);
        const QString label = QString::number(v);
        C.Text(x - C.TextWidth(7.5, false, label) / 2, p.Bottom + 11, 7.5, false, label, RlGrey);
    }
    const QString axis = lang::tr("Deviation (%1)").arg(unit);
    C.Text((p.Left + p.Right - C.TextWidth(8, false, axis)) / 2, p.Bottom + 22, 8, false, axis);
    // Each bin is 1 kHz wide in points. A bar is trimmed 0.3 points on each side but is never
    // narrower than 0.5.
    const double barWidth = p.X(1) - p.X(0);
    // Bins at or beyond the axis end are not drawn.
    for (int k = 0; k < int(xMaxKHz) && k < int(F.Histogram1kHz.size()); ++k) {
        const uint64_t n = F.Histogram1kHz[size_t(k)];
        if (n == 0) {
            continue;
        }
        // A bar's top lies at log10(n) + 1, so n = 1 reaches 1 and n = 100 reaches 3.
        const double y = p.Y(std::log10(double(n)) + 1);
        // Bin k covers k to k + 1 kHz and turns red when its lower edge is at or over the limit.
        // With a 75000 Hz limit, bin 75 is red and bin 74 blue.
        const bool over =
            std::isfinite(F.DeviationLimitHz) && F.DeviationLimitHz > 0 && k * 1000.0 >= F.DeviationLimitHz;
        C.Rect(p.X(k) + 0.3, y, std::max(0.5, barWidth - 0.6), p.Bottom - y, over ? RlRed : RlBlue);
    }
    RlFrame(C, p);
    // The message appears only when every bin is zero.
    if (most == 0) {
        const QString none = lang::tr("No valid frames in this period.");
        C.Text((p.Left + p.Right - C.TextWidth(9, false, none)) / 2, (p.Top + p.Bottom) / 2, 9, false, none,
               RlGrey);
    }
    if (std::isfinite(F.DeviationLimitHz) && F.DeviationLimitHz > 0) {
        // The limit is clamped to the axis end, so a limit above the axis is drawn at its right
        // edge.
        const double x = p.X(std::min(F.DeviationLimitHz / 1000.0, xMaxKHz));
        // Dashes 3.5 points long, one every 6 points.
        for (double y = p.Top; y < p.Bottom; y += 6) {
            C.Line(x, y, x, std::min(y + 3.5, p.Bottom), 1, RlRed);
        }
        const QString label =
            lang::tr("limit %1 %2").arg(DeviationText(F.DeviationLimitHz, rbds), DeviationUnit(rbds));
        const double w = C.TextWidth(7.5, true, label);
        // The label goes right of the line when it fits inside the plot, otherwise it is mirrored
        // to the left.
        const double labelX = x + 4 + w <= p.Right ? x + 4 : x - 4 - w;
        // A white box behind the label keeps bars and grid lines from showing through.
        C.Rect(labelX - 2, p.Top + 1, w + 4, 9.5, {255, 255, 255});
        C.Text(labelX, p.Top + 8, 7.5, true, label, RlRed);
    }
}

// MPX power per minute (a day) or each day's highest (longer periods), the
// limit as a line and what lies above it in red.
void RlMPXChart(TReportCanvas& C, const TComplianceFigures& F, double Top, double Height) {
    // For a single day the hour ticks at h * 60 take each slot as one minute; otherwise each slot
    // is a day from F.First.
    const bool perMinute = F.First == F.Last;
    C.Text(RlLeft, Top, 10, true,
           perMinute ? lang::tr("MPX power of each minute (the receiver's 60 s value)")
                     : lang::tr("Highest MPX power of each day"));
    const auto& s = F.MPXPowerSeries;
    // lo and hi come from the non-NaN values only; NaN marks a slot without a value.
    double lo = NAN, hi = NAN;
    for (double v : s) {
        if (!std::isnan(v)) {
            lo = std::isnan(lo) ? v : std::min(lo, v);
            hi = std::isnan(hi) ? v : std::max(hi, v);
        }
    }
    const bool any = !std::isnan(lo);
    const double limit = F.MPXPowerLimitDbr;
    // A finite limit always lies inside the range. With no data the window runs from 6 dB below
    // the limit to 2 above it, and with neither data nor limit it is -6 to 2.
    if (std::isfinite(limit)) {
        lo = any ? std::min(lo, limit) : limit - 6;
        hi = any ? std::max(hi, limit) : limit + 2;
    } else if (!any) {
        lo = -6;
        hi = 2;
    }
    // For example, values from -3 to 1.5 with limit 0: the span is 4.5 + 2 = 6.5, raw 1.08, step
    // 2. yMin = floor(-3.5 / 2) * 2 = -4 and yMax = ceil(2 / 2) * 2 = 2.
    const double yStep = RlNiceStep(std::max(1.0, hi - lo + 2), 6);
    const double yMin = std::floor((lo - 0.5) / yStep) * yStep;
    const double yMax = std::ceil((hi + 0.5) / yStep) * yStep;
    // At least one slot, so an empty series still gives a nonzero X span.
    const int slotCount = std::max<int>(1, int(s.size()));
    TRlPlot p{RlLeft + 34, Top + RlChartHead, RlRight - 4, Top + Height - RlChartFoot,
              0,           double(slotCount), yMin,        yMax};
    C.Text(RlLeft, Top + 13, 7.5, false, lang::tr("MPX power (dBr)"), RlGrey);
    for (double v = yMin; v <= yMax + 1e-9; v += yStep) {
        const double y = p.Y(v);
        C.Line(p.Left, y, p.Right, y, 0.4, RlGrid);
        // Labels get one decimal only when the step is below 1.
        RlTextRight(C, p.Left - 3, y + 2.5, 7.5, false, FigureText(v, yStep < 1 ? 1 : 0), RlGrey);
    }
    // Time axis: hours of the UTC day, or days of the period.
    if (perMinute) {
        // Thirteen ticks, from 00:00 to 24:00.
        for (int h = 0; h <= 24; h += 2) {
            const double x = p.X(h * 60);
            C.Line(x, p.Bottom, x, p.Bottom + 3, 0.6, RlBlack);
            const QString label = QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
            C.Text(x - C.TextWidth(7.5, false, label) / 2, p.Bottom + 11, 7.5, false, label, RlGrey);
        }
    } else {
        // Up to 16 days every day is labelled, up to 40 the days of the month divisible by 5,
        // beyond that by 10; the first slot is always labelled. For example, 31 days from the 1st
        // label days 1, 5, 10 … 30.
        const int every = slotCount <= 16 ? 1 : slotCount <= 40 ? 5 : 10;
        for (int i = 0; i < slotCount; ++i) {
            const QDate d = F.First.addDays(i);
            if (i != 0 && (d.day() % every) != 0) {
                continue;
            }
            const double x = p.X(i + 0.5);
            C.Line(x, p.Bottom, x, p.Bottom + 3, 0.6, RlBlack);
            const QString label = QString::number(d.day());
            C.Text(x - C.TextWidth(7.5, false, label) / 2, p.Bottom + 11, 7.5, false, label, RlGrey);
        }
    }
    const QString axis = perMinute ? lang::tr("Time of day (UTC)")
                                   : lang::tr("Day (UTC), %1 to %2")
                                         .arg(F.First.toString(Qt::ISODate), F.Last.toString(Qt::ISODate));
    C.Text((p.Left + p.Right - C.TextWidth(8, false, axis)) / 2, p.Bottom + 22, 8, false, axis);
    const double offset = perMinute ? 0 : 0.5; // a day's value at the middle of its slot
    // Above the limit: red from the limit up to the value.
    if (std::isfinite(limit)) {
        // A day's slot is a column of its own; minutes touch each other.
        const double slot = std::max(0.8, (p.X(1) - p.X(0)) * (perMinute ? 1.0 : 0.6));
        for (int i = 0; i < int(s.size()); ++i) {
            if (!std::isnan(s[size_t(i)]) && s[size_t(i)] > limit) {
                // The red bar is centred on the value's x and runs from the limit up to the value.
                const double x = p.X(i + offset) - slot / 2;
                C.Rect(x, p.Y(s[size_t(i)]), slot, p.Y(limit) - p.Y(s[size_t(i)]), RlRed);
            }
        }
    }
    // run gathers consecutive non-NaN points, and a NaN ends the line, so missing slots show as
    // gaps.
    std::vector<QPointF> run;
    const auto flush = [&]() {
        if (run.size() == 1) {
            // A lone value: a short mark, so it shows.
            C.Line(run[0].x() - 1.2, run[0].y(), run[0].x() + 1.2, run[0].y(), 1.6, RlBlue);
        } else {
            C.Polyline(run, 0.8, RlBlue);
        }
        run.clear();
    };
    for (int i = 0; i < int(s.size()); ++i) {
        if (std::isnan(s[size_t(i)])) {
            if (!run.empty()) {
                flush();
            }
            continue;
        }
        run.emplace_back(p.X(i + offset), p.Y(s[size_t(i)]));
    }
    if (!run.empty()) {
        flush();
    }
    // Day series also get a 3.2-point square at each value, red when it is above the limit.
    if (!perMinute) {
        for (int i = 0; i < int(s.size()); ++i) {
            if (!std::isnan(s[size_t(i)])) {
                const bool over = std::isfinite(limit) && s[size_t(i)] > limit;
                C.Rect(p.X(i + 0.5) - 1.6, p.Y(s[size_t(i)]) - 1.6, 3.2, 3.2, over ? RlRed : RlBlue);
            }
        }
    }
    RlFrame(C, p);
    if (std::isfinite(limit)) {
        const double y = p.Y(limit);
        C.Line(p.Left, y, p.Right, y, 1, RlRed);
        const QString label = lang::tr("limit %1 dBr").arg(FigureText(limit, 2));
        // On a white ground, so what is drawn under it cannot hide it.
        const double w = C.TextWidth(7.5, true, label);
        // The label box sits just above the limit line at the plot's right edge, with the label's
        // baseline 3 points above the line.
        C.Rect(p.Right - 4 - w, y - 11, w + 4, 9.5, {255, 255, 255});
        RlTextRight(C, p.Right - 2, y - 3, 7.5, true, label, RlRed);
    }
    // Drawn 12 points below the middle of the plot.
    if (!any) {
        const QString none = lang::tr("No MPX power measured in this period.");
        C.Text((p.Left + p.Right - C.TextWidth(9, false, none)) / 2, (p.Top + p.Bottom) / 2 + 12, 9, false,
               none, RlGrey);
    }
}

// The share is a percentage via FigureText with 3 as its second argument; a Whole of zero or less
// gives "-".
QString RlPercentOf(int64_t Part, int64_t Whole) {
    return Whole > 0 ? FigureText(100.0 * double(Part) / double(Whole), 3) : QStringLiteral("-");
}

// Fixed baselines at 52, 72 and 87 with a rule at 94; each line is cut to the text width. The
// figures below start at 110 to 112.
void RlPageHeader(TReportCanvas& C, const QString& Title, const QString& Subtitle, const QString& Details) {
    C.Text(RlLeft, 52, 16, true, RlFit(C, 16, true, Title, RlWidth));
    C.Text(RlLeft, 72, 12, true, RlFit(C, 12, true, Subtitle, RlWidth));
    C.Text(RlLeft, 87, 9, false, RlFit(C, 9, false, Details, RlWidth), RlGrey);
    C.Line(RlLeft, 94, RlRight, 94, 0.8, RlBlack);
}

} // namespace

// For example, 90000 ms at or over the deviation limit plus 3 MPX minutes gives 1.5 + 3 = 4.5.
double MinutesOverLimits(const TComplianceFigures& F) {
    return double(F.MsOverLimit) / 60000.0 + F.MPXMinutesOverLimit;
}

void DrawStationPage(TReportCanvas& C, const TReportStation& Station, const QString& Title) {
    const TComplianceFigures& f = Station.Figures;
    const bool rbds = f.RBDS;
    const QString dev = DeviationUnit(rbds);
    QString details = lang::tr("Receiver ID %1").arg(Station.ID);
    if (!Station.Group.isEmpty()) {
        details += lang::tr("   Group: %1").arg(Station.Group);
    }
    details += lang::tr("   Period: %1 (UTC)").arg(PeriodText(f));
    details += rbds ? lang::tr("   Deviation in % of 75 kHz (RBDS)") : lang::tr("   Deviation in kHz (RDS)");
    // Falls back to "Receiver <ID>" when the station has no name.
    RlPageHeader(C, Title, Station.Name.isEmpty() ? lang::tr("Receiver %1").arg(Station.ID) : Station.Name,
                 details);

    // Two columns of (511 - 24) / 2 = 243.5 points with a 24-point gutter, both starting at
    // baseline 112.
    const double columnWidth = (RlWidth - 24) / 2;
    TRlColumn left(C, RlLeft, columnWidth, 112);
    // The three over-limit rows turn red only when at least one frame was at or over the limit.
    const TReportColour overColour = f.FramesOverLimit > 0 ? RlRed : RlBlack;
    left.Heading(lang::tr("Deviation"));
    left.Row(lang::tr("Limit"), DeviationText(f.DeviationLimitHz, rbds), dev);
    left.Row(lang::tr("Peak"), DeviationText(f.PeakDeviationHz, rbds), dev);
    left.Row(lang::tr("99th percentile"), DeviationText(f.Deviation99Hz, rbds), dev);
    left.Row(lang::tr("99.9th percentile"), DeviationText(f.Deviation999Hz, rbds), dev);
    left.Row(lang::tr("Frames at or over the limit"), QString::number(f.FramesOverLimit), lang::tr("frames"),
             overColour);
    left.Row(lang::tr("Share of valid frames"), ShareText(f.ShareOverLimit), QStringLiteral("%"), overColour);
    left.Row(lang::tr("Time at or over the limit"), DurationText(f.MsOverLimit), RlTimeUnit, overColour);
    left.Heading(lang::tr("Availability"));
    left.Row(lang::tr("Period"), DurationText(f.PeriodMs), RlTimeUnit);
    // Days with data is shown only for periods longer than one day.
    if (f.First != f.Last) {
        left.Row(lang::tr("Days with data"), QString::number(f.DaysWithData), lang::tr("days"));
    }
    left.Row(lang::tr("Link up"), DurationText(f.LinkUpMs), RlTimeUnit);
    left.Row(lang::tr("Link lost"), DurationText(f.LinkLostMs), RlTimeUnit,
             f.LinkLostMs > 0 ? RlRed : RlBlack);
    left.Row(lang::tr("Valid reception"), DurationText(f.ValidMs), RlTimeUnit);
    left.Row(lang::tr("Valid reception of the period"), RlPercentOf(f.ValidMs, f.PeriodMs),
             QStringLiteral("%"));
    // Dead air while reception was valid, against the silence alarm's level.
    left.Row(std::isnan(f.AudioSilenceDb)
                 ? lang::tr("Audio silence")
                 : lang::tr("Audio silence (L+R below %1 dB)").arg(QString::number(f.AudioSilenceDb, 'g', 4)),
             DurationText(f.AudioSilenceMs), RlTimeUnit);
    left.Row(lang::tr("Validity floor (RF level)"), FigureText(f.ValidityFloorDbuv, 1),
             QStringLiteral("dBuV"));
    left.Row(lang::tr("Frames received"), QString::number(f.Frames), lang::tr("frames"));
    left.Row(lang::tr("Frames valid"), QString::number(f.ValidFrames), lang::tr("frames"));
    left.Row(lang::tr("Frames left out (below floor)"), QString::number(f.LeftOutFrames), lang::tr("frames"));
    left.Row(lang::tr("Time left out"), DurationText(f.LeftOutMs), RlTimeUnit);

    TRlColumn right(C, RlLeft + columnWidth + 24, columnWidth, 112);
    right.Heading(lang::tr("MPX power"));
    right.Row(lang::tr("Limit"), FigureText(f.MPXPowerLimitDbr, 2), QStringLiteral("dBr"));
    right.Row(lang::tr("Maximum"), FigureText(f.MaxMPXPowerDbr, 2), QStringLiteral("dBr"));
    // A single day shows the time of the maximum alone; longer periods add the date.
    right.Row(lang::tr("Minute of the maximum"),
              f.WorstMPXMinute.isValid()
                  ? f.WorstMPXMinute.toString(f.First == f.Last ? QStringLiteral("HH:mm")
                                                                : QStringLiteral("yyyy-MM-dd HH:mm"))
                  : QStringLiteral("-"),
              QStringLiteral("UTC"));
    right.Row(lang::tr("Minutes over the limit"), QString::number(f.MPXMinutesOverLimit), lang::tr("min"),
              f.MPXMinutesOverLimit > 0 ? RlRed : RlBlack);
    right.Row(lang::tr("Minutes measured"), QString::number(f.MPXMinutesMeasured), lang::tr("min"));
    right.Heading(lang::tr("Pilot, RF level and multipath"));
    right.Row(lang::tr("Pilot deviation minimum"), FigureText(f.PilotMinHz / 1000.0, 2), lang::tr("kHz"));
    right.Row(lang::tr("Pilot deviation mean"), FigureText(f.PilotMeanHz / 1000.0, 2), lang::tr("kHz"));
    right.Row(lang::tr("Pilot deviation maximum"), FigureText(f.PilotMaxHz / 1000.0, 2), lang::tr("kHz"));
    right.Row(lang::tr("RF level minimum"), FigureText(f.RFMinDbuv, 1), QStringLiteral("dBuV"));
    right.Row(lang::tr("RF level median"), FigureText(f.RFMedianDbuv, 1), QStringLiteral("dBuV"));
    right.Row(lang::tr("Multipath median"), FigureText(f.MultipathMedian, 2));
    right.Row(lang::tr("Multipath maximum"), FigureText(f.MultipathMax, 2));
    right.Heading(lang::tr("Identity (PI, PS)"));
    // As many as the column holds beside the left one's figures, at least a few.
    const int room = std::max(4, int((left.Y() - right.Y()) / TRlColumn::RowHeight));
    const int count = int(f.Identities.size());
    // When the list is cut, one line is given up to the "more changes" note, so the list and its
    // note fill the room together.
    const int shown = count <= room ? count : room - 1;
    const QString timeFormat =
        f.First == f.Last ? QStringLiteral("HH:mm:ss") : QStringLiteral("MM-dd HH:mm:ss");
    // The PI column moves right to leave room for the longer date-and-time format.
    const double piX = right.X() + (f.First == f.Last ? 50 : 76);
    const double psX = piX + 34;
    for (int i = 0; i < shown; ++i) {
        const auto& c = f.Identities[size_t(i)];
        C.Text(right.X(), right.Y(), TRlColumn::Size, false, c.Since.toString(timeFormat), RlGrey);
        C.Text(piX, right.Y(), TRlColumn::Size, false, PIText(c.PI));
        C.Text(psX, right.Y(), TRlColumn::Size, false,
               RlFit(C, TRlColumn::Size, false, c.PS, right.X() + right.Width() - psX));
        right.Skip(TRlColumn::RowHeight);
    }
    if (count == 0) {
        right.Note(lang::tr("No identity received."));
    } else if (shown < count) {
        right.Note(lang::tr("%1 more changes in the CSV.").arg(count - shown));
    }
    // This note comes in addition to the "more changes" note, when both apply.
    if (f.IdentitiesCut) {
        right.Note(lang::tr("More changes than kept: the first and the last are listed."));
    }

    // The charts share what is left above the signature.
    const double chartsTop = std::max(left.Y(), right.Y()) + 16;
    // For example, chartsTop 420 gives (736 - 420) / 2 = 158. The second chart then starts at 594
    // and ends at 752. The height never drops below 120.
    const double chartHeight = std::max(120.0, (752 - 16 - chartsTop) / 2);
    RlDeviationChart(C, f, chartsTop, chartHeight);
    RlMPXChart(C, f, chartsTop + chartHeight + 16, chartHeight);

    // The signature and date lines sit at a fixed baseline of 790; the date line runs to the right
    // margin.
    const double signY = 790;
    C.Text(RlLeft, signY, 10, false, lang::tr("Signed:"));
    C.Line(RlLeft + 44, signY + 2, RlLeft + 280, signY + 2, 0.6, RlBlack);
    C.Text(RlLeft + 310, signY, 10, false, lang::tr("Date:"));
    C.Line(RlLeft + 342, signY + 2, RlRight, signY + 2, 0.6, RlBlack);
    C.Text(RlLeft, 818, 7, false,
           RlFit(C, 7, false,
                 lang::tr("Times in UTC. Deviation, pilot, RF level, multipath and audio silence count "
                          "valid frames only (RF level at or above the validity floor)."),
                 RlWidth),
           RlGrey);
}

// The pointers refer to the elements of Stations and hold only while that vector is unchanged.
std::vector<const TReportStation*> FleetRanking(const std::vector<TReportStation>& Stations) {
    std::vector<const TReportStation*> out;
    out.reserve(Stations.size());
    for (const TReportStation& s : Stations) {
        out.push_back(&s);
    }
    // Sorted by descending minutes, ties by ascending ID. stable_sort keeps the input order where
    // both are equal.
    std::stable_sort(out.begin(), out.end(), [](const TReportStation* A, const TReportStation* B) {
        const double a = MinutesOverLimits(A->Figures), b = MinutesOverLimits(B->Figures);
        return a != b ? a > b : A->ID < B->ID;
    });
    return out;
}

int FleetSummaryPageCount(size_t Stations) {
    // Rounds up: 0 stations give 1 page, 40 give 1, 81 give 3.
    return std::max(1, int((Stations + FleetRowsPerPage - 1) / FleetRowsPerPage));
}

void DrawFleetSummaryPage(TReportCanvas& C, const std::vector<TReportStation>& Stations,
                          const QString& Title) {
    DrawFleetSummaryPage(C, Stations, Title, 0);
}

void DrawFleetSummaryPage(TReportCanvas& C, const std::vector<TReportStation>& Stations, const QString& Title,
                          int Page) {
    // Each call ranks the stations again, so every page agrees on the order and the page count.
    const auto ranked = FleetRanking(Stations);
    const int pages = FleetSummaryPageCount(ranked.size());
    // The period is taken from the first station in input order.
    const QString period = Stations.empty() ? QString() : PeriodText(Stations.front().Figures);
    // Counts every station over a limit, not just those on this page.
    int over = 0;
    for (const TReportStation* s : ranked) {
        over += MinutesOverLimits(s->Figures) > 0 ? 1 : 0;
    }
    RlPageHeader(C, Title,
                 lang::tr("Fleet summary: %1 receivers, %2 over a limit").arg(ranked.size()).arg(over),
                 lang::tr("Period: %1 (UTC)").arg(period));
    // Columns: right edges of the numbers, left edges of the names.
    constexpr double rankRight = RlLeft + 16, idRight = RlLeft + 58, nameX = RlLeft + 66,
                     groupX = RlLeft + 188, minutesRight = RlLeft + 300, devTimeRight = RlLeft + 356,
                     mpxRight = RlLeft + 398, peakRight = RlLeft + 458, validRight = RlRight;
    // Two-line headings at baselines 110 and 119. Number columns are right-aligned at their right
    // edges; name and group are left-aligned.
    const double head1 = 110, head2 = 119;
    const double hs = 7.5;
    const auto head = [&](double Right, const QString& A, const QString& B) {
        RlTextRight(C, Right, head1, hs, true, A);
        RlTextRight(C, Right, head2, hs, true, B);
    };
    head(rankRight, QString(), lang::tr("#"));
    head(idRight, QString(), lang::tr("ID"));
    C.Text(nameX, head2, hs, true, lang::tr("Receiver"));
    C.Text(groupX, head2, hs, true, lang::tr("Group"));
    head(minutesRight, lang::tr("Minutes over"), lang::tr("the limits"));
    head(devTimeRight, lang::tr("Deviation"), lang::tr("over (h:m:s)"));
    head(mpxRight, lang::tr("MPX min."), lang::tr("over"));
    head(peakRight, lang::tr("Peak"), lang::tr("deviation"));
    head(validRight, lang::tr("Valid"), lang::tr("reception %"));
    C.Line(RlLeft, head2 + 4, RlRight, head2 + 4, 0.6, RlBlack);
    const double rowHeight = 15.5, size = 8.5;
    // The first baseline is 136.5, so 40 rows end at 136.5 + 39 * 15.5 = 741, above the rule at
    // 800.
    double y = head2 + 4 + rowHeight - 2;
    // Page is clamped for choosing rows. For example, Page 2 with 81 stations starts at row 80 and
    // draws one row.
    const int first = std::clamp(Page, 0, pages - 1) * FleetRowsPerPage;
    for (int i = first; i < int(ranked.size()) && i < first + FleetRowsPerPage; ++i) {
        const TReportStation& s = *ranked[size_t(i)];
        const TComplianceFigures& f = s.Figures;
        // Every second row on the page is shaded, from 11.5 points above its baseline to 4 below.
        if ((i - first) % 2 == 1) {
            C.Rect(RlLeft, y - rowHeight + 4, RlWidth, rowHeight, RlShade);
        }
        const double minutes = MinutesOverLimits(f);
        // The rank is the position in the whole ranking, so it continues across pages.
        RlTextRight(C, rankRight, y, size, false, QString::number(i + 1), RlGrey);
        RlTextRight(C, idRight, y, size, false, QString::number(s.ID));
        C.Text(nameX, y, size, false, RlFit(C, size, false, s.Name, groupX - nameX - 6));
        // The group is cut to 300 - 42 - 188 = 70 points.
        C.Text(groupX, y, size, false, RlFit(C, size, false, s.Group, minutesRight - 42 - groupX), RlGrey);
        // Minutes over a limit are bold and red.
        RlTextRight(C, minutesRight, y, size, minutes > 0, FigureText(minutes, 1),
                    minutes > 0 ? RlRed : RlBlack);
        RlTextRight(C, devTimeRight, y, size, false, DurationText(f.MsOverLimit));
        RlTextRight(C, mpxRight, y, size, false, QString::number(f.MPXMinutesOverLimit));
        RlTextRight(C, peakRight, y, size, false,
                    std::isnan(f.PeakDeviationHz) ? QStringLiteral("-")
                                                  : DeviationText(f.PeakDeviationHz, f.RBDS) +
                                                        QLatin1Char(' ') + DeviationUnit(f.RBDS));
        RlTextRight(C, validRight, y, size, false, RlPercentOf(f.ValidMs, f.PeriodMs));
        y += rowHeight;
    }
    if (ranked.empty()) {
        C.Text(RlLeft, y, size, false, lang::tr("No receivers in this report."), RlGrey);
    }
    C.Line(RlLeft, 800, RlRight, 800, 0.4, RlRule);
    C.Text(
        RlLeft, 812, 7, false,
        lang::tr(
            "Ranked by minutes over the limits: the time at or over the deviation limit plus the MPX power "
            "minutes over its limit."),
        RlGrey);
    C.Text(RlLeft, 822, 7, false, lang::tr("Each receiver's figures follow on a page of its own."), RlGrey);
    // The page label uses Page as passed, plus one.
    RlTextRight(C, RlRight, 812, 7, false, lang::tr("Summary page %1 of %2").arg(Page + 1).arg(pages),
                RlGrey);
}
