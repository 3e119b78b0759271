/*
 * Shows a power chart above a row with a window-span slider, its label and the current-power
 * label. The slider counts the span in 15-minute steps. Moving it relabels the span, resizes the
 * chart and emits PowerSpanChanged. ApplyConfig sets the slider silently.
 */
#include "PowerPage.h"

#include "DeviceConfig.h"
#include "HistoryChartViews.h"
#include "lang.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

TPowerPage::TPowerPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    FChart = new TPowerChart(this);
    v->addWidget(FChart, 1);
    auto* h = new QHBoxLayout;
    FSpanSlider = new QSlider(Qt::Horizontal, this);
    FSpanSlider->setObjectName(QStringLiteral("tbMPXPowerWindowSpan"));
    FSpanSlider->setAccessibleName(lang::tr("Window Span"));
    // This gives 15 or 30 minutes until SetSpanLimit widens the range.
    FSpanSlider->setRange(1, 2);
    FSpanSlider->setFixedWidth(80);
    FSpanLabel = new QLabel(lang::tr("15 min"), this);
    FSpanLabel->setObjectName(QStringLiteral("lbPowerTimeSpan"));
    FPower = new QLabel(lang::tr("Current:"), this);
    FPower->setObjectName(QStringLiteral("lbMPXPower"));
    h->addWidget(new QLabel(lang::tr("Window Span"), this));
    h->addWidget(FSpanSlider);
    h->addWidget(FSpanLabel);
    h->addSpacing(20);
    h->addWidget(FPower, 1);
    v->addLayout(h);
    connect(FSpanSlider, &QSlider::valueChanged, this, [this](int steps) {
        ShowSpan(steps);
        emit PowerSpanChanged(steps);
    });
}

void TPowerPage::ShowSpan(int Steps) {
    // For example, 3 steps show "45 min" and give the chart a 45-minute span.
    FSpanLabel->setText(QString::asprintf("%d min", Steps * 15));
    FChart->SetSpanMinutes(Steps * 15);
}

void TPowerPage::ApplyConfig(const TDeviceConfig& C) {
    {
        // The blocker keeps a config load from emitting PowerSpanChanged. ShowSpan is then called
        // by hand instead.
        const QSignalBlocker block(FSpanSlider);
        FSpanSlider->setValue(C.MPXPowerWindowSpan);
    }
    // The value is read back because setValue clamps to the range: a stored 6 with maximum 2 shows
    // 30 min.
    ShowSpan(FSpanSlider->value());
    FChart->ApplyConfig(C);
}

void TPowerPage::ShowPower(const QString& Text) {
    FPower->setText(Text);
}

QString TPowerPage::PowerText() const {
    return FPower->text();
}

void TPowerPage::ClearPower() {
    FPower->setText(lang::tr("Current:"));
}

void TPowerPage::SetSpanLimit(int Steps) {
    FSpanSlider->setMinimum(1);
    // Lowering the maximum below the current value clamps it and emits valueChanged, and so
    // PowerSpanChanged.
    FSpanSlider->setMaximum(Steps);
}
