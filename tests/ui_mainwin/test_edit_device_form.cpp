// The edit-device dialog: the checks of "OK", the default switches, the
// connection lists, and what a device's stored values become.
#include "mainwin_test_support.h"

#include "EditDeviceForm.h"

using namespace mwtest;

namespace {

TPortLister Ports(QStringList Usb, QStringList Com) {
    TPortLister p;
    p.UsbSerials = [Usb] { return Usb; };
    p.ComPorts = [Com] { return Com; };
    return p;
}

struct EditDialogTest : ::testing::Test {
    TEditDeviceForm dialog{
        nullptr, Ports({QStringLiteral("FT1234A"), QStringLiteral("FT1234B")}, {QStringLiteral("ttyUSB0")})};
    void SetUp() override {
        dialog.SetGroups({{QStringLiteral("North"), nullptr}, {QStringLiteral("South"), nullptr}});
        dialog.show();
    }
};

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
        dialog.setResult(QDialog::Rejected);
        dialog.cbGroups->setEditText(QString::fromLatin1(c.Group));
        dialog.edName->setText(QString::fromLatin1(c.Alias));
        dialog.edPassword->setText(QString::fromLatin1(c.Password));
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
    EXPECT_EQ(dialog.GroupIndex(), -1); // the typed name
}

TEST_F(EditDialogTest, ChosenGroupAndTypedNameOfAnExistingGroup) {
    dialog.cbGroups->setCurrentIndex(1);
    EXPECT_EQ(dialog.GroupIndex(), 1);
    dialog.cbGroups->setEditText(QStringLiteral("North"));
    EXPECT_EQ(dialog.GroupIndex(), 0);
}

TEST_F(EditDialogTest, PasswordFieldHoldsWhatTheRecordKeeps) {
    EXPECT_EQ(dialog.edPassword->maxLength(), 64);
    EXPECT_EQ(dialog.edName->maxLength(), 255);
    EXPECT_EQ(dialog.edPassword->echoMode(), QLineEdit::Password);
}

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
        EXPECT_EQ(dialog.Password(), QStringLiteral("0000"));
        // A refresh still drops the choice back to "N/A", and keeps the
        // stored one in the list for choosing again.
        dialog.RefreshUSB();
        EXPECT_EQ(dialog.USBSerial(), QString());
        EXPECT_GE(
            dialog.cbUSBS->findData(QString::fromLatin1(c.StoredUsb), Qt::UserRole, Qt::MatchFixedString), 1);
    }
}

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
