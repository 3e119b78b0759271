/*
 * Builds the standard process metric families afresh on each scrape from /proc. Collect reads
 * /proc/self/stat and passes it, with the clock tick rate, page size and boot time, to
 * ParseProcStat, which turns ticks and pages into seconds and bytes. Open descriptors are counted
 * in /proc/self/fd and their limit comes from getrlimit. Each value becomes a one-sample family
 * through One, and nothing is kept between scrapes.
 */
#include "ProcessMetrics.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty string.
std::string ReadText(const char* Path) {
    std::ifstream in(Path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The boot time, "btime <seconds>" in /proc/stat; 0 when not found.
double BootTime() {
    // Reads the first word of a line as its key, then skips the rest of that line (up to 65536
    // characters), so a value is not taken for a key.
    std::istringstream in(ReadText("/proc/stat"));
    std::string key;
    double value = 0;
    while (in >> key) {
        if (key == "btime" && in >> value)
            return value;
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

// Entries of /proc/self/fd, less the one that lists them.
double OpenFiles() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return 0;
    double n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    closedir(dir);
    // Takes out the descriptor opendir holds while listing: 0, 1, 2 and that one listed give 3.
    return n - 1;
}

// A counter's value goes in the counter field, and any other type's in the gauge field.
prometheus::MetricFamily One(const char* Name, const char* Help, prometheus::MetricType Type, double Value) {
    prometheus::ClientMetric m;
    if (Type == prometheus::MetricType::Counter)
        m.counter.value = Value;
    else
        m.gauge.value = Value;
    return {Name, Help, Type, {m}};
}

} // namespace

std::optional<TProcStat> ParseProcStat(std::string_view Stat, double ClockTicksPerSecond, double PageSize,
                                       double BootTimeSeconds) {
    const size_t close = Stat.rfind(')');
    if (close == std::string_view::npos || ClockTicksPerSecond <= 0)
        return std::nullopt;
    // Fields from the third (the state) on; the numbers below are the
    // fields' places in proc(5), counted from 1.
    std::vector<std::string_view> f;
    size_t at = close + 1;
    while (at < Stat.size()) {
        while (at < Stat.size() && Stat[at] == ' ')
            ++at;
        const size_t end = std::min(Stat.find(' ', at), Stat.size());
        if (end > at)
            f.push_back(Stat.substr(at, end - at));
        at = end;
    }
    // Field Place is at index Place - 3, so utime (14) is f[11]. Only a whole unsigned decimal
    // number passes: a sign, a fraction or trailing text fails. A trailing line end is trimmed
    // first.
    auto field = [&](size_t Place, double& Out) {
        const size_t i = Place - 3;
        if (i >= f.size())
            return false;
        std::string_view t = f[i];
        while (!t.empty() && (t.back() == '\n' || t.back() == ' '))
            t.remove_suffix(1);
        unsigned long long v = 0;
        const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        Out = static_cast<double>(v);
        return ec == std::errc() && p == t.data() + t.size();
    };
    double utime = 0, stime = 0, start = 0, vsize = 0, rss = 0;
    if (!field(14, utime) || !field(15, stime) || !field(22, start) || !field(23, vsize) || !field(24, rss))
        return std::nullopt;
    // At 100 ticks a second, utime 250 plus stime 50 give 3 CPU seconds, and start 12345 gives
    // boot time plus 123.45 s. 1000 resident pages of 4096 bytes give 4096000 bytes; vsize is
    // already in bytes.
    return TProcStat{(utime + stime) / ClockTicksPerSecond, BootTimeSeconds + start / ClockTicksPerSecond,
                     vsize, rss * PageSize};
}

std::vector<prometheus::MetricFamily> TProcessCollector::Collect() const {
    using prometheus::MetricType;
    std::vector<prometheus::MetricFamily> out;
    const std::optional<TProcStat> s =
        ParseProcStat(ReadText("/proc/self/stat"), static_cast<double>(sysconf(_SC_CLK_TCK)),
                      static_cast<double>(sysconf(_SC_PAGESIZE)), BootTime());
    // Without a readable stat line these four families are left out of the scrape rather than sent
    // as zero.
    if (s) {
        out.push_back(One("process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
                          MetricType::Counter, s->CpuSeconds));
        out.push_back(One("process_start_time_seconds",
                          "Start time of the process since unix epoch in seconds.", MetricType::Gauge,
                          s->StartTimeSeconds));
        out.push_back(One("process_virtual_memory_bytes", "Virtual memory size in bytes.", MetricType::Gauge,
                          s->VirtualBytes));
        out.push_back(One("process_resident_memory_bytes", "Resident memory size in bytes.",
                          MetricType::Gauge, s->ResidentBytes));
    }
    out.push_back(
        One("process_open_fds", "Number of open file descriptors.", MetricType::Gauge, OpenFiles()));
    // Left out when the limit cannot be read; an unlimited soft limit is sent as -1.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
        out.push_back(One("process_max_fds", "Maximum number of open file descriptors.", MetricType::Gauge,
                          limit.rlim_cur == RLIM_INFINITY ? -1.0 : static_cast<double>(limit.rlim_cur)));
    return out;
}
