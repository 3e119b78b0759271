/*
 * The dialog that creates or edits a device record: a group picked or typed, an alias, a password,
 * a "Keep connected" tick, and three connection boxes (USB, COM, TCP/IP), each with an Enable and
 * a Default tick. The constructor builds the controls, fills the USB and COM lists through the
 * port lister it is given, and starts in new-device mode; SetEditMode and SetGroups switch the
 * title and fill the group list afterwards. OK checks group, alias and password length and points
 * an error balloon at the first field that fails. An enabled connection with no target only raises
 * a warning balloon, which is rebuilt on every change while the dialog is visible.
 */
#include "EditDeviceForm.h"

#include "Accessibility.h"
#include "DevManager.h"
#include "MainPictures.h"
#include "SerialTransport.h"
#include "UsbTransport.h"
#include "lang.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// Sets only the accessible name, the text a screen reader announces for the control, whatever
// caption it shows.
void Name(QWidget* W, const QString& Text) {
    W->setAccessibleName(Text);
}
} // namespace

// The lister over the real ports: the serials of the FTDI devices enumerated with
// TConnUSBftdi::ReceiverBridgeID, and the COM port names the serial transport lists. Each is a
// lambda, so every refresh enumerates again.
TPortLister TPortLister::System() {
    TPortLister p;
    p.UsbSerials = [] {
        QStringList serials;
        for (const FT_Device_Info_Node& node : TConnUSBftdi::EnumerateDevices(TConnUSBftdi::ReceiverBridgeID))
            serials << QString::fromStdString(FtdiNodeSerial(node));
        return serials;
    };
    p.ComPorts = [] { return TConnCOM::EnumerateDevices(); };
    return p;
}

// The lister is moved in and kept, so both refresh buttons ask the same source. BuildControls must
// run before RefreshCOM and RefreshUSB, which fill the lists it creates. expandedTo keeps the
// larger value in each dimension: a size hint of 380x410 gives a fixed 380x425.
TEditDeviceForm::TEditDeviceForm(QWidget* Parent, TPortLister Ports)
    : QDialog(Parent), FPorts(std::move(Ports)) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    BuildControls();
    // Its designed size, or what its captions need in a larger font.
    setFixedSize(QSize(359, 425).expandedTo(sizeHint()));
    RefreshCOM();
    RefreshUSB();
    edName->clear();
    edPassword->clear();
    // 0 is the value of an IP with no address: an enabled TCP connection with it draws the link
    // warning.
    edIP->SetValue(0);
    SetEditMode(demNew);
}

TEditDeviceForm::~TEditDeviceForm() = default;

// Prepares the error balloon. Its label belongs to the balloon and is the one ShowError fills. The
// caption is set in ShowError, not here.
void TEditDeviceForm::SetUpBalloon(TBalloon& Balloon) {
    Balloon.SetAlignV(blnTop);
    Balloon.SetAlignH(blnCenter);
    Balloon.LoadIcon(QStringLiteral(":/ERROR"));
    FInfoLabel = new QLabel(&Balloon);
    FInfoLabel->setAccessibleName(lang::tr("Error"));
    Balloon.Adopt(FInfoLabel);
    Balloon.SetDuration(5000);
}

// The warning balloon's caption is fixed here. Its label is the one UpdateLinkWarning fills.
void TEditDeviceForm::SetUpWarningBalloon(TBalloon& Balloon) {
    Balloon.SetAlignV(blnTop);
    Balloon.SetAlignH(blnCenter);
    Balloon.LoadIcon(QStringLiteral(":/INFO"));
    Balloon.SetCaption(lang::tr("Warning"));
    FWarningLabel = new QLabel(&Balloon);
    FWarningLabel->setAccessibleName(lang::tr("Warning"));
    Balloon.Adopt(FWarningLabel);
    Balloon.SetDuration(5000);
}

// Builds every control first and wires the signals last, so each connect finds its widget already
// made.
void TEditDeviceForm::BuildControls() {
    auto* top = new QVBoxLayout(this);

    gbGroup = new QGroupBox(this);
    gbGroup->setFlat(true);
    auto* form = new QFormLayout(gbGroup);
    form->setContentsMargins(0, 0, 0, 0);
    cbGroups = new QComboBox(gbGroup);
    cbGroups->setEditable(true);
    // A typed name is never added to the list; GroupIndex decides whether it names an existing
    // group.
    cbGroups->setInsertPolicy(QComboBox::NoInsert);
    cbGroups->lineEdit()->setPlaceholderText(lang::tr("Select or Enter Group Name"));
    Name(cbGroups, lang::tr("Group"));
    form->addRow(lang::tr("Group"), cbGroups);
    edName = new QLineEdit(gbGroup);
    edName->setMaxLength(ALIAS_MAX);
    edName->setPlaceholderText(lang::tr("Enter Device Alias Here"));
    Name(edName, lang::tr("Alias"));
    form->addRow(lang::tr("Alias"), edName);
    edPassword = new QLineEdit(gbGroup);
    // As long as the record keeps: a longer password would be cut when
    // stored, and the receiver would never accept it.
    edPassword->setMaxLength(PASSWORD_MAX);
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setPlaceholderText(lang::tr("Enter Device Password Here"));
    Name(edPassword, lang::tr("Password"));
    form->addRow(lang::tr("Password"), edPassword);
    // Kept beside the device's record, not in it: the main window reads and
    // writes it.
    cbKeepConnected = new QCheckBox(lang::tr("Keep connected"), gbGroup);
    cbKeepConnected->setToolTip(
        lang::tr("Connect again by itself when the link is lost or falls silent, until you disconnect"));
    Name(cbKeepConnected, lang::tr("Keep connected"));
    form->addRow(QString(), cbKeepConnected);
    top->addWidget(gbGroup);

    top->addWidget(BuildConnectionBox(QStringLiteral("USB"), lang::tr("USB Device"), cbUSBS, btnRefreshUSB,
                                      cbEnableUSB, cbDefUSB));
    top->addWidget(BuildConnectionBox(QStringLiteral("COM"), lang::tr("COM Port"), cbCOMS, btnRefreshCOM,
                                      cbEnableCOM, cbDefCOM));
    auto* tcp = new QGroupBox(QStringLiteral("TCP/IP"), this);
    BuildTcpBox(tcp);
    top->addWidget(tcp);
    top->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(lang::tr("OK"), this);
    Button1->setDefault(true);
    Name(Button1, lang::tr("OK"));
    Button2 = new QPushButton(lang::tr("Cancel"), this);
    Name(Button2, lang::tr("Cancel"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    top->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TEditDeviceForm::accept);
    connect(Button2, &QPushButton::clicked, this, &TEditDeviceForm::reject);

    // clicked fires only on a user's click, not on setChecked. So the unticking in DefaultTicked
    // does not call back into it. Unticking the only Default box leaves no default.
    for (QCheckBox* box : {cbDefUSB, cbDefCOM, cbDefTCP})
        connect(box, &QCheckBox::clicked, this, [this, box](bool Checked) {
            if (Checked)
                DefaultTicked(box);
        });
    connect(btnRefreshUSB, &QPushButton::clicked, this, &TEditDeviceForm::RefreshUSB);
    connect(btnRefreshCOM, &QPushButton::clicked, this, &TEditDeviceForm::RefreshCOM);
    // toggled also fires when code sets a box, as when a record is loaded; UpdateLinkWarning
    // ignores changes until the dialog is visible.
    for (QCheckBox* box : {cbEnableUSB, cbEnableCOM, cbEnableTCP})
        connect(box, &QCheckBox::toggled, this, &TEditDeviceForm::UpdateLinkWarning);
    for (QComboBox* list : {cbUSBS, cbCOMS})
        connect(list, &QComboBox::currentIndexChanged, this, &TEditDeviceForm::UpdateLinkWarning);
    connect(edIP, &TIPEdit::Changed, this, &TEditDeviceForm::UpdateLinkWarning);
}

// The USB and COM boxes share this builder; it hands back its widgets through the pointer
// references. The box's bold font would pass to its children, so each child gets the plain copy.
// The list spans columns 0 to 2 and the refresh button takes column 3. Column 2 stretches and
// takes the spare width.
QGroupBox* TEditDeviceForm::BuildConnectionBox(const QString& Title, const QString& ListName,
                                               QComboBox*& List, QPushButton*& Refresh, QCheckBox*& Enable,
                                               QCheckBox*& Default) {
    auto* box = new QGroupBox(Title, this);
    QFont bold = box->font();
    bold.setBold(true);
    box->setFont(bold);
    QFont plain = bold;
    plain.setBold(false);
    auto* grid = new QGridLayout(box);
    List = new QComboBox(box);
    List->setFont(plain);
    SetListAccessibleName(List, ListName);
    Refresh = new QPushButton(box);
    Refresh->setIcon(MainIcon(TMainPicture::Refresh));
    Refresh->setToolTip(lang::tr("Refresh"));
    Name(Refresh, lang::tr("Refresh") + QStringLiteral(" ") + Title);
    Enable = new QCheckBox(lang::tr("Enable"), box);
    Enable->setFont(plain);
    Name(Enable, Title + QStringLiteral(" ") + lang::tr("Enable"));
    Default = new QCheckBox(lang::tr("Default"), box);
    Default->setFont(plain);
    Name(Default, Title + QStringLiteral(" ") + lang::tr("Default"));
    grid->addWidget(List, 0, 0, 1, 3);
    grid->addWidget(Refresh, 0, 3);
    grid->addWidget(Enable, 1, 0);
    grid->addWidget(Default, 1, 1);
    grid->setColumnStretch(2, 1);
    return box;
}

// Same font scheme as BuildConnectionBox. The IP and port labels are buddies of their fields, so
// their mnemonics move focus there.
void TEditDeviceForm::BuildTcpBox(QGroupBox* Box) {
    QFont bold = Box->font();
    bold.setBold(true);
    Box->setFont(bold);
    QFont plain = bold;
    plain.setBold(false);
    auto* grid = new QGridLayout(Box);
    auto* ipLabel = new QLabel(lang::tr("IP"), Box);
    ipLabel->setFont(plain);
    edIP = new TIPEdit(Box);
    edIP->setFont(plain);
    Name(edIP, lang::tr("IP"));
    auto* portLabel = new QLabel(lang::tr("Port"), Box);
    portLabel->setFont(plain);
    edPort = new QSpinBox(Box);
    edPort->setFont(plain);
    // Every port a receiver can listen on; a stored port below 1024 is kept.
    edPort->setRange(1, 65535);
    // The port a new record starts with.
    edPort->setValue(1234);
    Name(edPort, lang::tr("Port"));
    ipLabel->setBuddy(edIP);
    portLabel->setBuddy(edPort);
    cbEnableTCP = new QCheckBox(lang::tr("Enable"), Box);
    cbEnableTCP->setFont(plain);
    Name(cbEnableTCP, QStringLiteral("TCP/IP ") + lang::tr("Enable"));
    cbDefTCP = new QCheckBox(lang::tr("Default"), Box);
    cbDefTCP->setFont(plain);
    Name(cbDefTCP, QStringLiteral("TCP/IP ") + lang::tr("Default"));
    grid->addWidget(ipLabel, 0, 0);
    grid->addWidget(edIP, 0, 1);
    grid->addWidget(portLabel, 0, 2);
    grid->addWidget(edPort, 0, 3);
    grid->addWidget(cbEnableTCP, 1, 0, 1, 2);
    grid->addWidget(cbDefTCP, 1, 2, 1, 2);
}

// The title, the icon and the accessible name all follow the mode, so a screen reader announces
// the same title the window shows.
void TEditDeviceForm::SetEditMode(TDeviceEditMode Mode) {
    FEditMode = Mode;
    const bool isNew = Mode == demNew;
    setWindowTitle(isNew ? lang::tr("New Device") : lang::tr("Edit Device"));
    setWindowIcon(MainIcon(isNew ? TMainPicture::EditNew : TMainPicture::EditEdit));
    setAccessibleName(windowTitle());
}

// FGroups is copied in the order of the combo items, so an item's index is also its entry's index.
// With index -1 no group is picked, and "OK" demands that one be chosen or typed.
void TEditDeviceForm::SetGroups(const std::vector<TGroupEntry>& Groups) {
    FGroups = Groups;
    cbGroups->clear();
    for (const TGroupEntry& g : FGroups)
        cbGroups->addItem(g.Name);
    cbGroups->setCurrentIndex(-1);
}

// Typing changes the text but can leave the current index on the last item picked. So the index
// counts only while its text matches. Example: "North" picked at 0, then edited to "Nor" gives an
// exact search that fails, so -1.
int TEditDeviceForm::GroupIndex() const {
    const QString text = cbGroups->currentText();
    const int current = cbGroups->currentIndex();
    if (current >= 0 && cbGroups->itemText(current) == text)
        return current;
    // A typed name that is an existing group's is that group.
    return cbGroups->findText(text, Qt::MatchExactly);
}

// Null for a typed name that matches no group, and for an empty field.
TDeviceGroup* TEditDeviceForm::SelectedGroup() const {
    const int i = GroupIndex();
    return i >= 0 && i < static_cast<int>(FGroups.size()) ? FGroups[static_cast<size_t>(i)].Group : nullptr;
}

// Keeps at most one Default box ticked: the one just ticked stays and the others are cleared.
void TEditDeviceForm::DefaultTicked(QCheckBox* Ticked) {
    for (QCheckBox* box : {cbDefUSB, cbDefCOM, cbDefTCP})
        if (box != Ticked)
            box->setChecked(false);
}

// The checks run in order and the first one that fails stops "OK", leaving its message in
// FLastError. A passing run leaves FLastError empty. The password must have at least PASSWORD_MIN
// characters.
void TEditDeviceForm::accept() {
    FLastError.clear();
    if (cbGroups->currentText().isEmpty()) {
        ShowError(cbGroups, lang::tr("Please Specify Group"));
        return;
    }
    if (edName->text().isEmpty()) {
        ShowError(edName, lang::tr("Please Specify Alias"));
        return;
    }
    if (edPassword->text().size() < PASSWORD_MIN) {
        ShowError(edPassword, lang::tr("Password is too Short"));
        return;
    }
    // An enabled connection with nothing to connect to has been warned
    // about; it does not hold the rest of the record back.
    FBalloon.Hide();
    FWarningBalloon.Hide();
    QDialog::accept();
}

void TEditDeviceForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Each opening warns afresh. Queued: the balloon points at a field,
    // which has its place on the screen only once the dialog is shown.
    FLinkWarning.clear();
    // Clearing FLinkWarning first means an unchanged problem still differs from the stored text,
    // so the balloon shows again.
    QMetaObject::invokeMethod(this, &TEditDeviceForm::UpdateLinkWarning, Qt::QueuedConnection);
}

// Collects one line per enabled connection that has no target and points at the first such field.
// Example: USB enabled with no serial and TCP enabled at IP 0 give two lines, and the balloon sits
// at the USB list. Text equal to the last one shown returns early, so typing does not make the
// balloon flicker. An empty text hides the balloon.
void TEditDeviceForm::UpdateLinkWarning() {
    if (!isVisible())
        return;
    // An enabled connection with nothing to connect to would only fail at
    // Connect, in the device's window, long after the mistake was made.
    QStringList lines;
    QWidget* first = nullptr;
    const auto check = [&](bool Lacking, QWidget* Field, const QString& Message) {
        if (!Lacking)
            return;
        lines << Message;
        if (first == nullptr)
            first = Field;
    };
    check(cbEnableUSB->isChecked() && USBSerial().isEmpty(), cbUSBS, lang::tr("Please Specify USB Device"));
    check(cbEnableCOM->isChecked() && COMName().isEmpty(), cbCOMS, lang::tr("Please Specify COM Port"));
    check(cbEnableTCP->isChecked() && IPValue() == 0, edIP, lang::tr("Please Specify IP Address"));
    const QString warning = lines.join(QLatin1Char('\n'));
    if (warning == FLinkWarning)
        return;
    FLinkWarning = warning;
    if (first == nullptr) {
        FWarningBalloon.Hide();
        return;
    }
    TBalloon* balloon = FWarningBalloon.Get();
    // Hidden first, so the balloon is shown again with the new text's size and beside the new
    // field.
    balloon->hide();
    FWarningLabel->setText(warning);
    FWarningLabel->adjustSize();
    balloon->SetAlignControl(first);
    balloon->ShowBalloon();
}

// Stores the message for the caller, hides the warning, shows the error balloon beside Target, and
// moves focus there, so the user lands on the field to fix.
void TEditDeviceForm::ShowError(QWidget* Target, const QString& Message) {
    FLastError = Message;
    // One balloon at a time: the error is what stops "OK".
    FWarningBalloon.Hide();
    TBalloon* balloon = FBalloon.Get();
    balloon->hide();
    balloon->SetCaption(lang::tr("Error"));
    FInfoLabel->setText(Message);
    FInfoLabel->adjustSize();
    balloon->SetAlignControl(Target);
    balloon->ShowBalloon();
    Target->setFocus(Qt::OtherFocusReason);
}
