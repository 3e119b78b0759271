#include "AppEntry.h"

#include "AppSession.h"
#include "AppVersion.h"
#include "ConfFolder.h"
#include "InstanceGuard.h"
#include "MainForm.h"
#include "MainPictures.h"
#include "ShutdownCoordinator.h"
#include "Splash.h"
#include "TerminationSignals.h"
#include "UiResources.h"
#include "UserMessages.h"
#include "lang.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kVersionBottomMargin = 10;

// Nothing to prepare: English is the only language.
void PrepareLang() {}

struct TArguments {
    QString ConfDir;
    QStringList Connect; // devices whose windows open connected
    int ExitNow = -1;    // >= 0: end at once with this status
};

// What the help says after the options (a man page's further sections).
constexpr const char* HELP_NOTES = R"(
Files:
  The device store (vantor.dev) and the settings (vantor.ini) are kept in one
  folder: the one --conf names; otherwise conf/ beside the program, when it is
  there or can be made there and the program is not installed (a build tree,
  a portable copy); otherwise $XDG_CONFIG_HOME/vantor (~/.config/vantor).
  One program runs per folder: starting it again brings the running one to
  the front.

Exit status:
  0 when the program ends normally; 1 when it cannot start (its folder cannot
  be made or written) or its files could not all be written as it ended; 2
  for a mistake on the command line.

The documentation is in /usr/share/doc/vantor-device-manager (Help > Contents).
)";

// The program's options, on Parser.
struct TOptions {
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}, lang::tr("Show this help.")};
    QCommandLineOption Version{QStringLiteral("version"), lang::tr("Show the version.")};
    QCommandLineOption Conf{QStringLiteral("conf"),
                            lang::tr("Keep the device store and the configuration in DIR."),
                            QStringLiteral("DIR")};
    QCommandLineOption Connect{
        QStringLiteral("connect"),
        lang::tr("Open the window of the device named NAME and connect it (may be given more than once)."),
        QStringLiteral("NAME")};
    explicit TOptions(QCommandLineParser& Parser) {
        Parser.setApplicationDescription(
            lang::tr("Manage a fleet of Vantor FM monitoring receivers.\n\n"
                     "Keeps the receivers in groups and on a map, opens one window per receiver, "
                     "connects it over USB, a serial port or TCP/IP and shows what it measures on "
                     "the air; raises alarms and prints chart reports."));
        Parser.addOption(Help);
        Parser.addOption(Version);
        Parser.addOption(Conf);
        Parser.addOption(Connect);
    }
};

TArguments ParseArguments(const QCoreApplication& app) {
    QCommandLineParser parser;
    const TOptions o(parser);
    TArguments args;
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString why =
            parser.errorText().isEmpty() ? lang::tr("unexpected argument") : parser.errorText();
        std::fprintf(stderr, "vantor: %s\nTry 'vantor --help'.\n", why.toLocal8Bit().constData());
        args.ExitNow = kExitUsage;
    } else if (parser.isSet(o.Help)) {
        std::fputs((parser.helpText() + lang::tr(HELP_NOTES)).toLocal8Bit().constData(), stdout);
        args.ExitNow = kExitOk;
    } else if (parser.isSet(o.Version)) {
        std::printf("%s\n", VersionLine().toLocal8Bit().constData());
        args.ExitNow = kExitOk;
    } else if (parser.isSet(o.Conf) && parser.value(o.Conf).isEmpty()) {
        std::fprintf(stderr, "vantor: --conf needs a folder\n");
        args.ExitNow = kExitUsage;
    } else {
        args.ConfDir = parser.value(o.Conf);
        args.Connect = parser.values(o.Connect);
    }
    return args;
}

} // namespace

int AnswerWithoutDisplay(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const TOptions o(parser);
    const bool start = parser.parse(arguments) && parser.positionalArguments().isEmpty() &&
                       !parser.isSet(o.Help) && !parser.isSet(o.Version);
    if (start)
        return -1;
    // The help text names the program from the application's arguments.
    const QCoreApplication core(argc, argv);
    return ParseArguments(core).ExitNow;
}

std::unique_ptr<TSplash> MakeStartupSplash() {
    InitUiResources();
    auto splash = std::make_unique<TSplash>();
    splash->CreateSplash(QImage(QStringLiteral(":/PNG_ABOUT"))); // none: the splash has no picture
    splash->SetY(STARTUP_TEXT_Y);
    splash->SetText(lang::tr(STARTUP_TEXT_STARTING));
    // The version line: white on the picture, centred, 10 pixels above the
    // bottom edge.
    auto* label = new QLabel(VersionLine(), splash.get());
    label->setObjectName(QStringLiteral("VersionLine"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setAccessibleName(label->text());
    auto* layout = new QVBoxLayout(splash.get());
    layout->setContentsMargins(0, 0, 0, kVersionBottomMargin);
    layout->addStretch(1);
    layout->addWidget(label);
    return splash;
}

void ConnectShutdown(TShutdownCoordinator& shutdown, TAppSession& session, TSplash* splash) {
    shutdown.SetFinisher([&session, splash] {
        if (splash != nullptr) {
            splash->HideSplash(0);
        }
        session.CleanUp();
    });
    shutdown.SetSaver([&session] { session.SaveNow(); });
}

int RunVantor(QApplication& app) {
    PrepareLang();
    const TArguments args = ParseArguments(app);
    if (args.ExitNow >= 0) {
        return args.ExitNow;
    }

    // Watched before anything else, so a SIGTERM from here on ends the
    // program in order rather than killing it.
    TShutdownCoordinator shutdown;
    TTerminationSignals termination;
    if (termination.Installed()) {
        shutdown.WatchSignals(&termination);
    } else {
        LogToStderr(termination.Error());
    }

    const TConfDirChoice conf = FindConfDir(args.ConfDir);
    const QString makeError = MakeConfDir(conf.Path);

    TInstanceGuard guard(conf.Path);
    // From the end request on, a second start does not bring the closing
    // window back; it waits until this program has let go of the folder.
    QObject::connect(&shutdown, &TShutdownCoordinator::endRequested, &guard, &TInstanceGuard::StopServing);
    // A running copy that is busy (loading or writing its files) is waited
    // for, silently; a SIGTERM or Ctrl+C meanwhile ends the wait. One that has
    // not answered for a while (it hangs, or it was stopped) is said to be so,
    // and the operator chooses: wait on, or end this start. The wait goes on
    // behind the question, so an answer that comes meanwhile still ends it.
    TNoAnswerQuestion noAnswer;
    noAnswer.SetOnWait([&guard] { guard.KeepWaiting(); });
    guard.SetOnNoAnswer([&noAnswer, &conf](qint64 pid) { noAnswer.Ask(conf.Path, pid); });
    const auto endRequested = [&shutdown, &noAnswer] {
        QCoreApplication::processEvents();
        return shutdown.EndRequested() || noAnswer.EndChosen();
    };
    const bool first = guard.InitInstance(-1, endRequested);
    guard.SetOnNoAnswer({});
    if (QMessageBox* box = noAnswer.Box()) {
        box->hide(); // the running copy answered, or let go of the folder
    }
    if (!first) {
        if (guard.Outcome() == TInstanceGuard::TOutcome::OtherCameForward ||
            guard.Outcome() == TInstanceGuard::TOutcome::Stopped) {
            return kExitOk; // the running copy is in front now, or the start was called off
        }
        ShowStartupError(nullptr,
                         lang::tr("The Device Manager cannot make sure that it is the only one using "
                                  "the folder %1 (error %2):\n%3")
                             .arg(conf.Path)
                             .arg(guard.GetMIError())
                             .arg(guard.ErrorText()));
        return kExitFailed;
    }

    // Said at once: otherwise the loss would show only at the end, when the
    // operator's changes cannot be written.
    const QString writeError = makeError.isEmpty() ? CheckConfDirWritable(conf.Path) : makeError;
    if (!writeError.isEmpty()) {
        ShowStartupError(nullptr,
                         lang::tr("Changes to the devices and settings cannot be saved:\n%1\n\nStart "
                                  "the Device Manager with --conf and a folder you can write to.")
                             .arg(writeError));
    }

    const std::unique_ptr<TSplash> splashOwner = MakeStartupSplash();
    TSplash& splash = *splashOwner;
    if (!shutdown.EndRequested()) {
        splash.ShowSplash();
    }
    // The program's title is the main window's caption and the tray's tool
    // tip. It is not made the application's display name: the platform would
    // append that to every other window's title ("North - Vantor Device
    // Manager ..."), and a task bar that shortens titles would then show no
    // device's name at all.

    // The installed icon of the desktop's theme; the tray's picture where none is installed.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vantor"), TrayIcon(0)));

    TAppContext context;
    context.ConfDir = conf.Path;
    context.Progress = [&splash](const QString& text) { splash.SetText(text); };
    std::unique_ptr<TAppSession> session;
    const auto window = [&session]() -> QWidget* {
        return session && session->MainForm() != nullptr ? static_cast<QWidget*>(session->MainForm())
                                                         : nullptr;
    };
    context.ShowError = [&window](const QString& text) { ShowStartupError(window(), text); };
    context.OnWriteFailure = [&window](const QString& file, const QString& reason) {
        return AskAfterFailedWrite(window(), file, reason);
    };
    session = std::make_unique<TAppSession>(context);
    guard.SetOnFocus([&session] {
        if (session) {
            session->AppInform();
        }
    });
    ConnectShutdown(shutdown, *session, &splash);

    session->Init();
    shutdown.SetMainWindow(window());
    if (!shutdown.EndRequested()) {
        session->Show();
        session->PostInit();
        for (const QString& name : session->ConnectDevices(args.Connect)) {
            LogToStderr(lang::tr("No device is named \"%1\".").arg(name));
        }
        splash.HideSplash(SPLASH_HIDE_DELAY_MS);
        app.exec();
    }
    shutdown.Finish();
    const bool allWritten = session->NotWritten().isEmpty();
    session.reset();
    return allWritten ? kExitOk : kExitFailed;
}
