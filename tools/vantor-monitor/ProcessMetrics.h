#pragma once
// The process metrics every Prometheus exporter serves (CPU time, memory,
// open files, start time), read from /proc/self when a scrape asks, so they
// cost nothing between scrapes.
#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <optional>
#include <string_view>
#include <vector>

struct TProcStat {
    double CpuSeconds = 0;       // user and system time
    double StartTimeSeconds = 0; // Unix time
    double VirtualBytes = 0;
    double ResidentBytes = 0;
};

// Reads the text of /proc/<pid>/stat. The program's name, the second field,
// is in parentheses and may hold spaces and parentheses itself, so the
// fields are counted from its last ')'. Nothing when the text is not a stat line.
[[nodiscard]] std::optional<TProcStat> ParseProcStat(std::string_view Stat, double ClockTicksPerSecond,
                                                     double PageSize, double BootTimeSeconds);

class TProcessCollector : public prometheus::Collectable {
public:
    [[nodiscard]] std::vector<prometheus::MetricFamily> Collect() const override;
};
