#pragma once
// The web console: a live, read-only view of the fleet in a browser, served
// by the metrics endpoint beside /metrics, behind the same passwords.
//
// The pages and their scripts are files built into the program (an asset
// lookup, by URL path); the data come from the API below, all JSON in
// UTF-8, a reading that is absent (no frame yet, link down) null, never 0:
//   GET  /api/fleet              every receiver's row, the groups
//   GET  /api/receiver?id=N      one receiver: meters, limits, RDS, alarms, events
//   GET  /api/history?id=N       the last hour of its twelve meters at 1 s
//   GET  /api/distribution?id=N  its frames of the last 5 minutes by deviation
//   GET  /api/alarms             the active alarms, worst first, and the events
//   GET  /api/alarms.csv?q=TEXT  the events as the alarm CSV, filtered
//   GET  /api/map, /api/map.bmp  the store's map picture and the markers
//   GET  /api/live?page=P[&id=N] a live channel (WebConsoleLive.h)
//   POST /api/view               the receivers a fleet channel shows
//   GET  /api/reports[?id=N], /api/report.pdf, /api/report.csv
//                                the compliance reports (WebConsoleReports.h)
// Anything else is 404; a method a path does not take, 405.
//
// The UI thread feeds the console from each receiver (as the metrics are
// fed) and makes a snapshot every SNAPSHOT_MS (WebConsoleSnapshot.h); the
// endpoint's threads answer from the last snapshot, the history and the
// event log, never touching a receiver. Shutdown ends the live channels; the
// owner calls it before the endpoint stops, as the endpoint's stop waits for
// every request to end.
#include "MetricsEndpoint.h"
#include "WebConsoleEvents.h"
#include "WebConsoleHistory.h"
#include "WebConsoleLive.h"
#include "WebConsoleReports.h"
#include "WebConsoleSnapshot.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

class TFleetAlarms;
class TMonitoredDevice;

// A file of the pages: its type and bytes.
struct TWebAssetRef {
    std::string_view ContentType;
    std::string_view Data;
};
// The file served at a URL path ("/", "/map", "/assets/fleet.js"), if any.
using TWebAssetLookup = std::function<std::optional<TWebAssetRef>(std::string_view Path)>;

class TWebConsole : public QObject, public TWebPages {
    Q_OBJECT
public:
    using TClock = std::function<int64_t()>; // UTC milliseconds
    static constexpr int SNAPSHOT_MS = 250;
    // The largest body POST /api/view takes.
    static constexpr size_t VIEW_MAX_BYTES = 16384;

    // Clock empty: the system's UTC clock.
    explicit TWebConsole(TWebAssetLookup Assets, TClock Clock = {}, QObject* Parent = nullptr);
    ~TWebConsole() override;
    TWebConsole(const TWebConsole&) = delete;
    TWebConsole& operator=(const TWebConsole&) = delete;

    // The store's map picture (a BMP file), served as stored; before serving.
    void SetMap(const QByteArray& Bitmap);
    // Follows the receiver's frames and link state, as the metrics do.
    void Track(TMonitoredDevice& Device);
    // Follows the fleet's alarms: the worst per receiver, the event log.
    void TrackAlarms(const TFleetAlarms& Alarms);
    // Serves the compliance reports (none: their URLs are 404); the
    // receivers added, before or after, are the ones whose reports it serves.
    void SetReports(std::shared_ptr<TConsoleReports> Reports);

    // What Track connects, for a receiver given by its target. UI thread.
    void AddReceiver(const TMonitorTarget& Target);
    void SetLink(uint32_t Id, TLinkState Link);
    // A frame the session showed: the receiver's readings.
    void ShowFrame(uint32_t Id, const RES_RMT_GET_PAR_BASIC& Record);
    // Every basic frame as it arrives: the history and the distribution.
    void TakeFrame(uint32_t Id, const RES_RMT_GET_PAR_BASIC& Record);
    void TakeRds(uint32_t Id, const RES_RMT_PER_RDS& Record);
    void TakeAlarmEvent(const TFleetAlarmEvent& Event);

    // Makes a snapshot when the snapshot period has passed on the clock
    // since the last one (the timer calls it; a test may call it with a
    // clock of its own).
    void Tick();
    // The snapshot period (SNAPSHOT_MS unless set).
    void SetSnapshotPeriodMs(int Ms);
    [[nodiscard]] int SnapshotPeriodMs() const { return FPeriodMs; }
    [[nodiscard]] TLiveChannels& Live() { return FLive; }
    // Ends every live channel at once; the API goes on answering.
    void Shutdown() { FLive.Shutdown(); }

    // TWebPages: on the endpoint's threads.
    bool Serve(mg_connection* Conn, const mg_request_info& Request) override;

private:
    void ServeApi(mg_connection* Conn, const mg_request_info& Request, std::string_view Path);
    void ServeView(mg_connection* Conn);
    void ServeMapBitmap(mg_connection* Conn);
    [[nodiscard]] std::shared_ptr<const TConsoleSnapshot> Snapshot() const;
    [[nodiscard]] std::shared_ptr<TConsoleReports> Reports() const;

    TWebAssetLookup FAssets;
    TClock FClock;
    TConsoleHistory FHistory;
    TConsoleEvents FEvents;
    TLiveChannels FLive;
    // Set on the UI thread, read on the endpoint's.
    mutable std::mutex FReportsLock;
    std::shared_ptr<TConsoleReports> FReports;
    std::vector<TReportReceiver> FReportReceivers;
    // UI thread.
    TSnapshotBuilder FBuilder;
    const TFleetAlarms* FAlarms = nullptr;
    QTimer FTimer;
    int FPeriodMs = SNAPSHOT_MS;
    int64_t FLastSnapshot = 0;
    bool FMadeOne = false;
    // Set before serving, read only after.
    QByteArray FMap;
    int FMapWidth = 0;
    int FMapHeight = 0;
    std::once_flag FMapPacked;
    std::string FMapGzip;
};
