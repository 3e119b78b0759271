#pragma once
// The receivers' series, written straight into the scrape's page.
//
// A fleet of 10,000 receivers is about 210,000 series. Gathering them through
// a registry copies every series' labels into a new structure on each scrape
// and formats every value through a stream: most of a second of CPU. Here
// each receiver's label text is escaped once, when it is tracked, its values
// are atomics of its own row, and a scrape appends "name{labels} value" lines
// to one string, family by family, with no copy in between.
//
// Rows are added on the UI thread while scrapes read on the server's threads;
// a scrape holds the rows shared while it writes, an addition holds them
// alone. Values are set and read without the lock (they are atomics).
#include "Alarm.h"
#include "MetricsExporter.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>

#include <array>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

struct TMonitorTarget;

// A value as Prometheus's text format spells it: "Nan", "+Inf", "-Inf", or
// the shortest text that reads back as exactly the same double (87.1, not
// 87.09999999999999; 1e+06 style when that is shorter).
void AppendSampleValue(std::string& Page, double Value);
// A label value between its quotes: backslash, quote and line end escaped.
void AppendLabelValue(std::string& Page, std::string_view Value);

class TReceiverSeries {
public:
    TReceiverSeries() = default;
    TReceiverSeries(const TReceiverSeries&) = delete;
    TReceiverSeries& operator=(const TReceiverSeries&) = delete;

    // A row for the receiver, labelled device, group and id; the series'
    // pointers stay valid as long as this table does. UI thread.
    TDeviceSeries& Add(const TMonitorTarget& Target);
    // Appends every family (HELP, TYPE and one line per receiver; a gauge
    // that is NaN has no line: see TDeviceSeries). Any thread.
    void AppendTo(std::string& Page) const;
    // The receivers, and of those the ones whose up is 1. Any thread.
    void Count(int& Monitored, int& Up) const;

    // The number of gauges of a row (the counters, the info and the alarms besides).
    static constexpr size_t kGauges = 23;

private:
    struct TRow {
        std::string Labels; // device="...",group="...",id="..."
        prometheus::Counter Reconnects;
        prometheus::Counter Frames;
        TReceiverInfo Info;
        std::array<prometheus::Gauge, kGauges> Gauges;
        std::array<prometheus::Gauge, ALARM_KIND_COUNT> Alarms;
        std::array<prometheus::Gauge, ALARM_KIND_COUNT> AlarmsHeld;
        std::array<prometheus::Gauge, ALARM_KIND_COUNT> AlarmsDisabled;
        TDeviceSeries Series;
    };

    mutable std::shared_mutex FMutex;
    std::vector<std::unique_ptr<TRow>> FRows;
};
