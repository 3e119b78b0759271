// Group flows of the main window, written through a real store.
#include "mainwin_test_support.h"

#include <QStatusBar>

using namespace mwtest;

namespace {

TEST(MainFormGroups, NewGroupAsksForANameAndStoresIt) {
    Rig rig;
    QString title, label, initial;
    // The prompt's title, label and starting text are captured; the name is stored as bytes, and
    // the group cell shows "[0]" for a group with no devices.
    AnswerInput(QStringLiteral("East"), true, &title, &label, &initial);
    rig.Form->NewGroup();
    EXPECT_EQ(title, QStringLiteral("Enter Group Name"));
    EXPECT_EQ(label, QStringLiteral("Group Name"));
    EXPECT_EQ(initial, QStringLiteral("New Group"));
    ASSERT_EQ(rig.DM->GroupCount(), 1);
    EXPECT_EQ(rig.DM->Group(0)->Name, QByteArrayLiteral("East"));
    EXPECT_EQ(rig.GroupCell(rig.GroupNamed(QStringLiteral("East"))), QStringLiteral("East [0]"));
    // Cancel adds nothing.
    AnswerInput(QStringLiteral("West"), false);
    // The cancelled prompt adds no group.
    rig.Form->NewGroup();
    EXPECT_EQ(rig.DM->GroupCount(), 1);
}

TEST(MainFormGroups, EditGroupOfASelectedDeviceRenamesItsGroup) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDev* dev = rig.AddDevice(QStringLiteral("Tx"), g);
    rig.Select(dev);
    QString title, label, initial;
    AnswerInput(QStringLiteral("Far North"), true, &title, &label, &initial);
    // With a device selected, Edit Group works on that device's group and starts from its current
    // name.
    rig.Form->EditGroup();
    EXPECT_EQ(title, QStringLiteral("Edit Group"));
    EXPECT_EQ(label, QStringLiteral("New Name:"));
    EXPECT_EQ(initial, QStringLiteral("North"));
    EXPECT_EQ(rig.GroupCell(g), QStringLiteral("Far North [1]"));
    AnswerInput(QStringLiteral("Ignored"), false);
    // The cancelled second edit leaves "Far North", which is read back after a restart.
    rig.Form->EditGroup();
    rig.Restart();
    EXPECT_NE(rig.GroupNamed(QStringLiteral("Far North")), nullptr);
}

TEST(MainFormGroups, RemovingAGroupThatHoldsADeviceIsRefused) {
    Rig rig;
    TDeviceGroup* full = rig.AddGroup(QStringLiteral("Full"));
    TDeviceGroup* empty = rig.AddGroup(QStringLiteral("Empty"));
    rig.AddDevice(QStringLiteral("Tx"), full);
    rig.Select(full);
    // Remove Group is enabled for a group holding a device; the refusal comes as a message when
    // the action runs, and neither count changes.
    ASSERT_TRUE(rig.Form->Action(TMainForm::acRemoveGroup)->isEnabled());
    QString text;
    AnswerMessage(QMessageBox::Ok, &text);
    rig.Form->RemoveGroup();
    EXPECT_EQ(text, QStringLiteral("Group is not Empty!"));
    EXPECT_EQ(rig.DM->GroupCount(), 2);
    EXPECT_EQ(rig.Mgr->GroupCount(), 2);
    // An empty group goes without a question: no dialog opens.
    rig.Select(empty);
    // An empty group is removed with no dialog, so no modal widget is left open and one row
    // remains.
    rig.Form->RemoveGroup();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(rig.DM->GroupCount(), 1);
    EXPECT_EQ(rig.Model().rowCount(), 1);
}

TEST(MainFormGroups, MovesSwapPositionsAndSurviveARestart) {
    Rig rig;
    TDeviceGroup* a = rig.AddGroup(QStringLiteral("A"));
    rig.AddGroup(QStringLiteral("B"));
    rig.AddGroup(QStringLiteral("C"));
    rig.Select(a);
    EXPECT_FALSE(rig.Form->Action(TMainForm::acMoveUpGroup)->isEnabled());
    EXPECT_TRUE(rig.Form->Action(TMainForm::acMoveDownGroup)->isEnabled());
    // Each move down swaps A with the group below it: A B C becomes B A C, then B C A, after which
    // Move Down is off.
    rig.Form->Action(TMainForm::acMoveDownGroup)->trigger();
    rig.Form->Action(TMainForm::acMoveDownGroup)->trigger();
    EXPECT_FALSE(rig.Form->Action(TMainForm::acMoveDownGroup)->isEnabled());
    // The order is read from the group-name role of each top-level row, so it works the same on
    // the model rebuilt by Restart.
    const auto order = [&rig] {
        QStringList names;
        for (int r = 0; r < rig.Model().rowCount(); ++r)
            names << rig.Model().index(r, 0).data(TDeviceTreeModel::GroupNameRole).toString();
        return names;
    };
    EXPECT_EQ(order(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    rig.Restart();
    EXPECT_EQ(order(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
}

} // namespace

namespace {

TEST(MainFormGroups, NoGroupBeyondTheStoreLimit) {
    QTemporaryDir dir;
    {
        // The store file is filled to STORE_MAX_GROUPS groups before the rig opens it.
        TStoreContent content;
        for (int i = 1; i <= STORE_MAX_GROUPS; ++i)
            content.Groups.push_back({i, i, QByteArray("G") + QByteArray::number(i)});
        ASSERT_EQ(WriteStoreFile(StoreFilePath(dir.path()), content), QString());
    }
    Rig rig(dir.path());
    ASSERT_EQ(rig.Mgr->GroupCount(), STORE_MAX_GROUPS);
    // The name prompt is answered first and the message after it, in the order the flow opens
    // them; the group is refused and both counts stay at the limit.
    AnswerInput(QStringLiteral("One Too Many"));
    QString text;
    AnswerMessage(QMessageBox::Ok, &text);
    rig.Form->NewGroup();
    EXPECT_TRUE(text.contains(QStringLiteral("10000"))) << text.toStdString();
    EXPECT_EQ(rig.Mgr->GroupCount(), STORE_MAX_GROUPS);
    EXPECT_EQ(rig.DM->GroupCount(), STORE_MAX_GROUPS);
}

TEST(MainFormGroups, StatusBarShowsTheHintUnderTheMouse) {
    Rig rig;
    // Enter events are sent straight to each widget; the status bar then shows that widget's hint.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&rig.Tree(), &enter);
    EXPECT_EQ(rig.Form->StatusBar()->currentMessage(), QStringLiteral("Groups and Devices"));
    QApplication::sendEvent(rig.Form->Map(), &enter);
    EXPECT_EQ(rig.Form->StatusBar()->currentMessage(), QStringLiteral("Map"));
}

} // namespace
