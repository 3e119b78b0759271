#include "TraceChart.h"

#include "ChartColors.h"
#include "ChartDrawing.h"
#include "TColor.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

// ---------------------------------------------------------------------------
// Jog chart
// ---------------------------------------------------------------------------

TJogChart::TJogChart(QWidget* Parent) : TChart(Parent) {
    SetZoomPan(true);
    SetMargins(0, 10, 5, 5);
    auto makeBar = [this](Qt::Orientation Orientation, const char* Name, const QString& Caption) {
        auto* bar = new QScrollBar(Orientation, this);
        bar->setObjectName(QString::fromLatin1(Name));
        bar->setAccessibleName(Caption);
        bar->setRange(0, JogMax - JogPage);
        bar->setPageStep(JogPage);
        bar->setSingleStep(1);
        bar->setValue(JogRest);
        return bar;
    };
    FJogH = makeBar(Qt::Horizontal, "scrlbH", QStringLiteral("Horizontal jog"));
    FJogV = makeBar(Qt::Vertical, "scrlbV", QStringLiteral("Vertical jog"));
    connect(FJogH, &QScrollBar::valueChanged, this,
            [this](int Position) { Jog(FJogH, Qt::Horizontal, Position); });
    connect(FJogV, &QScrollBar::valueChanged, this,
            [this](int Position) { Jog(FJogV, Qt::Vertical, Position); });
    FCorner = new QWidget(this);
    FCorner->setAutoFillBackground(true);
    connect(FJogH, &QScrollBar::sliderReleased, this, [this] { SpringBack(FJogH); });
    connect(FJogV, &QScrollBar::sliderReleased, this, [this] { SpringBack(FJogV); });
}

void TJogChart::Jog(QScrollBar* Bar, Qt::Orientation Axis, int Position) {
    int& last = Bar == FJogH ? FJogHPos : FJogVPos;
    const int delta = Position - last;
    last = Position;
    if (delta != 0) {
        JogChart(*this, Axis, delta, JogHalf);
        Repaint();
        emit Jogged();
    }
    // A click on an arrow or beside the thumb ends its scroll at once; a
    // drag ends when the thumb is let go.
    if (!Bar->isSliderDown())
        SpringBack(Bar);
}

void TJogChart::SpringBack(QScrollBar* Bar) {
    // The thumb returns to the middle without moving the axis, so the next
    // drag starts from there.
    const QSignalBlocker block(Bar);
    Bar->setValue(JogRest);
    (Bar == FJogH ? FJogHPos : FJogVPos) = JogRest;
}

void TJogChart::resizeEvent(QResizeEvent* Event) {
    TChart::resizeEvent(Event);
    // The plot is laid out in the area the bars leave free, so that no
    // point, label or read-out ever lies under a bar.
    const int bw = FJogV->sizeHint().width();
    const int bh = FJogH->sizeHint().height();
    const int w = std::max(width() - bw, 1);
    const int h = std::max(height() - bh, 1);
    setViewport(QRect(0, 0, w, h));
    FJogH->setGeometry(0, h, w, bh);
    FJogV->setGeometry(w, 0, bw, h);
    FCorner->setGeometry(w, h, bw, bh);
}

void TJogChart::wheelEvent(QWheelEvent* Event) {
    TChart::wheelEvent(Event);
    emit Navigated();
}

void TJogChart::mouseMoveEvent(QMouseEvent* Event) {
    const QCPRange x = xAxis->range();
    const QCPRange y = yAxis->range();
    TChart::mouseMoveEvent(Event);
    // Only a pan moves the axes during a mouse move (a cursor drag moves the
    // cursor).
    if (xAxis->range() != x || yAxis->range() != y)
        emit Navigated();
}

void TJogChart::SetBanner(const QString& Text, bool Inverse) {
    if (Text == FBanner && (Text.isEmpty() || Inverse == FBannerInverse))
        return;
    FBanner = Text;
    FBannerInverse = Inverse;
    RepaintOverlays();
}

void TJogChart::DrawBanner(TChartCanvas& Canvas) const {
    if (!FBanner.isEmpty())
        DrawCenterBanner(Canvas.Painter, Canvas.PlotRect, FBannerInverse, FBanner);
}

void TJogChart::SetAxisTitle(const QString& Title) {
    if (Title == FAxisTitle)
        return;
    FAxisTitle = Title;
    RepaintOverlays();
}

void TJogChart::DrawTitleBox(TChartCanvas& Canvas) {
    FTitleBox = QRect();
    if (FAxisTitle.isEmpty())
        return;
    QPainter& p = Canvas.Painter;
    p.setFont(font());
    const QFontMetrics fm = p.fontMetrics();
    // From the chart's left edge across the wider of the axis labels and the
    // title, from the top of the axis down by the title's height, moved 4
    // pixels into the chart.
    const int labels = Canvas.PlotRect.left();
    const int width = std::max(labels, fm.horizontalAdvance(FAxisTitle));
    const QRect area = QRect(0, Canvas.PlotRect.top(), width, fm.height()).translated(4, 4);
    FTitleBox = area.adjusted(-4, -4, 4, 4);
    p.fillRect(FTitleBox, Qt::black);
    p.fillRect(area.adjusted(-3, -3, 3, 3), Canvas.Monochrome ? QColor(Qt::white) : ReadoutFill);
    p.setPen(Qt::black);
    p.drawText(area, Qt::AlignHCenter | Qt::AlignTop, FAxisTitle);
}

// ---------------------------------------------------------------------------
// Trace chart
// ---------------------------------------------------------------------------

TTraceChart::TTraceChart(bool WithTrigger, QWidget* Parent) : TJogChart(Parent) {
    // Source red, minimum green, maximum blue, average fuchsia, trigger
    // purple until a configuration colours them.
    static const QColor initial[stCount] = {QColor(0xFF, 0, 0), QColor(0, 0x80, 0), QColor(0, 0, 0xFF),
                                            QColor(0xFF, 0, 0xFF), QColor(0x80, 0, 0x80)};
    for (int tag = 0; tag < stCount; ++tag) {
        // Five traces of up to 1024 points ten times a second: plain lines
        // without anti-aliasing keep a redraw well inside one frame tick.
        TChartSeries* s = AddSeries(TSeriesKind::FastLine, tag);
        s->SetColor(initial[tag]);
        FTraces[static_cast<size_t>(tag)] = s;
    }
    for (int i = 0; i < 2; ++i) {
        TChartCursor* m = AddCursor(TCursorStyle::Vertical, i);
        m->setObjectName(QStringLiteral("Mkr%1").arg(i + 1));
        m->SetPen(QPen(i == 0 ? QColor(0xFF, 0, 0) : QColor(0, 0, 0xFF), 1, Qt::DashLine));
        m->SetActive(false);
        m->SetValue(0.0);
        m->SetSnapSeries(FTraces[0]);
        FMarkers[static_cast<size_t>(i)] = m;
        FSnapText[static_cast<size_t>(i)] = QStringLiteral("Source");
        // A dragged marker reads out at once.
        connect(m, &TChartCursor::Changed, this, [this] { RepaintOverlays(); });
    }
    if (WithTrigger) {
        FTrigger = AddCursor(TCursorStyle::Horizontal, TriggerTag);
        FTrigger->setObjectName(QStringLiteral("Trig"));
        FTrigger->SetPen(QPen(QColor(0x80, 0, 0x80), 2));
        FTrigger->SetValue(0.0);
    }
    AddAfterDraw([this](TChartCanvas& Canvas) { AfterDraw(Canvas); });
}

double TTraceChart::TriggerLevel() const {
    return FTrigger != nullptr ? FTrigger->Value() : 0.0;
}

void TTraceChart::SetMarkerOn(int Index, bool On) {
    const auto i = static_cast<size_t>(Index);
    FMarkerOn[i] = On;
    // Ticked, the marker shows at once; whether its trace has points the
    // next draw decides.
    FMarkers[i]->SetActive(On);
    RepaintOverlays();
}

void TTraceChart::SetMarkerSnap(int Index, int Tag, const QString& Text) {
    const auto i = static_cast<size_t>(Index);
    if (Tag < 0 || Tag >= stCount)
        return;
    FSnapTag[i] = Tag;
    FSnapText[i] = Text;
    FMarkers[i]->SetSnapSeries(FTraces[static_cast<size_t>(Tag)]);
    RepaintOverlays();
}

void TTraceChart::ReturnMarkers() {
    for (TChartCursor* m : FMarkers)
        m->SetValue(0.0);
    if (FTrigger != nullptr)
        FTrigger->SetValue(0.0);
    RepaintOverlays();
}

void TTraceChart::ShowTraces(const TSignalPoints& Points) {
    for (int tag = 0; tag < stCount; ++tag) {
        const TSeriesPoints& p = Points[static_cast<size_t>(tag)];
        FTraces[static_cast<size_t>(tag)]->SetPoints(std::vector<double>(p.X.begin(), p.X.end()),
                                                     std::vector<double>(p.Y.begin(), p.Y.end()));
    }
}

void TTraceChart::ClearTraces() {
    for (TChartSeries* s : FTraces)
        s->Clear();
    Repaint();
}

void TTraceChart::ApplyConfig(const TDeviceConfig& Config) {
    UpdateChart(*this, Config.Values, VISUAL_VALUE_COUNT - 1);
    UpdateFFTChart(*this, Config);
    if (FTrigger != nullptr)
        FTrigger->SetColor(TColorToQColor(Config.Values[27].Color));
    Repaint();
}
