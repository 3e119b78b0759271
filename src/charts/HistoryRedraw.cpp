/*
 * Keeps the requested redraw groups as bits in FPending, and Flush draws each due group's chart
 * once. A group's bit is cleared only when that group is drawn. A group whose page is hidden,
 * whose chart is null or whose collectors are missing therefore stays pending for a later Flush.
 */
#include "HistoryRedraw.h"

THistoryRedraw::THistoryRedraw(TFMGraphChart* FMGraph, TDeviationChart* Deviation, TPowerChart* Power,
                               const TCollectors& Collectors)
    : FFMGraph(FMGraph), FDeviation(Deviation), FPower(Power), FCollectors(Collectors) {}

void THistoryRedraw::Request(int Flags) {
    // Masking with hgAll drops unknown bits, and repeated requests before a Flush merge into one
    // draw.
    FPending |= Flags & hgAll;
}

THistoryTexts THistoryRedraw::Flush(const THistoryShown& Shown, int64_t Now) {
    THistoryTexts out;
    if ((FPending & hgFMGraph) != 0 && Shown.FMGraph && FFMGraph != nullptr) {
        std::array<const TValueCollector*, 11> c{};
        // Only collectors 0..10 go to the FM graph; collector 11 feeds the power chart.
        std::copy_n(FCollectors.begin(), 11, c.begin());
        FFMGraph->Rebuild(c);
        FPending &= ~hgFMGraph;
        ++FDrawn[0];
    }
    if ((FPending & hgDeviation) != 0 && Shown.Deviation && FDeviation != nullptr &&
        FCollectors[1] != nullptr && FCollectors[2] != nullptr && FCollectors[3] != nullptr) {
        // No point at the limit yet: the text keeps its last value, and
        // nothing else is held up by it.
        out.DeviationInfo = FDeviation->Apply(*FCollectors[1], *FCollectors[2], *FCollectors[3], Now);
        FPending &= ~hgDeviation;
        ++FDrawn[1];
    }
    if ((FPending & hgPower) != 0 && Shown.Power && FPower != nullptr && FCollectors[11] != nullptr) {
        FPower->Rebuild(*FCollectors[11]);
        FPending &= ~hgPower;
        ++FDrawn[2];
    }
    return out;
}
