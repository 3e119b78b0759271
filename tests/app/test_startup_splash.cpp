// The start-up splash: picture, first text and the version line.
#include "AppEntry.h"
#include "AppVersion.h"
#include "Splash.h"

#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The splash is expected to be sized exactly to its picture and to open with the text "Starting"
// at Y 240; the version line is only checked after ShowSplash.
TEST(StartupSplash, ShowsStartingAndTheVersionAlongTheBottom) {
    const std::unique_ptr<TSplash> splash = MakeStartupSplash();
    EXPECT_FALSE(splash->ImageContainer().isNull()) << "the PNG_ABOUT picture is linked in";
    EXPECT_EQ(splash->size(), splash->ImageContainer().size());
    EXPECT_EQ(splash->Text(), QStringLiteral("Starting"));
    EXPECT_EQ(splash->Y(), 240);
    splash->ShowSplash();
    // The label is found by its object name, so renaming "VersionLine" where it is created would
    // fail this lookup.
    auto* label = splash->findChild<QLabel*>(QStringLiteral("VersionLine"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Software Version: \\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(label->text())
                    .hasMatch())
        << label->text().toStdString();
    EXPECT_EQ(label->accessibleName(), label->text());
    // QRect::bottom() is the last pixel row, hence height - 1 - 10; a 400-pixel-high splash would
    // give bottom row 389.
    EXPECT_EQ(label->geometry().bottom(), splash->height() - 1 - 10) << "10 pixels above the bottom edge";
    EXPECT_EQ(label->geometry().width(), splash->width()) << "centred across the whole width";

    // The screenshot is optional and is skipped when the variable is empty or the folder cannot be
    // made.
    const QString out = qEnvironmentVariable("VANTOR_TEST_OUTPUT");
    if (!out.isEmpty() && QDir().mkpath(out)) {
        splash->grab().save(out + QStringLiteral("/startup-splash.png"));
    }
    // HideSplash only arms the timer: its interval must read 2000 ms, and the widget stays visible
    // because the test never lets the timer fire.
    splash->HideSplash(SPLASH_HIDE_DELAY_MS);
    EXPECT_EQ(splash->HideTimer()->interval(), 2000);
    EXPECT_TRUE(splash->isVisible()) << "hidden only when the timer fires";
}

} // namespace
