/*
 * Stores a series' points in parallel x and y vectors plus an optional per-point colour vector,
 * and draws them for QCustomPlot. FColors is either empty or exactly as long as FX: the AddXY
 * overloads keep it so, while Clear and SetPoints drop it. draw maps every point to pixels once
 * and hands them to the marker and run painters. Shown and LinePen turn colours black or grey when
 * the chart is monochrome.
 */
#include "ChartSeries.h"

#include "Chart.h"

#include <cmath>

TChartSeries::TChartSeries(TChart* Chart, TSeriesKind Kind, int Tag)
    : QCPAbstractPlottable(Chart->xAxis, Chart->yAxis), FChart(Chart), FKind(Kind), FTag(Tag) {
    // Thousands of points per replot: anti-aliasing would cost more than it
    // shows, and crisp class boundaries read better on the deviation areas.
    setAntialiased(Kind == TSeriesKind::Line);
    // Area fills are never smoothed, and no series can be selected.
    setAntialiasedFill(false);
    setSelectable(QCP::stNone);
}

void TChartSeries::SetColor(const QColor& Color) {
    FColor = Color;
}

void TChartSeries::SetLineWidth(int Width) {
    // The settings offer 1 to 5; a damaged record must not make lines fill the plot.
    FLineWidth = std::clamp(Width, 1, 10);
}

void TChartSeries::Clear() {
    FX.clear();
    FY.clear();
    // Clearing the colours returns the series to a single colour for the points added next.
    FColors.clear();
}

void TChartSeries::Reserve(size_t Count) {
    // Per-point colours are not reserved; that vector grows only once a coloured point is added.
    FX.reserve(Count);
    FY.reserve(Count);
}

void TChartSeries::AddXY(double X, double Y) {
    FX.push_back(X);
    FY.push_back(Y);
    // Once colours are per point, a plain point takes the series colour as it is now, so FColors
    // stays as long as FX.
    if (!FColors.empty())
        FColors.push_back(FColor.rgba());
}

void TChartSeries::AddXY(double X, double Y, const QColor& Color) {
    // The first coloured point backfills all earlier points with the current series colour; a
    // later SetColor does not change them.
    if (FColors.empty() && !FX.empty())
        FColors.assign(FX.size(), FColor.rgba());
    FX.push_back(X);
    FY.push_back(Y);
    FColors.push_back(Color.rgba());
}

void TChartSeries::SetPoints(std::vector<double> X, std::vector<double> Y) {
    // Y is cut short, or padded with zeros, to X's length.
    Y.resize(X.size());
    FX = std::move(X);
    FY = std::move(Y);
    FColors.clear();
}

QColor TChartSeries::PointColor(int Index) const {
    if (FColors.empty())
        return FColor;
    // Index is not checked here; it must lie in 0..Count()-1.
    return QColor::fromRgba(FColors[static_cast<size_t>(Index)]);
}

int TChartSeries::IndexOfX(double X) const {
    for (size_t i = 0; i < FX.size(); ++i) {
        if (FX[i] == X)
            return static_cast<int>(i);
    }
    return -1;
}

int TChartSeries::NearestIndex(double X) const {
    int best = -1;
    double bestDist = 0;
    for (size_t i = 0; i < FX.size(); ++i) {
        const double d = std::fabs(FX[i] - X);
        // The strict < keeps the earlier of two equally near points.
        if (best < 0 || d < bestDist) {
            best = static_cast<int>(i);
            bestDist = d;
        }
    }
    return best;
}

int TChartSeries::LastVisibleIndex() const {
    const double maxX = keyAxis()->range().upper;
    // Scans from the end of storage order, so with unsorted x the result is the last stored point
    // within range, not the one with the largest x.
    for (auto i = static_cast<int>(FX.size()) - 1; i >= 0; --i) {
        if (FX[static_cast<size_t>(i)] <= maxX)
            return i;
    }
    return -1;
}

double TChartSeries::selectTest(const QPointF& /*Pos*/, bool /*OnlySelectable*/,
                                QVariant* /*Details*/) const {
    // Series never take the mouse: clicks go to the cursors and the axes.
    return -1;
}

namespace {

QCPRange RangeOf(const std::vector<double>& V, bool& Found, QCP::SignDomain Domain) {
    Found = false;
    QCPRange r;
    for (double v : V) {
        // Non-finite values and values outside the requested sign never count; with none left,
        // Found stays false.
        if (!std::isfinite(v) || (Domain == QCP::sdPositive && v <= 0) ||
            (Domain == QCP::sdNegative && v >= 0))
            continue;
        if (!Found) {
            r = QCPRange(v, v);
            Found = true;
        } else {
            r.expand(v);
        }
    }
    return r;
}

} // namespace

QCPRange TChartSeries::getKeyRange(bool& FoundRange, QCP::SignDomain InSignDomain) const {
    return RangeOf(FX, FoundRange, InSignDomain);
}

QCPRange TChartSeries::getValueRange(bool& FoundRange, QCP::SignDomain InSignDomain,
                                     const QCPRange& /*InKeyRange*/) const {
    return RangeOf(FY, FoundRange, InSignDomain);
}

QColor TChartSeries::Shown(const QColor& Color, bool Fill) const {
    if (!FChart->Monochrome())
        return Color;
    if (!Fill)
        return Qt::black;
    // Monochrome fills become the grey of the colour's luminance, while lines become black.
    const int g = qGray(Color.rgb());
    return QColor(g, g, g);
}

QPen TChartSeries::LinePen(const QColor& Color) const {
    QPen pen(Shown(Color, false), FLineWidth, FLineStyle);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

void TChartSeries::draw(QCPPainter* Painter) {
    const size_t n = FX.size();
    if (n == 0)
        return;
    QCPAxis* kx = keyAxis();
    QCPAxis* vy = valueAxis();
    if (kx == nullptr || vy == nullptr)
        return;
    std::vector<QPointF> px(n);
    for (size_t i = 0; i < n; ++i)
        px[i] = QPointF(kx->coordToPixel(FX[i]), vy->coordToPixel(FY[i]));
    // The pixel of the value axis' lower bound, which is the edge an area is filled down to.
    const double baseY = vy->coordToPixel(vy->range().lower);
    // Markers are painted first, so the line lies over them.
    if (FPointSize > 0)
        DrawPointMarkers(Painter, px);
    if (!FLineVisible)
        return;
    // A single point has no segment, so it is drawn as a dot in the line pen.
    if (n == 1) {
        Painter->setPen(LinePen(PointColor(0)));
        Painter->drawPoint(px[0]);
        return;
    }
    if (!FColors.empty()) {
        DrawRuns(Painter, px, baseY);
        return;
    }
    if (FKind == TSeriesKind::Area) {
        QPolygonF poly;
        poly.reserve(static_cast<qsizetype>(n + 2));
        // The polygon starts and ends on baseY below the first and last points, which closes the
        // area.
        poly.append(QPointF(px.front().x(), baseY));
        for (const QPointF& p : px)
            poly.append(p);
        poly.append(QPointF(px.back().x(), baseY));
        Painter->setPen(Qt::NoPen);
        Painter->setBrush(Shown(FColor, true));
        Painter->drawPolygon(poly);
        Painter->setBrush(Qt::NoBrush);
    }
    Painter->setPen(LinePen(FColor));
    Painter->drawPolyline(px.data(), static_cast<int>(n));
}

void TChartSeries::DrawRuns(QCPPainter* Painter, const std::vector<QPointF>& Pixels, double BaseY) {
    // Segment i (from point i - 1 to point i) takes the colour of point i;
    // neighbouring segments of one colour are drawn as one run.
    const size_t n = Pixels.size();
    // Point 0 only starts the first segment; its colour is never used. With colours A, A, B, B, A
    // the runs are points 0..1 in A, 1..3 in B and 3..4 in A. Each run shares its end point with
    // the next.
    size_t first = 1;
    while (first < n) {
        size_t last = first;
        while (last + 1 < n && FColors[last + 1] == FColors[first])
            ++last;
        const QColor c = QColor::fromRgba(FColors[first]);
        const QPointF* run = Pixels.data() + (first - 1);
        // A run of segments first..last covers points first-1..last, hence the +2.
        const auto count = static_cast<int>(last - first + 2);
        if (FKind == TSeriesKind::Area) {
            QPolygonF poly;
            poly.reserve(count + 2);
            poly.append(QPointF(run[0].x(), BaseY));
            for (int i = 0; i < count; ++i)
                poly.append(run[i]);
            poly.append(QPointF(run[count - 1].x(), BaseY));
            Painter->setPen(Qt::NoPen);
            Painter->setBrush(Shown(c, true));
            Painter->drawPolygon(poly);
            Painter->setBrush(Qt::NoBrush);
        }
        Painter->setPen(LinePen(c));
        Painter->drawPolyline(run, count);
        first = last + 1;
    }
}

void TChartSeries::DrawPointMarkers(QCPPainter* Painter, const std::vector<QPointF>& Pixels) {
    // Whole-pixel squares: a 1-pixel marker must stay one crisp pixel, not a
    // blurred dot spread over four (the painter shifts by half a pixel while
    // it smooths lines).
    const bool smooth = Painter->antialiasing();
    if (smooth)
        Painter->setAntialiasing(false);
    const int size = FPointSize;
    // Squares of even size lean up and left: size 4 covers x-2..x+1.
    const int half = size / 2;
    const bool perPoint = !FColors.empty();
    const QColor one = Shown(FColor, false);
    for (size_t i = 0; i < Pixels.size(); ++i) {
        const QRect r(static_cast<int>(std::lround(Pixels[i].x())) - half,
                      static_cast<int>(std::lround(Pixels[i].y())) - half, size, size);
        Painter->fillRect(r, perPoint ? Shown(PointColor(static_cast<int>(i)), false) : one);
    }
    // The painter's antialiasing is restored to the state it was found in.
    if (smooth)
        Painter->setAntialiasing(true);
}

void TChartSeries::drawLegendIcon(QCPPainter* Painter, const QRectF& Rect) const {
    // The legend icon is a horizontal line in the series pen.
    Painter->setPen(LinePen(FColor));
    Painter->drawLine(QLineF(Rect.left(), Rect.center().y(), Rect.right(), Rect.center().y()));
}
