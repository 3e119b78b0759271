/*
 * Builds the settings dialog for TConfigData and moves values between its controls and the
 * configuration. The constructor adds the General, Map and Alarms pages, each tagged so
 * DefaultSettings can tell them apart. In every populate, collect and default step, the base class
 * TCustomSettingsFormOf handles its own part before the form's own controls. PopulateSettings
 * writes stored values into the controls, CollectSettings reads them back, and DefaultSettings
 * refills one page from the defaults.
 */
#include "SettingsForm.h"

#include "UiResources.h"
#include "lang.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A drop-down list under its label.
QComboBox* AddList(QGridLayout* grid, int row, const QString& caption, const QStringList& items) {
    // The label takes the given row and the list the row below, so each list uses two rows;
    // setBuddy lets the label's shortcut focus the list.
    auto* label = new QLabel(caption);
    auto* list = new QComboBox;
    list->addItems(items);
    list->setAccessibleName(caption);
    label->setBuddy(list);
    grid->addWidget(label, row, 0);
    grid->addWidget(list, row + 1, 0);
    return list;
}

// The 32 x 32 picture of a layout choice.
QLabel* LayoutPicture(const QString& resource, const QString& description) {
    // The picture is fixed at 32 x 32 whatever the size of the resource.
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap(resource));
    picture->setFixedSize(32, 32);
    picture->setAccessibleName(description);
    return picture;
}

} // namespace

TSettingsForm::TSettingsForm(QWidget* Parent) : TCustomSettingsFormOf<TConfigData>(Parent) {
    // Runs before the layout pictures below load their ":/" resources.
    InitUiResources();
    setWindowTitle(lang::tr("Settings"));
    setAccessibleName(windowTitle());
    resize(500, 350);

    auto* tree = new QTreeWidget(this);
    (void)tree;
    auto* pages = new QTabWidget(this);
    pages->setAccessibleName(lang::tr("Settings pages"));

    // "General".
    auto* general = new QWidget;
    // The tag identifies this page when DefaultSettings is called for it.
    SetPageTag(general, pgGeneral);
    auto* g = new QGridLayout(general);
    cbDeviceDblClick = AddList(g, 0, lang::tr("Perform on Device Double-Click"),
                               {lang::tr("Edit"), lang::tr("View"), lang::tr("View & Connect")});
    cbLanguages = AddList(g, 2, lang::tr("Language"), {lang::tr("English (default)")});
    cbLanguages->setCurrentIndex(0);
    cbLanguages->setEnabled(false); // English is the only language
    // Rows 0..3 hold the two lists; stretching row 4 and column 1 keeps them packed at the top
    // left.
    g->setRowStretch(4, 1);
    g->setColumnStretch(1, 1);
    pages->addTab(general, lang::tr("General"));

    // "Map".
    auto* map = new QWidget;
    SetPageTag(map, pgMap);
    auto* m = new QGridLayout(map);
    rbMapBottom = new QRadioButton(lang::tr("Bottom"));
    rbMapRight = new QRadioButton(lang::tr("Right"));
    rbMapBottom->setAccessibleName(lang::tr("Map at the bottom"));
    rbMapRight->setAccessibleName(lang::tr("Map at the right"));
    // The group, parented to the page, makes the two radio buttons exclusive.
    auto* split = new QButtonGroup(map);
    split->addButton(rbMapBottom);
    split->addButton(rbMapRight);
    m->addWidget(LayoutPicture(QStringLiteral(":/MAP_BOTTOM"), lang::tr("Map below the device tree")), 0, 0);
    m->addWidget(rbMapBottom, 0, 1);
    m->addWidget(LayoutPicture(QStringLiteral(":/MAP_RIGHT"), lang::tr("Map right of the device tree")), 1,
                 0);
    m->addWidget(rbMapRight, 1, 1);
    cbMapHideNames = new QCheckBox(lang::tr("Hide Names"));
    cbMapHideNames->setAccessibleName(cbMapHideNames->text());
    m->addWidget(cbMapHideNames, 2, 0, 1, 2);
    m->setRowStretch(3, 1);
    m->setColumnStretch(2, 1);
    pages->addTab(map, lang::tr("Map"));

    pages->addTab(BuildAlarmsPage(), lang::tr("Alarms"));

    // Runs after all three pages are added.
    LayoutFramework();
}

// Direction 0 checks Right and 1 checks Bottom. Any other value leaves both unchecked, which is
// only possible while exclusivity is off.
void TSettingsForm::ShowSplitDirection(int32_t Direction) {
    QButtonGroup* group = rbMapBottom->group();
    // An exclusive group refuses to clear its checked button.
    group->setExclusive(false);
    rbMapRight->setChecked(Direction == 0);
    rbMapBottom->setChecked(Direction == 1);
    group->setExclusive(true);
}

void TSettingsForm::PopulateSettings(const TConfigData& Settings) {
    TCustomSettingsFormOf<TConfigData>::PopulateSettings(Settings);
    ShowSplitDirection(Settings.APP_MapSplitDir);
    cbDeviceDblClick->setCurrentIndex(Settings.DEV_DblClick);
    cbMapHideNames->setChecked(Settings.MAP_HideNames);
}

void TSettingsForm::CollectSettings(TConfigData& Settings) {
    TCustomSettingsFormOf<TConfigData>::CollectSettings(Settings);
    // Right checked stores 0; anything else, including neither button checked, stores 1.
    Settings.APP_MapSplitDir = rbMapRight->isChecked() ? 0 : 1;
    // A stored choice the list does not offer shows no selection; unless the
    // operator picks one, the stored value stays as it was.
    if (cbDeviceDblClick->currentIndex() >= 0)
        Settings.DEV_DblClick = cbDeviceDblClick->currentIndex();
    Settings.MAP_HideNames = cbMapHideNames->isChecked();
    // The language is always written from lang::Code, not from the disabled list.
    Settings.APP_lang = QString::fromLatin1(lang::Code);
}

void TSettingsForm::DefaultSettings(int Tag) {
    TCustomSettingsFormOf<TConfigData>::DefaultSettings(Tag);
    // The alarm settings are the fleet's, not the window's: "Default" there
    // leaves the window's choices, and "Default" elsewhere leaves the alarms.
    if (Tag == pgAlarms) {
        PopulateAlarmSettings(DefaultAlarmSettings());
        return;
    }
    // For every other tag, the window's own controls are refilled from DefaultConfigData after the
    // base class has handled its part.
    const TConfigData& d = DefaultConfigData();
    ShowSplitDirection(d.APP_MapSplitDir);
    cbDeviceDblClick->setCurrentIndex(d.DEV_DblClick);
    cbMapHideNames->setChecked(d.MAP_HideNames);
}
