#pragma once
// Redraw groups 1 (FM graph), 2 (MPX deviation) and 4 (MPX power) of a
// device window, drawn at most once per frame tick and only for the chart
// on show. The window asks for groups as frames arrive (Request) and draws
// once at the end of the tick (Flush); a group asked for while its page is
// hidden waits, so showing the page later draws it at once.
//
// A distribution without a point at the lower limit (no samples since the
// last reset) skips only the deviation text: the chart is still drawn and
// the later groups still run.

#include "HistoryChartViews.h"
#include "ValueCollector.h"

#include <array>
#include <optional>

enum THistoryGroup : int {
    hgFMGraph = 1,
    hgDeviation = 2,
    hgPower = 4,
    hgAll = hgFMGraph | hgDeviation | hgPower,
};

// Which history pages are on show now (a hidden window shows none).
struct THistoryShown {
    bool FMGraph = false;
    bool Deviation = false;
    bool Power = false;
};

// What a flush produced for the page labels.
struct THistoryTexts {
    std::optional<QString> DeviationInfo; // new text for the deviation label
};

class THistoryRedraw {
public:
    // Collectors indexed as the window's statistics channels (0..11).
    using TCollectors = std::array<const TValueCollector*, 12>;

    THistoryRedraw(TFMGraphChart* FMGraph, TDeviationChart* Deviation, TPowerChart* Power,
                   const TCollectors& Collectors);

    // Marks groups (THistoryGroup bits; other bits are ignored) as due.
    void Request(int Flags);
    [[nodiscard]] int Pending() const { return FPending; }
    // Draws the due groups whose chart is on show, in the order 1, 2, 4, at
    // time Now (ms since the epoch, for the measuring time in the texts).
    THistoryTexts Flush(const THistoryShown& Shown, int64_t Now);
    // Times each group has been drawn (1, 2, 4 at index 0, 1, 2).
    [[nodiscard]] const std::array<int, 3>& DrawCounts() const { return FDrawn; }

private:
    TFMGraphChart* FFMGraph;
    TDeviationChart* FDeviation;
    TPowerChart* FPower;
    TCollectors FCollectors;
    int FPending = 0;
    std::array<int, 3> FDrawn{};
};
