#include "DeviationPage.h"

#include "ChartPlaceholder.h"
#include "lang.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

TDeviationPage::TDeviationPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    FChart = new TChartPlaceholder(lang::tr("MPX Deviation"), this);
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
}

void TDeviationPage::SetDeviationUnits(const QString& Units) {
    FChart->SetBottomFormat(QStringLiteral("#,##0.### ") + Units);
}

void TDeviationPage::ClearInfo() {
    FInfo->setText(lang::tr("Total:"));
}
