/*
 * Answers the report endpoints: "reports" lists a receiver's or the fleet's report files as URLs,
 * and "report.pdf" and "report.csv" send a stored file or, for the period "today", one built from
 * the current day's statistics. The receivers a request may name are those given to AddReceiver,
 * kept in FReceivers under FLock. Today's statistics come from the FToday callback.
 * TodayFromKeeper builds one that asks the statistics keeper on the Qt application's thread and
 * waits with a timeout.
 */
#include "WebConsoleReports.h"

#include "DailyLogFiles.h"
#include "HttpAnswer.h"
#include "StatisticsKeeper.h"
#include "WebConsoleJson.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

#include <civetweb.h>

#include <algorithm>
#include <cstring>
#include <future>

namespace {

// The period value that sends a request to ServeToday instead of a stored file.
constexpr std::string_view kTodayPeriod = "today";

// No ID or period is longer than a few characters.
constexpr size_t kReportQueryMaxBytes = 63;

void ReportNotFound(mg_connection* Conn, const char* Text) {
    Respond(Conn, "404 Not Found", kPlainTextType, Text);
}

// The URL of a report; ID 0: the fleet's.
std::string ReportUrl(uint32_t ID, const QString& Period, const char* Extension) {
    // Receiver 42, pdf, today gives "/api/report.pdf?id=42&period=today"; ID 0 gives
    // "/api/report.pdf?period=today".
    std::string url = std::string("/api/report.") + Extension + "?";
    if (ID != 0)
        url += "id=" + std::to_string(ID) + "&";
    return url + "period=" + Period.toStdString();
}

// The report files of a folder, by period: which of the kinds are there.
struct TListedReport {
    TReportPeriod Period;
    bool Pdf = false;
    bool Csv = false;
};

std::vector<TListedReport> ListReportFiles(const QString& Folder, bool WithCsv) {
    // Names like report-YYYY-MM-DD.pdf or report-YYYY-MM.csv; capture 1 is the period, capture 2
    // the kind. Only plain files, not symbolic links, are taken.
    static const QRegularExpression name(QStringLiteral("^report-(\\d{4}-\\d{2}(?:-\\d{2})?)\\.(pdf|csv)$"));
    std::map<std::pair<QDate, bool>, TListedReport> found;
    for (const QFileInfo& f : QDir(Folder).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        const QRegularExpressionMatch m = name.match(f.fileName());
        // The fleet's list has no CSV files; names whose period does not parse are skipped too.
        if (!m.hasMatch() || (!WithCsv && m.captured(2) == QLatin1String("csv")))
            continue;
        const std::optional<TReportPeriod> p = ParseReportPeriod(m.captured(1));
        if (!p)
            continue;
        // A month and its last day share Last, so Month tells them apart; the PDF and CSV of one
        // period merge into one entry.
        TListedReport& r = found[{p->Last, p->Month}];
        r.Period = *p;
        (m.captured(2) == QLatin1String("pdf") ? r.Pdf : r.Csv) = true;
    }
    std::vector<TListedReport> out;
    // Newest first; a month before its last day.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        out.push_back(it->second);
    return out;
}

// A report is a download, the PDF too: a browser's own PDF viewer is a
// plugin the console's content policy (no objects, no scripts from
// elsewhere) would refuse to run, so the engineer gets the file to open,
// keep or sign instead of an empty tab.
std::string ReportDownloadHeaders(bool Pdf, const QString& FileName) {
    // The name is quoted as it stands; Serve and ServeToday build it from a receiver ID or "fleet"
    // and ReportFileName.
    return std::string(Pdf ? "Content-Type: application/pdf\r\n"
                           : "Content-Type: text/csv; charset=utf-8\r\n") +
           "Content-Disposition: attachment; filename=\"" + FileName.toStdString() + "\"\r\n";
}

} // namespace

TConsoleReports::TConsoleReports(QString DataDir, TTodaySource Today)
    : FDataDir(std::move(DataDir)), FToday(std::move(Today)) {}

void TConsoleReports::AddReceiver(const TReportReceiver& Receiver) {
    const std::lock_guard lock(FLock);
    // A second receiver with the same ID replaces the first.
    FReceivers.insert_or_assign(Receiver.ID, Receiver);
}

std::optional<TReportReceiver> TConsoleReports::Receiver(uint32_t ID) const {
    const std::lock_guard lock(FLock);
    const auto it = FReceivers.find(ID);
    if (it == FReceivers.end())
        return std::nullopt;
    // A copy, so the caller holds no lock while using it.
    return it->second;
}

std::vector<TReportReceiver> TConsoleReports::Receivers() const {
    const std::lock_guard lock(FLock);
    std::vector<TReportReceiver> out;
    for (const auto& [id, r] : FReceivers)
        out.push_back(r);
    return out;
}

bool TConsoleReports::Handles(std::string_view Name) {
    // The three names Serve answers.
    return Name == "reports" || Name == "report.pdf" || Name == "report.csv";
}

// The fleet's list reads the data folder itself and has no CSV members; a receiver's reads its
// store folder and has id and csv members.
std::string TConsoleReports::ListJson(std::optional<uint32_t> ID) const {
    std::string body;
    TJsonWriter w(body);
    QString folder = FDataDir;
    uint32_t id = 0;
    if (ID) {
        const std::optional<TReportReceiver> r = Receiver(*ID);
        // An unknown receiver gives an empty string instead of JSON.
        if (!r)
            return {};
        id = r->ID;
        folder = QDir(FDataDir).filePath(DeviceLogFolderName(r->ID, r->Name));
    }
    w.BeginObject();
    if (ID)
        w.Key("id").Integer(id);
    w.Key("today").BeginObject();
    // Without a today source, today is an empty object.
    if (FToday) {
        w.Key("pdf").Latin1(ReportUrl(id, QString::fromLatin1(kTodayPeriod), "pdf"));
        if (ID)
            w.Key("csv").Latin1(ReportUrl(id, QString::fromLatin1(kTodayPeriod), "csv"));
    }
    w.EndObject();
    w.Key("reports").BeginArray();
    int n = 0;
    for (const TListedReport& r : ListReportFiles(folder, ID.has_value())) {
        // ListReportFiles gives the newest first, so the first LIST_LIMIT entries are the newest
        // ones.
        if (++n > LIST_LIMIT)
            break;
        const QString period = r.Period.Name();
        w.BeginObject().Key("period").Latin1(period.toStdString());
        w.Key("kind").Latin1(r.Period.Month ? "month" : "day");
        w.Key("pdf");
        // null when that period has no file of that kind.
        r.Pdf ? w.Latin1(ReportUrl(id, period, "pdf")) : w.Null();
        if (ID) {
            w.Key("csv");
            r.Csv ? w.Latin1(ReportUrl(id, period, "csv")) : w.Null();
        }
        w.EndObject();
    }
    w.EndArray().EndObject();
    return body;
}

void TConsoleReports::Serve(mg_connection* Conn, const mg_request_info& Request,
                            std::string_view Name) const {
    // A missing method counts as empty and is refused with 405.
    const std::string_view method = Request.request_method != nullptr ? Request.request_method : "";
    if (method != "GET" && method != "HEAD") {
        Respond(Conn, "405 Method Not Allowed",
                "Allow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n", "Method Not Allowed\n");
        return;
    }
    // The receiver, when the request names one: only one the monitor watches.
    std::optional<TReportReceiver> receiver;
    // No id means the fleet; an id that is not a receiver ID or names no receiver known here is
    // answered 404, with the same text for both.
    if (const std::optional<std::string> idText = QueryValue(Request, "id", kReportQueryMaxBytes)) {
        const std::optional<uint32_t> id = ParseReceiverId(*idText);
        receiver = id ? Receiver(*id) : std::nullopt;
        if (!receiver) {
            ReportNotFound(Conn, "No such receiver\n");
            return;
        }
    }
    if (Name == "reports") {
        RespondPacked(Conn, "200 OK", "Content-Type: application/json; charset=utf-8\r\n",
                      ListJson(receiver ? std::optional<uint32_t>(receiver->ID) : std::nullopt));
        return;
    }
    const bool pdf = Name == "report.pdf";
    // A CSV is one receiver's.
    if (!pdf && !receiver) {
        ReportNotFound(Conn, "A CSV report is a receiver's: give its id\n");
        return;
    }
    const std::optional<std::string> periodText = QueryValue(Request, "period", kReportQueryMaxBytes);
    // "today" is matched before ParseReportPeriod sees the text.
    if (periodText && *periodText == kTodayPeriod) {
        ServeToday(Conn, receiver, pdf);
        return;
    }
    const std::optional<TReportPeriod> period =
        periodText ? ParseReportPeriod(QString::fromStdString(*periodText)) : std::nullopt;
    // A missing period is refused like a malformed one.
    if (!period) {
        ReportNotFound(Conn, "No such period: YYYY-MM-DD, YYYY-MM or today\n");
        return;
    }
    // The path from the data folder, the receiver's store name and the period as dates write it.
    const QString folder =
        receiver ? QDir(FDataDir).filePath(DeviceLogFolderName(receiver->ID, receiver->Name)) : FDataDir;
    const QString file = ReportFileName(*period, pdf ? QStringLiteral("pdf") : QStringLiteral("csv"));
    // The file name comes from the parsed period through ReportFileName, not from the query text.
    QFile f(QDir(folder).filePath(file));
    if (!f.open(QIODevice::ReadOnly)) {
        ReportNotFound(Conn, "No such report\n");
        return;
    }
    // The whole file is read into memory and sent in one answer.
    const QByteArray data = f.readAll();
    // Receiver 42 gets "42-" before the file name; the fleet gets "fleet-".
    const QString download =
        receiver ? QStringLiteral("%1-%2").arg(receiver->ID).arg(file) : QStringLiteral("fleet-%1").arg(file);
    const std::string headers = ReportDownloadHeaders(pdf, download);
    RespondPacked(Conn, "200 OK", headers.c_str(), std::string_view(data.constData(), size_t(data.size())));
}

void TConsoleReports::ServeToday(mg_connection* Conn, std::optional<TReportReceiver> Receiver,
                                 bool Pdf) const {
    if (!FToday) {
        ReportNotFound(Conn, "The monitor keeps no statistics\n");
        return;
    }
    // One receiver when named, otherwise every receiver known.
    const std::vector<TReportReceiver> receivers = Receiver ? std::vector{*Receiver} : Receivers();
    std::vector<uint32_t> ids;
    for (const TReportReceiver& r : receivers)
        ids.push_back(r.ID);
    // FToday answers one optional day per ID in order; no answer or a different count means it
    // could not be had, and gets 503.
    const std::optional<TDays> days = FToday(ids);
    if (!days || days->size() != receivers.size()) {
        Respond(Conn, "503 Service Unavailable", kPlainTextType, "Today's statistics cannot be had now\n");
        return;
    }
    std::vector<TReportStation> stations;
    QDate today;
    for (size_t i = 0; i < receivers.size(); ++i) {
        const std::optional<TDayStatistics>& day = (*days)[i];
        // Receivers with no statistics yet are left out; StationOf can leave one out too.
        if (!day)
            continue;
        // The period of the file is the day of the last receiver that has statistics.
        today = day->Day();
        if (std::optional<TReportStation> s = StationOf(receivers[i], {*day}, DayReportPeriod(day->Day())))
            stations.push_back(std::move(*s));
    }
    if (stations.empty()) {
        ReportNotFound(Conn, "No statistics yet today\n");
        return;
    }
    const TReportPeriod period = DayReportPeriod(today);
    const QString file = ReportFileName(period, Pdf ? QStringLiteral("pdf") : QStringLiteral("csv"));
    const QString download =
        Receiver ? QStringLiteral("%1-%2").arg(Receiver->ID).arg(file) : QStringLiteral("fleet-%1").arg(file);
    const QByteArray data =
        Pdf ? ReportPdf(stations, QStringLiteral("%1 so far, at %2 UTC")
                                      .arg(period.Title(),
                                           QDateTime::currentDateTimeUtc().toString(QStringLiteral("HH:mm"))))
            : ReportCsv(stations.front());
    const std::string headers = ReportDownloadHeaders(Pdf, download);
    RespondPacked(Conn, "200 OK", headers.c_str(), std::string_view(data.constData(), size_t(data.size())));
}

TConsoleReports::TTodaySource TodayFromKeeper(const TStatisticsKeeper& Keeper, int TimeoutMs) {
    // Checked on the UI thread only, where the keeper would be deleted.
    QPointer<const TStatisticsKeeper> keeper(&Keeper);
    return [keeper, TimeoutMs](const std::vector<uint32_t>& IDs) -> std::optional<TConsoleReports::TDays> {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return std::nullopt;
        // Shared, so a call that runs after the wait timed out still sets a promise that exists.
        auto answer = std::make_shared<std::promise<TConsoleReports::TDays>>();
        std::future<TConsoleReports::TDays> copy = answer->get_future();
        // Posted to the application, which outlives the endpoint: a request
        // that comes while the monitor stops is never run, and times out.
        QMetaObject::invokeMethod(
            app,
            [keeper, IDs, answer] {
                TConsoleReports::TDays days;
                for (const uint32_t id : IDs) {
                    // A deleted keeper, or a receiver it has no day for, gives nullopt for that
                    // ID; ServeToday skips those.
                    const TDayStatistics* d = keeper ? keeper->Current(id) : nullptr;
                    days.push_back(d != nullptr ? std::optional<TDayStatistics>(*d) : std::nullopt);
                }
                answer->set_value(std::move(days));
            },
            Qt::QueuedConnection);
        // A timeout gives nullopt, which ServeToday answers with 503.
        if (copy.wait_for(std::chrono::milliseconds(TimeoutMs)) != std::future_status::ready)
            return std::nullopt;
        return copy.get();
    };
}
