#pragma once
// The dialog in which the operator creates a device or changes one: its
// group, alias and password and its three connections (USB bridge, serial
// port, TCP/IP), each with an "Enable" and a "Default" switch.
//
// "OK" checks that a group and an alias are given and that the password is
// long enough; the main window copies the results into the device's
// configuration after "OK". An enabled connection that names no bridge, port
// or address is warned about in a balloon on its field while the dialog is
// open (as it opens, and as the operator changes the connections), never
// refused: the device may still be renamed or regrouped and stored as it is.
//
// The USB and COM lists hold "N/A" followed by what is attached now (for
// serial ports: what no program holds). A device whose bridge or port is not
// listed keeps its stored one: it is listed, marked as in use when the
// device's own connection holds it and as not present otherwise, and stays
// selected, so "OK" does not erase it.

#include "Balloon.h"
#include "IPEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TDev;
class TDeviceGroup;

enum TDeviceEditMode : int32_t { demNew = 0, demEdit = 1 };

// What is attached now: the serial numbers of the receivers' USB bridges and
// the serial ports that are free. The default asks the transports; tests
// give lists of their own.
struct TPortLister {
    std::function<QStringList()> UsbSerials;
    std::function<QStringList()> ComPorts;
    [[nodiscard]] static TPortLister System();
};

struct TGroupEntry {
    QString Name;
    TDeviceGroup* Group = nullptr;
};

class TEditDeviceForm : public QDialog {
    Q_OBJECT
public:
    // The longest alias and password the device's record keeps.
    static constexpr int ALIAS_MAX = 255;
    static constexpr int PASSWORD_MAX = 64;
    static constexpr int PASSWORD_MIN = 4;

    explicit TEditDeviceForm(QWidget* Parent = nullptr, TPortLister Ports = TPortLister::System());
    ~TEditDeviceForm() override;

    [[nodiscard]] TDeviceEditMode EditMode() const { return FEditMode; }
    void SetEditMode(TDeviceEditMode Mode);
    void SetGroups(const std::vector<TGroupEntry>& Groups);
    // Fills the fields from the device's configuration.
    void SetEditDevice(const TDev* Device);
    void RefreshUSB();
    void RefreshCOM();

    // --- results, read after "OK"
    // The selected group entry, or -1 when a new name was typed.
    [[nodiscard]] int GroupIndex() const;
    [[nodiscard]] TDeviceGroup* SelectedGroup() const;
    [[nodiscard]] QString GroupText() const { return cbGroups->currentText(); }
    [[nodiscard]] QString Alias() const { return edName->text(); }
    [[nodiscard]] QString Password() const { return edPassword->text(); }
    // The chosen bridge serial / port name; empty for "N/A".
    [[nodiscard]] QString USBSerial() const;
    [[nodiscard]] QString COMName() const;
    [[nodiscard]] uint32_t IPValue() const { return edIP->Value(); }
    [[nodiscard]] int Port() const { return edPort->value(); }

    // Runs the checks of "OK"; the first failure shows the error balloon on
    // its field and keeps the dialog open.
    void accept() override;
    // The error shown by the last failed check, empty when none failed.
    [[nodiscard]] QString LastError() const { return FLastError; }
    // The error balloon, made now if no error was shown yet.
    [[nodiscard]] TBalloon* ErrorBalloon() const { return FBalloon.Get(); }
    // The warnings about enabled connections that name nothing, one line
    // each, as last shown in the warning balloon; empty when there are none.
    [[nodiscard]] QString LinkWarning() const { return FLinkWarning; }
    // The warning balloon, made now if no warning was shown yet.
    [[nodiscard]] TBalloon* WarningBalloon() const { return FWarningBalloon.Get(); }

    // The text that marks a stored bridge or port that is not attached now.
    [[nodiscard]] static QString NotPresentText(const QString& Name);
    // The text that marks the device's own port, held by its own connection.
    [[nodiscard]] static QString InUseText(const QString& Name);

    QComboBox* cbGroups = nullptr;
    QGroupBox* gbGroup = nullptr;
    QLineEdit* edName = nullptr;
    QLineEdit* edPassword = nullptr;
    // "Keep connected": the connection watchdog holds the link (ConnectionWatchdog.h).
    QCheckBox* cbKeepConnected = nullptr;
    QComboBox* cbUSBS = nullptr;
    QPushButton* btnRefreshUSB = nullptr;
    QCheckBox* cbEnableUSB = nullptr;
    QCheckBox* cbDefUSB = nullptr;
    QComboBox* cbCOMS = nullptr;
    QPushButton* btnRefreshCOM = nullptr;
    QCheckBox* cbEnableCOM = nullptr;
    QCheckBox* cbDefCOM = nullptr;
    TIPEdit* edIP = nullptr;
    QSpinBox* edPort = nullptr;
    QCheckBox* cbEnableTCP = nullptr;
    QCheckBox* cbDefTCP = nullptr;
    QPushButton* Button1 = nullptr; // "OK"
    QPushButton* Button2 = nullptr; // "Cancel"

protected:
    // The warning about the connections is shown once the dialog is placed.
    void showEvent(QShowEvent* Event) override;

private:
    void BuildControls();
    QGroupBox* BuildConnectionBox(const QString& Title, const QString& ListName, QComboBox*& List,
                                  QPushButton*& Refresh, QCheckBox*& Enable, QCheckBox*& Default);
    void BuildTcpBox(QGroupBox* Box);
    // Ticking one "Default" clears the other two.
    void DefaultTicked(QCheckBox* Ticked);
    void ShowError(QWidget* Target, const QString& Message);
    // Shows the warning balloon on the first enabled connection that names
    // nothing, hides it when there is none; a warning already shown is not
    // shown again until it changes.
    void UpdateLinkWarning();
    // "N/A", the attached names, and the device's stored name when it is not
    // among them, marked as in use when it is InUse and as not present
    // otherwise; "N/A" is selected.
    static void FillList(QComboBox* List, const QStringList& Names, const QString& Stored,
                         const QString& InUse);
    // Selects the entry equal to Name (case ignored); a name not listed is
    // added, marked as FillList marks it, and selected.
    static void SelectStored(QComboBox* List, const QString& Name, const QString& InUse);
    // The entry text of a stored name that is not listed.
    [[nodiscard]] static QString UnlistedText(const QString& Name, const QString& InUse);
    [[nodiscard]] static QString ChosenName(const QComboBox* List);
    void SetUpBalloon(TBalloon& Balloon);
    void SetUpWarningBalloon(TBalloon& Balloon);

    TPortLister FPorts;
    TDeviceEditMode FEditMode = demNew;
    std::vector<TGroupEntry> FGroups;
    // Made with the first error: most edits show none.
    mutable TBalloonOnDemand FBalloon{[this] { return this; }, [this](TBalloon& b) { SetUpBalloon(b); }};
    QLabel* FInfoLabel = nullptr;
    QString FLastError;
    mutable TBalloonOnDemand FWarningBalloon{[this] { return this; },
                                             [this](TBalloon& b) { SetUpWarningBalloon(b); }};
    QLabel* FWarningLabel = nullptr;
    QString FLinkWarning;
    // The bridge serial and port name of the device being edited.
    QString FStoredUSB;
    QString FStoredCOM;
    // The port the device's own connection holds open; empty when none.
    QString FInUseCOM;
};
