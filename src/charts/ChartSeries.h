#pragma once
// One series of a chart: points (x, y) in the order they were added, drawn as
// a line, a fast line or a filled area. A series is found by its Tag (the
// windows use the tag as the index of the quantity it shows) and may colour
// each point on its own; a line or area segment takes the colour of the
// point it leads to.

#include <qcustomplot.h>

#include <QColor>

#include <algorithm>
#include <vector>

class TChart;

enum class TSeriesKind {
    Line,     // polyline, anti-aliased, per-point colours allowed
    FastLine, // polyline without anti-aliasing: the history charts' thousands of points
    Area,     // polyline filled down to the bottom of the plot
};

class TChartSeries : public QCPAbstractPlottable {
    Q_OBJECT
public:
    TChartSeries(TChart* Chart, TSeriesKind Kind, int Tag);

    [[nodiscard]] int Tag() const { return FTag; }
    [[nodiscard]] TSeriesKind Kind() const { return FKind; }
    [[nodiscard]] bool Active() const { return visible(); }
    void SetActive(bool Active) { setVisible(Active); }

    // The series' own colour: its line, its area, and every point added
    // without a colour of its own.
    [[nodiscard]] QColor Color() const { return FColor; }
    void SetColor(const QColor& Color);
    [[nodiscard]] int LineWidth() const { return FLineWidth; }
    void SetLineWidth(int Width);
    [[nodiscard]] Qt::PenStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(Qt::PenStyle Style) { FLineStyle = Style; }
    // Point markers: every point as a Size x Size square in its colour,
    // without outline (0: none). With the line hidden only the markers show,
    // a cloud of points rather than a trace.
    [[nodiscard]] int PointSize() const { return FPointSize; }
    void SetPointSize(int Size) { FPointSize = std::clamp(Size, 0, 10); }
    [[nodiscard]] bool LineVisible() const { return FLineVisible; }
    void SetLineVisible(bool Visible) { FLineVisible = Visible; }

    void Clear();
    void Reserve(size_t Count);
    void AddXY(double X, double Y);
    void AddXY(double X, double Y, const QColor& Color);
    // Replaces all points at once (no per-point colours).
    void SetPoints(std::vector<double> X, std::vector<double> Y);

    [[nodiscard]] int Count() const { return static_cast<int>(FX.size()); }
    [[nodiscard]] double XValue(int Index) const { return FX[static_cast<size_t>(Index)]; }
    [[nodiscard]] double YValue(int Index) const { return FY[static_cast<size_t>(Index)]; }
    [[nodiscard]] QColor PointColor(int Index) const;
    [[nodiscard]] bool HasPointColors() const { return !FColors.empty(); }

    // The first point whose x equals X exactly, or -1.
    [[nodiscard]] int IndexOfX(double X) const;
    // The point whose x lies nearest to X, or -1 when the series is empty.
    [[nodiscard]] int NearestIndex(double X) const;
    // The last point not beyond the bottom axis maximum, or -1.
    [[nodiscard]] int LastVisibleIndex() const;

    [[nodiscard]] TChart* Chart() const { return FChart; }

    // Plottable interface.
    double selectTest(const QPointF& Pos, bool OnlySelectable, QVariant* Details = nullptr) const override;
    QCPRange getKeyRange(bool& FoundRange, QCP::SignDomain InSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& FoundRange, QCP::SignDomain InSignDomain = QCP::sdBoth,
                           const QCPRange& InKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* Painter) override;
    void drawLegendIcon(QCPPainter* Painter, const QRectF& Rect) const override;

private:
    [[nodiscard]] QPen LinePen(const QColor& Color) const;
    [[nodiscard]] QColor Shown(const QColor& Color, bool Fill) const;
    void DrawRuns(QCPPainter* Painter, const std::vector<QPointF>& Pixels, double BaseY);
    void DrawPointMarkers(QCPPainter* Painter, const std::vector<QPointF>& Pixels);

    TChart* FChart;
    TSeriesKind FKind;
    int FTag;
    QColor FColor = Qt::red;
    int FLineWidth = 1;
    Qt::PenStyle FLineStyle = Qt::SolidLine;
    int FPointSize = 0;
    bool FLineVisible = true;
    std::vector<double> FX;
    std::vector<double> FY;
    std::vector<QRgb> FColors; // empty: every point in the series colour
};
