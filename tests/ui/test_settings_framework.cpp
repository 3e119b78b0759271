// The settings frame: tree and pages in step, the buttons' places, the
// contract's calls and page selection by tag and caption.
#include "CustomSettingsForm.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <vector>

namespace {

struct TPageSpec {
    const char* Caption;
    int Tag;
    bool TabVisible;
};

// A dialog built from a list of pages; it records every DefaultSettings call.
class TFrameDialog : public TCustomSettingsFormOf<int> {
public:
    // The pages are added before LayoutFramework runs, and the tests read the tree straight after
    // construction, so its nodes reflect these tabs. The tree and the tab widget are only made
    // children here and never stored; the tests reach them through Ftv() and Fpc().
    explicit TFrameDialog(const std::vector<TPageSpec>& Pages, bool WithTree = true) {
        resize(500, 350);
        // With WithTree false the dialog has pages but no tree, which the test of the page
        // control's left offset needs.
        if (WithTree)
            new QTreeWidget(this);
        auto* pc = new QTabWidget(this);
        for (const TPageSpec& p : Pages) {
            auto* page = new QLabel(QString::fromUtf8(p.Caption));
            // Each page carries its Tag, which is how SetPage(int) and the Default button find it.
            SetPageTag(page, p.Tag);
            const int i = pc->addTab(page, QString::fromUtf8(p.Caption));
            // Visibility is set after addTab because it needs the index that addTab returns. A
            // hidden tab keeps its page in the tab widget.
            pc->setTabVisible(i, p.TabVisible);
        }
        LayoutFramework();
    }
    // Appends each Tag in call order, so a test can check which page Default asked for and how
    // often.
    void DefaultSettings(int Tag) override { Defaults.push_back(Tag); }
    // The captions of the tree's top-level nodes in tree order. A tab captioned "R&&D" shows here
    // as "R&D".
    [[nodiscard]] QStringList Nodes() const {
        QStringList texts;
        for (int i = 0; i < Ftv()->topLevelItemCount(); ++i)
            texts << Ftv()->topLevelItem(i)->text(0);
        return texts;
    }
    // Returns an empty string when the tree has no current item.
    [[nodiscard]] QString Selected() const {
        return Ftv()->currentItem() != nullptr ? Ftv()->currentItem()->text(0) : QString();
    }
    std::vector<int> Defaults;
};

// Searches column 0 of the top-level items for an exact, case-sensitive match and returns the
// first hit. It returns nullptr when nothing matches.
QTreeWidgetItem* Node(TFrameDialog& d, const QString& text) {
    const auto found = d.Ftv()->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

// Hidden tabs get no node, and doubled ampersands read as single ones. In the last case the only
// page is hidden, so the tree is empty while the tab widget still holds one page.
TEST(SettingsFrame, TreeListsEveryVisibleTabWithSingleAmpersands) {
    struct Case {
        std::vector<TPageSpec> Pages;
        QStringList Nodes;
    };
    const Case cases[] = {
        {{{"One", 0, true}, {"Two", 1, false}, {"Three", 2, true}}, {"One", "Three"}},
        {{{"R&&D", 0, true}, {"Map", 1, true}}, {"R&D", "Map"}},
        {{{"Hidden", 0, false}}, {}},
    };
    for (const Case& c : cases) {
        TFrameDialog d(c.Pages);
        EXPECT_EQ(d.Nodes(), c.Nodes);
        EXPECT_EQ(d.Fpc()->count(), int(c.Pages.size())) << "hidden tabs keep their pages";
    }
}

// Selection runs both ways: picking a node switches the page, and switching the tab moves the
// tree's current item.
TEST(SettingsFrame, TreeAndPagesFollowEachOther) {
    TFrameDialog d({{"General", 0, true}, {"R&&D", 1, true}, {"Map", 2, true}});
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // The first page is active and its node selected.
    EXPECT_EQ(d.Fpc()->currentIndex(), 0);
    EXPECT_EQ(d.Selected(), "General");

    // A node shows its page; the doubled ampersand pairs with its single one.
    d.Ftv()->setCurrentItem(Node(d, "R&D"));
    EXPECT_EQ(d.Fpc()->currentIndex(), 1);
    // A tab selects its node.
    d.Fpc()->setCurrentIndex(2);
    EXPECT_EQ(d.Selected(), "Map");
    // Selection by caption ignores case; by tag it goes through the caption.
    d.SetPage(QStringLiteral("r&d"));
    EXPECT_EQ(d.Fpc()->currentIndex(), 1);
    // Tag 0 belongs to "General", so both the page and the node follow.
    d.SetPage(0);
    EXPECT_EQ(d.Fpc()->currentIndex(), 0);
    EXPECT_EQ(d.Selected(), "General");
    // An unknown caption or tag changes nothing.
    d.SetPage(QStringLiteral("Nowhere"));
    d.SetPage(42);
    // Neither the unknown caption nor tag 42 moved the page from index 0.
    EXPECT_EQ(d.Fpc()->currentIndex(), 0);
}

// Two tabs share the caption "Same". Index 1 is made current first, so a switch is visible;
// choosing the first node then opens index 2, the later tab.
TEST(SettingsFrame, LastPageOfTheSameCaptionWins) {
    TFrameDialog d({{"Same", 0, true}, {"Other", 1, true}, {"Same", 2, true}});
    d.Fpc()->setCurrentIndex(1);
    d.Ftv()->setCurrentItem(d.Ftv()->topLevelItem(0));
    EXPECT_EQ(d.Fpc()->currentIndex(), 2);
}

// HidePage matches "MAP" to "Map" regardless of case and removes only the node, so the tab widget
// still counts 3. SetPage(1) then finds no node for tag 1 and the page stays at 0.
TEST(SettingsFrame, HidePageRemovesTheNodeOnlyAndAHiddenPageCannotBeChosen) {
    TFrameDialog d({{"General", 0, true}, {"Map", 1, true}, {"Extra", 2, true}});
    d.HidePage(QStringLiteral("MAP"));
    EXPECT_EQ(d.Nodes(), (QStringList{"General", "Extra"}));
    EXPECT_EQ(d.Fpc()->count(), 3);
    d.SetPage(1); // no node left to select
    EXPECT_EQ(d.Fpc()->currentIndex(), 0);
    d.HidePage(QStringLiteral("Nowhere"));
    EXPECT_EQ(d.Nodes().size(), 2);
}

// Worked layout for 500 by 350: Cancel ends at x 492 and starts at 417. Default starts at 417 - 8
// - 85 = 324, and OK at 324 - 8 - 75 = 241. Every button's top is at 350 - 8 - 25 = 317.
TEST(SettingsFrame, ButtonsSitAlongTheBottomRightEightPixelsApart) {
    TFrameDialog d({{"General", 0, true}});
    const int W = d.width();
    const int H = d.height();
    EXPECT_EQ(QSize(W, H), QSize(500, 350));
    // Equal minimum and maximum sizes mean the dialog is fixed-size.
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "not resizable";
    const QRect ok = d.OKButton()->geometry();
    const QRect def = d.DefaultButton()->geometry();
    const QRect cancel = d.CancelButton()->geometry();
    EXPECT_EQ(d.OKButton()->text(), "OK");
    EXPECT_EQ(d.DefaultButton()->text(), "Default");
    EXPECT_EQ(d.CancelButton()->text(), "Cancel");
    EXPECT_EQ(QSize(ok.width(), ok.height()), QSize(75, 25));
    EXPECT_EQ(QSize(def.width(), def.height()), QSize(85, 25));
    EXPECT_EQ(QSize(cancel.width(), cancel.height()), QSize(75, 25));
    EXPECT_EQ(W - (cancel.x() + cancel.width()), 8);
    EXPECT_EQ(def.x() - (ok.x() + ok.width()), 8);
    EXPECT_EQ(cancel.x() - (def.x() + def.width()), 8);
    for (const QRect& r : {ok, def, cancel})
        EXPECT_EQ(H - (r.y() + r.height()), 8);
    // Tree at the left edge over the full height; pages beside it.
    EXPECT_EQ(d.Ftv()->geometry(), QRect(0, 0, 150, H));
    // The page control is 156 from the left, 150 for the tree plus a 6-pixel gap. It is 500 - 162
    // = 338 wide and 306 high, so it ends at y 310, above the buttons at 317.
    EXPECT_EQ(d.Fpc()->geometry(), QRect(156, 4, W - 156 - 6, H - 44));
    EXPECT_TRUE(d.OKButton()->isDefault());
}

// Default passes the active page's tag, here 9, and leaves the dialog open. OK then hides it with
// Accepted.
TEST(SettingsFrame, DefaultAsksForTheActivePageAndOkCancelClose) {
    TFrameDialog d({{"General", 5, true}, {"Map", 9, true}});
    d.show();
    d.SetPage(9);
    d.DefaultButton()->click();
    EXPECT_EQ(d.Defaults, std::vector<int>{9});
    EXPECT_TRUE(d.isVisible()) << "Default does not close";
    d.OKButton()->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    d.show();
    // Escape closes the dialog with Rejected.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// The untemplated base with a tree but no tab widget. Default then receives -1 instead of a tag.
TEST(SettingsFrame, WithoutPageControlDefaultGetsMinusOne) {
    // A frame with only a tree: no pages to find, "Default" says so.
    class TNoPages : public TCustomSettingsForm {
    public:
        TNoPages() {
            resize(300, 200);
            new QTreeWidget(this);
            LayoutFramework();
        }
        void DefaultSettings(int Tag) override { Got = Tag; }
        int Got = 0;
    } d;
    EXPECT_EQ(d.Fpc(), nullptr);
    EXPECT_EQ(d.Ftv()->topLevelItemCount(), 0);
    d.DefaultButton()->click();
    EXPECT_EQ(d.Got, -1);
    EXPECT_EQ(d.Fpc(), nullptr);
    // Without a tree the page control starts 4 pixels from the left.
    TFrameDialog noTree({{"General", 0, true}}, false);
    // With no tree to sit beside, the page control takes the 4-pixel margin on the left as well as
    // on top.
    EXPECT_EQ(noTree.Fpc()->geometry().topLeft(), QPoint(4, 4));
}

// Every operable control must have a name. The tree's accessible subtree must read "R&D" with a
// single ampersand for the "R&&D" page.
TEST(SettingsFrame, TreeIsReadableByAssistiveTechnology) {
    TFrameDialog d({{"General", 0, true}, {"R&&D", 1, true}});
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_TRUE(UnnamedControls(&d).isEmpty()) << UnnamedControls(&d).join(", ").toStdString();
    QStringList names;
    CollectAccessibleNames(QAccessible::queryAccessibleInterface(d.Ftv()), names);
    EXPECT_TRUE(names.contains("General")) << names.join("|").toStdString();
    EXPECT_TRUE(names.contains("R&D")) << names.join("|").toStdString();
}
