#include "AlarmLogForm.h"

#include "AlarmLogCsv.h"
#include "AlarmPresentation.h"
#include "FleetAlarms.h"
#include "lang.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int DEVICE_ID_ROLE = Qt::UserRole + 1;
constexpr int KIND_ROLE = Qt::UserRole + 2;

// Active and not acknowledged since it was raised.
bool Acknowledgeable(const TFleetAlarms& Alarms, uint32_t DeviceID, TAlarmKind Kind) {
    const std::vector<TAlarmKind> active = Alarms.Active(DeviceID);
    if (std::find(active.begin(), active.end(), Kind) == active.end())
        return false;
    return !Alarms.Acknowledged(DeviceID, Kind);
}
} // namespace

TAlarmLogForm::TAlarmLogForm(TFleetAlarms& Alarms, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FAlarms(Alarms) {
    setWindowTitle(lang::tr("Alarm Log"));
    setAccessibleName(lang::tr("Alarm Log"));
    resize(760, 420);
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
    FTable->setColumnWidth(colTime, 170);
    FTable->setColumnWidth(colEvent, 110);
    FTable->setColumnWidth(colReceiver, 170);
    FTable->setColumnWidth(colAlarm, 170);
    top->addWidget(FTable, 1);

    auto* buttons = new QHBoxLayout;
    FSummary = new QLabel(this);
    FSummary->setAccessibleName(lang::tr("Lines"));
    buttons->addWidget(FSummary, 1);
    FAcknowledge = new QPushButton(lang::tr("Acknowledge"), this);
    FAcknowledge->setAccessibleName(lang::tr("Acknowledge"));
    FAcknowledge->setToolTip(lang::tr("Acknowledge the selected active alarms"));
    buttons->addWidget(FAcknowledge);
    FExport = new QPushButton(lang::tr("Export CSV..."), this);
    FExport->setAccessibleName(lang::tr("Export CSV"));
    FExport->setToolTip(lang::tr("Write the log into a CSV file"));
    buttons->addWidget(FExport);
    auto* close = new QPushButton(lang::tr("Close"), this);
    close->setAccessibleName(lang::tr("Close"));
    buttons->addWidget(close);
    top->addLayout(buttons);

    connect(FAcknowledge, &QPushButton::clicked, this, &TAlarmLogForm::AcknowledgeSelected);
    connect(FExport, &QPushButton::clicked, this, &TAlarmLogForm::ExportCsv);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(FTable, &QTableWidget::itemSelectionChanged, this, &TAlarmLogForm::UpdateAcknowledge);
    connect(&FAlarms, &TFleetAlarms::Changed, this, [this](const TFleetAlarmEvent& Event) {
        AddRow(Event);
        UpdateAcknowledge();
    });
    for (const TFleetAlarmEvent& e : FAlarms.Log())
        AddRow(e);
    UpdateAcknowledge();
}

void TAlarmLogForm::AddRow(const TFleetAlarmEvent& Event) {
    const int row = FTable->rowCount();
    FTable->insertRow(row);
    const auto cell = [this, row](int Column, const QString& Text) {
        auto* item = new QTableWidgetItem(Text);
        // Texts from operators and stations are shown as they are, never as markup.
        item->setData(Qt::AccessibleTextRole, Text);
        FTable->setItem(row, Column, item);
        return item;
    };
    QTableWidgetItem* time = cell(colTime, AlarmTimeText(Event.Event.UtcMs));
    time->setData(DEVICE_ID_ROLE, static_cast<qulonglong>(Event.DeviceID));
    time->setData(KIND_ROLE, static_cast<int>(Event.Event.Kind));
    cell(colEvent, AlarmChangeText(Event.Event.Change));
    cell(colReceiver, Event.DeviceName);
    QTableWidgetItem* alarm = cell(colAlarm, AlarmKindTitle(Event.Event.Kind));
    alarm->setIcon(AlarmSeverityIcon(SeverityOf(Event.Event.Kind)));
    alarm->setToolTip(AlarmSeverityName(SeverityOf(Event.Event.Kind)));
    cell(colValue, AlarmLogValueText(Event))->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FTable->scrollToBottom();
    FSummary->setText(lang::tr("%1 lines").arg(FTable->rowCount()));
}

void TAlarmLogForm::UpdateAcknowledge() {
    bool any = false;
    for (const QModelIndex& i : FTable->selectionModel()->selectedRows(colTime)) {
        const auto id = static_cast<uint32_t>(i.data(DEVICE_ID_ROLE).toULongLong());
        if (Acknowledgeable(FAlarms, id, static_cast<TAlarmKind>(i.data(KIND_ROLE).toInt()))) {
            any = true;
            break;
        }
    }
    FAcknowledge->setEnabled(any);
}

void TAlarmLogForm::AcknowledgeSelected() {
    // Collected first: each acknowledgement adds a line while this runs.
    std::vector<std::pair<uint32_t, TAlarmKind>> chosen;
    for (const QModelIndex& i : FTable->selectionModel()->selectedRows(colTime)) {
        const std::pair<uint32_t, TAlarmKind> key{static_cast<uint32_t>(i.data(DEVICE_ID_ROLE).toULongLong()),
                                                  static_cast<TAlarmKind>(i.data(KIND_ROLE).toInt())};
        if (std::find(chosen.begin(), chosen.end(), key) == chosen.end())
            chosen.push_back(key);
    }
    for (const auto& [id, kind] : chosen)
        if (Acknowledgeable(FAlarms, id, kind))
            FAlarms.Acknowledge(id, kind);
    UpdateAcknowledge();
}

QString TAlarmLogForm::WriteCsv(const QString& FileName) const {
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = AlarmLogCsv(FAlarms.Log());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

void TAlarmLogForm::ExportCsv() {
    const QString file =
        QFileDialog::getSaveFileName(this, lang::tr("Export Alarm Log"), QStringLiteral("alarm-log.csv"),
                                     lang::tr("CSV files") + QStringLiteral(" (*.csv)"));
    if (file.isEmpty())
        return;
    if (const QString error = WriteCsv(file); !error.isEmpty())
        QMessageBox::critical(this, lang::tr("Export Alarm Log"), error);
}
