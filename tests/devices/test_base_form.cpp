// The window base: clean-up order on every destruction path, independent
// windows, ShowUp against modal dialogs, message boxes.
#include "Base_Form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

// What a window saw of itself when its CleanUp ran.
struct CleanUpLog {
    // The number of times CleanUp ran; every destruction path is expected to give exactly one.
    int calls = 0;
    // Whether the label child still existed, with this window as its parent, when CleanUp ran.
    bool controlAlive = false;
    // Whether the derived object's own state was still intact then, which shows CleanUp ran before
    // ~ProbeForm.
    bool derivedAlive = false;
    // Names in CleanUp order; a log shared between windows shows whether the owner went before its
    // child.
    std::vector<std::string> order;
};

class ProbeForm : public TBaseForm {
public:
    ProbeForm(CleanUpLog* log, const std::string& name, QWidget* owner = nullptr)
        : TBaseForm(owner), FLog(log), FName(name), FWasIndependentInCtor(Independent()) {
        FLabel = new QLabel(QStringLiteral("probe"), this);
        FState = std::make_unique<int>(42);
    }
    // Resetting FState here makes derivedAlive false for any CleanUp that runs after the derived
    // destructor has started.
    ~ProbeForm() override { FState.reset(); }

    void CleanUp() override {
        ++FLog->calls;
        // A QPointer becomes null when the label is deleted, so this shows whether the children
        // were already freed.
        FLog->controlAlive = !FLabel.isNull() && FLabel->parent() == this;
        FLog->derivedAlive = FState != nullptr && *FState == 42;
        FLog->order.push_back(FName);
    }
    [[nodiscard]] bool WasIndependentInCtor() const { return FWasIndependentInCtor; }

private:
    CleanUpLog* FLog;
    std::string FName;
    bool FWasIndependentInCtor;
    QPointer<QLabel> FLabel;
    std::unique_ptr<int> FState;
};

// Every way a window can be destroyed must run the override first.
struct DestroyPath {
    const char* name;
    std::function<void(ProbeForm*)> destroy;
};

class BaseFormDestroy : public ::testing::TestWithParam<DestroyPath> {};

TEST_P(BaseFormDestroy, CleanUpRunsOnceBeforeControlsAreFreed) {
    CleanUpLog log;
    QPointer<ProbeForm> form = new ProbeForm(&log, "form");
    GetParam().destroy(form.data());
    // deleteLater and WA_DeleteOnClose only post a deferred delete; sending those events now
    // finishes the destruction before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(log.calls, 1);
    EXPECT_TRUE(log.controlAlive);
    EXPECT_TRUE(log.derivedAlive);
}

// One run per path, named after it: a TFormPtr going out of scope, deleteLater, closing a shown
// delete-on-close window, and an early RunCleanUp followed by Destroy, which must not run CleanUp
// a second time.
INSTANTIATE_TEST_SUITE_P(
    Paths, BaseFormDestroy,
    ::testing::Values(DestroyPath{"Deleter", [](ProbeForm* f) { TFormPtr<ProbeForm> p(f); }},
                      DestroyPath{"DeleteLater", [](ProbeForm* f) { f->deleteLater(); }},
                      DestroyPath{"CloseWithDeleteOnClose",
                                  [](ProbeForm* f) {
                                      f->setAttribute(Qt::WA_DeleteOnClose);
                                      f->show();
                                      f->close();
                                  }},
                      DestroyPath{"EarlyCleanUpThenDestroy",
                                  [](ProbeForm* f) {
                                      f->RunCleanUp();
                                      TBaseForm::Destroy(f);
                                  }}),
    [](const ::testing::TestParamInfo<DestroyPath>& info) { return std::string(info.param.name); });

TEST(BaseForm, OwnedChildWindowsCleanUpAfterTheirOwnerAndWhileWhole) {
    CleanUpLog ownerLog;
    CleanUpLog childLog;
    auto* owner = new ProbeForm(&ownerLog, "owner");
    // A form given an owner is still a top-level window but has the owner as its parent, so it is
    // not independent.
    QPointer<ProbeForm> child = new ProbeForm(&childLog, "child", owner);
    EXPECT_EQ(child->parentWidget(), owner);
    EXPECT_TRUE(child->isWindow());
    EXPECT_FALSE(child->Independent());

    // Destroying the owner also destroys the child, and each runs CleanUp once while its controls
    // and state are still whole.
    TBaseForm::Destroy(owner);
    EXPECT_TRUE(child.isNull());
    EXPECT_EQ(ownerLog.calls, 1);
    EXPECT_EQ(childLog.calls, 1);
    EXPECT_TRUE(childLog.controlAlive);
    EXPECT_TRUE(childLog.derivedAlive);
}

TEST(BaseForm, OwnerCleansUpBeforeItsChildWindows) {
    CleanUpLog shared;
    auto* owner = new ProbeForm(&shared, "owner");
    new ProbeForm(&shared, "child", owner);
    TBaseForm::Destroy(owner);
    // The owner's CleanUp comes first, before its child windows are torn down.
    EXPECT_EQ(shared.order, (std::vector<std::string>{"owner", "child"}));
}

TEST(BaseForm, IndependentWindowHasNoParentAndKnowsItDuringConstruction) {
    CleanUpLog log;
    QWidget owner;
    // The arguments match ProbeForm's constructor, owner included. Even so, the result has no
    // parent widget, and Independent() was already true inside the constructor.
    auto form = TBaseForm::CreateIndependent<ProbeForm>(&log, "independent", &owner);
    EXPECT_TRUE(form->Independent());
    EXPECT_TRUE(form->WasIndependentInCtor());
    EXPECT_EQ(form->parentWidget(), nullptr);
    EXPECT_TRUE(form->isWindow());

    // The flag does not leak into the next window.
    CleanUpLog log2;
    // A plain form built right afterwards must see Independent() as false, both now and in its
    // constructor.
    TFormPtr<ProbeForm> plain(new ProbeForm(&log2, "plain"));
    EXPECT_FALSE(plain->Independent());
    EXPECT_FALSE(plain->WasIndependentInCtor());
}

TEST(BaseForm, ShowUpWaitsForModalDialogThenRestoresAndRaises) {
    CleanUpLog log;
    TFormPtr<ProbeForm> form(new ProbeForm(&log, "device"));
    // Minimising and then hiding leaves a hidden, minimised window for ShowUp to restore.
    form->showMinimized();
    form->hide();

    QDialog settings;
    settings.setModal(true);
    settings.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &settings);

    // While a modal dialog is active, ShowUp leaves the window hidden.
    form->ShowUp();
    EXPECT_FALSE(form->isVisible());

    settings.close();
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    // Once no modal widget is left, ShowUp shows the window, clears its minimised and maximised
    // state and activates it.
    form->ShowUp();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowNoState);
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

TEST(BaseForm, ShowMessageReturnsThePressedButton) {
    CleanUpLog log;
    TFormPtr<ProbeForm> form(new ProbeForm(&log, "device"));
    for (auto pressed : {QMessageBox::Ok, QMessageBox::Cancel}) {
        QString shownText;
        // The zero-delay timer fires while ShowMessage's box runs its own event loop. It records
        // the box's text and clicks the button under test, which closes the box with that result.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            box->button(pressed)->click();
        });
        const auto result = form->ShowMessage(QStringLiteral("Are You Sure?"), QMessageBox::Question, 0,
                                              QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(result, pressed);
        EXPECT_EQ(shownText, QStringLiteral("Are You Sure?"));
    }
}

} // namespace
