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
    QTimer::singleShot(0, &form, [&] { operate(form); });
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), "Settings");
    EXPECT_EQ(form.size(), QSize(500, 350));
    EXPECT_EQ(form.Fpc()->currentIndex(), 0);
    ASSERT_NE(form.Ftv()->currentItem(), nullptr);
    EXPECT_EQ(form.Ftv()->currentItem()->text(0), "General");
    EXPECT_FALSE(form.cbLanguages->isEnabled());
    EXPECT_EQ(form.cbLanguages->currentText(), "English (default)");
    EXPECT_EQ(form.cbDeviceDblClick->count(), 3);
    EXPECT_EQ(form.cbDeviceDblClick->itemText(2), "View & Connect");
    EXPECT_TRUE(UnnamedControls(&form).isEmpty()) << UnnamedControls(&form).join(", ").toStdString();
    EXPECT_TRUE(form.grab().save(ShotPath("settings_general.png")));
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
        config.APP_lang = QStringLiteral("xx");
        TSettingsForm form;
        form.PopulateSettings(config);
        EXPECT_EQ(form.rbMapRight->isChecked(), c.Right) << c.Split;
        EXPECT_EQ(form.rbMapBottom->isChecked(), c.Bottom) << c.Split;
        EXPECT_EQ(form.cbDeviceDblClick->currentIndex(), c.DblClick);
        EXPECT_EQ(form.cbMapHideNames->isChecked(), c.HideNames);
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
    config.DEV_DblClick = 7; // from a hand-edited file
    TSettingsForm form;
    form.PopulateSettings(config);
    EXPECT_EQ(form.cbDeviceDblClick->currentIndex(), -1);
    TConfigData out = config;
    form.CollectSettings(out);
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
        f.DefaultButton()->click();
        EXPECT_TRUE(f.rbMapBottom->isChecked());
        EXPECT_FALSE(f.rbMapRight->isChecked());
        EXPECT_EQ(f.cbDeviceDblClick->currentText(), "View");
        EXPECT_FALSE(f.cbMapHideNames->isChecked());
        f.OKButton()->click();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(config.APP_MapSplitDir, 1);
    EXPECT_EQ(config.DEV_DblClick, 1);
    EXPECT_FALSE(config.MAP_HideNames);
}
