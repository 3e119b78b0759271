// The seven pages of the device settings dialog, one builder each.
#include "ColorSwatch.h"
#include "DeviceSettingsForm.h"
#include "LedBarMeter.h"
#include "SettingsPreviewChart.h"
#include "lang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// A page: frames stacked from the top, the rest of the height left empty.
QWidget* Page(std::initializer_list<QWidget*> Frames) {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    for (QWidget* f : Frames)
        v->addWidget(f);
    // The stretch takes whatever height the frames don't need, so they keep their natural height
    // and stay packed at the top.
    v->addStretch(1);
    return page;
}

QGroupBox* SettingsFrame(const QString& Caption) {
    auto* box = new QGroupBox(Caption);
    // The caption doubles as the accessible name, so assistive tools announce the group by its
    // visible title.
    box->setAccessibleName(Caption);
    return box;
}

// A label naming the control after it.
QLabel* BuddyCaption(const QString& Text, QWidget* For) {
    auto* label = new QLabel(Text);
    label->setBuddy(For);
    // An accessible name set earlier wins, as with the selector RefreshFrame names before calling
    // this; only a nameless control takes the caption's text.
    if (For->accessibleName().isEmpty())
        For->setAccessibleName(Text);
    return label;
}

// "Refresh Speed" and its selector, in a frame of their own.
QGroupBox* RefreshFrame(QComboBox*& Selector, const QString& Name) {
    QGroupBox* box = SettingsFrame(lang::tr("Adjustments"));
    auto* h = new QHBoxLayout(box);
    // Selector is a reference to the form's member (cbRefreshRateB or cbRefreshRateS), so
    // assigning it here is how the form gets hold of the combo box it fills and reads later.
    Selector = new QComboBox;
    Selector->setAccessibleName(Name);
    h->addWidget(BuddyCaption(lang::tr("Refresh Speed"), Selector));
    h->addWidget(Selector);
    h->addStretch(1);
    return box;
}

// Pairs a Values index with an untranslated caption; lang::tr runs when the control is built,
// which lets the tables stay constexpr.
struct TSwatchEntry {
    int Entry;
    const char* Caption;
};

} // namespace

TColorSwatch* TDeviceSettingsForm::AddSwatch(QGridLayout* Grid, int Row, int Column, int Entry,
                                             const QString& Caption) {
    auto* swatch = new TColorSwatch(Caption);
    // Across all page tables, every index from 0 to 27 except 21 is registered exactly once, which
    // is why Swatch(21) stays null.
    FSwatches[static_cast<size_t>(Entry)] = swatch;
    // Entry is captured by value, so each swatch reports its own index; with the form as context,
    // the connection ends when the form is destroyed.
    connect(swatch, &QToolButton::clicked, this, [this, Entry] { ColorButtonClick(Entry); });
    auto* label = new QLabel(Caption);
    label->setBuddy(swatch);
    Grid->addWidget(swatch, Row, Column);
    Grid->addWidget(label, Row, Column + 1);
    return swatch;
}

QWidget* TDeviceSettingsForm::BuildPresetsPage() {
    QGroupBox* box = SettingsFrame(lang::tr("Presets"));
    auto* g = new QGridLayout(box);
    // Row k holds preset k: caption, frequency edit, alias edit. Every label reads the same text,
    // and its buddy is the frequency edit, not the alias.
    for (int k = 0; k < PRESET_COUNT; ++k) {
        lbPreset[k] = new QLabel(lang::tr("Preset"));
        edPreset[k] = new QDoubleSpinBox;
        edPreset[k]->setSuffix(QStringLiteral(" MHz"));
        edAlias[k] = new QLineEdit;
        edAlias[k]->setPlaceholderText(lang::tr("Enter Alias Here"));
        lbPreset[k]->setBuddy(edPreset[k]);
        g->addWidget(lbPreset[k], k, 0);
        g->addWidget(edPreset[k], k, 1);
        g->addWidget(edAlias[k], k, 2);
    }
    cbUsePS = new QCheckBox(lang::tr("Use PS for Alias"));
    cbUsePS->setAccessibleName(cbUsePS->text());
    // The check box sits on the row after the last preset, across the frequency and alias columns;
    // column 2 stretches, so the alias edits take the spare width.
    g->addWidget(cbUsePS, PRESET_COUNT, 1, 1, 2);
    g->setColumnStretch(2, 1);
    return Page({box});
}

QWidget* TDeviceSettingsForm::BuildCommonVisualsPage() {
    QGroupBox* leds = SettingsFrame(lang::tr("LEDs"));
    auto* l = new QGridLayout(leds);
    cbLedTheme = new QComboBox;
    // Items go in LedThemeNames() order, and the view takes the record's LEDTheme unchanged as the
    // selector entry, so this order fixes which number each theme stores.
    for (const QString& name : LedThemeNames())
        cbLedTheme->addItem(lang::tr(name));
    cbLedTheme->setAccessibleName(lang::tr("LED theme"));
    l->addWidget(BuddyCaption(lang::tr("Theme"), cbLedTheme), 0, 0);
    l->addWidget(cbLedTheme, 0, 1);
    // The preview meter: horizontal, 45 cells over 0..40 showing 20, no
    // scale, cells 20 pixels high, no peak hold.
    LedMatrix1 = new TLedMatrix;
    LedMatrix1->SetVertical(false);
    LedMatrix1->SetNumCells(45);
    LedMatrix1->SetMin(0);
    LedMatrix1->SetMax(40);
    LedMatrix1->SetShowScale(false);
    LedMatrix1->SetCellH(20);
    LedMatrix1->SetPeakHoldTime(0);
    LedMatrix1->SetValue(20);
    LedMatrix1->SetCaption(lang::tr("LED theme preview"));
    // The width reuses the 45 of the cell count: 45 * 7 + 1 = 316 pixels, by 20 high like the
    // cells.
    LedMatrix1->setFixedSize(45 * 7 + 1, 20);
    l->addWidget(LedMatrix1, 1, 0, 1, 3);
    l->setColumnStretch(2, 1);

    QGroupBox* graphs = SettingsFrame(lang::tr("Graphs Colors"));
    auto* h = new QHBoxLayout(graphs);
    Chart1 = new TSettingsPreviewChart;
    Chart1->setFixedSize(230, 150);
    h->addWidget(Chart1);
    auto* g = new QGridLayout;
    // Entries 17..20 are the four chart colours the preview chart follows when a swatch changes.
    static constexpr TSwatchEntry swatches[] = {
        {17, "Background"}, {18, "Grid"}, {19, "Cursor"}, {20, "Axis"}};
    int row = 0;
    for (const TSwatchEntry& s : swatches)
        AddSwatch(g, row++, 0, s.Entry, lang::tr(s.Caption));
    // The line width is Values entry 21, kept in its Color field, so it gets a spin box in 1..5
    // instead of a swatch.
    edLineWidth = new QSpinBox;
    edLineWidth->setRange(1, 5);
    edLineWidth->setAccessibleName(lang::tr("Line Width"));
    g->addWidget(edLineWidth, row, 0);
    g->addWidget(BuddyCaption(lang::tr("Line Width"), edLineWidth), row, 1);
    // The row after the line width stretches, keeping the swatches at the top beside the 230 by
    // 150 chart.
    g->setRowStretch(row + 1, 1);
    h->addLayout(g);
    h->addStretch(1);
    return Page({leds, graphs});
}

QWidget* TDeviceSettingsForm::BuildFMGraphPage() {
    QGroupBox* box = SettingsFrame(lang::tr("Colors and Visibility"));
    auto* g = new QGridLayout(box);
    // Entries in the order of the device window's legend, in two columns.
    static constexpr TSwatchEntry entries[] = {{2, "MPX Neg"},   {1, "MPX Pos"}, {0, "MPX"},  {3, "RF Level"},
                                               {4, "MULTIPATH"}, {9, "PILOT"},   {10, "SCA"}, {5, "LEFT"},
                                               {6, "RIGHT"},     {7, "L+R"},     {8, "L-R"}};
    // Six rows per column: with 11 entries, i = 0..5 fill columns 0/1 and i = 6..10 fill columns
    // 2/3; for example, i = 7 (LEFT) lands at row 1, columns 2 and 3.
    constexpr int rows = 6;
    for (int i = 0; i < int(std::size(entries)); ++i) {
        const TSwatchEntry& e = entries[i];
        const int row = i % rows;
        const int col = (i / rows) * 2;
        // Built inline rather than through AddSwatch because each entry also gets a visibility
        // check box. Both are stored by Values index, so cbVisible keeps Values order while the
        // grid follows the legend.
        auto* swatch = new TColorSwatch(lang::tr(e.Caption));
        FSwatches[static_cast<size_t>(e.Entry)] = swatch;
        connect(swatch, &QToolButton::clicked, this, [this, entry = e.Entry] { ColorButtonClick(entry); });
        auto* check = new QCheckBox(lang::tr(e.Caption));
        // The suffix keeps the check box's accessible name apart from the swatch, which carries
        // the same caption.
        check->setAccessibleName(lang::tr(e.Caption) + lang::tr(" visible"));
        cbVisible[static_cast<size_t>(e.Entry)] = check;
        g->addWidget(swatch, row, col);
        g->addWidget(check, row, col + 1);
    }
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    // The basic refresh selector shown here is reset by "Default" with the Oscilloscope page, not
    // this one.
    return Page({box, RefreshFrame(cbRefreshRateB, lang::tr("FM Graph refresh speed"))});
}

QWidget* TDeviceSettingsForm::BuildMPXPowerPage() {
    QGroupBox* box = SettingsFrame(lang::tr("Colors"));
    auto* g = new QGridLayout(box);
    AddSwatch(g, 0, 0, 11, lang::tr("MPX Power"));
    g->setColumnStretch(1, 1);
    return Page({box});
}

QWidget* TDeviceSettingsForm::BuildOscilloscopePage() {
    QGroupBox* box = SettingsFrame(lang::tr("Colors"));
    auto* g = new QGridLayout(box);
    // Seven swatches in columns of four: i = 0..3 in column 0 and i = 4..6 in column 2; Marker 1
    // (i = 5) goes to row 1, column 2.
    static constexpr TSwatchEntry entries[] = {{14, "Source"}, {27, "Trigger"},  {15, "Average"}, {22, "Max"},
                                               {16, "Min"},    {12, "Marker 1"}, {13, "Marker 2"}};
    for (int i = 0; i < int(std::size(entries)); ++i)
        AddSwatch(g, i % 4, (i / 4) * 2, entries[i].Entry, lang::tr(entries[i].Caption));
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    return Page({box, RefreshFrame(cbRefreshRateS, lang::tr("Trace refresh speed"))});
}

QWidget* TDeviceSettingsForm::BuildStereoPage() {
    QGroupBox* box = SettingsFrame(lang::tr("Colors"));
    auto* g = new QGridLayout(box);
    static constexpr TSwatchEntry entries[] = {{23, "Draw"}, {24, "Max"}, {25, "Left"}, {26, "Right"}};
    for (int i = 0; i < int(std::size(entries)); ++i)
        AddSwatch(g, i, 0, entries[i].Entry, lang::tr(entries[i].Caption));
    g->setColumnStretch(1, 1);
    return Page({box});
}

QWidget* TDeviceSettingsForm::BuildThresholdsPage() {
    // One frame per quantity: "Min" and "Max" edits, each with its unit.
    auto minMax = [](const QString& title, QDoubleSpinBox*& lo, QDoubleSpinBox*& hi, QLabel*& loUnit,
                     QLabel*& hiUnit) {
        QGroupBox* box = SettingsFrame(title);
        auto* h = new QHBoxLayout(box);
        lo = new QDoubleSpinBox;
        hi = new QDoubleSpinBox;
        loUnit = new QLabel;
        hiUnit = new QLabel;
        h->addWidget(new QLabel(lang::tr("Min")));
        h->addWidget(lo);
        h->addWidget(loUnit);
        h->addSpacing(16);
        h->addWidget(new QLabel(lang::tr("Max")));
        h->addWidget(hi);
        h->addWidget(hiUnit);
        h->addStretch(1);
        for (QDoubleSpinBox* e : {lo, hi})
            e->setMinimumWidth(90);
        return box;
    };
    // The order of these two calls fixes lbUnits slots 0..3.
    QGroupBox* mpx = minMax(lang::tr("MPX"), edThrMPXMin, edThrMPXMax, lbUnits[0], lbUnits[1]);
    QGroupBox* pilot = minMax(lang::tr("PILOT"), edThrPILOTMin, edThrPILOTMax, lbUnits[2], lbUnits[3]);
    QGroupBox* rf = SettingsFrame(lang::tr("RF Level"));
    auto* h = new QHBoxLayout(rf);
    edRFLow = new QSpinBox;
    // RF Level Low holds whole dBµV from 5 to 95 and is never converted, so its unit label is
    // fixed text rather than an lbUnits slot.
    edRFLow->setRange(5, 95);
    edRFLow->setMinimumWidth(90);
    edRFLow->setAccessibleName(lang::tr("RF Level Low (dB\u00b5V)"));
    h->addWidget(new QLabel(lang::tr("Low")));
    h->addWidget(edRFLow);
    auto* unit = new QLabel(QStringLiteral("dB\u00b5V"));
    unit->setAccessibleName(unit->text());
    h->addWidget(unit);
    h->addStretch(1);
    return Page({mpx, pilot, rf});
}
