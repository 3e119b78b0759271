// The application settings dialog: the record in and out, defaults, and the
// main window's calling order.
#include "SettingsForm.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// As the main window runs it: populate, preselect tag 0, modal, collect after OK.
bool RunSettings(TConfigData& config, const std::function<void(TSettingsForm&)>& operate) {
    TSettingsForm form;
    form.PopulateSettings(config);
    form.SetPage(0);
    // The operation is queued on the form's event queue so it runs only once exec() has started
    // its modal loop; called directly, it would act on a dialog not yet running, and nothing could
    // click OK or Cancel afterwards.
    QTimer::singleShot(0, &form, [&] { operate(form); });
    // Only an accepted dialog writes back: on any other result, config is left exactly as passed
    // in and the caller sees false.
    if (form.exec() != QDialog::Accepted)
        return false;
    form.CollectSettings(config);
    return true;
}

} // namespace

TEST(SettingsForm, OpensOnGeneralWithItsNodeSelectedAndTheLanguageFixed) {
    TSettingsForm form;
    form.PopulateSettings(DefaultConfigData());
    form.SetPage(0);
    form.show();
    // The size and the grab below are only meaningful once the window is really shown; the ASSERT
    // ends the test if it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), "Settings");
    EXPECT_EQ(form.size(), QSize(500, 350));
    EXPECT_EQ(form.Fpc()->currentIndex(), 0);
    // Guards the dereference on the next line; without a current item, the text check would crash
    // instead of failing.
    ASSERT_NE(form.Ftv()->currentItem(), nullptr);
    EXPECT_EQ(form.Ftv()->currentItem()->text(0), "General");
    EXPECT_FALSE(form.cbLanguages->isEnabled());
    EXPECT_EQ(form.cbLanguages->currentText(), "English (default)");
    EXPECT_EQ(form.cbDeviceDblClick->count(), 3);
    EXPECT_EQ(form.cbDeviceDblClick->itemText(2), "View & Connect");
    // On failure the message lists every entry UnnamedControls returned, joined by commas.
    EXPECT_TRUE(UnnamedControls(&form).isEmpty()) << UnnamedControls(&form).join(", ").toStdString();
    EXPECT_TRUE(form.grab().save(ShotPath("settings_general.png")));
    // SetPage takes a tag string as well as an index; "map" is expected to land on page index 1.
    form.SetPage(QStringLiteral("map"));
    EXPECT_EQ(form.Fpc()->currentIndex(), 1);
    EXPECT_TRUE(form.grab().save(ShotPath("settings_map.png")));
}

TEST(SettingsForm, RecordRoundTripsThroughTheControls) {
    struct Case {
        int32_t Split;
        int32_t DblClick;
        bool HideNames;
        bool Right, Bottom; // what the radio buttons show
        int32_t SplitAfter; // what OK stores
    };
    // Traced: split 0 checks "Right" and stores 0; split 1 checks "Bottom" and stores 1; 2 and -1
    // check neither button, yet OK stores 1.
    const Case cases[] = {
        {0, 0, true, true, false, 0},
        {1, 2, false, false, true, 1},
        {2, 1, true, false, false, 1}, // neither shown; OK stores "Bottom"
        {-1, 1, false, false, false, 1},
    };
    for (const Case& c : cases) {
        TConfigData config = DefaultConfigData();
        config.APP_MapSplitDir = c.Split;
        config.DEV_DblClick = c.DblClick;
        config.MAP_HideNames = c.HideNames;
        // An unknown language code goes in, and "en" is expected back, in line with the disabled
        // language box.
        config.APP_lang = QStringLiteral("xx");
        TSettingsForm form;
        form.PopulateSettings(config);
        EXPECT_EQ(form.rbMapRight->isChecked(), c.Right) << c.Split;
        EXPECT_EQ(form.rbMapBottom->isChecked(), c.Bottom) << c.Split;
        EXPECT_EQ(form.cbDeviceDblClick->currentIndex(), c.DblClick);
        EXPECT_EQ(form.cbMapHideNames->isChecked(), c.HideNames);
        // Collecting into a copy of the input lets the whole-record comparison below show that the
        // dialog writes only split direction, double-click, hide-names and language.
        TConfigData out = config;
        form.CollectSettings(out);
        EXPECT_EQ(out.APP_MapSplitDir, c.SplitAfter) << c.Split;
        EXPECT_EQ(out.DEV_DblClick, c.DblClick);
        EXPECT_EQ(out.MAP_HideNames, c.HideNames);
        EXPECT_EQ(out.APP_lang, "en");
        // Fields the dialog does not edit stay.
        TConfigData expected = config;
        expected.APP_MapSplitDir = c.SplitAfter;
        expected.APP_lang = QStringLiteral("en");
        EXPECT_EQ(out, expected);
    }
}

TEST(SettingsForm, ADoubleClickChoiceTheListDoesNotOfferStaysUnlessChosen) {
    TConfigData config = DefaultConfigData();
    // Index 7 lies beyond the three entries the combo offers, so the combo shows no selection
    // (index -1).
    config.DEV_DblClick = 7; // from a hand-edited file
    TSettingsForm form;
    form.PopulateSettings(config);
    EXPECT_EQ(form.cbDeviceDblClick->currentIndex(), -1);
    TConfigData out = config;
    form.CollectSettings(out);
    // With nothing chosen, collecting keeps the stored 7; choosing entry 0 afterwards stores 0.
    EXPECT_EQ(out.DEV_DblClick, 7);
    form.cbDeviceDblClick->setCurrentIndex(0);
    form.CollectSettings(out);
    EXPECT_EQ(out.DEV_DblClick, 0);
}

TEST(SettingsForm, DefaultOnMapAlsoResetsTheGeneralPage) {
    TConfigData config = DefaultConfigData();
    config.APP_MapSplitDir = 0;
    config.DEV_DblClick = 2;
    config.MAP_HideNames = true;
    const bool ok = RunSettings(config, [](TSettingsForm& f) {
        f.SetPage(1);
        // Default pressed on the Map page is expected to reset the General page's controls as
        // well: "View" is index 1, and the split goes to "Bottom".
        f.DefaultButton()->click();
        EXPECT_TRUE(f.rbMapBottom->isChecked());
        EXPECT_FALSE(f.rbMapRight->isChecked());
        EXPECT_EQ(f.cbDeviceDblClick->currentText(), "View");
        EXPECT_FALSE(f.cbMapHideNames->isChecked());
        // Clicking OK inside the operation accepts the modal loop, so RunSettings goes on to
        // collect.
        f.OKButton()->click();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(config.APP_MapSplitDir, 1);
    EXPECT_EQ(config.DEV_DblClick, 1);
    EXPECT_FALSE(config.MAP_HideNames);
}

// --- The "Alarms" page

#include <QDoubleSpinBox>

#include <vector>

namespace {

// Settings that differ from the defaults in every field, with fractions the
// boxes show exactly.
TAlarmSettings EditedAlarmSettings() {
    TAlarmSettings s = DefaultAlarmSettings();
    // Raise times step by a second from 1.5 s (1500, 2500, …), and clear times step down by 0.1 s
    // from 86400 s, so each value fits one decimal.
    for (size_t i = 0; i < s.Timing.size(); ++i)
        s.Timing[i] = TAlarmTiming{static_cast<int>(1500 + 1000 * i), static_cast<int>(86400000 - 100 * i)};
    // 0.025 is shown as 2.5 %; the fractional share and dB values likewise need no more decimals
    // than the boxes show.
    s.OvershootShare = 0.025;
    s.OvershootWindowMs = 90500;
    s.MPXPowerLimitDbr = -2.5;
    s.NotifyIntervalMs = 45000;
    s.LinkLostWindowMs = 120000;
    s.OvershootResetShare = 0.0025;
    s.RFDeadBandDb = 3.5;
    s.PilotDeadBandHz = 150;
    s.MPXPowerDeadBandDb = 1.5;
    s.AudioSilenceDb = -45.5;
    s.AudioDeadBandDb = 2.5;
    s.AudioPhaseMarginDb = 9;
    s.NotifyRepeatMs = 0;
    return s;
}

// Every field at the lower or the upper end of what vantor.ini accepts.
TAlarmSettings AlarmSettingsAtTheEnds(bool Upper) {
    // Starts from a default-constructed record and sets each field listed here; the range test
    // compares against the lower version after pushing every box to its minimum.
    TAlarmSettings s;
    // Both times of every alarm kind go to the same end: 0 ms or 86400000 ms (one day).
    for (TAlarmTiming& t : s.Timing)
        t = Upper ? TAlarmTiming{86400000, 86400000} : TAlarmTiming{0, 0};
    s.OvershootShare = Upper ? 1.0 : 0.0;
    s.OvershootWindowMs = Upper ? 3600000 : 1000;
    s.MPXPowerLimitDbr = Upper ? 30.0 : -30.0;
    s.NotifyIntervalMs = Upper ? 86400000 : 0;
    s.LinkLostWindowMs = Upper ? 86400000 : 10000;
    s.OvershootResetShare = Upper ? 1.0 : 0.0;
    s.RFDeadBandDb = Upper ? 20 : 0;
    s.PilotDeadBandHz = Upper ? 5000 : 0;
    s.MPXPowerDeadBandDb = Upper ? 10 : 0;
    s.AudioSilenceDb = Upper ? 0 : -90;
    s.AudioDeadBandDb = Upper ? 30 : 0;
    s.AudioPhaseMarginDb = Upper ? 40 : 0;
    s.NotifyRepeatMs = Upper ? 86400000 : 0;
    return s;
}

} // namespace

// What the page shows is the record in seconds and percent, and collecting
// into the defaults gives the record back.
TEST(SettingsFormAlarms, ShowsTheSettingsInSecondsAndPercentAndGivesThemBack) {
    const TAlarmSettings cases[] = {DefaultAlarmSettings(), EditedAlarmSettings(),
                                    AlarmSettingsAtTheEnds(false), AlarmSettingsAtTheEnds(true)};
    for (const TAlarmSettings& c : cases) {
        TSettingsForm form;
        form.PopulateAlarmSettings(c);
        for (size_t i = 0; i < c.Timing.size(); ++i) {
            // Times are shown in seconds: 1500 ms gives 1.5.
            EXPECT_DOUBLE_EQ(form.sbAlarmRaise[i]->value(), c.Timing[i].RaiseMs / 1000.0) << i;
            EXPECT_DOUBLE_EQ(form.sbAlarmClear[i]->value(), c.Timing[i].ClearMs / 1000.0) << i;
        }
        // The share is stored as a fraction and shown in percent: 0.025 gives 2.5.
        EXPECT_DOUBLE_EQ(form.sbOvershootShare->value(), c.OvershootShare * 100);
        EXPECT_DOUBLE_EQ(form.sbOvershootWindow->value(), c.OvershootWindowMs / 1000.0);
        EXPECT_DOUBLE_EQ(form.sbMPXPowerLimit->value(), c.MPXPowerLimitDbr);
        EXPECT_DOUBLE_EQ(form.sbNotifyInterval->value(), c.NotifyIntervalMs / 1000.0);
        // Collecting into the defaults rather than into a copy of c means equality proves that
        // each field comes from its box.
        TAlarmSettings out = DefaultAlarmSettings();
        form.CollectAlarmSettings(out);
        EXPECT_EQ(out, c) << c.OvershootShare;
    }
}

// Every box holds what vantor.ini accepts, nothing beyond: a value typed
// past an end is taken as that end.
TEST(SettingsFormAlarms, BoxesHoldTheRangesTheFileAccepts) {
    TSettingsForm form;
    struct Case {
        QDoubleSpinBox* Box;
        double Min, Max;
    };
    // Ranges are in the units the boxes show: the window's 1–3600 s corresponds to 1000–3600000 ms
    // in the record.
    std::vector<Case> cases = {{form.sbOvershootShare, 0, 100},
                               {form.sbOvershootWindow, 1, 3600},
                               {form.sbMPXPowerLimit, -30, 30},
                               {form.sbNotifyInterval, 0, 86400}};
    // The further numbers at the ends vantor.ini accepts, in the page's order.
    const std::vector<std::pair<double, double>> numberRanges{
        {10, 86400}, {0, 100}, {0, 20}, {0, 5}, {0, 10}, {-90, 0}, {0, 30}, {0, 40}, {0, 86400}};
    // The key count must match the range list so that the loop covers every number box; the loop
    // also stops at the shorter list so it never indexes past either.
    EXPECT_EQ(TSettingsForm::AlarmNumberKeys().size(), numberRanges.size());
    for (size_t i = 0; i < form.sbAlarmNumbers.size() && i < numberRanges.size(); ++i)
        cases.push_back({form.sbAlarmNumbers[i], numberRanges[i].first, numberRanges[i].second});
    for (size_t i = 0; i < form.sbAlarmRaise.size(); ++i) {
        cases.push_back({form.sbAlarmRaise[i], 0, 86400});
        cases.push_back({form.sbAlarmClear[i], 0, 86400});
    }
    for (const Case& c : cases) {
        const std::string name = c.Box->accessibleName().toStdString();
        EXPECT_EQ(c.Box->minimum(), c.Min) << name;
        EXPECT_EQ(c.Box->maximum(), c.Max) << name;
        // setValue past an end clamps to it; since min-1 comes last, every box finishes at its
        // minimum.
        c.Box->setValue(c.Max + 1);
        EXPECT_EQ(c.Box->value(), c.Max) << name;
        c.Box->setValue(c.Min - 1);
        EXPECT_EQ(c.Box->value(), c.Min) << name;
    }
    // After the loop every box is at its minimum, so collecting over the edited record must yield
    // exactly the lower-end settings. This ties each box's minimum to its field.
    TAlarmSettings out = EditedAlarmSettings();
    form.CollectAlarmSettings(out);
    EXPECT_EQ(out, AlarmSettingsAtTheEnds(false));
}

// A value finer than its box shows (written into vantor.ini by hand)
// survives "OK" on an untouched page; the one box edited changes its field
// alone.
TEST(SettingsFormAlarms, AnUntouchedBoxKeepsAValueFinerThanItShows) {
    TAlarmSettings fine = DefaultAlarmSettings();
    // 1234 ms is finer than the box's tenths of a second and is shown as 1.2 (checked below);
    // 0.0123456 is shown as "1.23 %".
    fine.Timing[0].RaiseMs = 1234;
    fine.OvershootShare = 0.0123456;
    fine.MPXPowerLimitDbr = 0.123;
    fine.OvershootWindowMs = 61001;
    fine.NotifyIntervalMs = 600400;
    TSettingsForm form;
    form.PopulateAlarmSettings(fine);
    EXPECT_DOUBLE_EQ(form.sbAlarmRaise[0]->value(), 1.2);
    EXPECT_EQ(form.sbOvershootShare->text(), "1.23 %");
    TAlarmSettings out = fine;
    // Nothing on the page was touched, so collecting is expected to keep every fine value exactly,
    // not the rounded value on screen.
    form.CollectAlarmSettings(out);
    EXPECT_EQ(out, fine);

    // Editing one box to 1.5 % stores 0.015 for that field alone; the other fine values stay.
    form.sbOvershootShare->setValue(1.5);
    form.CollectAlarmSettings(out);
    TAlarmSettings expected = fine;
    expected.OvershootShare = 0.015;
    EXPECT_EQ(out, expected);
}

// "Default" on the alarms page restores the alarm defaults and leaves the
// window's choices; on another page it leaves the alarms.
TEST(SettingsFormAlarms, DefaultOnTheAlarmsPageRestoresTheAlarmsAlone) {
    TConfigData config = DefaultConfigData();
    config.DEV_DblClick = 2;
    config.MAP_HideNames = true;
    TSettingsForm form;
    form.PopulateSettings(config);
    form.PopulateAlarmSettings(EditedAlarmSettings());

    // Default acts on the active page. On Map it must leave the edited alarm values in the boxes.
    form.SetPage(TSettingsForm::pgMap);
    form.DefaultButton()->click();
    TAlarmSettings alarms = EditedAlarmSettings();
    form.CollectAlarmSettings(alarms);
    EXPECT_EQ(alarms, EditedAlarmSettings());

    // A non-default double-click choice is set first, so the step below can show that Default on
    // the alarms page leaves it alone.
    form.cbDeviceDblClick->setCurrentIndex(2);
    form.SetPage(QStringLiteral("alarms"));
    // The following Default click depends on the alarms page being active, so the test stops if
    // the tag lookup missed.
    ASSERT_EQ(form.ActivePageTag(), TSettingsForm::pgAlarms);
    form.DefaultButton()->click();
    form.CollectAlarmSettings(alarms);
    EXPECT_EQ(alarms, DefaultAlarmSettings());
    TConfigData out = config;
    form.CollectSettings(out);
    EXPECT_EQ(out.DEV_DblClick, 2);
}

TEST(SettingsFormAlarms, EveryBoxIsNamedByItsAlarmAndTheWindowWithoutAlarmsHidesThePage) {
    TSettingsForm form;
    form.PopulateSettings(DefaultConfigData());
    form.PopulateAlarmSettings(DefaultAlarmSettings());
    // Box index k belongs to alarm kind k; each name is that kind's title plus " raise time" or "
    // clear time".
    for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
        const QString title = AlarmKindTitle(static_cast<TAlarmKind>(k));
        const auto i = static_cast<size_t>(k);
        EXPECT_EQ(AccessibleNameOf(form.sbAlarmRaise[i]), title + " raise time");
        EXPECT_EQ(AccessibleNameOf(form.sbAlarmClear[i]), title + " clear time");
    }
    EXPECT_EQ(AccessibleNameOf(form.sbOvershootShare), "Overshoot share");
    EXPECT_EQ(AccessibleNameOf(form.sbOvershootWindow), "Overshoot window");
    EXPECT_EQ(AccessibleNameOf(form.sbMPXPowerLimit), "MPX power limit");
    EXPECT_EQ(AccessibleNameOf(form.sbNotifyInterval), "Notification interval");
    EXPECT_TRUE(UnnamedControls(&form).isEmpty()) << UnnamedControls(&form).join(", ").toStdString();
    // "Alarms" here and "alarms" in the previous test are both expected to reach the alarms page.
    form.SetPage(QStringLiteral("Alarms"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.ActivePageTag(), TSettingsForm::pgAlarms);
    EXPECT_EQ(form.size(), QSize(500, 350));
    EXPECT_TRUE(form.grab().save(ShotPath("settings_alarms.png")));

    // Reads the texts of the tree's top-level nodes, in order.
    const auto nodes = [&form] {
        QStringList texts;
        for (int i = 0; i < form.Ftv()->topLevelItemCount(); ++i)
            texts << form.Ftv()->topLevelItem(i)->text(0);
        return texts;
    };
    EXPECT_EQ(nodes(), (QStringList{"General", "Map", "Alarms"}));
    // Hiding the page removes its tree node and its tab, and moves the active page off the alarms
    // page, which was active.
    form.HideAlarmsPage();
    EXPECT_EQ(nodes(), (QStringList{"General", "Map"}));
    EXPECT_FALSE(form.Fpc()->isTabVisible(TSettingsForm::pgAlarms));
    EXPECT_NE(form.ActivePageTag(), TSettingsForm::pgAlarms);
}
