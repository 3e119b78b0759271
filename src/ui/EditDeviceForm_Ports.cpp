// The connection lists of the edit dialog and filling it from a device.
#include "Dev.h"
#include "EditDeviceForm.h"
#include "SerialTransport.h"
#include "lang.h"

namespace {
// The item data of an entry: the bridge serial or port name it stands for.
constexpr int NameRole = Qt::UserRole;
} // namespace

QString TEditDeviceForm::NotPresentText(const QString& Name) {
    return Name + QStringLiteral(" ") + lang::tr("(not present)");
}

QString TEditDeviceForm::InUseText(const QString& Name) {
    return Name + QStringLiteral(" ") + lang::tr("(in use)");
}

QString TEditDeviceForm::UnlistedText(const QString& Name, const QString& InUse) {
    return !InUse.isEmpty() && Name.compare(InUse, Qt::CaseInsensitive) == 0 ? InUseText(Name)
                                                                             : NotPresentText(Name);
}

void TEditDeviceForm::FillList(QComboBox* List, const QStringList& Names, const QString& Stored,
                               const QString& InUse) {
    List->clear();
    List->addItem(lang::tr("N/A"), QString());
    for (const QString& n : Names)
        List->addItem(n, n);
    if (!Stored.isEmpty() && List->findData(Stored, NameRole, Qt::MatchFixedString) < 0)
        List->addItem(UnlistedText(Stored, InUse), Stored);
    List->setCurrentIndex(0);
}

void TEditDeviceForm::SelectStored(QComboBox* List, const QString& Name, const QString& InUse) {
    if (Name.isEmpty()) {
        List->setCurrentIndex(0);
        return;
    }
    // MatchFixedString compares without regard to letter case.
    int i = List->findData(Name, NameRole, Qt::MatchFixedString);
    if (i < 0) {
        List->addItem(UnlistedText(Name, InUse), Name);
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
    FillList(cbUSBS, FPorts.UsbSerials ? FPorts.UsbSerials() : QStringList(), FStoredUSB, QString());
}

void TEditDeviceForm::RefreshCOM() {
    FillList(cbCOMS, FPorts.ComPorts ? FPorts.ComPorts() : QStringList(), FStoredCOM, FInUseCOM);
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
    // The ports listed are those no program holds, so a port the device is
    // connected through right now is missing from the list although it is
    // plugged in.
    const auto* com = dynamic_cast<const TConnCOM*>(Device->Conn());
    FInUseCOM = com != nullptr && com->Connected() ? com->Port() : QString();
    SelectStored(cbUSBS, FStoredUSB, QString());
    SelectStored(cbCOMS, FStoredCOM, FInUseCOM);
    edIP->SetValue(c.TCPIP);
    edPort->setValue(c.TCPPort);
}
