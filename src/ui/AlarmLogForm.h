#pragma once
// The alarm log window: every raise, clear and acknowledgement of the
// fleet's alarms, newest last, with its UTC time, receiver, alarm and the
// value that raised or cleared it. It follows the alarms live and holds the
// lines the alarms' log holds: when the log lets its oldest lines go, so
// does the window, and the export has every line the window shows.
//
// "Acknowledge" marks seen exactly the raise a selected line belongs to: a
// line of a raise that has cleared acknowledges nothing, even while a newer
// alarm of its kind stands. "Accept as normal" takes what the station sends
// now as its expected identity, for a selected line of an identity kind (PI,
// PS, stereo, RDS) whose alarm stands; the owner stores the identity, and a
// store that fails is told in the window's status and in a message. "Export
// CSV..." writes the log (AlarmLogCsv.h).
//
// UI thread only.

#include "AlarmLogCsv.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class TFleetAlarms;
struct TExpectedIdentity;
struct TFleetAlarmEvent;

class TAlarmLogForm : public QWidget {
    Q_OBJECT
public:
    enum TColumn : int { colTime, colEvent, colReceiver, colAlarm, colValue, colCount };
    // Stores a receiver's expected identity; the error's text, empty when
    // it was stored.
    using TIdentityStore = std::function<QString(uint32_t DeviceID, const TExpectedIdentity& Identity)>;

    // The alarms must outlive the window.
    explicit TAlarmLogForm(TFleetAlarms& Alarms, QWidget* Parent = nullptr);

    // Where "Accept as normal" stores what it accepted (empty: nowhere).
    void SetIdentityStore(TIdentityStore Store) { FStore = std::move(Store); }
    // The receivers' groups, for the export.
    void SetGroupOf(TAlarmGroupOf GroupOf) { FGroupOf = std::move(GroupOf); }

    [[nodiscard]] QTableWidget* Table() const { return FTable; }
    [[nodiscard]] QPushButton* AcknowledgeButton() const { return FAcknowledge; }
    [[nodiscard]] QPushButton* AcceptButton() const { return FAccept; }
    [[nodiscard]] QPushButton* ExportButton() const { return FExport; }
    // What went wrong last (a store that failed); empty when nothing did.
    [[nodiscard]] QLabel* Status() const { return FStatus; }

    // Acknowledges the raise each selected line belongs to, when it still
    // stands and is not acknowledged yet (each once).
    void AcknowledgeSelected();
    // Accepts as normal what the stations of the selected identity alarms
    // send now, and stores it; a failed store is shown in the status and in
    // a message box.
    void AcceptSelected();
    // Shows a failure in the window's status line (empty: clears it).
    void ShowStatus(const QString& Text);
    // Asks for a file and writes the log into it.
    void ExportCsv();
    // Writes the log as CSV; the error's text when it could not be written.
    [[nodiscard]] QString WriteCsv(const QString& FileName) const;

private:
    struct TLineKey {
        uint32_t DeviceID = 0;
        TAlarmKind Kind = TAlarmKind::LinkLost;
        uint64_t RaiseId = 0;
    };
    void FillRow(int Row, const TFleetAlarmEvent& Event);
    void AddRow(const TFleetAlarmEvent& Event);
    // Lets the oldest rows go that the log no longer holds.
    void TrimToLog();
    void UpdateButtons();
    void UpdateSummary();
    // The raise a line belongs to, as the log tells it in order: its own,
    // or for a line of the watchdog the "Link lost" raise standing then.
    [[nodiscard]] uint64_t RaiseOfLine(const TFleetAlarmEvent& Event);
    [[nodiscard]] std::vector<TLineKey> SelectedLines() const;
    [[nodiscard]] bool CanAcknowledge(const TLineKey& Line) const;
    [[nodiscard]] bool CanAccept(const TLineKey& Line) const;

    TFleetAlarms& FAlarms;
    TIdentityStore FStore;
    TAlarmGroupOf FGroupOf;
    QTableWidget* FTable = nullptr;
    QPushButton* FAcknowledge = nullptr;
    QPushButton* FAccept = nullptr;
    QPushButton* FExport = nullptr;
    QLabel* FSummary = nullptr;
    QLabel* FStatus = nullptr;
    // The raise standing for each receiver and kind at the newest line.
    std::map<std::pair<uint32_t, int>, uint64_t> FStanding;
};
