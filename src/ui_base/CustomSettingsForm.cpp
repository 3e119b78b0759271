/*
 * Frames a fixed-size settings dialog whose subclass supplies a QTreeWidget and a QTabWidget as
 * direct children and then calls LayoutFramework. That call finds both widgets, adds OK, Default
 * and Cancel, lists each visible tab in the tree and wires the two together. The tree and the tabs
 * stay in step by comparing captions with "&&" reduced to "&". An integer tag on each page lets
 * Default and SetPage(int) address a page. OK closes only when FormClose agrees, and the dialog
 * centres itself on its first show.
 */
#include "CustomSettingsForm.h"

#include <algorithm>
#include <utility>

#include "lang.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVariant>

namespace {

// A dynamic property lets any page widget carry a tag without a subclass; an untagged page reads
// as 0 through toInt.
constexpr char kTagProperty[] = "vantorPageTag";

constexpr int kTreeWidth = 150;
constexpr int kButtonHeight = 25;
constexpr int kButtonBottomGap = 8;

} // namespace

TCustomSettingsForm::TCustomSettingsForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {}

void TCustomSettingsForm::SetPageTag(QWidget* Page, int Tag) {
    Page->setProperty(kTagProperty, Tag);
}

int TCustomSettingsForm::PageTag(const QWidget* Page) {
    return Page != nullptr ? Page->property(kTagProperty).toInt() : 0;
}

// "&&" in a caption stands for a literal ampersand: "Tx && Rx" becomes "Tx & Rx", while a single
// "&" is left as it is.
QString TCustomSettingsForm::PlainCaption(const QString& Caption) {
    QString plain = Caption;
    return plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

int TCustomSettingsForm::ActivePageTag() const {
    return FPages != nullptr ? PageTag(FPages->currentWidget()) : -1;
}

// The subclass must already have built the tree and tab widget as direct children and sized the
// dialog: that size is frozen here, and both widgets are looked up, not made.
void TCustomSettingsForm::LayoutFramework() {
    setFixedSize(size());
    FTree = findChild<QTreeWidget*>(QString(), Qt::FindDirectChildrenOnly);
    FPages = findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);

    if (FTree != nullptr) {
        FTree->setHeaderHidden(true);
        FTree->setIndentation(19);
        FTree->setRootIsDecorated(false);
        FTree->setItemsExpandable(false);
        FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        FTree->setSelectionMode(QAbstractItemView::SingleSelection);
        // The selected page stays marked while the focus is on its controls.
        QPalette pal = FTree->palette();
        pal.setColor(QPalette::Inactive, QPalette::Highlight,
                     pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
        FTree->setPalette(pal);
        if (FTree->accessibleName().isEmpty())
            FTree->setAccessibleName(lang::tr("Pages"));
        connect(FTree, &QTreeWidget::currentItemChanged, this,
                [this](QTreeWidgetItem* Current, QTreeWidgetItem*) { TreeSelectionChanged(Current); });
    }
    if (FPages != nullptr) {
        if (FPages->accessibleName().isEmpty())
            FPages->setAccessibleName(lang::tr("Settings pages"));
        connect(FPages, &QTabWidget::currentChanged, this, &TCustomSettingsForm::ActivePageChanged);
    }

    FOK = new QPushButton(lang::tr("OK"), this);
    FDefault = new QPushButton(lang::tr("Default"), this);
    FCancel = new QPushButton(lang::tr("Cancel"), this);
    FOK->setDefault(true);
    FOK->setAutoDefault(true);
    FDefault->setAutoDefault(false);
    FCancel->setAutoDefault(false);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The tag of the page on show is passed, so only that page is reset.
    connect(FDefault, &QPushButton::clicked, this, [this] { DefaultSettings(ActivePageTag()); });
    for (QPushButton* b : {FOK, FDefault, FCancel})
        b->setAccessibleName(b->text());

    // Tree, pages, OK, Default, Cancel.
    QWidget* previous = nullptr;
    for (QWidget* w :
         {static_cast<QWidget*>(FTree), static_cast<QWidget*>(FPages), static_cast<QWidget*>(FOK),
          static_cast<QWidget*>(FDefault), static_cast<QWidget*>(FCancel)}) {
        if (w == nullptr)
            continue;
        if (previous != nullptr)
            setTabOrder(previous, w);
        previous = w;
    }

    FillTree();
    PlaceControls();
    if (FPages != nullptr && FPages->count() > 0) {
        FPages->setCurrentIndex(0);
        // Selecting index 0 also selects its tree entry; the tree's change signal then sets the
        // same index again, which emits nothing, so the chain stops.
        ActivePageChanged(0); // no change signal when the first page was active already
    }
}

void TCustomSettingsForm::FillTree() {
    if (FTree == nullptr)
        return;
    // Without the blocker, clearing and refilling would fire currentItemChanged and switch pages
    // halfway through the rebuild.
    const QSignalBlocker block(FTree);
    FTree->clear();
    if (FPages == nullptr)
        return;
    for (int i = 0; i < FPages->count(); ++i) {
        // A hidden tab gets no tree entry and cannot be reached from the tree.
        if (!FPages->isTabVisible(i))
            continue;
        auto* node = new QTreeWidgetItem(FTree, {lang::tr(PlainCaption(FPages->tabText(i)))});
        node->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
}

void TCustomSettingsForm::PlaceControls() {
    const int W = width();
    const int H = height();
    if (FTree != nullptr)
        FTree->setGeometry(0, 0, kTreeWidth, H);
    if (FPages != nullptr) {
        // With width 600 and a tree, the pages start at 156 and are 438 wide; H-44 leaves the
        // bottom strip for the buttons.
        const int left = FTree != nullptr ? kTreeWidth + 6 : 4;
        FPages->setGeometry(left, 4, W - left - 6, H - 44);
    }
    // OK, Default, Cancel from the right edge, 8 pixels apart: 75, 85 and 75
    // pixels wide, or as wide as their captions need in the font.
    if (FOK != nullptr) {
        int right = W - 8;
        const int height = std::max(kButtonHeight, FOK->fontMetrics().height() + 8);
        const int top = H - kButtonBottomGap - height;
        // Placed right to left: at width 600 Cancel spans 517–592, Default 424–509 and OK 341–416,
        // each with the least width.
        for (const auto& [button, least] :
             {std::pair<QPushButton*, int>{FCancel, 75}, {FDefault, 85}, {FOK, 75}}) {
            const int width = std::max(least, button->fontMetrics().horizontalAdvance(button->text()) + 16);
            button->setGeometry(right - width, top, width, height);
            right -= width + 8;
        }
    }
}

void TCustomSettingsForm::TreeSelectionChanged(QTreeWidgetItem* Current) {
    if (Current == nullptr || FPages == nullptr)
        return;
    int match = -1;
    for (int i = 0; i < FPages->count(); ++i)
        if (PlainCaption(FPages->tabText(i)) == Current->text(0))
            match = i; // the last matching page wins
    if (match >= 0)
        FPages->setCurrentIndex(match);
}

void TCustomSettingsForm::ActivePageChanged(int Index) {
    if (FTree == nullptr || FPages == nullptr || Index < 0)
        return;
    const QString caption = PlainCaption(FPages->tabText(Index));
    // Every matching entry is selected in turn, so the last one ends current, in line with the
    // last-match rule in TreeSelectionChanged.
    for (int i = 0; i < FTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = FTree->topLevelItem(i);
        if (node->text(0) == caption)
            FTree->setCurrentItem(node);
    }
}

// Here the tag is ignored and nothing is reset.
void TCustomSettingsForm::DefaultSettings(int Tag) {
    (void)Tag;
}

// Switches pages through the tree: selecting an entry fires currentItemChanged, which sets the
// tab. A caption with no entry changes nothing.
void TCustomSettingsForm::SetPage(const QString& Caption) {
    if (FTree == nullptr)
        return;
    for (int i = 0; i < FTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = FTree->topLevelItem(i);
        if (node->text(0).compare(Caption, Qt::CaseInsensitive) == 0)
            FTree->setCurrentItem(node);
    }
}

// A tag is turned into its caption; if several pages share a tag, each is selected in turn and the
// last one stays.
void TCustomSettingsForm::SetPage(int Tag) {
    if (FPages == nullptr)
        return;
    for (int i = 0; i < FPages->count(); ++i)
        if (PageTag(FPages->widget(i)) == Tag)
            SetPage(PlainCaption(FPages->tabText(i)));
}

// Only the first matching tree entry goes; the tab stays in the tab widget, and FillTree would
// list it again.
void TCustomSettingsForm::HidePage(const QString& Caption) {
    if (FTree == nullptr)
        return;
    for (int i = 0; i < FTree->topLevelItemCount(); ++i) {
        if (FTree->topLevelItem(i)->text(0).compare(Caption, Qt::CaseInsensitive) == 0) {
            delete FTree->takeTopLevelItem(i);
            return;
        }
    }
}

// A false FormClose vetoes OK and leaves the dialog open; any other result closes it.
void TCustomSettingsForm::done(int Result) {
    if (Result == QDialog::Accepted && !FormClose())
        return;
    QDialog::done(Result);
}

void TCustomSettingsForm::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    PlaceControls();
}

void TCustomSettingsForm::showEvent(QShowEvent* Event) {
    // Centring happens on the first show only. An area of 1920×1040 at (0,0) has its centre at
    // (959,519), so a 600×400 dialog moves to (659,319).
    if (!FCentred) {
        FCentred = true;
        const QScreen* screen =
            parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QDialog::showEvent(Event);
}
