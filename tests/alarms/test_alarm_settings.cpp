// The alarm settings in vantor.ini: read with every bad value falling back
// to its default, merged without touching anything else in the file.
#include "AlarmSettingsFile.h"
#include "AppConfigFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TAlarmSettings Read(const QByteArray& Text) {
    TAlarmSettings s;
    ReadAlarmSettingsData(Text, s);
    return s;
}

TEST(AlarmSettings, MissingSectionGivesTheDefaults) {
    EXPECT_EQ(Read(""), DefaultAlarmSettings());
    EXPECT_EQ(Read("[Application]\nWIDTH=800\n"), DefaultAlarmSettings());
    // Not INI at all.
    EXPECT_EQ(Read(QByteArray("\0\xff[[[=\n", 7)), DefaultAlarmSettings());
}

TEST(AlarmSettings, ReadsEveryKey) {
    const TAlarmSettings s = Read("[alarms]\n"
                                  "LINK_LOST_RAISE_S=45\n"
                                  "link_lost_clear_s = 2.5\n"
                                  "pi_changed_raise_s=0\n"
                                  "overshoot_share=0.05\n"
                                  "overshoot_window_s=30\n"
                                  "mpx_power_limit_dbr=-1.5\n"
                                  "notify_interval_s=60\n"
                                  "pilot_dead_band_khz=0.3\n"
                                  "audio_silence_db=-50\n"
                                  "link_lost_window_s=120\n"
                                  "notify_repeat_s=0\n");
    EXPECT_EQ(s.Timing[size_t(TAlarmKind::LinkLost)], (TAlarmTiming{45000, 2500}));
    EXPECT_EQ(s.Timing[size_t(TAlarmKind::PIChanged)].RaiseMs, 0);
    EXPECT_EQ(s.Timing[size_t(TAlarmKind::PIChanged)].ClearMs,
              DefaultAlarmSettings().Timing[size_t(TAlarmKind::PIChanged)].ClearMs);
    EXPECT_DOUBLE_EQ(s.OvershootShare, 0.05);
    EXPECT_EQ(s.OvershootWindowMs, 30000);
    EXPECT_DOUBLE_EQ(s.MPXPowerLimitDbr, -1.5);
    EXPECT_EQ(s.NotifyIntervalMs, 60000);
    EXPECT_DOUBLE_EQ(s.PilotDeadBandHz, 300);
    EXPECT_DOUBLE_EQ(s.AudioSilenceDb, -50);
    EXPECT_EQ(s.LinkLostWindowMs, 120000);
    EXPECT_EQ(s.NotifyRepeatMs, 0);
}

// A file written by hand, or by something hostile: each bad value takes its
// default and leaves the others alone.
TEST(AlarmSettings, BadValuesTakeTheirDefaults) {
    struct TBad {
        const char* Line;
    };
    const TBad bad[] = {
        {"rf_low_raise_s=-1"},      {"rf_low_raise_s=86401"},
        {"rf_low_raise_s=ten"},     {"rf_low_raise_s="},
        {"rf_low_raise_s=nan"},     {"rf_low_raise_s=inf"},
        {"rf_low_raise_s=0x10"},    {"rf_low_raise_s=1e300"},
        {"overshoot_share=1.01"},   {"overshoot_share=-0.1"},
        {"overshoot_window_s=0"},   {"overshoot_window_s=3601"},
        {"mpx_power_limit_dbr=31"}, {"notify_interval_s=-5"},
        {"rf_low_raise_s=12 s"},    {"rf_low_raise_s=99999999999999999999999999999999999"},
    };
    for (const TBad& b : bad) {
        SCOPED_TRACE(b.Line);
        const TAlarmSettings s = Read(QByteArray("[Alarms]\nrf_low_clear_s=3\n") + b.Line + "\n");
        TAlarmSettings expected = DefaultAlarmSettings();
        expected.Timing[size_t(TAlarmKind::RFLow)].ClearMs = 3000;
        EXPECT_EQ(s, expected);
    }
}

// Merging writes every alarm key and keeps what else the file holds: other
// sections, foreign keys of [Alarms], comments. What it writes reads back.
TEST(AlarmSettings, MergeKeepsForeignKeysAndReadsBack) {
    const QByteArray existing = "; the operator's note\n"
                                "[Application]\n"
                                "WIDTH=800\n"
                                "[Alarms]\n"
                                "site_note=north mast\n"
                                "rf_low_raise_s=99\n";
    TAlarmSettings mine = DefaultAlarmSettings();
    mine.Timing[size_t(TAlarmKind::RFLow)] = {7500, 1250};
    mine.OvershootShare = 0.025;
    mine.MPXPowerLimitDbr = 1.5;
    mine.NotifyIntervalMs = 0;
    const QByteArray merged = MergeAlarmSettings(existing, mine);
    EXPECT_TRUE(merged.contains("; the operator's note")) << merged.constData();
    EXPECT_TRUE(merged.contains("WIDTH=800"));
    EXPECT_TRUE(merged.contains("site_note=north mast"));
    EXPECT_TRUE(merged.contains("rf_low_raise_s=7.5"));
    EXPECT_FALSE(merged.contains("rf_low_raise_s=99"));
    EXPECT_EQ(Read(merged), mine);

    // The program's own settings read as before.
    TConfigData config{};
    ReadConfigData(merged, config);
    EXPECT_EQ(config.APP_Width, 800);
}

TEST(AlarmSettings, FilesOnDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TAlarmSettings s;
    // No vantor.ini yet: the defaults, no complaint.
    EXPECT_TRUE(ReadAlarmSettings(dir.path(), s).isEmpty());
    EXPECT_EQ(s, DefaultAlarmSettings());
    // Named on purpose and missing: said so.
    EXPECT_FALSE(ReadAlarmSettingsFile(dir.filePath("none.ini"), s).isEmpty());
    EXPECT_EQ(s, DefaultAlarmSettings());

    TConfigData config = DefaultConfigData();
    config.APP_Width = 1234;
    ASSERT_TRUE(WriteConfig(dir.path(), config).isEmpty());
    TAlarmSettings mine = DefaultAlarmSettings();
    mine.OvershootWindowMs = 120000;
    ASSERT_TRUE(WriteAlarmSettings(dir.path(), mine).isEmpty());
    EXPECT_TRUE(ReadAlarmSettingsFile(ConfigFilePath(dir.path()), s).isEmpty());
    EXPECT_EQ(s, mine);
    // The program's next write keeps the section.
    ASSERT_TRUE(WriteConfig(dir.path(), config).isEmpty());
    EXPECT_TRUE(ReadAlarmSettings(dir.path(), s).isEmpty());
    EXPECT_EQ(s, mine);
    TConfigData back{};
    EXPECT_TRUE(ReadConfig(dir.path(), back).isEmpty());
    EXPECT_EQ(back.APP_Width, 1234);

    // Longer than a configuration file may be: not read, the defaults.
    QFile big(dir.filePath("big.ini"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(CONFIG_MAX_BYTES + 1));
    big.close();
    EXPECT_FALSE(ReadAlarmSettingsFile(big.fileName(), s).isEmpty());
    EXPECT_EQ(s, DefaultAlarmSettings());
}

} // namespace
