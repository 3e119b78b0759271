// The edit-device dialog: the checks of "OK", the default switches, the
// connection lists, and what a device's stored values become.
#include "mainwin_test_support.h"

#include "EditDeviceForm.h"
#include "SerialTransport.h"

#include <QAccessible>

#include <algorithm>

#include <pty.h>
#include <unistd.h>

using namespace mwtest;

namespace {

// Each callback captures its list by value, so the returned lister still works after the arguments
// are gone.
TPortLister Ports(QStringList Usb, QStringList Com) {
    TPortLister p;
    p.UsbSerials = [Usb] { return Usb; };
    p.ComPorts = [Com] { return Com; };
    return p;
}

// The fixture offers two USB serials and one COM port, plus groups North and South with null
// pointers, and SetUp shows the dialog before each test.
struct EditDialogTest : ::testing::Test {
    TEditDeviceForm dialog{
        nullptr, Ports({QStringLiteral("FT1234A"), QStringLiteral("FT1234B")}, {QStringLiteral("ttyUSB0")})};
    void SetUp() override {
        dialog.SetGroups({{QStringLiteral("North"), nullptr}, {QStringLiteral("South"), nullptr}});
        dialog.show();
    }
};

// The checks run in the order group, then alias, then password, and only the first failure is
// reported. A password needs at least four characters: "123" fails and "1234" passes. A typed
// group name that is not in the list is accepted.
TEST_F(EditDialogTest, ChecksInOrderWithTheErrorBalloon) {
    struct Case {
        const char* Group;
        const char* Alias;
        const char* Password;
        const char* Error; // empty: accepted
    };
    const Case cases[] = {
        {"", "", "", "Please Specify Group"},
        {"North", "", "", "Please Specify Alias"},
        {"North", "Tx 1", "", "Password is too Short"},
        {"North", "Tx 1", "123", "Password is too Short"},
        {"North", "Tx 1", "1234", ""},
        {"A new group", "Tx 1", "12345", ""},
    };
    for (const Case& c : cases) {
        // The result is reset because an earlier accepted case would otherwise still read as
        // Accepted.
        dialog.setResult(QDialog::Rejected);
        dialog.cbGroups->setEditText(QString::fromLatin1(c.Group));
        dialog.edName->setText(QString::fromLatin1(c.Alias));
        dialog.edPassword->setText(QString::fromLatin1(c.Password));
        // The dialog is shown again because accepting it in the previous case hid it.
        dialog.show();
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        EXPECT_EQ(dialog.LastError(), QString::fromLatin1(c.Error)) << c.Group << "/" << c.Alias;
        const bool accepted = QString::fromLatin1(c.Error).isEmpty();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, accepted);
        EXPECT_EQ(dialog.ErrorBalloon()->isVisible(), !accepted);
        if (!accepted) {
            EXPECT_EQ(dialog.ErrorBalloon()->Caption(), QStringLiteral("Error"));
        }
    }
    // The last case typed "A new group", which matches no listed group, so GroupIndex is -1.
    EXPECT_EQ(dialog.GroupIndex(), -1); // the typed name
}

// A connection that is enabled but cannot work is warned about in a balloon
// on its field as the dialog opens, and "OK" still goes through (the device
// may be renamed or regrouped without mending it); a disabled one is not
// looked at.
TEST_F(EditDialogTest, EnabledConnectionsThatCannotWorkAreWarnedAboutNotRefused) {
    // When several connections fail, their messages are joined by newlines in the order USB, then
    // IP. The balloon points at the first failing field, which is the USB list in the combined
    // case.
    enum TField { fNone, fUsb, fCom, fIp };
    struct Case {
        const char* What;
        bool Usb, Com, Tcp;     // enabled
        // Index 0 of each list is "N/A". Index 1 is the first attached port: FT1234A for USB and
        // ttyUSB0 for COM.
        int UsbIndex, ComIndex; // 0 = "N/A"
        uint32_t Ip;
        const char* Warning; // empty: none
        TField Field;        // where the balloon points
    };
    const Case cases[] = {
        {"USB at N/A", true, false, false, 0, 0, 0, "Please Specify USB Device", fUsb},
        {"COM at N/A", false, true, false, 0, 0, 0, "Please Specify COM Port", fCom},
        {"TCP/IP at 0.0.0.0", false, false, true, 0, 0, 0, "Please Specify IP Address", fIp},
        {"USB and TCP/IP", true, false, true, 0, 0, 0, "Please Specify USB Device\nPlease Specify IP Address",
         fUsb},
        {"all three filled in", true, true, true, 1, 1, 0x0A000001, "", fNone},
        {"disabled ones are not looked at", false, false, false, 0, 0, 0, "", fNone},
    };
    const auto fieldOf = [this](TField F) -> QWidget* {
        switch (F) {
        case fUsb:
            return dialog.cbUSBS;
        case fCom:
            return dialog.cbCOMS;
        case fIp:
            return dialog.edIP;
        default:
            return nullptr;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Hiding and then showing the dialog reruns the warning check that happens as it opens.
        dialog.hide();
        dialog.setResult(QDialog::Rejected);
        dialog.cbGroups->setEditText(QStringLiteral("North"));
        dialog.edName->setText(QStringLiteral("Tx 1"));
        dialog.edPassword->setText(QStringLiteral("1234"));
        dialog.cbEnableUSB->setChecked(c.Usb);
        dialog.cbEnableCOM->setChecked(c.Com);
        dialog.cbEnableTCP->setChecked(c.Tcp);
        dialog.cbUSBS->setCurrentIndex(c.UsbIndex);
        dialog.cbCOMS->setCurrentIndex(c.ComIndex);
        dialog.edIP->SetValue(c.Ip);
        dialog.show();
        const QString warning = QString::fromLatin1(c.Warning);
        if (!warning.isEmpty()) {
            // The test waits up to five seconds for the balloon to appear after show() before
            // reading it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.WarningBalloon()->isVisible(); }, 5000));
            EXPECT_EQ(dialog.LinkWarning().toStdString(), c.Warning);
            EXPECT_EQ(dialog.WarningBalloon()->Caption(), QStringLiteral("Warning"));
            EXPECT_EQ(dialog.WarningBalloon()->AlignControl(), fieldOf(c.Field));
            const QList<QLabel*> labels = dialog.WarningBalloon()->findChildren<QLabel*>();
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) {
                return l->text() == warning && l->accessibleName() == QStringLiteral("Warning");
            })) << "the warning reads out";
        }
        // Clicking OK is still accepted with the warning in place, and the warning text stays as
        // it was.
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        EXPECT_EQ(dialog.LastError(), QString());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.ErrorBalloon()->isVisible());
        EXPECT_EQ(dialog.LinkWarning().toStdString(), c.Warning);
    }

    // The warning follows the operator's changes while the dialog is open.
    dialog.cbEnableUSB->setChecked(false);
    dialog.cbEnableCOM->setChecked(false);
    dialog.cbEnableTCP->setChecked(false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isVisible(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.LinkWarning(), QString());
    // USB is set to "N/A" first, so ticking it makes the warning appear at once, with no wait.
    // Picking entry 1 then clears the warning straight away.
    dialog.cbUSBS->setCurrentIndex(0);
    dialog.cbEnableUSB->setChecked(true);
    EXPECT_TRUE(dialog.WarningBalloon()->isVisible());
    EXPECT_EQ(dialog.LinkWarning(), QStringLiteral("Please Specify USB Device"));
    dialog.cbUSBS->setCurrentIndex(1);
    EXPECT_FALSE(dialog.WarningBalloon()->isVisible());
    EXPECT_EQ(dialog.LinkWarning(), QString());
}

// A screen reader or a test robot finds the two lists by what they are,
// whatever entry they show.
TEST_F(EditDialogTest, ListsAreNamedByWhatTheyHold) {
    // Each list's accessible name stays fixed whatever entry it shows, while its value is the
    // entry's text.
    const std::pair<QComboBox*, QString> lists[] = {{dialog.cbUSBS, QStringLiteral("USB Device")},
                                                    {dialog.cbCOMS, QStringLiteral("COM Port")}};
    for (const auto& [list, name] : lists) {
        for (int i = 0; i < list->count(); ++i) {
            list->setCurrentIndex(i);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->text(QAccessible::Name).toStdString(), name.toStdString()) << i;
            EXPECT_EQ(a->text(QAccessible::Value).toStdString(), list->itemText(i).toStdString());
            EXPECT_EQ(a->role(), QAccessible::ComboBox);
            EXPECT_TRUE(a->actionInterface() != nullptr && a->actionInterface()->actionNames().contains(
                                                               QAccessibleActionInterface::showMenuAction()));
        }
    }
}

// Typing a name that matches an existing group makes GroupIndex follow the text: "North" gives 0
// even though index 1 was chosen just before.
TEST_F(EditDialogTest, ChosenGroupAndTypedNameOfAnExistingGroup) {
    dialog.cbGroups->setCurrentIndex(1);
    EXPECT_EQ(dialog.GroupIndex(), 1);
    dialog.cbGroups->setEditText(QStringLiteral("North"));
    EXPECT_EQ(dialog.GroupIndex(), 0);
}

// The limits are 64 characters for the password and 255 for the name.
TEST_F(EditDialogTest, PasswordFieldHoldsWhatTheRecordKeeps) {
    EXPECT_EQ(dialog.edPassword->maxLength(), 64);
    EXPECT_EQ(dialog.edName->maxLength(), 255);
    EXPECT_EQ(dialog.edPassword->echoMode(), QLineEdit::Password);
}

// All six ordered pairs with ticked different from before are tried, and clicking one box clears
// whichever other box was ticked. The last pass has ticked and before both equal to 2, so it skips
// the click and leaves TCP ticked for the final click below.
TEST_F(EditDialogTest, DefaultSwitchesAreExclusive) {
    QCheckBox* boxes[] = {dialog.cbDefUSB, dialog.cbDefCOM, dialog.cbDefTCP};
    for (int ticked = 0; ticked < 3; ++ticked) {
        for (int before = 0; before < 3; ++before) {
            for (QCheckBox* b : boxes)
                b->setChecked(false);
            boxes[before]->setChecked(true);
            if (before == ticked)
                continue;
            QTest::mouseClick(boxes[ticked], Qt::LeftButton);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(boxes[i]->isChecked(), i == ticked) << ticked << before << i;
        }
    }
    // Clearing one changes nothing else; all three may be clear.
    QTest::mouseClick(dialog.cbDefTCP, Qt::LeftButton);
    for (QCheckBox* b : boxes)
        EXPECT_FALSE(b->isChecked());
}

// The USB list holds "N/A" plus two serials and the COM list "N/A" plus ttyUSB0. A refresh sets
// each list back to "N/A", where the chosen values read as empty.
TEST_F(EditDialogTest, ListsHoldNAThenWhatIsAttachedAndRefreshDropsTheChoice) {
    ASSERT_EQ(dialog.cbUSBS->count(), 3);
    EXPECT_EQ(dialog.cbUSBS->itemText(0), QStringLiteral("N/A"));
    EXPECT_EQ(dialog.cbUSBS->itemText(2), QStringLiteral("FT1234B"));
    EXPECT_EQ(dialog.cbCOMS->count(), 2);
    dialog.cbUSBS->setCurrentIndex(2);
    dialog.cbCOMS->setCurrentIndex(1);
    EXPECT_EQ(dialog.USBSerial(), QStringLiteral("FT1234B"));
    EXPECT_EQ(dialog.COMName(), QStringLiteral("ttyUSB0"));
    QTest::mouseClick(dialog.btnRefreshUSB, Qt::LeftButton);
    QTest::mouseClick(dialog.btnRefreshCOM, Qt::LeftButton);
    EXPECT_EQ(dialog.cbUSBS->currentIndex(), 0);
    EXPECT_EQ(dialog.USBSerial(), QString());
    EXPECT_EQ(dialog.COMName(), QString());
}

// The stored serial FT1234A matches the attached "ft1234a" regardless of case, so toUpper() is
// applied before comparing. An unplugged stored serial is still shown, marked "not present".
TEST(EditDialogDevice, StoredValuesShowAndSurviveOK) {
    struct Case {
        const char* Name;
        QStringList Usb; // attached now
        QStringList Com;
        const char* StoredUsb;
        const char* StoredCom;
        bool UsbPresent;
    };
    const Case cases[] = {
        {"plugged in, other case",
         {QStringLiteral("ft1234a")},
         {QStringLiteral("ttyS0")},
         "FT1234A",
         "ttyS0",
         true},
        {"unplugged", {}, {}, "FT9999A", "ttyUSB3", false},
    };
    for (const Case& c : cases) {
        TEditDeviceForm dialog(nullptr, Ports(c.Usb, c.Com));
        dialog.SetEditMode(demEdit);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Device"));
        TDev dev;
        TDeviceConfig config = DeviceConfig(QStringLiteral("Tx"), 1);
        config.USBEnabled = 1;
        config.USBSerial.SetText(QString::fromLatin1(c.StoredUsb));
        config.COMEnabled = 1;
        config.COMName.SetText(QString::fromLatin1(c.StoredCom));
        config.TCPEnabled = 1;
        config.TCPDefault = 1;
        config.TCPIP = 0x0A000005;
        config.TCPPort = 80; // below 1024: kept
        dev.SetConfig(config);
        dialog.SetEditDevice(&dev);
        EXPECT_EQ(dialog.USBSerial().toUpper(), QString::fromLatin1(c.StoredUsb)) << c.Name;
        EXPECT_EQ(dialog.COMName(), QString::fromLatin1(c.StoredCom)) << c.Name;
        const QString shown = dialog.cbUSBS->currentText();
        EXPECT_EQ(shown.contains(QStringLiteral("not present")), !c.UsbPresent) << c.Name;
        EXPECT_EQ(dialog.Port(), 80);
        EXPECT_EQ(dialog.IPValue(), 0x0A000005u);
        EXPECT_TRUE(dialog.cbDefTCP->isChecked());
        // The password "0000" is expected to come from the config that DeviceConfig builds, since
        // the test never sets it.
        EXPECT_EQ(dialog.Password(), QStringLiteral("0000"));
        // A refresh still drops the choice back to "N/A", and keeps the
        // stored one in the list for choosing again.
        dialog.RefreshUSB();
        EXPECT_EQ(dialog.USBSerial(), QString());
        // MatchFixedString finds the stored serial regardless of case, and the index must be at
        // least 1 because index 0 is "N/A".
        EXPECT_GE(
            dialog.cbUSBS->findData(QString::fromLatin1(c.StoredUsb), Qt::UserRole, Qt::MatchFixedString), 1);
    }
}

// The device's own serial port, held by its own connection, is not free and
// so not among the ports listed; it is shown as in use (it is there), not as
// unplugged, and stays chosen.
TEST(EditDialogDevice, OwnSerialPortInUseIsListedAsInUse) {
    // openpty gives a pseudo-terminal pair whose slave stands in for the device's serial port.
    int master = -1;
    int slave = -1;
    char path[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, path, nullptr, nullptr), 0);
    // mid(5) strips the "/dev/" prefix from the slave's path.
    const QString port = QString::fromLatin1(path).mid(5); // "pts/N"
    TDev dev;
    TDeviceConfig config = DeviceConfig(QStringLiteral("Serial"), 1);
    config.COMEnabled = 1;
    config.COMName.SetText(port);
    dev.SetConfig(config);
    auto conn = std::make_unique<TConnCOM>(true);
    conn->SetProperties({port});
    TConnCOM* com = conn.get();
    dev.SetConn(std::move(conn));
    dev.Connect();
    // The connection must actually hold the port before the listing is taken, or the port would
    // show up as free.
    ASSERT_TRUE(QTest::qWaitFor([&] { return com->Connected(); }, 10000))
        << com->LastErrorReason().toStdString();

    TPortLister ports;
    // FreePorts leaves out the port the connection holds, so the lister offers nothing, yet the
    // dialog must still show the device's port as "(in use)".
    ports.ComPorts = [port] { return TConnCOM::FreePorts({port}); }; // what the system offers
    ASSERT_TRUE(ports.ComPorts().isEmpty()) << "the port is held by the device's connection";
    TEditDeviceForm dialog(nullptr, ports);
    dialog.SetEditMode(demEdit);
    dialog.SetEditDevice(&dev);
    EXPECT_EQ(dialog.COMName().toStdString(), port.toStdString());
    EXPECT_EQ(dialog.cbCOMS->currentText().toStdString(), (port + QStringLiteral(" (in use)")).toStdString());
    EXPECT_FALSE(dialog.cbCOMS->currentText().contains(QStringLiteral("not present")));
    // After a refresh, the held port is still listed with the "(in use)" suffix, after "N/A".
    dialog.RefreshCOM(); // still held: listed as in use, for choosing again
    const int i = dialog.cbCOMS->findData(port, Qt::UserRole);
    ASSERT_GE(i, 1);
    EXPECT_EQ(dialog.cbCOMS->itemText(i).toStdString(), (port + QStringLiteral(" (in use)")).toStdString());

    // Disconnecting and waiting for it to finish comes before the pty descriptors are closed.
    dev.Disconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !com->Connected(); }, 10000));
    ::close(master);
    ::close(slave);
}

// With no ports attached, the USB list holds only "N/A". The port defaults to 1234, and its
// minimum is 1.
TEST(EditDialogMode, NewModeCaptionAndEmptyFields) {
    TEditDeviceForm dialog(nullptr, Rig::NoPorts());
    dialog.SetEditMode(demNew);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Device"));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.IPValue(), 0u);
    EXPECT_EQ(dialog.Port(), 1234);
    EXPECT_EQ(dialog.edPort->minimum(), 1);
    EXPECT_EQ(dialog.cbUSBS->count(), 1);
    EXPECT_EQ(dialog.cbGroups->lineEdit()->placeholderText(), QStringLiteral("Select or Enter Group Name"));
    // Every line edit, button and combo box needs an accessible name, except the inner editors
    // whose parent is a combo box or spin box.
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QAbstractButton*>(w) != nullptr ||
            qobject_cast<QComboBox*>(w) != nullptr) {
            if (w->accessibleName().isEmpty() && qobject_cast<QComboBox*>(w->parentWidget()) == nullptr &&
                qobject_cast<QSpinBox*>(w->parentWidget()) == nullptr) {
                ADD_FAILURE() << "unnamed control " << w->metaObject()->className();
            }
        }
    }
}

} // namespace
