#pragma once
// Colouring charts from a device's configuration (its `Values` entries).

#include "Chart.h"
#include "DeviceConfig.h"

// Background (entry 17), axis lines and labels (20), grid (18), every tool
// whose Tag is not 0 (cursor colour, 19: a band's fill, any other tool's
// pen), and every series' line width (entry 21 holds the width).
// Count is the highest entry index present (27 for a whole record).
void UpdateChart(TChart& Chart, const TVisualValue* Values, int Count);
// Trace series by Tag: 0 source (14), 1 minimum (16), 2 maximum (22),
// 3 average (15), 4 trigger (27); tools with Tag 0 marker 1 (12), Tag 1
// marker 2 (13).
void UpdateFFTChart(TChart& Chart, const TDeviceConfig& Config);
