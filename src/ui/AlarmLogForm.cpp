/*
 * The alarm log window: a table mirroring the fleet alarms' log, kept in step through the Changed
 * signal, with buttons to acknowledge raises, accept identity alarms as normal and export the log
 * as CSV. Each row's time cell carries the receiver's ID, the alarm kind and a raise ID in custom
 * roles; the buttons read these back from the selection and check them against the alarms' current
 * state before acting. RaiseOfLine tracks which raise stands per receiver and kind as rows are
 * filled, so rows must be filled oldest first. Failed identity stores are shown in a status label
 * and a message box.
 */
#include "AlarmLogForm.h"

#include "AlarmPresentation.h"
#include "ExpectedIdentity.h"
#include "FleetAlarms.h"
#include "lang.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>

namespace {
// Only the time cell of a row holds these roles; SelectedLines reads them back from that column
// alone.
constexpr int LOG_DEVICE_ID_ROLE = Qt::UserRole + 1;
constexpr int LOG_KIND_ROLE = Qt::UserRole + 2;
constexpr int LOG_RAISE_ROLE = Qt::UserRole + 3;

// The status label's description while it shows nothing; ShowStatus puts it back when the text is
// cleared.
QString AlarmLogStatusDescription() {
    return lang::tr("What could not be done, such as an identity not stored");
}
} // namespace

TAlarmLogForm::TAlarmLogForm(TFleetAlarms& Alarms, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FAlarms(Alarms) {
    setWindowTitle(lang::tr("Alarm Log"));
    setAccessibleName(lang::tr("Alarm Log"));
    resize(820, 440);
    auto* top = new QVBoxLayout(this);
    FTable = new QTableWidget(0, colCount, this);
    FTable->setAccessibleName(lang::tr("Alarm Log"));
    FTable->setAccessibleDescription(
        lang::tr("Raises, clears and acknowledgements of the receivers' alarms"));
    FTable->setHorizontalHeaderLabels({lang::tr("Time (UTC)"), lang::tr("Event"), lang::tr("Receiver"),
                                       lang::tr("Alarm"), lang::tr("Value")});
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FTable->verticalHeader()->setVisible(false);
    FTable->horizontalHeader()->setStretchLastSection(true);
    // Wide enough for a time stamp, and the designed widths grow with the font.
    const QFontMetrics fm = FTable->fontMetrics();
    const int chars = fm.averageCharWidth();
    FTable->setColumnWidth(
        colTime, std::max(170, fm.horizontalAdvance(QStringLiteral("2026-12-31 23:59:59 UTC")) + 12));
    FTable->setColumnWidth(colEvent, std::max(130, 18 * chars));
    // Each width is the larger of a pixel floor and a multiple of the average character width:
    // with 8-pixel characters the Receiver column gets max(170, 192) = 192.
    FTable->setColumnWidth(colReceiver, std::max(170, 24 * chars));
    FTable->setColumnWidth(colAlarm, std::max(190, 27 * chars));
    top->addWidget(FTable, 1);

    FStatus = new QLabel(this);
    FStatus->setWordWrap(true);
    FStatus->setTextFormat(Qt::PlainText);
    FStatus->setAccessibleName(lang::tr("Status"));
    FStatus->setAccessibleDescription(AlarmLogStatusDescription());
    // Hidden until ShowStatus gets a non-empty text.
    FStatus->setVisible(false);
    top->addWidget(FStatus);

    auto* buttons = new QHBoxLayout;
    FSummary = new QLabel(this);
    FSummary->setAccessibleName(lang::tr("Lines"));
    buttons->addWidget(FSummary, 1);
    FAcknowledge = new QPushButton(lang::tr("Acknowledge"), this);
    FAcknowledge->setAccessibleName(lang::tr("Acknowledge"));
    FAcknowledge->setAccessibleDescription(
        lang::tr("Mark the alarm raises of the selected lines as seen; they stay until they clear"));
    FAcknowledge->setToolTip(lang::tr("Acknowledge the selected active alarms"));
    buttons->addWidget(FAcknowledge);
    FAccept = new QPushButton(lang::tr("Accept as normal"), this);
    FAccept->setAccessibleName(lang::tr("Accept as normal"));
    FAccept->setAccessibleDescription(
        lang::tr("Take what the station of each selected identity alarm sends now (its PI, PS, stereo or "
                 "RDS) as its normal: the alarm clears and the station is judged by it from now on"));
    FAccept->setToolTip(lang::tr("Take what the station sends now as its expected identity"));
    buttons->addWidget(FAccept);
    FExport = new QPushButton(lang::tr("Export CSV..."), this);
    FExport->setAccessibleName(lang::tr("Export CSV"));
    FExport->setAccessibleDescription(lang::tr("Write the log into a CSV file"));
    FExport->setToolTip(lang::tr("Write the log into a CSV file"));
    buttons->addWidget(FExport);
    auto* close = new QPushButton(lang::tr("Close"), this);
    close->setAccessibleName(lang::tr("Close"));
    buttons->addWidget(close);
    top->addLayout(buttons);

    connect(FAcknowledge, &QPushButton::clicked, this, &TAlarmLogForm::AcknowledgeSelected);
    connect(FAccept, &QPushButton::clicked, this, &TAlarmLogForm::AcceptSelected);
    connect(FExport, &QPushButton::clicked, this, &TAlarmLogForm::ExportCsv);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(FTable, &QTableWidget::itemSelectionChanged, this, &TAlarmLogForm::UpdateButtons);
    // Each new event appends a row and then drops the rows the log let go, so the row count stays
    // equal to the log's size; the buttons are judged again because the event may raise, clear or
    // acknowledge an alarm the selection names.
    connect(&FAlarms, &TFleetAlarms::Changed, this, [this](const TFleetAlarmEvent& Event) {
        AddRow(Event);
        TrimToLog();
        UpdateSummary();
        UpdateButtons();
    });
    // The log may be long: its rows are made at once, not one insert each.
    const std::vector<TFleetAlarmEvent>& log = FAlarms.Log();
    FTable->setRowCount(static_cast<int>(log.size()));
    // Filled in log order, since RaiseOfLine needs to have seen each earlier raise.
    for (size_t i = 0; i < log.size(); ++i)
        FillRow(static_cast<int>(i), log[i]);
    FTable->scrollToBottom();
    UpdateSummary();
    UpdateButtons();
}

// Returns the raise a row refers to and, as a side effect, keeps FStanding up to date, so it must
// be called once per event in log order. A raise is recorded as standing; a clear removes it only
// when it clears that same raise, so a late clear of an older raise leaves a newer one in place.
// Watchdog lines borrow the raise standing for their receiver and kind, or get 0 when none stands,
// which no acknowledgement accepts.
uint64_t TAlarmLogForm::RaiseOfLine(const TFleetAlarmEvent& Event) {
    const std::pair<uint32_t, int> key{Event.DeviceID, static_cast<int>(Event.Event.Kind)};
    const uint64_t raise = Event.Event.RaiseId;
    switch (Event.Event.Change) {
    case TAlarmChange::Raised:
        FStanding[key] = raise;
        return raise;
    case TAlarmChange::Cleared:
        if (const auto it = FStanding.find(key); it != FStanding.end() && it->second == raise)
            FStanding.erase(it);
        return raise;
    case TAlarmChange::Reconnecting:
    case TAlarmChange::GaveUp: {
        // The watchdog's lines are about the outage standing then, if any.
        const auto it = FStanding.find(key);
        return it != FStanding.end() ? it->second : 0;
    }
    default:
        return raise;
    }
}

// The time cell is filled first and holds the line's keys; the other columns carry only text, plus
// the severity's icon and tool tip on the alarm cell.
void TAlarmLogForm::FillRow(int Row, const TFleetAlarmEvent& Event) {
    const auto cell = [this, Row](int Column, const QString& Text) {
        auto* item = new QTableWidgetItem(Text);
        // Texts from operators and stations are shown as they are, never as markup.
        item->setData(Qt::AccessibleTextRole, Text);
        FTable->setItem(Row, Column, item);
        return item;
    };
    QTableWidgetItem* time = cell(colTime, AlarmTimeText(Event.Event.UtcMs));
    time->setData(LOG_DEVICE_ID_ROLE, static_cast<qulonglong>(Event.DeviceID));
    time->setData(LOG_KIND_ROLE, static_cast<int>(Event.Event.Kind));
    // This call updates FStanding, so the order in which rows are filled matters.
    time->setData(LOG_RAISE_ROLE, static_cast<qulonglong>(RaiseOfLine(Event)));
    cell(colEvent, AlarmChangeText(Event.Event.Change));
    cell(colReceiver, Event.DeviceName);
    QTableWidgetItem* alarm = cell(colAlarm, AlarmKindTitle(Event.Event.Kind));
    alarm->setIcon(AlarmSeverityIcon(SeverityOf(Event.Event.Kind)));
    alarm->setToolTip(AlarmSeverityName(SeverityOf(Event.Event.Kind)));
    cell(colValue, AlarmLogValueText(Event))->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TAlarmLogForm::AddRow(const TFleetAlarmEvent& Event) {
    const int row = FTable->rowCount();
    FTable->insertRow(row);
    FillRow(row, Event);
    FTable->scrollToBottom();
}

void TAlarmLogForm::TrimToLog() {
    // The log drops its oldest lines in one go when it is full; the window
    // lets the same ones go, so the two never differ.
    const int logged = static_cast<int>(std::min<size_t>(FAlarms.Log().size(), INT_MAX));
    // A table of 1000 rows against a log just cut to 900 loses its oldest 100 rows from the top.
    const int excess = FTable->rowCount() - logged;
    if (excess > 0)
        FTable->model()->removeRows(0, excess);
}

void TAlarmLogForm::UpdateSummary() {
    FSummary->setText(lang::tr("%1 lines").arg(FTable->rowCount()));
}

std::vector<TAlarmLogForm::TLineKey> TAlarmLogForm::SelectedLines() const {
    std::vector<TLineKey> lines;
    // One index per selected row, taken from the time column where the keys are stored.
    for (const QModelIndex& i : FTable->selectionModel()->selectedRows(colTime))
        lines.push_back({static_cast<uint32_t>(i.data(LOG_DEVICE_ID_ROLE).toULongLong()),
                         static_cast<TAlarmKind>(i.data(LOG_KIND_ROLE).toInt()),
                         static_cast<uint64_t>(i.data(LOG_RAISE_ROLE).toULongLong())});
    return lines;
}

// A line can be acknowledged only while its raise is still the one standing for that receiver and
// kind and is not yet acknowledged; a line with raise 0 or naming an older raise fails.
bool TAlarmLogForm::CanAcknowledge(const TLineKey& Line) const {
    return Line.RaiseId != 0 && FAlarms.RaiseId(Line.DeviceID, Line.Kind) == Line.RaiseId &&
           !FAlarms.Acknowledged(Line.DeviceID, Line.Kind);
}

// Accepting needs an identity kind with some raise standing now, whichever raise the selected line
// names.
bool TAlarmLogForm::CanAccept(const TLineKey& Line) const {
    return IsIdentityKind(Line.Kind) && FAlarms.RaiseId(Line.DeviceID, Line.Kind) != 0;
}

void TAlarmLogForm::UpdateButtons() {
    const std::vector<TLineKey> lines = SelectedLines();
    // Each button is enabled when at least one selected line qualifies; the lines that do not are
    // skipped when it is clicked.
    FAcknowledge->setEnabled(
        std::any_of(lines.begin(), lines.end(), [this](const TLineKey& l) { return CanAcknowledge(l); }));
    FAccept->setEnabled(
        std::any_of(lines.begin(), lines.end(), [this](const TLineKey& l) { return CanAccept(l); }));
}

void TAlarmLogForm::AcknowledgeSelected() {
    // Collected first: each acknowledgement adds a line while this runs.
    for (const TLineKey& line : SelectedLines())
        if (CanAcknowledge(line))
            FAlarms.Acknowledge(line.DeviceID, line.Kind, line.RaiseId);
    UpdateButtons();
}

void TAlarmLogForm::AcceptSelected() {
    // Several selected lines can name the same receiver and kind; each pair is accepted once.
    std::vector<std::pair<uint32_t, TAlarmKind>> chosen;
    for (const TLineKey& line : SelectedLines()) {
        const std::pair<uint32_t, TAlarmKind> key{line.DeviceID, line.Kind};
        if (CanAccept(line) && std::find(chosen.begin(), chosen.end(), key) == chosen.end())
            chosen.push_back(key);
    }
    QStringList errors;
    for (const auto& [id, kind] : chosen) {
        // When nothing was accepted, or no store function is set, nothing is stored for that pair.
        const std::optional<TExpectedIdentity> accepted = FAlarms.AcceptAsNormal(id, kind);
        if (!accepted || !FStore)
            continue;
        if (const QString error = FStore(id, *accepted); !error.isEmpty())
            errors << error;
    }
    UpdateButtons();
    // Errors from all pairs are gathered and reported together, in the status label and in one
    // message box.
    if (errors.isEmpty())
        return;
    const QString text =
        lang::tr("The alarm cleared, but the station's expected identity could not be stored, so the "
                 "program judges it by the old one after a restart:\n%1")
            .arg(errors.join(QLatin1Char('\n')));
    ShowStatus(text);
    QMessageBox::critical(this, lang::tr("Accept as normal"), text);
}

// An empty text hides the label and restores its default description.
void TAlarmLogForm::ShowStatus(const QString& Text) {
    FStatus->setText(Text);
    // A screen reader reads the failure itself, not only "Status".
    FStatus->setAccessibleDescription(!Text.isEmpty() ? Text : AlarmLogStatusDescription());
    FStatus->setVisible(!Text.isEmpty());
}

// QSaveFile replaces the target only on commit, so a failed or short write leaves an existing file
// as it was; the error text is returned, or an empty string when the file was written.
QString TAlarmLogForm::WriteCsv(const QString& FileName) const {
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = AlarmLogCsv(FAlarms.Log(), FGroupOf);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

void TAlarmLogForm::ExportCsv() {
    const QString file =
        QFileDialog::getSaveFileName(this, lang::tr("Export Alarm Log"), QStringLiteral("alarm-log.csv"),
                                     lang::tr("CSV files") + QStringLiteral(" (*.csv)"));
    // A cancelled dialog gives an empty name, and nothing is written.
    if (file.isEmpty())
        return;
    if (const QString error = WriteCsv(file); !error.isEmpty())
        QMessageBox::critical(this, lang::tr("Export Alarm Log"), error);
}
