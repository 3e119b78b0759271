/*
 * Builds a widget that imitates the receiver's front panel and turns the operator's clicks and
 * keys into signals. The constructor lays out the display picture, the tuning column, the preset
 * grid, two pairs of push buttons, the connection selector and, below them, the row of switch
 * groups, then wraps the picture in a TMultiDisplay. The frequency field's state lives in two
 * flags: FFrequencyEdited marks an operator's change, and FSettingFrequency keeps the panel's own
 * writes from setting it. The event filter sends on Enter, abandons an unsent edit when focus
 * leaves, and shows preset aliases in a balloon. Switch buttons are numbered by one running
 * counter across the groups, and PressSwitches addresses them by the same numbers.
 */
#include "FrontPanel.h"

#include "Accessibility.h"
#include "Balloon.h"
#include "DeviceConfig.h"
#include "Freq.h"
#include "PageParts.h"
#include "PanelDisplays.h"
#include "WindowHelpers.h"
#include "lang.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace {

// One switch group: its caption and its button captions, both passed through lang::tr. The caption
// without spaces also forms the group's object name, so "RDS Mode" gives "grpRDSMode".
struct TSwitchGroupDef {
    const char* Caption;
    std::vector<const char*> Buttons;
};

// Built on the first call and kept. The groups hold 2+5+2+3+2+2 = 16 buttons, and their order must
// follow SWITCH_NAMES and TSwitchButton, because BuildSwitchGroups numbers the buttons with one
// counter running across all groups.
const std::array<TSwitchGroupDef, 6>& SwitchGroupDefs() {
    static const std::array<TSwitchGroupDef, 6> defs = {{
        {"Input", {"ANT", "MPX"}},
        {"Attenuation", {"OFF", "-10dB", "-20dB", "-30dB", "Auto"}},
        {"Stereo", {"Mono", "Stereo"}},
        {"Deemphasis", {"OFF", "50µs", "75µs"}},
        {"SCA", {"38kHz", "57kHz"}},
        {"RDS Mode", {"RDS", "RBDS"}},
    }};
    return defs;
}

// The names tests and scripts find the switch buttons by, in button order.
constexpr std::array<const char*, swCount> SWITCH_NAMES = {
    "swANT",    "swMPX",      "swATT_OFF", "swATT_10",  "swATT_20", "swATT_30", "swATT_AUTO", "swMono",
    "swStereo", "swDMPH_OFF", "swDMPH_50", "swDMPH_75", "swSCA38",  "swSCA57",  "swRDS",      "swRBDS"};

} // namespace

// A switch group of glyph buttons; assistive technology reads the lit switch
// as the group's value.
class TSwitchGroup : public QGroupBox {
    Q_OBJECT
public:
    TSwitchGroup(const QString& Title, QWidget* Parent) : QGroupBox(Title, Parent) {}
    void Changed() { FAccessible.Changed(); }

private:
    // The text of the first checked button in the group, or an empty string while none is checked,
    // as before the first echo.
    [[nodiscard]] QString LitSwitch() const {
        for (const QToolButton* b : findChildren<QToolButton*>())
            if (b->isChecked())
                return b->text();
        return {};
    }
    // Reports the group's value to assistive technology through LitSwitch; Changed() tells it that
    // value may have moved.
    TAccessibleDisplay FAccessible{this, QAccessible::Grouping, [this] { return LitSwitch(); }};
};

// The display is wrapped only after the layout exists, and the group values are announced once
// every group has been built.
TFrontPanel::TFrontPanel(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 2);
    v->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    FDisplayImage = new TImage(this);
    FDisplayImage->setObjectName(QStringLiteral("imgDisplay"));
    // The same size as the black picture shown until the first frame arrives.
    FDisplayImage->setFixedSize(291, 52);
    top->addWidget(FDisplayImage, 0, Qt::AlignTop);
    BuildTuning(top);
    BuildButtons(top);
    top->addStretch(1);
    v->addLayout(top);
    v->addLayout(BuildSwitchGroups());

    FDisplay = std::make_unique<TMultiDisplay>();
    QImage black(291, 52, QImage::Format_RGB32);
    black.fill(Qt::black);
    FDisplayImage->SetPicture(black);
    FDisplay->AddArea(FDisplayImage, 0, 0);
    UpdateSwitchGroupValues();
}

TFrontPanel::~TFrontPanel() = default;

void TFrontPanel::BuildTuning(QHBoxLayout* Top) {
    auto* tune = new QVBoxLayout;
    tune->setSpacing(2);
    FFrequency = new QDoubleSpinBox(this);
    FFrequency->setObjectName(QStringLiteral("edFreq"));
    FFrequency->setAccessibleName(lang::tr("Frequency (MHz)"));
    FFrequency->setDecimals(2);
    FFrequency->setSingleStep(0.05);
    FFrequency->setRange(87, 108);
    FFrequency->setValue(87);
    // The widest frequency, with the arrows, in the box's font.
    FFrequency->setFixedWidth(std::max(90, FFrequency->sizeHint().width()));
    FFrequency->setSuffix(QString());
    FFrequency->installEventFilter(this);
    // Any change the window did not make itself is the operator's.
    connect(FFrequency, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!FSettingFrequency)
            FFrequencyEdited = true;
    });
    FSet = new QPushButton(lang::tr("SET"), this);
    FSet->setObjectName(QStringLiteral("btnSetFreq"));
    pageparts::FitButton(FSet, {FSet->text()}, 90);
    connect(FSet, &QPushButton::clicked, this, &TFrontPanel::SendFrequency);
    FSet->installEventFilter(this);
    tune->addWidget(FFrequency);
    tune->addWidget(FSet);
    Top->addLayout(tune);

    auto* presets = new QGridLayout;
    presets->setHorizontalSpacing(1);
    presets->setVerticalSpacing(2);
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    const QIcon store = StoreIcon();
    // Four store/preset pairs, two per row: for index 3, row = 1 and col = 2, so the store button
    // goes in column 2 and the preset in column 3.
    for (size_t i = 0; i < FPresets.size(); ++i) {
        const int index = static_cast<int>(i);
        QToolButton*& storeButton = FStores[i];
        storeButton = new QToolButton(this);
        storeButton->setObjectName(QStringLiteral("prs%1").arg(index));
        storeButton->setFixedSize(24, 25);
        storeButton->setIcon(store);
        storeButton->setToolTip(lang::tr("Store the tuned frequency into this preset"));
        storeButton->setAccessibleName(lang::tr("Store preset") + QLatin1Char(' ') +
                                       QString::number(index + 1));
        QToolButton*& preset = FPresets[i];
        preset = new QToolButton(this);
        preset->setObjectName(QStringLiteral("pr%1").arg(index));
        preset->setFont(fixed);
        // The width fits the placeholder " 108.0" in the monospace font; the height is at least 25
        // or the font height plus 8. ApplyConfig replaces the text.
        preset->setFixedSize(pageparts::FitWidth(preset, {QStringLiteral(" 108.0")}, 8, 50),
                             std::max(25, preset->fontMetrics().height() + 8));
        preset->setText(QStringLiteral(" 108.0"));
        preset->installEventFilter(this);
        // The index is captured by value, so each button emits its own preset number.
        connect(preset, &QToolButton::clicked, this, [this, index] { emit PresetSelected(index); });
        connect(storeButton, &QToolButton::clicked, this, [this, index] { emit PresetStored(index); });
        const int row = index / 2;
        const int col = (index % 2) * 2;
        presets->addWidget(storeButton, row, col);
        presets->addWidget(preset, row, col + 1);
        if (col == 0)
            presets->setColumnMinimumWidth(2, 0);
    }
    Top->addLayout(presets);
}

void TFrontPanel::BuildButtons(QHBoxLayout* Top) {
    // Builds a column of two buttons and writes them through the references into the members, so
    // FFreeze and the others exist only after these calls and the connects below must come after
    // them.
    auto pair = [&](QPushButton*& a, const QString& ta, const char* na, QPushButton*& b, const QString& tb,
                    const char* nb) {
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        a = new QPushButton(ta, this);
        b = new QPushButton(tb, this);
        a->setObjectName(QString::fromLatin1(na));
        b->setObjectName(QString::fromLatin1(nb));
        // Wide enough for each caption the button shows.
        pageparts::FitButton(a, {ta, lang::tr("UnFreeze")}, 80);
        pageparts::FitButton(b, {tb}, 80);
        col->addWidget(a);
        col->addWidget(b);
        Top->addLayout(col);
    };
    pair(FFreeze, lang::tr("Freeze"), "btnFreeze", FPrint, lang::tr("Print"), "btnPrint");
    pair(FSettings, lang::tr("Settings"), "btnSettings", FViewMap, lang::tr("View Map"), "btnViewMap");
    connect(FFreeze, &QPushButton::clicked, this, &TFrontPanel::FreezeClicked);
    connect(FPrint, &QPushButton::clicked, this, &TFrontPanel::PrintClicked);
    // Ctrl+P prints, as in every program; only while the button may be pressed.
    FPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    FPrint->setToolTip(lang::tr("Print the report of the measurement pages (Ctrl+P)"));
    connect(FSettings, &QPushButton::clicked, this, &TFrontPanel::SettingsClicked);
    connect(FViewMap, &QPushButton::clicked, this, &TFrontPanel::MapClicked);

    auto* conn = new QVBoxLayout;
    conn->setSpacing(2);
    FConnection = new QComboBox(this);
    FConnection->setObjectName(QStringLiteral("cbConnection"));
    FConnection->setAccessibleName(lang::tr("Connection"));
    FConnection->addItem(lang::tr("Select"));
    {
        // Fitted to "Select" and all three kinds, even though ApplyConfig may list fewer, so the
        // width does not change when the configuration does.
        QStringList kinds{lang::tr("Select")};
        for (const TConnKind kind : {TConnKind::USB, TConnKind::COM, TConnKind::TCP})
            kinds << TextOfKind(kind);
        // The arrow and the frame beside the widest choice.
        const int around = FConnection->sizeHint().width() -
                           FConnection->fontMetrics().horizontalAdvance(FConnection->itemText(0));
        FConnection->setFixedWidth(pageparts::FitWidth(FConnection, kinds, std::max(around, 0), 90));
    }
    FConnect = new QPushButton(lang::tr("Connect"), this);
    FConnect->setObjectName(QStringLiteral("btnConnect"));
    pageparts::FitButton(FConnect, {lang::tr("Connect"), lang::tr("Disconnect")}, 90);
    connect(FConnect, &QPushButton::clicked, this, &TFrontPanel::ConnectClicked);
    // Items change with the configuration, so the kind is read from the item's text, not its
    // index; index 0 is "Select" and maps to None.
    connect(FConnection, &QComboBox::currentIndexChanged, this, [this](int index) {
        emit ConnectionSelected(index > 0 ? KindOfText(FConnection->itemText(index)) : TConnKind::None);
    });
    conn->addWidget(FConnection);
    conn->addWidget(FConnect);
    Top->addLayout(conn);
}

QLayout* TFrontPanel::BuildSwitchGroups() {
    auto* switches = new QHBoxLayout;
    switches->setSpacing(4);
    // One icon, made once and shared by every switch button.
    const QImage glyph = MakeGlyph(5, 7);
    const QIcon icon = GlyphIcon(glyph, 5);
    int n = 0;
    for (size_t g = 0; g < SwitchGroupDefs().size(); ++g) {
        const TSwitchGroupDef& group = SwitchGroupDefs()[g];
        auto* box = new TSwitchGroup(lang::tr(group.Caption), this);
        box->setObjectName(QStringLiteral("grp") +
                           QString::fromLatin1(group.Caption).remove(QLatin1Char(' ')));
        box->setAccessibleName(lang::tr(group.Caption));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(3, 2, 3, 3);
        row->setSpacing(1);
        for (const char* caption : group.Buttons) {
            auto* b = new QToolButton(box);
            b->setObjectName(QString::fromLatin1(SWITCH_NAMES[static_cast<size_t>(n)]));
            b->setText(lang::tr(caption));
            b->setCheckable(true);
            // Auto-exclusivity works among buttons with the same parent, so each group box forms
            // its own exclusive set.
            b->setAutoExclusive(true);
            b->setIcon(icon);
            b->setIconSize(QSize(5, 7));
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setAutoRaise(false);
            // Never squeezed into "...": the window grows instead.
            b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
            b->setMinimumWidth(b->sizeHint().width());
            const auto which = static_cast<TSwitchButton>(n);
            connect(b, &QToolButton::clicked, this, [this, which] { emit SwitchPressed(which); });
            // Toggled fires for the button going dark as well as the one lit; every group's value
            // is announced again each time.
            connect(b, &QToolButton::toggled, this, [this] { UpdateSwitchGroupValues(); });
            row->addWidget(b);
            FSwitchButtons[static_cast<size_t>(n++)] = b;
        }
        FSwitchGroups[g] = box;
        switches->addWidget(box);
    }
    return switches;
}

// MHz, as shown in the field.
double TFrontPanel::EnteredFrequency() const {
    return FFrequency->value();
}

// The flag is cleared first, so the value shown counts as the receiver's. Example: 98500 kHz shows
// as 98.50.
void TFrontPanel::ShowEnteredFrequency(int32_t KHz) {
    FFrequencyEdited = false;
    SetFieldFrequency(KHz / 1000.0);
}

// The spin box clamps to its 87–108 range. A value equal to the current one emits no valueChanged.
void TFrontPanel::SetFieldFrequency(double MHz) {
    FSettingFrequency = true;
    FFrequency->setValue(MHz);
    FSettingFrequency = false;
}

// The flag is cleared before the emit, so a ShowReceiverFrequency that follows the retune may
// rewrite the field.
void TFrontPanel::SendFrequency() {
    FFrequencyEdited = false;
    emit TuneRequested(FFrequency->value());
}

// Clearing and refilling the list emits currentIndexChanged, and so ConnectionSelected(None),
// before the remembered choice is restored by its text. A kind no longer usable falls back to
// "Select".
void TFrontPanel::ApplyConfig(const TDeviceConfig& C) {
    const QString remembered = FConnection->currentText();
    FConnection->clear();
    FConnection->addItem(lang::tr("Select"));
    for (TConnKind kind : {TConnKind::USB, TConnKind::COM, TConnKind::TCP})
        if (KindUsable(C, kind))
            FConnection->addItem(TextOfKind(kind));
    const int i = FConnection->findText(remembered);
    FConnection->setCurrentIndex(i >= 0 ? i : 0);

    for (size_t k = 0; k < FPresets.size(); ++k) {
        // Indexed k for the configuration's four presets; the tooltip carries the alias that the
        // event filter shows in the balloon.
        const int32_t f = C.Presets[k].Freq;
        FPresets[k]->setText(PresetCaption(f));
        FPresets[k]->setToolTip(C.Presets[k].Caption.Text());
        FPresets[k]->setAccessibleName(lang::tr("Preset") + QLatin1Char(' ') + QString::number(k + 1));
    }
}

void TFrontPanel::ShowLinkControls(const TLinkControls& Controls) {
    FConnection->setEnabled(Controls.SelectorEnabled);
    FConnect->setText(Controls.OffersDisconnect ? lang::tr("Disconnect") : lang::tr("Connect"));
    FConnect->setEnabled(Controls.ConnectEnabled);
}

// None, or a kind the list does not hold, selects "Select"; any change of index emits
// ConnectionSelected.
void TFrontPanel::ShowConnectionKind(TConnKind Kind) {
    const int item = FConnection->findText(TextOfKind(Kind));
    FConnection->setCurrentIndex(Kind != TConnKind::None && item >= 0 ? item : 0);
}

// Freeze, View Map and the connection controls are left as they are.
void TFrontPanel::SetRadioEnabled(bool Enabled) {
    FDisplay->SetEnabled(Enabled);
    FFrequency->setEnabled(Enabled);
    FSet->setEnabled(Enabled);
    for (size_t i = 0; i < FPresets.size(); ++i) {
        FPresets[i]->setEnabled(Enabled);
        FStores[i]->setEnabled(Enabled);
    }
    for (QGroupBox* g : FSwitchGroups)
        EnableControl(g, Enabled);
    FSettings->setEnabled(Enabled);
    FPrint->setEnabled(Enabled);
}

void TFrontPanel::PressSwitches(const TTunerSwitches& Switches) {
    // Sets one group from first to first+count-1. Example: ATT = 4 checks swATT_OFF + 4, the
    // "Auto" button. setChecked fires toggled but not clicked, so no SwitchPressed goes out.
    auto press = [this](int first, int count, int value) {
        for (int i = 0; i < count; ++i) {
            QToolButton* b = FSwitchButtons[static_cast<size_t>(first + i)];
            // A value outside the group presses nothing, so exclusivity must
            // not keep the old button down.
            b->setAutoExclusive(false);
            b->setChecked(i == value);
            b->setAutoExclusive(true);
        }
    };
    if (Switches.Frequency == 0)
        return; // nothing echoed yet
    press(swANT, 2, Switches.Input);
    press(swSCA38, 2, Switches.SCA);
    press(swMono, 2, Switches.Stereo);
    press(swATT_OFF, 5, Switches.ATT);
    press(swRDS, 2, Switches.RDS);
    press(swDMPH_OFF, 3, Switches.DMPH);
}

// The display is switched on just for SetFreq and then put back as it was.
void TFrontPanel::ShowTunedFrequency(int32_t DisplayFreq) {
    const bool on = FDisplay->Enabled();
    FDisplay->SetEnabled(true);
    FDisplay->SetFreq(DisplayFreq);
    FDisplay->SetEnabled(on);
}

// Kept for LeaveFrequency, which restores the field from it when an edit is abandoned.
void TFrontPanel::ShowReceiverFrequency(int32_t KHz) {
    FReceiverKHz = KHz;
    // SET, Enter and the arrows start from the field: left at a frequency
    // the receiver is not on, they would retune a monitored station.
    if (!FFrequencyEdited)
        SetFieldFrequency(Int2Freq(KHz / 10));
}

void TFrontPanel::LeaveFrequency(const QFocusEvent& Event, QWidget* Next) {
    // Switching to another window for a moment is no leaving.
    const Qt::FocusReason reason = Event.reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    // Moving between the field and SET keeps the edit, so a click on SET can still send it.
    if (!FFrequencyEdited || Next == FFrequency || Next == FSet)
        return;
    FFrequencyEdited = false;
    // With the receiver's frequency still unknown, the abandoned value stays in the field, but it
    // no longer counts as an edit.
    if (FReceiverKHz > 0)
        SetFieldFrequency(Int2Freq(FReceiverKHz / 10));
}

void TFrontPanel::ShowIndicators(const RES_RMT_GET_PAR_BASIC& Record, int32_t RFBars, int32_t Quality,
                                 bool Stereo, bool Rds) {
    FDisplay->SetDMPH(Record.Deemphasis);
    FDisplay->SetInput(Record.Input);
    FDisplay->SetAtt(Record.ATT);
    FDisplay->SetRF(RFBars);
    FDisplay->SetQuality(Quality);
    FDisplay->SetStereo(Stereo);
    FDisplay->SetRDS(Rds);
}

void TFrontPanel::ShowFreeze(bool Active) {
    FFreeze->setText(Active ? lang::tr("UnFreeze") : lang::tr("Freeze"));
}

// A group not yet built is null while BuildSwitchGroups is still filling the array.
void TFrontPanel::UpdateSwitchGroupValues() {
    for (QGroupBox* g : FSwitchGroups)
        if (g != nullptr)
            static_cast<TSwitchGroup*>(g)->Changed();
}

bool TFrontPanel::eventFilter(QObject* Watched, QEvent* Event) {
    // Reacts on release and does not consume the key, so the spin box still handles it.
    if (Watched == FFrequency && Event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            SendFrequency();
    }
    // Leaving the field abandons an edit that was not sent, and the field
    // shows the receiver's frequency again. Focus is already on the next
    // widget when the old one hears of it.
    if ((Watched == FFrequency || Watched == FSet) && Event->type() == QEvent::FocusOut)
        LeaveFrequency(*static_cast<QFocusEvent*>(Event), QApplication::focusWidget());
    // Entering a preset hides any open balloon, then shows this preset's alias if the button is
    // enabled and has one. The Enter event and tooltips are consumed so that only the balloon
    // shows. Leave hides the balloon and passes on.
    for (QToolButton* preset : FPresets) {
        if (Watched != preset)
            continue;
        if (Event->type() == QEvent::Enter) {
            FPresetBalloon.Hide();
            const QString alias = preset->toolTip();
            if (preset->isEnabled() && !alias.isEmpty()) {
                // Get makes the balloon on first use.
                TBalloon* balloon = FPresetBalloon.Get();
                balloon->SetCaption(alias);
                balloon->SetAlignControl(preset);
                balloon->ShowBalloon();
            }
            return true;
        }
        if (Event->type() == QEvent::Leave)
            FPresetBalloon.Hide();
        if (Event->type() == QEvent::ToolTip)
            return true; // the balloon shows the alias
    }
    return QWidget::eventFilter(Watched, Event);
}

#include "FrontPanel.moc"
