// The connection lists of the edit dialog and filling it from a device.
#include "Dev.h"
#include "EditDeviceForm.h"
#include "lang.h"

namespace {
// The item data of an entry: the bridge serial or port name it stands for.
constexpr int NameRole = Qt::UserRole;
} // namespace

QString TEditDeviceForm::NotPresentText(const QString& Name) {
    return Name + QStringLiteral(" ") + lang::tr("(not present)");
}

void TEditDeviceForm::FillList(QComboBox* List, const QStringList& Names, const QString& Stored) {
    List->clear();
    List->addItem(lang::tr("N/A"), QString());
    for (const QString& n : Names)
        List->addItem(n, n);
    if (!Stored.isEmpty() && List->findData(Stored, NameRole, Qt::MatchFixedString) < 0)
        List->addItem(NotPresentText(Stored), Stored);
    List->setCurrentIndex(0);
}

void TEditDeviceForm::SelectStored(QComboBox* List, const QString& Name) {
    if (Name.isEmpty()) {
        List->setCurrentIndex(0);
        return;
    }
    // MatchFixedString compares without regard to letter case.
    int i = List->findData(Name, NameRole, Qt::MatchFixedString);
    if (i < 0) {
        List->addItem(NotPresentText(Name), Name);
        i = List->count() - 1;
    }
    List->setCurrentIndex(i);
}

QString TEditDeviceForm::ChosenName(const QComboBox* List) {
    if (List->currentIndex() <= 0)
        return {};
    return List->currentData(NameRole).toString();
}

void TEditDeviceForm::RefreshUSB() {
    FillList(cbUSBS, FPorts.UsbSerials ? FPorts.UsbSerials() : QStringList(), FStoredUSB);
}

void TEditDeviceForm::RefreshCOM() {
    FillList(cbCOMS, FPorts.ComPorts ? FPorts.ComPorts() : QStringList(), FStoredCOM);
}

QString TEditDeviceForm::USBSerial() const {
    return ChosenName(cbUSBS);
}

QString TEditDeviceForm::COMName() const {
    return ChosenName(cbCOMS);
}

void TEditDeviceForm::SetEditDevice(const TDev* Device) {
    if (Device == nullptr || Device->Config() == nullptr)
        return;
    const TDeviceConfig& c = *Device->Config();
    edName->setText(c.Name.Text());
    edPassword->setText(c.Password.Text());
    cbEnableUSB->setChecked(c.USBEnabled != 0);
    cbDefUSB->setChecked(c.USBDefault != 0);
    cbEnableCOM->setChecked(c.COMEnabled != 0);
    cbDefCOM->setChecked(c.COMDefault != 0);
    cbEnableTCP->setChecked(c.TCPEnabled != 0);
    cbDefTCP->setChecked(c.TCPDefault != 0);
    FStoredUSB = c.USBSerial.Text();
    FStoredCOM = c.COMName.Text();
    SelectStored(cbUSBS, FStoredUSB);
    SelectStored(cbCOMS, FStoredCOM);
    edIP->SetValue(c.TCPIP);
    edPort->setValue(c.TCPPort);
}
