#pragma once
// Tools drawn over a chart's plot: cursor lines the operator drags with the
// mouse (optionally snapping to the points of a series), colour bands, and
// pen holders (a pen the window's own overlays draw with). Every tool has a
// Tag: the configuration colours tools whose Tag is not 0 with the cursor
// colour, tools with Tag 0 keep their own.

#include <qcustomplot.h>

#include <QPen>

class TChart;
class TChartSeries;

class TChartTool : public QCPLayerable {
    Q_OBJECT
public:
    TChartTool(TChart* Chart, const QString& Layer, int Tag);

    [[nodiscard]] int Tag() const { return FTag; }
    [[nodiscard]] bool Active() const { return visible(); }
    void SetActive(bool Active) { setVisible(Active); }
    [[nodiscard]] const QPen& Pen() const { return FPen; }
    void SetPen(const QPen& Pen) { FPen = Pen; }
    // The tool's colour: a band's fill, any other tool's pen colour.
    [[nodiscard]] virtual QColor Color() const { return FPen.color(); }
    virtual void SetColor(const QColor& Color) { FPen.setColor(Color); }
    [[nodiscard]] TChart* Chart() const { return FChart; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* Painter) const override;
    [[nodiscard]] QColor ShownPenColor() const;

    TChart* FChart;
    int FTag;
    QPen FPen;
};

enum class TCursorStyle { Vertical, Horizontal };

class TChartCursor : public TChartTool {
    Q_OBJECT
public:
    TChartCursor(TChart* Chart, TCursorStyle Style, int Tag);

    [[nodiscard]] TCursorStyle Style() const { return FStyle; }
    // X on the bottom axis for a vertical cursor, Y on the left axis for a
    // horizontal one. Setting it does not snap. NaN: not placed (drawn
    // nowhere, on no point).
    [[nodiscard]] double Value() const { return FValue; }
    void SetValue(double Value) { FValue = Value; }
    [[nodiscard]] TChartSeries* SnapSeries() const { return FSnap; }
    void SetSnapSeries(TChartSeries* Series) { FSnap = Series; }
    // The point of the snap series that lies exactly at the cursor, or -1.
    [[nodiscard]] int PointIndex() const;
    [[nodiscard]] bool OnPoint() const { return PointIndex() >= 0; }
    // Screen position of the cursor (x for vertical, y for horizontal).
    [[nodiscard]] double Pixel() const;
    // What a drag does: the cursor goes to the pixel, onto the nearest point
    // of its snap series when it has one with points.
    void MoveToPixel(double Pixel);
    // Moves a vertical cursor to the snap series' next point to the right
    // (Step 1) or left (-1), or to the rightmost (2) or leftmost (-2) point.
    // Returns whether it moved.
    bool StepPoint(int Step);

    double selectTest(const QPointF& Pos, bool OnlySelectable, QVariant* Details = nullptr) const override;

signals:
    // The operator moved the cursor.
    void Changed(TChartCursor* Cursor);

protected:
    void draw(QCPPainter* Painter) override;
    void mousePressEvent(QMouseEvent* Event, const QVariant& Details) override;
    void mouseMoveEvent(QMouseEvent* Event, const QPointF& StartPos) override;
    void mouseReleaseEvent(QMouseEvent* Event, const QPointF& StartPos) override;

private:
    [[nodiscard]] QCPAxis* Axis() const;

    TCursorStyle FStyle;
    double FValue = 0.0;
    TChartSeries* FSnap = nullptr;
    bool FDragging = false;
};

// A band between two values of the bottom axis (or of the left axis), filled
// in one colour with a transparency of 0 (opaque) to 100 (invisible).
class TChartColorBand : public TChartTool {
    Q_OBJECT
public:
    TChartColorBand(TChart* Chart, Qt::Orientation Axis, int Tag);
    [[nodiscard]] QColor Color() const override { return FColor; }
    void SetColor(const QColor& Color) override { FColor = Color; }
    [[nodiscard]] int Transparency() const { return FTransparency; }
    void SetTransparency(int Percent) { FTransparency = std::clamp(Percent, 0, 100); }
    [[nodiscard]] double StartValue() const { return FStart; }
    [[nodiscard]] double EndValue() const { return FEnd; }
    void SetRange(double Start, double End) {
        FStart = Start;
        FEnd = End;
    }

protected:
    void draw(QCPPainter* Painter) override;

private:
    Qt::Orientation FAxis;
    QColor FColor = Qt::gray;
    int FTransparency = 0;
    double FStart = 0.0;
    double FEnd = 0.0;
};

// A pen the window's overlays draw with (a line at a read-out, for
// instance); the tool itself draws nothing.
class TChartPenTool : public TChartTool {
    Q_OBJECT
public:
    TChartPenTool(TChart* Chart, int Tag);

protected:
    void draw(QCPPainter* /*Painter*/) override {}
};
