/*
 * A QCustomPlot with three extra layers and owning lists of series and tools. A layerable on the
 * after-draw layer calls RunAfterDraw, which hands each hook a TChartCanvas for the draw in
 * progress. Repaint queues a full replot, and RepaintOverlays redraws only the two buffered
 * overlay layers. While hidden, both only set FPending, and showEvent replots once.
 * CaptureForPrint swaps the tag and colours, records a colour and a monochrome picture, and then
 * restores everything.
 */
#include "Chart.h"

#include "ChartAxisFormat.h"

const QString TChart::BandLayer = QStringLiteral("band");
const QString TChart::ToolsLayer = QStringLiteral("tools");
const QString TChart::AfterDrawLayer = QStringLiteral("afterdraw");

// Goes through the axes' current ranges and pixel extents, so the result is only valid for the
// layout being drawn.
double TChartCanvas::XToPixel(double X) const {
    return Chart.xAxis->coordToPixel(X);
}
double TChartCanvas::YToPixel(double Y) const {
    return Chart.yAxis->coordToPixel(Y);
}
double TChartCanvas::PixelToX(double Pixel) const {
    return Chart.xAxis->pixelToCoord(Pixel);
}
double TChartCanvas::PixelToY(double Pixel) const {
    return Chart.yAxis->pixelToCoord(Pixel);
}

// The last thing drawn: the window's read-outs over the finished chart.
class TAfterDrawLayerable : public QCPLayerable {
public:
    explicit TAfterDrawLayerable(TChart* Chart)
        : QCPLayerable(Chart, TChart::AfterDrawLayer), FChart(Chart) {}

protected:
    void applyDefaultAntialiasingHint(QCPPainter* Painter) const override {
        applyAntialiasingHint(Painter, false, QCP::aeItems);
    }
    // Clips to the whole widget, not the axis rectangle, so read-outs may also be painted in the
    // margins.
    QRect clipRect() const override { return FChart->viewport(); }
    void draw(QCPPainter* Painter) override { FChart->RunAfterDraw(Painter); }

private:
    TChart* FChart;
};

TChart::TChart(QWidget* Parent) : QCustomPlot(Parent) {
    // Resulting stack, bottom to top: background, band, grid, main, axes, legend, tools,
    // afterdraw, overlay. AfterDrawLayer is placed relative to ToolsLayer, so ToolsLayer must be
    // added first.
    addLayer(BandLayer, layer(QStringLiteral("background")), limAbove);
    addLayer(ToolsLayer, layer(QStringLiteral("overlay")), limBelow);
    addLayer(AfterDrawLayer, layer(ToolsLayer), limAbove);
    // Cursor drags redraw only these two layers, not thousands of points.
    layer(ToolsLayer)->setMode(QCPLayer::lmBuffered);
    layer(AfterDrawLayer)->setMode(QCPLayer::lmBuffered);
    // Plottables created from here on land on "main", not on a newly added layer.
    setCurrentLayer(QStringLiteral("main"));
    // Must follow the addLayer calls: the layerable attaches to AfterDrawLayer by name.
    new TAfterDrawLayerable(this);

    setAutoAddPlottableToLegend(false);
    legend->setVisible(false);
    setNoAntialiasingOnDrag(true);
    setInteractions(QCP::Interactions());
    xAxis->grid()->setVisible(true);
    yAxis->grid()->setVisible(true);
    // Counts each finished full replot. Layer-only redraws from RepaintOverlays go through the
    // layers, not through replot().
    connect(this, &QCustomPlot::afterReplot, this, [this] { ++FReplots; });
    setFocusPolicy(Qt::StrongFocus);
    // Runs last so the axes and grids set up above get the chart's colours.
    ApplyLook();
}

TChart::~TChart() = default;

TChartSeries* TChart::AddSeries(TSeriesKind Kind, int Tag) {
    auto* s = new TChartSeries(this, Kind, Tag);
    FSeries.push_back(s);
    return s;
}

std::vector<TChartSeries*> TChart::SeriesByTag(int Tag) const {
    std::vector<TChartSeries*> out;
    for (TChartSeries* s : FSeries) {
        if (s->Tag() == Tag)
            out.push_back(s);
    }
    return out;
}

// Unlike SeriesByTag, empty series are skipped. With two series tagged 3, the first empty, the
// second is returned. If none has points, the result is null.
TChartSeries* TChart::FindSerie(int Tag) const {
    for (TChartSeries* s : FSeries) {
        if (s->Tag() == Tag && s->Count() > 0)
            return s;
    }
    return nullptr;
}

TChartCursor* TChart::AddCursor(TCursorStyle Style, int Tag) {
    auto* c = new TChartCursor(this, Style, Tag);
    FTools.push_back(c);
    return c;
}

TChartColorBand* TChart::AddColorBand(Qt::Orientation Axis, int Tag) {
    auto* b = new TChartColorBand(this, Axis, Tag);
    FTools.push_back(b);
    return b;
}

TChartPenTool* TChart::AddPenTool(int Tag) {
    auto* t = new TChartPenTool(this, Tag);
    FTools.push_back(t);
    return t;
}

// Each call replaces the axis's ticker. The format string is kept only so BottomFormat can return
// it.
void TChart::SetBottomDateTime(const QString& ClockFormat) {
    FBottomFormat = ClockFormat;
    xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TClockTicker(ClockFormat)));
}

void TChart::SetBottomFormat(const QString& NumberFormat) {
    FBottomFormat = NumberFormat;
    xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TNumberTicker(NumberFormat)));
}

void TChart::SetLeftFormat(const QString& NumberFormat) {
    FLeftFormat = NumberFormat;
    yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TNumberTicker(NumberFormat)));
}

void TChart::SetBottomRange(double Min, double Max) {
    xAxis->setRange(Min, Max);
}

void TChart::SetLeftRange(double Min, double Max) {
    yAxis->setRange(Min, Max);
}

void TChart::SetLeftTitle(const QString& Title) {
    yAxis->setLabel(Title);
}

void TChart::SetMargins(int Left, int Top, int Right, int Bottom) {
    FMargins = QMargins(Left, Top, Right, Bottom);
    axisRect()->setMinimumMargins(FMargins);
}

// Keeps the other three margins from the last SetMargins; before any call they are all 0.
void TChart::SetTopMargin(int Top) {
    SetMargins(FMargins.left(), Top, FMargins.right(), FMargins.bottom());
}

void TChart::SetZoomPan(bool On) {
    setInteractions(On ? QCP::Interactions(QCP::iRangeDrag | QCP::iRangeZoom) : QCP::Interactions());
}

void TChart::SetBackColor(const QColor& C) {
    FBack = C;
    ApplyLook();
}

void TChart::SetAxisColor(const QColor& C) {
    FAxis = C;
    ApplyLook();
}

void TChart::SetGridColor(const QColor& C) {
    FGrid = C;
    ApplyLook();
}

void TChart::SetMonochrome(bool On) {
    FMonochrome = On;
    ApplyLook();
}

// Monochrome overrides FBack, FAxis and FGrid without overwriting them, so switching it off brings
// the chosen colours back.
void TChart::ApplyLook() {
    const QColor back = FMonochrome ? QColor(Qt::white) : FBack;
    const QColor axis = FMonochrome ? QColor(Qt::black) : FAxis;
    const QColor grid = FMonochrome ? QColor(Qt::lightGray) : FGrid;
    setBackground(back);
    axisRect()->setBackground(back);
    for (QCPAxis* a : {xAxis, yAxis}) {
        a->setBasePen(QPen(axis, 1));
        a->setTickPen(QPen(axis, 1));
        a->setSubTickPen(QPen(axis, 1));
        a->setTickLabelColor(axis);
        a->setLabelColor(axis);
        a->grid()->setPen(QPen(grid, 0, Qt::DotLine));
        // The zero line is hidden, so the grid line at 0 looks like the others.
        a->grid()->setZeroLinePen(Qt::NoPen);
    }
}

void TChart::AddAfterDraw(TAfterDraw Hook) {
    FAfterDraw.push_back(std::move(Hook));
}

// The canvas lives on the stack, so FCanvas points to it only during the loop. save/restore around
// each hook keeps one hook's pen, brush or clip from reaching the next.
void TChart::RunAfterDraw(QCPPainter* Painter) {
    TChartCanvas canvas{*Painter, *this, PlotRect(), FMonochrome, FTag};
    FCanvas = &canvas;
    for (const TAfterDraw& hook : FAfterDraw) {
        Painter->save();
        hook(canvas);
        Painter->restore();
    }
    FCanvas = nullptr;
}

void TChart::Repaint() {
    if (!isVisible()) {
        FPending = true;
        return;
    }
    FPending = false;
    // A queued replot is posted to the event loop, so several calls within one pass cost a single
    // replot.
    replot(rpQueuedReplot);
}

void TChart::RepaintOverlays() {
    if (!isVisible()) {
        FPending = true;
        return;
    }
    // Redraws only these buffered layers; the other layers' buffers are reused as they are.
    layer(ToolsLayer)->replot();
    layer(AfterDrawLayer)->replot();
}

void TChart::showEvent(QShowEvent* Event) {
    QCustomPlot::showEvent(Event);
    if (FPending) {
        FPending = false;
        replot(rpQueuedReplot);
    }
}

// The default QSize() is invalid, so it means the widget's current size.
QImage TChart::RenderImage(QSize Size) {
    if (!Size.isValid())
        Size = size();
    return toPixmap(Size.width(), Size.height()).toImage();
}

QPicture TChart::CapturePicture(QSize Size) {
    if (!Size.isValid())
        Size = size();
    QPicture picture;
    QCPPainter painter;
    if (painter.begin(&picture)) {
        toPainter(&painter, Size.width(), Size.height());
        painter.end();
    }
    return picture;
}

// The old values are saved first because every swap below is undone at the end. Only the first
// tool is turned black, and only a colour band gets transparency 50. Tag 1 tells hooks, through
// TChartCanvas::Tag, that they are drawing for print. The monochrome capture uses ApplyLook's
// fixed white, black and light grey rather than the print colours. The final Repaint queues a
// screen replot with the restored look.
TChartPrintCapture TChart::CaptureForPrint() {
    const QColor back = FBack, axis = FAxis, grid = FGrid;
    const int tag = FTag;
    TChartTool* first = FTools.empty() ? nullptr : FTools.front();
    const QColor firstColor = first != nullptr ? first->Color() : QColor();
    auto* band = dynamic_cast<TChartColorBand*>(first);
    const int bandTransparency = band != nullptr ? band->Transparency() : 0;

    FTag = TagPrinting;
    FBack = Qt::white;
    FAxis = Qt::black;
    FGrid = QColor(0xC0, 0xC0, 0xC0);
    if (first != nullptr)
        first->SetColor(Qt::black);
    if (band != nullptr)
        band->SetTransparency(50);
    ApplyLook();

    TChartPrintCapture out;
    out.Size = size();
    out.Color = CapturePicture(out.Size);
    SetMonochrome(true);
    out.Mono = CapturePicture(out.Size);
    SetMonochrome(false);

    FBack = back;
    FAxis = axis;
    FGrid = grid;
    if (first != nullptr)
        first->SetColor(firstColor);
    if (band != nullptr)
        band->SetTransparency(bandTransparency);
    FTag = tag;
    ApplyLook();
    Repaint();
    return out;
}

void TChart::SetDescription(const QString& Name, const QString& Description) {
    setAccessibleName(Name);
    FDescription = Description;
    // For example, description "Spectrum" and read-out "Peak 5 kHz" give "Spectrum. Peak 5 kHz".
    // An empty read-out leaves the description alone.
    setAccessibleDescription(FReadout.isEmpty() ? FDescription
                                                : FDescription + QStringLiteral(". ") + FReadout);
}

void TChart::SetReadoutText(const QString& Text) {
    const QString t = Text.trimmed();
    // Hooks may call this on every draw; an unchanged text returns here, so accessibility is not
    // updated again.
    if (t == FReadout)
        return;
    FReadout = t;
    setAccessibleDescription(FReadout.isEmpty() ? FDescription
                                                : FDescription + QStringLiteral(". ") + FReadout);
}

// Only the first cursor that is active, vertical and snapped to a non-empty series takes the key.
// StepPoint gets -1 for Left, 1 for Right, -2 for Home and 2 for End. The key is accepted even
// when StepPoint returns false, so it goes no further. Other keys, or no such cursor, fall through
// to QCustomPlot.
void TChart::keyPressEvent(QKeyEvent* Event) {
    const int key = Event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Home && key != Qt::Key_End) {
        QCustomPlot::keyPressEvent(Event);
        return;
    }
    for (TChartTool* t : FTools) {
        auto* c = dynamic_cast<TChartCursor*>(t);
        if (c == nullptr || !c->Active() || c->Style() != TCursorStyle::Vertical ||
            c->SnapSeries() == nullptr || c->SnapSeries()->Count() == 0)
            continue;
        const int step = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : key == Qt::Key_Home ? -2 : 2;
        if (c->StepPoint(step)) {
            emit c->Changed(c);
            RepaintOverlays();
        }
        Event->accept();
        return;
    }
    QCustomPlot::keyPressEvent(Event);
}
