#pragma once
// The alarm log window: every raise, clear and acknowledgement of the
// fleet's alarms, newest last, with its UTC time, receiver, alarm and the
// value that raised or cleared it. It follows the alarms live. The operator
// acknowledges the active alarms of the selected lines, and exports the log
// as CSV (AlarmLogCsv.h).
//
// UI thread only.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class TFleetAlarms;
struct TFleetAlarmEvent;

class TAlarmLogForm : public QWidget {
    Q_OBJECT
public:
    enum TColumn : int { colTime, colEvent, colReceiver, colAlarm, colValue, colCount };

    // The alarms must outlive the window.
    explicit TAlarmLogForm(TFleetAlarms& Alarms, QWidget* Parent = nullptr);

    [[nodiscard]] QTableWidget* Table() const { return FTable; }
    [[nodiscard]] QPushButton* AcknowledgeButton() const { return FAcknowledge; }
    [[nodiscard]] QPushButton* ExportButton() const { return FExport; }

    // Acknowledges every alarm that a selected line names, that is still
    // active and not acknowledged since it was raised (each once).
    void AcknowledgeSelected();
    // Asks for a file and writes the log into it.
    void ExportCsv();
    // Writes the log as CSV; the error's text when it could not be written.
    [[nodiscard]] QString WriteCsv(const QString& FileName) const;

private:
    void AddRow(const TFleetAlarmEvent& Event);
    void UpdateAcknowledge();

    TFleetAlarms& FAlarms;
    QTableWidget* FTable = nullptr;
    QPushButton* FAcknowledge = nullptr;
    QPushButton* FExport = nullptr;
    QLabel* FSummary = nullptr;
};
