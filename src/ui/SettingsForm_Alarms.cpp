// The "Alarms" page of the application settings dialog: each alarm kind's
// raise and clear time, the overshoot share and window, the MPX power limit,
// the dead bands, the audio levels, and how often one receiver's alarm may
// notify the desktop. The ranges are
// those vantor.ini accepts (AlarmSettingsFile.h), so whatever the page takes
// reads back the same at the next start.
#include "SettingsForm.h"

#include "lang.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One day in seconds (24 × 60 × 60), the upper bound of every time box on the page that is set in
// seconds, and of the two day-long fields in the table below.
constexpr double DAY_S = 86400;
constexpr int SECONDS_DECIMALS = 1;

// The box has no parent when it is returned; it gets one when addSetting or the grid places it in
// the page's layout. Decimals must be set before the range, because the range is rounded to the
// decimals in force.
QDoubleSpinBox* NumberBox(double Min, double Max, int Decimals, const QString& Suffix, const QString& Name,
                          const QString& Description = {}) {
    auto* box = new QDoubleSpinBox;
    box->setDecimals(Decimals); // first: the range is rounded to the decimals
    box->setRange(Min, Max);
    box->setSuffix(Suffix);
    box->setAlignment(Qt::AlignRight);
    box->setAccessibleName(Name);
    if (!Description.isEmpty()) {
        box->setAccessibleDescription(Description);
        box->setToolTip(Description);
    }
    return box;
}

// A caption that wraps rather than widening the page; it names its box.
QLabel* Caption(const QString& Text, QWidget* Buddy = nullptr) {
    auto* label = new QLabel(Text);
    label->setWordWrap(true);
    if (Buddy != nullptr)
        label->setBuddy(Buddy);
    return label;
}

// What the box would show for a value: a spin box keeps its value rounded
// to its decimals, as the text of that many decimals reads, and within its
// range.
double Shown(const QDoubleSpinBox* Box, double Value) {
    // Rounds by way of the text, just as the box rounds what it is given. For example, 1 decimal
    // and 2.345 gives "2.3", so 2.3. The result is then clamped, so 90000 in a 0 to 86400 box
    // comes out as 86400.
    const double rounded = QString::number(Value, 'f', Box->decimals()).toDouble();
    return std::clamp(rounded, Box->minimum(), Box->maximum());
}

// Exact equality is sound here: the box's value and Shown() have both been rounded to the same
// decimals and clamped to the same range.
[[nodiscard]] bool Changed(const QDoubleSpinBox* Box, double FieldAsShown) {
    return Box->value() != Shown(Box, FieldAsShown);
}

int TakenMs(const QDoubleSpinBox* Box, int Ms) {
    // For example, Ms = 1234 in a box with 1 decimal: the field shows as 1.2. If the box still
    // reads 1.2, the finer 1234 is kept. If the user typed 1.5, the result is lround(1500) = 1500.
    return Changed(Box, Ms / 1000.0) ? static_cast<int>(std::lround(Box->value() * 1000)) : Ms;
}

// One more number of the page: a field of the settings shown in the unit
// people set it in (the field divided by Scale).
struct TAlarmNumberField {
    const char* Key; // in vantor.ini
    const char* Caption;
    const char* Description;
    double Min, Max; // as shown, the range vantor.ini accepts
    int Decimals;
    const char* Suffix;
    double Scale;
    // Each entry sets exactly one of Real and Whole; FieldShown and CollectAlarmSettings use Real
    // whenever it is non-null.
    double TAlarmSettings::*Real; // one of the two
    int TAlarmSettings::*Whole;
};

const std::vector<TAlarmNumberField>& AlarmNumberFields() {
    // Built once, on the first call. The order of this table is the order of sbAlarmNumbers and of
    // AlarmNumberKeys, and both Populate and Collect pair them by index.
    static const std::vector<TAlarmNumberField> kFields{
        {"link_lost_window_s", "Link lost window",
         "Seconds over which the times a link was lost are added up for Link lost", 10, DAY_S, 0, " s", 1000,
         nullptr, &TAlarmSettings::LinkLostWindowMs},
        {"overshoot_reset_share", "Overshoot reset share",
         "Share at or below which the overshoot condition is gone again", 0, 100, 2, " %", 0.01,
         &TAlarmSettings::OvershootResetShare, nullptr},
        {"rf_dead_band_db", "RF dead band",
         "RF level low ends, and reception is valid again, this far above its level", 0, 20, 1, " dB", 1,
         &TAlarmSettings::RFDeadBandDb, nullptr},
        {"pilot_dead_band_khz", "Pilot dead band", "The pilot alarms end this far below their limits", 0, 5,
         2, " kHz", 1000, &TAlarmSettings::PilotDeadBandHz, nullptr},
        {"mpx_power_dead_band_db", "MPX power dead band", "MPX power high ends this far below its limit", 0,
         10, 1, " dB", 1, &TAlarmSettings::MPXPowerDeadBandDb, nullptr},
        {"audio_silence_db", "Audio silence level", "Programme audio below this level is silence", -90, 0, 1,
         " dB", 1, &TAlarmSettings::AudioSilenceDb, nullptr},
        {"audio_dead_band_db", "Audio dead band", "Audio is sound again this far above the silence level", 0,
         30, 1, " dB", 1, &TAlarmSettings::AudioDeadBandDb, nullptr},
        {"audio_phase_margin_db", "Audio phase margin", "L-R this far above L+R is audio phase inverted", 0,
         40, 1, " dB", 1, &TAlarmSettings::AudioPhaseMarginDb, nullptr},
        {"notify_repeat_s", "Notification repeat",
         "Seconds after which an unacknowledged critical alarm is told again; 0: never", 0, DAY_S, 0, " s",
         1000, nullptr, &TAlarmSettings::NotifyRepeatMs},
    };
    return kFields;
}

double FieldShown(const TAlarmNumberField& F, const TAlarmSettings& S) {
    // For example, PilotDeadBandHz 250 with Scale 1000 shows as 0.25 kHz.
    return (F.Real != nullptr ? S.*F.Real : static_cast<double>(S.*F.Whole)) / F.Scale;
}

} // namespace

// Rows: 0 is the header; 1 to ALARM_KIND_COUNT hold one kind each (raise in column 1, clear in
// column 2); then an 8-pixel gap; then one setting per row. The pgAlarms tag is what lets
// HideAlarmsPage find this page whatever its index.
QWidget* TSettingsForm::BuildAlarmsPage() {
    auto* page = new QWidget;
    SetPageTag(page, pgAlarms);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    // Thirteen kinds and a dozen more settings do not fit the fixed-size dialog.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width and the horizontal bar is off, so long captions wrap
    // (Caption enables word wrap) instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAccessibleName(lang::tr("Alarm settings"));
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* g = new QGridLayout(content);
    g->addWidget(Caption(lang::tr("Alarm")), 0, 0);
    g->addWidget(Caption(lang::tr("Raise after")), 0, 1);
    g->addWidget(Caption(lang::tr("Clear after")), 0, 2);
    const QString seconds = QStringLiteral(" s");
    for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
        const QString title = AlarmKindTitle(static_cast<TAlarmKind>(k));
        const auto i = static_cast<size_t>(k);
        sbAlarmRaise[i] = NumberBox(0, DAY_S, SECONDS_DECIMALS, seconds, lang::tr("%1 raise time").arg(title),
                                    lang::tr("Seconds the condition must hold before the alarm is raised"));
        sbAlarmClear[i] = NumberBox(0, DAY_S, SECONDS_DECIMALS, seconds, lang::tr("%1 clear time").arg(title),
                                    lang::tr("Seconds the condition must be gone before the alarm clears"));
        g->addWidget(Caption(title, sbAlarmRaise[i]), k + 1, 0);
        g->addWidget(sbAlarmRaise[i], k + 1, 1);
        g->addWidget(sbAlarmClear[i], k + 1, 2);
    }

    int row = ALARM_KIND_COUNT + 1;
    g->setRowMinimumHeight(row++, 8);
    // The lambda captures row by reference, so each call places its caption and box on the next
    // free row and moves row on.
    const auto addSetting = [g, &row](const QString& Text, QDoubleSpinBox* Box) {
        g->addWidget(Caption(Text, Box), row, 0);
        g->addWidget(Box, row, 1);
        ++row;
        return Box;
    };
    sbOvershootShare = addSetting(
        lang::tr("Overshoot share"),
        NumberBox(0, 100, 2, QStringLiteral(" %"), lang::tr("Overshoot share"),
                  lang::tr("Share of the window's frames at or over the deviation limit that raises %1")
                      .arg(AlarmKindTitle(TAlarmKind::Overshoot))));
    sbOvershootWindow =
        addSetting(lang::tr("Overshoot window"),
                   NumberBox(1, 3600, SECONDS_DECIMALS, seconds, lang::tr("Overshoot window"),
                             lang::tr("Seconds of frames the overshoot share is taken over")));
    sbMPXPowerLimit = addSetting(
        lang::tr("MPX power limit"),
        NumberBox(-30, 30, 1, QStringLiteral(" dBr"), lang::tr("MPX power limit"),
                  lang::tr("MPX power above this raises %1").arg(AlarmKindTitle(TAlarmKind::MPXPowerHigh))));
    sbNotifyInterval =
        addSetting(lang::tr("Notification interval"),
                   NumberBox(0, DAY_S, 0, seconds, lang::tr("Notification interval"),
                             lang::tr("Seconds between two desktop notifications of one receiver's alarm")));
    for (const TAlarmNumberField& f : AlarmNumberFields()) {
        const QString caption = lang::tr(f.Caption);
        // The boxes are appended in AlarmNumberFields order; that matching order is what lets the
        // index loops in Populate and Collect pair box i with field i.
        sbAlarmNumbers.push_back(
            addSetting(caption, NumberBox(f.Min, f.Max, f.Decimals, QLatin1String(f.Suffix), caption,
                                          lang::tr(f.Description))));
    }
    // The extra height goes to an empty row below the last setting, which keeps the rows packed at
    // the top; the extra width goes to the caption column.
    g->setRowStretch(row, 1);
    g->setColumnStretch(0, 1);
    scroll->setWidget(content);

    // This runs only after every box exists, because PopulateAlarmSettings dereferences each one.
    PopulateAlarmSettings(DefaultAlarmSettings());
    return page;
}

// Fields are converted to the units the boxes show: milliseconds to seconds, and the share to
// percent (0.125 becomes 12.5). setValue then rounds and clamps each value to its box.
void TSettingsForm::PopulateAlarmSettings(const TAlarmSettings& Settings) {
    for (size_t i = 0; i < Settings.Timing.size(); ++i) {
        sbAlarmRaise[i]->setValue(Settings.Timing[i].RaiseMs / 1000.0);
        sbAlarmClear[i]->setValue(Settings.Timing[i].ClearMs / 1000.0);
    }
    sbOvershootShare->setValue(Settings.OvershootShare * 100);
    sbOvershootWindow->setValue(Settings.OvershootWindowMs / 1000.0);
    sbMPXPowerLimit->setValue(Settings.MPXPowerLimitDbr);
    sbNotifyInterval->setValue(Settings.NotifyIntervalMs / 1000.0);
    const auto& fields = AlarmNumberFields();
    // The loop stops at the shorter of the field table and the box list.
    for (size_t i = 0; i < fields.size() && i < sbAlarmNumbers.size(); ++i)
        sbAlarmNumbers[i]->setValue(FieldShown(fields[i], Settings));
}

std::vector<const char*> TSettingsForm::AlarmNumberKeys() {
    std::vector<const char*> keys;
    for (const TAlarmNumberField& f : AlarmNumberFields())
        keys.push_back(f.Key);
    return keys;
}

// Each box is compared with what it would show for the field's current value. Only a box the user
// moved writes back, converted to the field's unit.
void TSettingsForm::CollectAlarmSettings(TAlarmSettings& Settings) const {
    for (size_t i = 0; i < Settings.Timing.size(); ++i) {
        TAlarmTiming& t = Settings.Timing[i];
        t.RaiseMs = TakenMs(sbAlarmRaise[i], t.RaiseMs);
        t.ClearMs = TakenMs(sbAlarmClear[i], t.ClearMs);
    }
    // The comparison is made in percent. For example, a share of 0.12345 shows as 12.35 with 2
    // decimals; while the box still reads 12.35, the finer 0.12345 stays.
    if (Changed(sbOvershootShare, Settings.OvershootShare * 100))
        Settings.OvershootShare = sbOvershootShare->value() / 100;
    Settings.OvershootWindowMs = TakenMs(sbOvershootWindow, Settings.OvershootWindowMs);
    if (Changed(sbMPXPowerLimit, Settings.MPXPowerLimitDbr))
        Settings.MPXPowerLimitDbr = sbMPXPowerLimit->value();
    Settings.NotifyIntervalMs = TakenMs(sbNotifyInterval, Settings.NotifyIntervalMs);
    const auto& fields = AlarmNumberFields();
    for (size_t i = 0; i < fields.size() && i < sbAlarmNumbers.size(); ++i) {
        const TAlarmNumberField& f = fields[i];
        if (!Changed(sbAlarmNumbers[i], FieldShown(f, Settings)))
            continue;
        // The shown value is multiplied by Scale to get back to the field's unit. For example, a
        // link lost window of 60 s becomes lround(60000) = 60000 ms.
        const double value = sbAlarmNumbers[i]->value() * f.Scale;
        if (f.Real != nullptr)
            Settings.*f.Real = value;
        else
            Settings.*f.Whole = static_cast<int>(std::lround(value));
    }
}

void TSettingsForm::HideAlarmsPage() {
    // Every tab is checked by its tag, not by position. The tree entry is hidden by the tab's
    // plain caption, then the tab itself.
    for (int i = 0; i < Fpc()->count(); ++i) {
        if (PageTag(Fpc()->widget(i)) != pgAlarms)
            continue;
        HidePage(PlainCaption(Fpc()->tabText(i)));
        Fpc()->setTabVisible(i, false);
    }
}
