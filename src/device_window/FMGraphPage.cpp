/*
 * Builds the FM Graph tab: a history chart above an eleven-entry legend and a window-span slider,
 * and relays the operator's edits as signals. Buttons and check boxes are stored by Values index,
 * so ApplyConfig and SetDeviationUnits address them in Values order while the grid shows them in
 * legend order. ApplyConfig fills the controls with their signals blocked, so loading a
 * configuration never comes back as an edit.
 */
#include "FMGraphPage.h"

#include "DeviceConfig.h"
#include "HistoryChartViews.h"
#include "TColor.h"
#include "WindowHelpers.h"
#include "lang.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

TFMGraphPage::TFMGraphPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    FChart = new TFMGraphChart(this);
    v->addWidget(FChart, 1);
    auto* legend = new QGridLayout;
    // Values order 0..10.
    static constexpr std::array<const char*, 11> CAPTIONS = {
        "MPX [kHz]",  "MPX Pos [kHz]", "MPX Neg [kHz]", "RF Level [dBµV]", "MULTIPATH [%]", "LEFT [dB]",
        "RIGHT [dB]", "L+R [dB]",      "L-R [dB]",      "PILOT [kHz]",     "SCA [kHz]"};
    // Shown in the order of the legend: MPX Neg, MPX Pos, MPX, RF, MULTIPATH, ...
    static constexpr std::array<int, 11> ORDER = {2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10};
    for (size_t k = 0; k < ORDER.size(); ++k) {
        // k is the legend position and i the Values index: k = 0 shows entry 2 (MPX Neg).
        const auto i = static_cast<size_t>(ORDER[k]);
        const QString caption = lang::tr(QString::fromUtf8(CAPTIONS[i]));
        auto* sb = new QToolButton(this);
        sb->setFixedSize(18, 18);
        // Object names carry the Values index, not the legend position.
        sb->setObjectName(QStringLiteral("sbColour%1").arg(i));
        sb->setAccessibleName(lang::tr("Colour of") + QLatin1Char(' ') + caption);
        auto* cb = new QCheckBox(caption, this);
        cb->setObjectName(QStringLiteral("cbValue%1").arg(i));
        cb->setChecked(true);
        auto* cell = new QHBoxLayout;
        cell->addWidget(sb);
        cell->addWidget(cb);
        cell->addStretch(1);
        // Six cells per row: positions 0..5 on row 0 and 6..10 on row 1, columns 0..4; the span
        // controls take the free cell at row 1, column 5.
        legend->addLayout(cell, static_cast<int>(k / 6), static_cast<int>(k % 6));
        FColourButtons[i] = sb;
        FVisibleBoxes[i] = cb;
        const int entry = static_cast<int>(i);
        connect(cb, &QCheckBox::toggled, this,
                [this, entry](bool on) { emit LegendVisibilityChanged(entry, on); });
        connect(sb, &QToolButton::clicked, this, [this, entry, sb] {
            // The current colour is taken from the top-left pixel of the button's icon, so the
            // dialog opens preset to what the button shows.
            const QColor current = sb->icon().pixmap(sb->iconSize()).toImage().pixelColor(0, 0);
            const QColor chosen = QColorDialog::getColor(current, window());
            if (!chosen.isValid())
                return; // cancelled: nothing changes
            ColorizeButton(sb, chosen);
            emit LegendColourChanged(entry, chosen);
        });
    }
    auto* span = new QHBoxLayout;
    FSpanSlider = new QSlider(Qt::Horizontal, this);
    FSpanSlider->setObjectName(QStringLiteral("tbWindowSpan"));
    FSpanSlider->setAccessibleName(lang::tr("Window Span"));
    FSpanSlider->setRange(1, 3);
    FSpanSlider->setFixedWidth(120);
    FSpanLabel = new QLabel(lang::tr("1 min"), this);
    FSpanLabel->setObjectName(QStringLiteral("lbTimeSpan"));
    span->addWidget(new QLabel(lang::tr("Window Span"), this));
    span->addWidget(FSpanSlider);
    span->addWidget(FSpanLabel);
    span->addStretch(1);
    legend->addLayout(span, 1, 5, 1, 1);
    v->addLayout(legend);
    // Operator moves update the label and chart, then emit; ApplyConfig blocks this path and calls
    // ShowSpan itself.
    connect(FSpanSlider, &QSlider::valueChanged, this, [this](int minutes) {
        ShowSpan(minutes);
        emit WindowSpanChanged(minutes);
    });
}

void TFMGraphPage::ShowSpan(int Minutes) {
    FSpanLabel->setText(QString::asprintf("%d min", Minutes));
    FChart->SetSpanMinutes(Minutes);
}

void TFMGraphPage::SetDeviationUnits(const QString& Units, double UnitFactor) {
    FChart->SetUnitFactor(UnitFactor);
    // Only the entries measured in deviation units (MPX Neg, MPX Pos, MPX, PILOT) are relabelled;
    // the others keep their built captions.
    FVisibleBoxes[2]->setText(QStringLiteral("MPX Neg [") + Units + QStringLiteral("]"));
    FVisibleBoxes[1]->setText(QStringLiteral("MPX Pos [") + Units + QStringLiteral("]"));
    FVisibleBoxes[0]->setText(QStringLiteral("MPX [") + Units + QStringLiteral("]"));
    FVisibleBoxes[9]->setText(QStringLiteral("PILOT [") + Units + QStringLiteral("]"));
}

void TFMGraphPage::ApplyConfig(const TDeviceConfig& C) {
    {
        const QSignalBlocker block(FSpanSlider);
        // The slider clamps WindowSpan to its range, so the label shows the value read back: a
        // stored 10 with a maximum of 3 shows 3 min.
        FSpanSlider->setValue(C.WindowSpan);
    }
    ShowSpan(FSpanSlider->value());
    for (size_t i = 0; i < FVisibleBoxes.size(); ++i) {
        const TVisualValue& vv = C.Values[i];
        ColorizeButton(FColourButtons[i], TColorToQColor(vv.Color));
        // Colour buttons emit only on a click, so only the check box needs blocking while its
        // state is set.
        const QSignalBlocker block(FVisibleBoxes[i]);
        FVisibleBoxes[i]->setChecked(vv.Visible != 0);
    }
    FChart->ApplyConfig(C);
}

void TFMGraphPage::SetSpanLimit(int Minutes) {
    // Setting the maximum below the current value makes the slider clamp it and emit valueChanged,
    // which is not blocked here, so the label updates and WindowSpanChanged fires.
    FSpanSlider->setMinimum(1);
    FSpanSlider->setMaximum(Minutes);
}
