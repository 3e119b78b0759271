// The end of the program while a dialog waits for the operator: the end of
// the desktop session, SIGTERM and the tray's "Exit", each with every kind of
// dialog open, a device connected to the simulator. Nothing may be lost: the
// process goes on to its end (the sanitizer build turns a freed window under
// a dialog's stack into a failure) and both files hold the run's changes.
#include "AboutForm.h"
#include "AppEntry.h"
#include "AppSession.h"
#include "DevManager.h"
#include "DeviceForm.h"
#include "DeviceSettingsForm.h"
#include "DeviceStore.h"
#include "EditDeviceForm.h"
#include "FileContents.h"
#include "MainForm.h"
#include "PrintPreviewForm.h"
#include "ShutdownCoordinator.h"
#include "SimProcess.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

constexpr int kWaitMs = 60000;

enum class TDialogKind { DeviceSettings, EditDevice, PrintPreview, About, DeviceMessage, MainMessage };
enum class TEndKind { SessionEnd, Sigterm, TrayExit };

struct TCase {
    TDialogKind Dialog;
    TEndKind End;
};

std::string CaseName(const TCase& c) {
    static const char* const dialogs[] = {"DeviceSettings", "EditDevice",    "PrintPreview",
                                          "About",          "DeviceMessage", "MainMessage"};
    static const char* const ends[] = {"SessionEnd", "Sigterm", "TrayExit"};
    return std::string(dialogs[static_cast<int>(c.Dialog)]) + "_" + ends[static_cast<int>(c.End)];
}

// Whether `w` is the dialog the case opens.
bool IsDialogOfKind(QWidget* w, TDialogKind kind) {
    switch (kind) {
    case TDialogKind::DeviceSettings:
        return qobject_cast<TDeviceSettingsForm*>(w) != nullptr;
    case TDialogKind::EditDevice:
        return qobject_cast<TEditDeviceForm*>(w) != nullptr;
    case TDialogKind::PrintPreview:
        return qobject_cast<TPrintPreviewForm*>(w) != nullptr;
    case TDialogKind::About:
        return qobject_cast<TAboutForm*>(w) != nullptr;
    case TDialogKind::DeviceMessage:
    case TDialogKind::MainMessage:
        return qobject_cast<QMessageBox*>(w) != nullptr;
    }
    return false;
}

bool NeedsDeviceWindow(TDialogKind kind) {
    return kind == TDialogKind::DeviceSettings || kind == TDialogKind::PrintPreview ||
           kind == TDialogKind::DeviceMessage;
}

// The names of the devices in the store file, in store order.
QStringList StoredNames(const QString& conf) {
    TStoreContent stored;
    if (!ReadStoreFile(StoreFilePath(conf), stored).Ok())
        return {QStringLiteral("(unreadable)")};
    QStringList names;
    for (const TDeviceDescr& d : stored.Devices) {
        TDeviceConfig c{};
        names << (DeviceConfigFromBytes(d.Config, c) ? c.Name.Text() : QStringLiteral("(damaged)"));
    }
    return names;
}

class ShutdownWithDialog : public ::testing::TestWithParam<TCase> {
protected:
    static void SetUpTestSuite() { FSim = std::make_unique<TSimProcess>(1); }
    static void TearDownTestSuite() { FSim.reset(); }

    static std::unique_ptr<TSimProcess> FSim;
};

std::unique_ptr<TSimProcess> ShutdownWithDialog::FSim;

TEST_P(ShutdownWithDialog, WritesBothFilesAndEndsInOrder) {
    const TCase c = GetParam();
    ASSERT_EQ(FSim->Ports.size(), 1);
    QTemporaryDir tmp;
    const QString conf = tmp.filePath(QStringLiteral("conf"));
    ASSERT_TRUE(QDir().mkdir(conf));
    TDeviceConfig record{};
    GetDefaultDeviceConfig(record);
    record.GID = 1;
    record.Name.SetText(QStringLiteral("North"));
    record.Password.SetText(QStringLiteral("0000"));
    record.TCPEnabled = 1;
    record.TCPDefault = 1;
    record.TCPIP = 0x7F000001;
    record.TCPPort = FSim->Ports[0];
    TStoreContent content;
    content.Groups = {{1, 0, "Coast"}};
    content.Devices = {{1, 0, DeviceConfigToBytes(record)}};
    ASSERT_EQ(WriteStoreFile(StoreFilePath(conf), content), QString());

    // The program's own pieces, tied together as its entry does.
    QStringList errors;
    QStringList failedWrites;
    TAppContext context;
    context.ConfDir = conf;
    context.Progress = [](const QString&) {};
    context.ShowError = [&](const QString& text) { errors << text; };
    context.OnWriteFailure = [&](const QString& file, const QString&) {
        failedWrites << file;
        return TWriteFailureChoice::GiveUp;
    };
    TShutdownCoordinator shutdown;
    TTerminationSignals termination;
    ASSERT_TRUE(termination.Installed());
    shutdown.WatchSignals(&termination);
    auto session = std::make_unique<TAppSession>(context);
    ConnectShutdown(shutdown, *session, nullptr);
    session->Init();
    shutdown.SetMainWindow(session->MainForm());
    session->Show();
    session->PostInit();
    TMainForm& main = *session->MainForm();
    ASSERT_EQ(session->DevManager()->Count(), 1);
    TDev* dev = session->DevManager()->Device(0);

    // A change of this run, which only the files at the end keep.
    dev->Config()->Name.SetText(QStringLiteral("North, renamed"));
    session->DM()->UpdateDevice(*dev);

    TDeviceForm* form = nullptr;
    if (NeedsDeviceWindow(c.Dialog)) {
        main.ViewAndConnect(dev);
        form = dynamic_cast<TDeviceForm*>(dev->Form());
        ASSERT_NE(form, nullptr);
        auto* settings = form->findChild<QPushButton*>(QStringLiteral("btnSettings"));
        ASSERT_NE(settings, nullptr);
        // Frames flow once the settings may be changed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings->isEnabled(); }, kWaitMs));
    }
    main.SelectDevice(dev);

    // The dialog opens from the event loop, as the operator's click opens it.
    const QPointer<TDeviceForm> window(form);
    QTimer::singleShot(0, &main, [&, window] {
        switch (c.Dialog) {
        case TDialogKind::DeviceSettings:
            if (window)
                window->findChild<QPushButton*>(QStringLiteral("btnSettings"))->click();
            break;
        case TDialogKind::EditDevice:
            main.EditDevice();
            break;
        case TDialogKind::PrintPreview:
            if (window)
                window->PrintReport();
            break;
        case TDialogKind::About:
            main.ShowAbout();
            break;
        case TDialogKind::DeviceMessage:
            if (window)
                (void)window->ShowMessage(QStringLiteral("A question of the device's window"),
                                          QMessageBox::Question, 0, QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case TDialogKind::MainMessage:
            main.RemoveDevice(); // "Are You Sure?"
            break;
        }
    });

    // Once the dialog is up, the end is asked for.
    bool dialogSeen = false;
    bool savedAtSessionEnd = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        watch.stop();
        dialogSeen = IsDialogOfKind(modal, c.Dialog);
        switch (c.End) {
        case TEndKind::SessionEnd:
            shutdown.SessionEnding();
            // The session may end the process as soon as it has its answer.
            savedAtSessionEnd = QFileInfo::exists(ConfigFilePath(conf)) &&
                                StoredNames(conf) == QStringList{QStringLiteral("North, renamed")};
            break;
        case TEndKind::Sigterm:
            ::raise(SIGTERM);
            break;
        case TEndKind::TrayExit:
            main.Action(TMainForm::acExit)->trigger();
            break;
        }
    });
    watch.start();
    // Never more than the test's wait, whatever goes wrong.
    QTimer::singleShot(kWaitMs, [] { QCoreApplication::exit(1); });
    const int loop = QCoreApplication::exec();
    shutdown.Finish();

    EXPECT_EQ(loop, 0) << "ended by the request, not by the test's time limit";
    EXPECT_TRUE(dialogSeen);
    if (c.End == TEndKind::SessionEnd) {
        EXPECT_TRUE(savedAtSessionEnd) << "written before the session manager had its answer";
    }
    EXPECT_TRUE(session->NotWritten().isEmpty()) << session->NotWritten().join(' ').toStdString();
    EXPECT_TRUE(failedWrites.isEmpty()) << failedWrites.join(' ').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    EXPECT_EQ(ReadAll(ConfigFilePath(conf)).count('='), 19);
    EXPECT_EQ(StoredNames(conf), QStringList{QStringLiteral("North, renamed")});
    session.reset();
}

std::vector<TCase> AllCases() {
    std::vector<TCase> cases;
    for (TDialogKind d : {TDialogKind::DeviceSettings, TDialogKind::EditDevice, TDialogKind::PrintPreview,
                          TDialogKind::About, TDialogKind::DeviceMessage, TDialogKind::MainMessage})
        for (TEndKind e : {TEndKind::SessionEnd, TEndKind::Sigterm, TEndKind::TrayExit})
            cases.push_back({d, e});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShutdownWithDialog, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<TCase>& i) { return CaseName(i.param); });

} // namespace
