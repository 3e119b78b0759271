#pragma once
// The web console's compliance reports: those the monitor wrote after each
// day (DailyReports.h), and today's so far, made on request from the
// statistics the keeper holds in memory.
//
//   GET /api/reports?id=N                 a receiver's reports, newest first
//   GET /api/reports                      the fleet's
//   GET /api/report.pdf?id=N&period=P     a receiver's PDF
//   GET /api/report.csv?id=N&period=P     its CSV
//   GET /api/report.pdf?period=P          the fleet's PDF
//
// P is a day YYYY-MM-DD, a month YYYY-MM or "today". Nothing of a request
// names a file: the ID must be a receiver the monitor watches and P must
// match its pattern and be a real date; the file's path is then made from
// the data folder, the receiver's folder name (from its store name, as the
// logs name it) and the period written anew from the date. Anything else,
// and a report not there, is 404.
#include "DailyReports.h"
#include "DayStatistics.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

struct mg_connection;
struct mg_request_info;
class TStatisticsKeeper;

class TConsoleReports {
public:
    // Today's statistics of the receivers (in the order asked; nothing for
    // one not kept), called on an endpoint thread; nothing at all when they
    // cannot be had now (the monitor is stopping).
    using TDays = std::vector<std::optional<TDayStatistics>>;
    using TTodaySource = std::function<std::optional<TDays>(const std::vector<uint32_t>& IDs)>;
    // The most report files a listing names.
    static constexpr int LIST_LIMIT = 400;

    explicit TConsoleReports(QString DataDir, TTodaySource Today = {});

    // Any thread.
    void AddReceiver(const TReportReceiver& Receiver);

    // Whether Name (after "/api/") is one of the report URLs.
    [[nodiscard]] static bool Handles(std::string_view Name);
    // Answers GET and HEAD of such a URL.
    void Serve(mg_connection* Conn, const mg_request_info& Request, std::string_view Name) const;

    // The listings' JSON (ID nothing: the fleet's).
    [[nodiscard]] std::string ListJson(std::optional<uint32_t> ID) const;

private:
    [[nodiscard]] std::optional<TReportReceiver> Receiver(uint32_t ID) const;
    [[nodiscard]] std::vector<TReportReceiver> Receivers() const;
    void ServeToday(mg_connection* Conn, std::optional<TReportReceiver> Receiver, bool Pdf) const;

    QString FDataDir;
    TTodaySource FToday;
    mutable std::mutex FLock;
    std::map<uint32_t, TReportReceiver> FReceivers;
};

// A today source that asks Keeper on its own (the UI) thread and waits for
// the copy at most TimeoutMs. Made on the UI thread; a keeper gone, or an
// event loop that no longer runs, answers nothing.
[[nodiscard]] TConsoleReports::TTodaySource TodayFromKeeper(const TStatisticsKeeper& Keeper,
                                                            int TimeoutMs = 5000);
