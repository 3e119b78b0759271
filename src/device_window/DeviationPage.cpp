/*
 * Lays out the deviation chart above a Total or Pos/Neg choice and an info label. It passes
 * configuration, units and info text on to these widgets.
 */
#include "DeviationPage.h"

#include "DeviceConfig.h"
#include "HistoryChartViews.h"
#include "lang.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

TDeviationPage::TDeviationPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    FChart = new TDeviationChart(this);
    v->addWidget(FChart, 1);
    auto* h = new QHBoxLayout;
    FTotal = new QRadioButton(lang::tr("Total"), this);
    FPosNeg = new QRadioButton(lang::tr("Pos/Neg"), this);
    FTotal->setChecked(true);
    FInfo = new QLabel(lang::tr("Total:"), this);
    FInfo->setObjectName(QStringLiteral("lbDeviationInfo"));
    h->addWidget(FTotal);
    h->addWidget(FPosNeg);
    h->addSpacing(20);
    h->addWidget(FInfo, 1);
    v->addLayout(h);
    FTotal->setObjectName(QStringLiteral("rbTotal"));
    FPosNeg->setObjectName(QStringLiteral("rbPosNeg"));
    FTotal->setAccessibleName(FTotal->text());
    FPosNeg->setAccessibleName(FPosNeg->text());
    // Only FTotal is connected, because in the exclusive pair it toggles on either choice. Each
    // switch sets the chart's mode, resets the label and emits ModeChanged once.
    connect(FTotal, &QRadioButton::toggled, this, [this](bool total) {
        FChart->SetTotal(total);
        ClearInfo();
        emit ModeChanged(total);
    });
}

void TDeviationPage::ApplyConfig(const TDeviceConfig& Config, double UnitFactor) {
    FChart->ApplyConfig(Config);
    // Example: MPXMin 150 with UnitFactor 2 rests the cursors at 75.
    FChart->SetRestPosition(Config.MPXMin / UnitFactor);
}

void TDeviationPage::ShowInfo(const QString& Text) {
    // Setting the same text again is skipped, so repeated identical updates do not relabel.
    if (FInfo->text() != Text)
        FInfo->setText(Text);
}

QString TDeviationPage::InfoText() const {
    return FInfo->text();
}

void TDeviationPage::SetDeviationUnits(const QString& Units) {
    FChart->SetUnits(Units);
}

void TDeviationPage::ClearInfo() {
    FInfo->setText(lang::tr("Total:"));
}
