// What assistive technology reads of a device window: the status line, the
// front panel's frequency and the lit switch of each group, as a screen
// reader or a test robot finds them through QAccessible.
#include "form_test_support.h"

#include <QAccessible>
#include <QGroupBox>

using namespace formtest;

namespace {

// The accessible interface of the first descendant of Root with this name.
QAccessibleInterface* FindAccessible(QAccessibleInterface* Root, const QString& Name) {
    if (Root == nullptr)
        return nullptr;
    if (Root->text(QAccessible::Name) == Name)
        return Root;
    for (int i = 0; i < Root->childCount(); ++i)
        if (QAccessibleInterface* found = FindAccessible(Root->child(i), Name))
            return found;
    return nullptr;
}

struct AccessibleCase {
    const char* object;   // object name
    const char* name;     // accessible name
    const char* expected; // accessible value after the echo below
};

} // namespace

TEST(DeviceFormAccessibility, StatusDisplayAndSwitchGroupsReadTheirValues) {
    Rig rig(BaseConfig(QStringLiteral("Readable")));
    TDeviceForm& f = rig.Form();
    f.show();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&f);
    ASSERT_NE(window, nullptr);

    QAccessibleInterface* status = FindAccessible(window, QStringLiteral("Status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Value), QStringLiteral("Idle."));
    f.DrawStatus(QStringLiteral("Ready"), Qt::darkGreen, Qt::white, false);
    EXPECT_EQ(status->text(QAccessible::Value), QStringLiteral("Ready"));

    // The receiver's echo: tuned to 98.40 MHz, attenuation -20 dB, stereo,
    // 75 µs, SCA 57 kHz, RBDS.
    TTunerSwitches echo;
    echo.Frequency = 98400;
    echo.Input = SINPUT_RF;
    echo.ATT = ATT_20DB;
    echo.Stereo = SWSTEREO_STEREO;
    echo.DMPH = DMPH_75;
    echo.SCA = SCA_57;
    echo.RDS = RDSMODE_RBDS;
    f.FrontPanel().PressSwitches(echo);
    f.FrontPanel().ShowTunedFrequency(9840);

    // The display's frequency element, as the display names it.
    QAccessibleInterface* display = FindAccessible(
        QAccessible::queryAccessibleInterface(Find<QWidget>(f, "imgDisplay")), QStringLiteral("Frequency"));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->text(QAccessible::Value), QStringLiteral("98.40 MHz"));

    // Each switch group: its caption, and the lit switch as its value.
    for (const AccessibleCase& c :
         {AccessibleCase{"grpInput", "Input", "ANT"},
          AccessibleCase{"grpAttenuation", "Attenuation", "-20dB"},
          AccessibleCase{"grpStereo", "Stereo", "Stereo"},
          AccessibleCase{"grpDeemphasis", "Deemphasis", "75µs"}, AccessibleCase{"grpSCA", "SCA", "57kHz"},
          AccessibleCase{"grpRDSMode", "RDS Mode", "RBDS"}}) {
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(Find<QWidget>(f, c.object));
        ASSERT_NE(group, nullptr) << c.object;
        EXPECT_EQ(group->text(QAccessible::Name), QString::fromUtf8(c.name)) << c.object;
        EXPECT_EQ(group->text(QAccessible::Value), QString::fromUtf8(c.expected)) << c.object;
    }

    // Each meter and value label of the Main page carries its quantity's name.
    for (int ch = 0; ch < fmcMPXPower; ++ch)
        EXPECT_EQ(f.MainPage().Meter(ch).accessibleName(), BalloonTitle(ch)) << ch;

    // The RDS page's group lamps say which group they stand for.
    QAccessibleInterface* lamp = QAccessible::queryAccessibleInterface(Find<QWidget>(f, "g2b"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->text(QAccessible::Name), QStringLiteral("Group 2B"));
}
