#pragma once
// LED bar meter: one value shown as a column (or row) of LED cells, like the
// bar-graph meters on a receiver's front panel.
//
// Every change paints the whole meter into an off-screen picture and puts it
// on screen at once; the toolkit's own paint requests in between only copy the
// cached picture, so a meter can be fed at the basic frame rate.
//
// Assistive technology reads a meter as a progress bar named after the
// quantity it shows, with the value received and its unit as text.
//
// The peak hold lets go of the highest cell on a steady rhythm of the hold
// time, counted from when the hold time was set. The meter has no timer of
// its own: the process tick serves it, and only while a peak is held; a meter
// at rest (a hidden window's, one without values) costs the tick nothing.

#include "Accessibility.h"
#include "ProcessTick.h"
#include "TColor.h"

#include <QFont>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

class TLedMatrix : public QWidget {
    Q_OBJECT

public:
    explicit TLedMatrix(QWidget* parent = nullptr);
    ~TLedMatrix() override;

    // The meter's own enabled state: a disabled meter ignores values and is grey.
    [[nodiscard]] bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);

    [[nodiscard]] TColor GridColor() const { return FBGColor; }
    void SetBGColor(TColor v);
    void SetGridColor(TColor v) { SetBGColor(v); }

    [[nodiscard]] int32_t Gutter() const { return FGutter; }
    void SetGutter(int32_t v);

    [[nodiscard]] int32_t NumCells() const { return FNumCells; }
    // Fewer than one cell is taken as one: the meter always has a cell 0.
    void SetNumCells(int32_t v);

    [[nodiscard]] double Min() const { return FMin; }
    void SetMin(double v);
    [[nodiscard]] double Max() const { return FMax; }
    void SetMax(double v);

    [[nodiscard]] QString Units() const { return FUnits; }
    void SetUnits(const QString& v);

    // The value the bar shows: the last one given, held to Min...Max.
    [[nodiscard]] double Value() const { return FValue; }
    void SetValue(double v);
    // The last value given as it was, beyond either end of the scale too
    // (the bottom of the scale for a value that is not a number). Assistive
    // technology reads this: a full bar must not hide how far over it is.
    [[nodiscard]] double Reading() const { return FReading; }

    // The quantity shown ("RF", "L+R"): the meter's accessible name. Until
    // one is given, the name comes from the object name without its "led"
    // prefix, which the window gives every meter after its title.
    [[nodiscard]] QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    // The reading as assistive technology reads it: one decimal and the unit.
    [[nodiscard]] QString AccessibleText() const;

    [[nodiscard]] int32_t Position() const { return FPosition; }
    void SetPosition(int32_t p);

    [[nodiscard]] bool ExactSize() const { return FExactSize; }
    void SetExactSize(bool v);
    [[nodiscard]] bool ShowScale() const { return FShowScale; }
    void SetShowScale(bool v);
    [[nodiscard]] bool ShowMiddle() const { return FShowMiddle; }
    void SetShowMiddle(bool v);
    [[nodiscard]] bool ShowMiddleUnits() const { return FShowMiddleUnits; }
    void SetShowMiddleUnits(bool v);

    [[nodiscard]] int32_t CellHeight() const { return FCellH; }
    void SetCellH(int32_t v);
    void SetCellHeight(int32_t v) { SetCellH(v); }
    [[nodiscard]] int32_t CellWidth() const { return FCellW; }
    void SetCellW(int32_t v);
    void SetCellWidth(int32_t v) { SetCellW(v); }

    [[nodiscard]] bool Vertical() const { return FVertical; }
    void SetVertical(bool v);
    [[nodiscard]] bool ColorFader() const { return FColorFader; }
    void SetColorFader(bool v);

    [[nodiscard]] int32_t PeakHoldTime() const { return FPeakHoldTime; }
    // 0 (or less) stops the peak hold's rhythm: the highest cell reached
    // stays lit. A positive time starts the rhythm anew from now.
    void SetPeakHoldTime(int32_t v);
    // The process tick that serves the peak hold (nullptr: the one of this
    // thread). The rhythm starts anew on the tick's clock.
    void SetTickSource(TProcessTick* tick);

    [[nodiscard]] bool Painted() const { return FPainted; }
    void SetPainted(bool v);

    // Index of the cell that shows a value; Min maps to 0 and Max to NumCells.
    [[nodiscard]] int32_t Value2Pos(double v) const;

    // Colour bands: colours[0] below values[0], colours[k + 1] from values[k]
    // up. colours must hold exactly one entry more than values; otherwise
    // nothing changes and false is returned.
    [[nodiscard]] bool SetColorsAt(const std::vector<double>& values, const std::vector<TColor>& colours);
    void SetColorAt(TColor colour, double value);
    void SetScalesAt(double value);
    // Keeps the first colour, drops every threshold and intermediate mark.
    void Clear();

    // The peak hold's beat: lets go of a peak that the value has left.
    void PeakOff();

    // Read-only views for the window and for tests.
    [[nodiscard]] const std::vector<bool>& Cells() const { return FCells; }
    [[nodiscard]] int32_t Peak() const { return FPeak; }
    [[nodiscard]] const std::vector<TColor>& Colors() const { return FColors; }
    [[nodiscard]] const std::vector<double>& ColorsAtV() const { return FColorsAtV; }
    [[nodiscard]] const std::vector<double>& ScalesAtV() const { return FScalesAtV; }
    // The peak hold keeps its rhythm (a positive hold time).
    [[nodiscard]] bool PeakHoldTimerActive() const { return FPeakHoldTime > 0; }
    // A beat is due on the process tick: only while a peak is held.
    [[nodiscard]] bool PeakOffScheduled() const { return FPeakHold.Scheduled(); }
    // The cached picture of the whole meter (transparent where no cell is).
    // The meter's picture, brought up to date first when it was left out of
    // date while the meter was not on screen.
    [[nodiscard]] const QImage& Picture();

    // Colour of cell i, lit or unlit, as it is painted.
    [[nodiscard]] TColor CellColor(int32_t i, bool lit) const;
    // Unlit form of a colour: half brightness with the fader, white without.
    [[nodiscard]] TColor FadeColor(TColor c) const;

    static constexpr TColor DisabledColor = RGBToTColor(0xAAAAAA);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Cell index at which each colour threshold starts, in threshold order.
    [[nodiscard]] std::vector<int32_t> ThresholdCells() const;
    // Lit colour of cell i, given the threshold cells.
    [[nodiscard]] TColor LitColor(int32_t i, const std::vector<int32_t>& starts) const;

    // Everything the scale's picture depends on; the scale is drawn again
    // only when one of these changes.
    struct ScaleKey {
        int W = 0, H = 0, CellW = 0, CellH = 0, N = 0, G = 0;
        double Min = 0, Max = 0;
        QString Units;
        bool Show = false, Middle = false, MiddleUnits = false, Exact = false, Vertical = false;
        std::vector<double> Marks;
        QFont Font;
        QRgb Pen = 0;
        bool operator==(const ScaleKey&) const = default;
    };

    // Whole-pixel part of a coordinate, towards zero (0 for NaN).
    [[nodiscard]] static int Trunc(double x);
    // Paints the off-screen picture anew and puts it on screen at once.
    void Repaint();
    // Paints the off-screen picture; false when the meter is hidden.
    bool PaintPicture();
    void FillCells(int W, int H);
    void FillGutters(int W, int H);
    void PaintScale(QPainter& p, int H);
    void PaintVerticalScale(QPainter& p, int H);
    void PaintHorizontalScale(QPainter& p);
    void RecalcVPP();
    // Asks the process tick for the next beat of the rhythm when a peak is
    // held and no beat is asked for yet.
    void SchedulePeakOff();
    // Hidden only when hidden on purpose: a meter on a window that is not
    // shown yet still keeps its picture current.
    [[nodiscard]] bool OwnVisible() const;
    void UpdateAccessibleName();

    bool FEnabled = true;
    TColor FBGColor = RGBToTColor(0x000000);
    int32_t FGutter = 1;
    int32_t FNumCells = 10;
    double FMin = 0;
    double FMax = 9;
    QString FUnits;
    bool FShowScale = true;
    bool FShowMiddle = true;
    bool FShowMiddleUnits = false;
    double FValue = 0;
    double FReading = 0;
    int32_t FPosition = 0;
    bool FExactSize = false;
    int32_t FCellW = 10;
    int32_t FCellH = 10;
    bool FVertical = true;
    bool FColorFader = true;
    bool FPainted = false;
    double FCW = 0;
    double FCH = 0;
    double FVPP = 0;
    std::vector<bool> FCells;
    std::vector<TColor> FColors;
    std::vector<double> FColorsAtV;
    std::vector<double> FScalesAtV;
    int32_t FPeak = 0;
    int32_t FPeakHoldTime = 2000;
    // The peak hold's beats fall on FPeakAnchor + k * FPeakHoldTime.
    TTickSchedule FPeakHold{[this](int64_t) { PeakOff(); }};
    int64_t FPeakAnchor = FPeakHold.Now();
    QImage FPicture;
    QImage FScaleLayer;
    ScaleKey FScaleKey;
    bool FScaleValid = false;
    // FPicture holds the scale picture of the current layout.
    bool FBaseCurrent = false;
    // What the last picture changed, to be put on screen.
    QRect FChanged;
    QString FCaption;
    // Last, so it goes first: nothing asks for the text of a meter half gone.
    TAccessibleDisplay FAccessible{this, QAccessible::ProgressBar, [this] { return AccessibleText(); }};
};

// Scale marks every `step` from Min, with Max trimmed down to a multiple of
// step. Marks already present stay. A step below 1 adds nothing.
void FillScale(TLedMatrix* meter, int32_t step);

// Scale labels: an end of the scale, "%3.1f %s" of the value and the unit
// ("-60.0 dB"); an intermediate mark, the same or only the number ("-5.0").
[[nodiscard]] QString MeterEndLabel(double v, const QString& units);
[[nodiscard]] QString MeterMiddleLabel(double v, bool withUnits, const QString& units);

// LED looks: 0 "Sharp", 1 "Semi-Sharp", 2 "Semi-Clear", 3 "Clear"; any other
// index is "Sharp".
void SetLedTheme(TLedMatrix* meter, int32_t theme);

// The names of the LED looks, in index order, as stored texts: whoever shows
// them passes each through lang::tr().
[[nodiscard]] QStringList LedThemeNames();
