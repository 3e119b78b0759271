#pragma once
// Trace collector of the oscilloscope, spectrum and stereo pages.
//
// Each signal frame is turned into physical units (the "Source" trace); beside
// it the collector keeps a running minimum, maximum and average trace and a
// trace aligned on a trigger point. For the stereo source it keeps the point
// list and the accumulated envelope instead. What a chart shows is offered as
// point lists per series tag, so the chart layer only copies them.

#include "ConvexHull.h"
#include "VantorCommands.h"

#include <QVector>

#include <array>
#include <cstdint>
#include <vector>

enum TSignalType : int {
    stRAW = 0, // shown as "Source"
    stMinimum = 1,
    stMaximum = 2,
    stAverage = 3,
    stTrigger = 4,
    stCount = 5
};

// A set of series tags (bit k = tag k).
using TSignalSet = uint8_t;
[[nodiscard]] constexpr TSignalSet SigBit(int tag) {
    return static_cast<TSignalSet>(1u << tag);
}
[[nodiscard]] constexpr bool SigHas(TSignalSet set, int tag) {
    return tag >= 0 && tag < 8 && (set & SigBit(tag));
}

// Stereo chart tags.
inline constexpr int LR_TAG_PATH = 0;
inline constexpr int LR_TAG_LEFT = 1;
inline constexpr int LR_TAG_RIGHT = 2;
inline constexpr int LR_TAG_STAR = 3;
inline constexpr int LR_TAG_ENVELOPE = 4;

enum TTriggerDir : int { trgdRise = 0, trgdFall = 1 };

struct TSignal {
    std::vector<double> SignalV;
    std::vector<double> SignalX;
};

// Points of one series.
struct TSeriesPoints {
    QVector<double> X;
    QVector<double> Y;
};

// Points for every series tag 0..7 (tags not in the drawn set stay empty).
using TSignalPoints = std::array<TSeriesPoints, 8>;

class TSignalCollector {
public:
    // Averaging depth per item of the "Average" drop-down ("Off", "5", "10",
    // "20", "50", "Infinity").
    static constexpr std::array<int, 6> AVG_THRESHOLDS = {1, 5, 10, 20, 50, 65535};

    TSignalCollector();

    // Restarts the traces: min/max/average/trigger become copies of the
    // latest frame, the bounds return to 0 and the stereo envelope empties.
    void Reset();

    // Index into AVG_THRESHOLDS; a different index restarts the average.
    // Indices outside the table are ignored.
    void SetAvgThr(int index);
    [[nodiscard]] int AvgThr() const { return FAvgThr; }
    [[nodiscard]] int AvgThrCnt() const { return FAvgThrCnt; }
    // A different flag restarts the traces.
    void SetUseTrigger(bool useTrigger);
    [[nodiscard]] bool UseTrigger() const { return FUseTrigger; }
    // Deviation unit factor for MPX and pilot time traces; a different factor
    // restarts the traces while units are converted.
    void SetUnitsMod(double factor);
    [[nodiscard]] double UnitsMod() const { return FUnitsMod; }
    void SetConvertUnits(bool v) { FConvertUnits = v; }
    [[nodiscard]] bool ConvertUnits() const { return FConvertUnits; }

    void SetTriggerValue(double v) { FTriggerValue = v; }
    [[nodiscard]] double TriggerValue() const { return FTriggerValue; }
    void SetTriggerX(int v) { FTriggerX = v; }
    void SetTriggerY(double v) { FTriggerY = v; }
    void SetTriggerDir(TTriggerDir d) { FTriggerDir = d; }
    [[nodiscard]] TTriggerDir TriggerDir() const { return FTriggerDir; }
    // Attenuation in use (E_ATT value), copied from the front panel.
    void SetATT(int att) { FATT = att; }
    [[nodiscard]] int ATT() const { return FATT; }

    [[nodiscard]] int TriggerStart() const { return FTriggerStart; }
    [[nodiscard]] int LastSource() const { return FLastSource; }
    [[nodiscard]] int LastType() const { return FLastType; }
    // Source of the frame the traces hold; a reset keeps it.
    [[nodiscard]] int TraceSource() const { return FTraceSource; }
    [[nodiscard]] int DirU() const { return dirU; }
    [[nodiscard]] int DirD() const { return dirD; }

    // Takes one signal frame into the traces. Frames of an unknown kind
    // (IsFFT above 1) change nothing.
    void Update(const RES_RMT_PER_SIGNAL& frame);

    // Physical values and x positions of a frame, with this collector's
    // attenuation and unit settings. False for an unknown frame kind and for
    // a frame that cannot be scaled (reference zero or not a number, sample
    // rate or transform length zero).
    [[nodiscard]] bool Normalize(const RES_RMT_PER_SIGNAL& frame, TSignal& out) const;

    // Index of the trigger point in trace, -1 if none; updates DirU/DirD.
    int FindTrigger(const TSignal& trace);

    // The points of each tag in set, widening the drawn bounds. A set that
    // differs from the previous call first zeroes the bounds.
    [[nodiscard]] TSignalPoints ApplySignal(TSignalSet set);

    [[nodiscard]] const TSignal& Signal(int type) const { return FSignals[static_cast<size_t>(type)]; }
    [[nodiscard]] double MinX() const { return FminX; }
    [[nodiscard]] double MaxX() const { return FmaxX; }
    [[nodiscard]] double MinY() const { return FminY; }
    [[nodiscard]] double MaxY() const { return FmaxY; }

    // Stereo measure: points of the last update and the envelope's vertex
    // indices into them.
    [[nodiscard]] const std::vector<TVec2>& Coords() const { return FCoords; }
    [[nodiscard]] const std::vector<int32_t>& CHull() const { return FCHull; }

private:
    void UpdateStereo();
    void FillStereo(TSignalSet set, TSignalPoints& out);
    void Widen(double x, double y);

    std::array<TSignal, 6> FSignals;
    int FLastSource = SRC_COUNT;
    int FLastType = -1;
    // Source of the frame held in trace 0; unlike FLastSource it survives a
    // reset, so a redraw right after "Reset" still draws a stereo frame as one.
    int FTraceSource = SRC_COUNT;
    int FAvgThr = 5;
    int FAvgThrCnt = 0;
    bool FUseTrigger = false;
    int FTriggerStart = -1;
    double FTriggerValue = 0.0;
    int FTriggerX = 0;
    double FTriggerY = 0.0;
    TTriggerDir FTriggerDir = trgdRise;
    int FATT = 0;
    double FmaxX = 0.0;
    double FminX = 0.0;
    double FmaxY = 0.0;
    double FminY = 0.0;
    TSignalSet FLastST = 0;
    std::vector<TVec2> FCoords;
    std::vector<int32_t> FCHull;
    double FUnitsMod = 1.0;
    bool FConvertUnits = true;
    int dirU = 0;
    int dirD = 0;
};

// Axis range of an extent with a margin of the given fraction on each side
// (auto zoom).
struct TAxisRange {
    double Min = 0.0;
    double Max = 0.0;
};
[[nodiscard]] TAxisRange ZoomRange(double min, double max, double margin);
