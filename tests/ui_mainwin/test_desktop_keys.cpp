// The main window by the keyboard: the common actions' shortcuts, a mnemonic
// on every menu title and item (unique within its menu), and Help > Contents
// opening the installed documentation.
#include "HelpContents.h"
#include "mainwin_test_support.h"

#include <QDesktopServices>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QUrl>

using namespace mwtest;

namespace {

// Catches what the program hands the desktop to open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& Url) { Urls << Url; }
};

// The mnemonic of a caption: the character after a single '&', or null.
QChar MnemonicOf(const QString& Caption) {
    for (qsizetype i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != QLatin1Char('&'))
            continue;
        if (Caption[i + 1] != QLatin1Char('&'))
            return Caption[i + 1].toLower();
        ++i;
    }
    return {};
}

// Every item of the menu (or the bar) has a mnemonic, none shared.
void ExpectUniqueMnemonics(const QList<QAction*>& Items, const QString& Where) {
    QMap<QChar, QString> seen;
    for (QAction* a : Items) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        const QChar key = MnemonicOf(a->text());
        EXPECT_FALSE(key.isNull()) << Where.toStdString() << ": \"" << a->text().toStdString()
                                   << "\" has no mnemonic";
        if (key.isNull())
            continue;
        EXPECT_FALSE(seen.contains(key))
            << Where.toStdString() << ": '" << QString(key).toStdString() << "' of \""
            << a->text().toStdString() << "\" and \"" << seen.value(key).toStdString() << "\"";
        seen.insert(key, a->text());
    }
}

void ExpectEveryMenuHasUniqueMnemonics(TMainForm& Form) {
    ExpectUniqueMnemonics(Form.MenuBar()->actions(), QStringLiteral("menu bar"));
    for (QAction* top : Form.MenuBar()->actions())
        if (top->menu() != nullptr)
            ExpectUniqueMnemonics(top->menu()->actions(), CaptionWithoutMnemonic(top->text()));
    ExpectUniqueMnemonics(Form.GroupMenu()->actions(), QStringLiteral("group context menu"));
    ExpectUniqueMnemonics(Form.DeviceMenu()->actions(), QStringLiteral("device context menu"));
    ExpectUniqueMnemonics(Form.TrayMenu()->actions(), QStringLiteral("tray menu"));
}

// The window has the keyboard, as the operator's active window.
void ActivateMainWindow(TMainForm& Form) {
    Form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
}

TEST(DesktopKeys, CommonActionsHaveTheirShortcuts) {
    Rig rig;
    struct TCase {
        TMainForm::TAction Action;
        QKeySequence Keys;
    };
    const TCase cases[] = {
        {TMainForm::acExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {TMainForm::acNewDevice, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {TMainForm::acEditDevice, QKeySequence(Qt::Key_F2)},
        {TMainForm::acRemoveDevice, QKeySequence(Qt::Key_Delete)},
        {TMainForm::acConnectDevice, QKeySequence(Qt::CTRL | Qt::Key_K)},
        {TMainForm::acViewDevice, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {TMainForm::acHelp, QKeySequence(Qt::Key_F1)},
    };
    for (const TCase& c : cases) {
        EXPECT_TRUE(rig.Form->Action(c.Action)->shortcuts().contains(c.Keys))
            << CaptionWithoutMnemonic(rig.Form->Action(c.Action)->text()).toStdString() << ": "
            << rig.Form->Action(c.Action)->shortcut().toString().toStdString();
    }
    // No key means two things.
    QMap<QString, QString> owner;
    for (int a = 0; a < TMainForm::acCount; ++a) {
        QAction* action = rig.Form->Action(static_cast<TMainForm::TAction>(a));
        for (const QKeySequence& k : action->shortcuts()) {
            EXPECT_FALSE(owner.contains(k.toString()))
                << k.toString().toStdString() << ": " << action->text().toStdString() << " and "
                << owner.value(k.toString()).toStdString();
            owner.insert(k.toString(), action->text());
        }
    }
}

TEST(DesktopKeys, EveryMenuHasUniqueMnemonicsInEachCaptionState) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDev* dev = rig.AddDevice(QStringLiteral("Tx"), g);
    ExpectEveryMenuHasUniqueMnemonics(*rig.Form);
    // The switching captions: locked, grey map.
    rig.Select(dev);
    rig.Form->Action(TMainForm::acLockDevice)->trigger();
    rig.Form->UpdateActions();
    ASSERT_EQ(CaptionWithoutMnemonic(rig.Form->Action(TMainForm::acLockDevice)->text()),
              QStringLiteral("Unlock Device Position"));
    ExpectEveryMenuHasUniqueMnemonics(*rig.Form);
    // The hints read without the marks.
    EXPECT_EQ(rig.Form->Action(TMainForm::acLockDevice)->statusTip(),
              QStringLiteral("Unlock Device Position"));
    for (QAction* top : rig.Form->MenuBar()->actions())
        if (top->menu() != nullptr) {
            EXPECT_FALSE(top->menu()->accessibleName().contains(QLatin1Char('&')));
        }
}

TEST(DesktopKeys, KeysDoWhatTheirActionsDo) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDev* dev = rig.AddDevice(QStringLiteral("Tx Hill"), g);
    rig.Select(dev);
    rig.Tree().setFocus();
    ActivateMainWindow(*rig.Form);

    // F2: the device's edit dialog.
    QString title;
    WhenModal([&title](QWidget* w) {
        title = w->windowTitle();
        qobject_cast<QDialog*>(w)->reject();
    });
    QTest::keyClick(&rig.Tree(), Qt::Key_F2);
    EXPECT_FALSE(title.isEmpty());
    ActivateMainWindow(*rig.Form);

    // Delete: asks before removing the device; Cancel keeps it.
    QString asked;
    AnswerMessage(QMessageBox::Cancel, &asked);
    QTest::keyClick(&rig.Tree(), Qt::Key_Delete);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Remove Device?"))) << asked.toStdString();
    EXPECT_NE(rig.Mgr->FindDevice(dev), -1);
    ActivateMainWindow(*rig.Form);

    // Ctrl+O: the device's window.
    ASSERT_EQ(dev->ExistingForm(), nullptr);
    QTest::keyClick(&rig.Tree(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_NE(dev->ExistingForm(), nullptr);
    // Its report prints with Ctrl+P, while its Print button may be pressed.
    auto* print = FormOf(dev->ExistingForm())->findChild<QPushButton*>(QStringLiteral("btnPrint"));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    ActivateMainWindow(*rig.Form);

    // Ctrl+N: the new device dialog.
    title.clear();
    WhenModal([&title](QWidget* w) {
        title = w->windowTitle();
        qobject_cast<QDialog*>(w)->reject();
    });
    QTest::keyClick(&rig.Tree(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_FALSE(title.isEmpty());
}

TEST(HelpContents, TheInstalledReadmeFirstThenTheSourceTreesThenNone) {
    QTemporaryDir root;
    const QString prefix = root.filePath(QStringLiteral("usr"));
    const QString bin = prefix + QStringLiteral("/bin");
    const QString doc = prefix + QStringLiteral("/share/doc/vantor-device-manager");
    const QString source = root.filePath(QStringLiteral("src"));
    const auto touch = [](const QString& Path) {
        QDir().mkpath(QFileInfo(Path).path());
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# Vantor\n");
    };
    QDir().mkpath(bin);
    QDir().mkpath(source);
    // Neither: nothing to open.
    EXPECT_EQ(HelpReadmePath(bin, source), QString());
    EXPECT_EQ(HelpReadmePath(bin, QString()), QString());
    // The source tree's, for a program run from its build folder.
    touch(source + QStringLiteral("/README.md"));
    EXPECT_EQ(HelpReadmePath(bin, source), source + QStringLiteral("/README.md"));
    // Installed: that one, whatever the source tree has.
    touch(doc + QStringLiteral("/README.md"));
    EXPECT_EQ(HelpReadmePath(bin, source), doc + QStringLiteral("/README.md"));
    EXPECT_EQ(HelpReadmePath(bin, QString()), doc + QStringLiteral("/README.md"));
    // A folder of that name is no document.
    QTemporaryDir other;
    QDir().mkpath(other.filePath(QStringLiteral("bin")));
    QDir().mkpath(other.filePath(QStringLiteral("share/doc/vantor-device-manager/README.md")));
    EXPECT_EQ(HelpReadmePath(other.filePath(QStringLiteral("bin")), QString()), QString());
}

TEST(HelpContents, F1OpensTheReadmeThroughTheDesktop) {
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    {
        Rig rig;
        ActivateMainWindow(*rig.Form);
        EXPECT_TRUE(rig.Form->Action(TMainForm::acHelp)->isEnabled());
        QTest::keyClick(rig.Form.get(), Qt::Key_F1);
        const QString readme = InstalledHelpReadme();
        if (readme.isEmpty()) {
            // Built without the source tree's fallback and not installed: told so.
            EXPECT_TRUE(catcher.Urls.isEmpty());
            auto* box = rig.Form->findChild<QMessageBox*>();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains(QStringLiteral("not installed"))) << box->text().toStdString();
            box->close();
        } else {
            // Run from the build folder: the source tree's README.
            ASSERT_EQ(catcher.Urls.size(), 1);
            EXPECT_EQ(catcher.Urls[0], QUrl::fromLocalFile(readme));
            EXPECT_TRUE(readme.endsWith(QStringLiteral("/README.md"))) << readme.toStdString();
            EXPECT_TRUE(QFileInfo(readme).isFile());
        }
    }
}

} // namespace

#include "test_desktop_keys.moc"
