// vantor-devwin: opens the window of one receiver, configured from the
// command line, and connects to it. For development and demonstrations until
// the main window can do the same from the device store.
#include "DeviceForm.h"
#include "VantorParser.h"

#include <QApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <pthread.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const HELP = R"(Usage: vantor-devwin [options]

Opens the device window of one Vantor receiver and connects to it.

Connection (give one; with several, TCP is used before serial before USB):
  --tcp HOST:PORT     the receiver's TCP/IP address (an IPv4 address or a host name)
  --serial PORT       a serial port by name (ttyUSB0, ttyS1, /dev/pts/3)
  --usb SERIAL        the receiver's USB bridge by serial number (for example FT1234A)
Other:
  --ask-password      ask for the receiver's password on the terminal (not echoed)
  --name TEXT         the name shown in the caption and the status line (default "Receiver")
  --help              show this text

The password is never taken from the command line, where other users could
read it: it comes from --ask-password, else from the environment variable
VANTOR_PASSWORD, else it is the receivers' factory password "0000".

Ctrl-C, SIGTERM and a closed terminal (SIGHUP) end the program as closing
the window does: the receiver is told and the link ends in order. A second
signal while that runs ends the program at once.

Example, with the simulator:
  vantor-sim --listen 127.0.0.1:1234 &
  vantor-devwin --tcp 127.0.0.1:1234
)";

// Stands in for the main window: there is no map and no store here.
class RequestLog {
public:
    void OnRequest(const TDeviceFormRequestSubject& /*subject*/, int32_t kind) {
        if (kind == dfrShowOnMap)
            std::fprintf(stderr, "vantor-devwin: there is no map in this program\n");
        else if (kind == dfrStoreDevice)
            std::fprintf(stderr, "vantor-devwin: configuration changed (not stored by this program)\n");
    }
};

int Fail(const QString& text) {
    std::fprintf(stderr, "vantor-devwin: %s\nTry 'vantor-devwin --help'.\n", qPrintable(text));
    return 2;
}

// Reads one line from the terminal with echo off.
bool AskPassword(QString& out) {
    if (!isatty(STDIN_FILENO))
        return false;
    std::fputs("Password: ", stderr);
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string line;
    std::getline(std::cin, line);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fputs("\n", stderr);
    out = QString::fromLocal8Bit(QByteArray::fromStdString(line));
    return true;
}

// The signals that ask the program to stop.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Blocks the stop signals in this thread and in every thread started after
// it, and returns a descriptor that reads them instead (or -1). A signal then
// arrives as an event of the UI thread, where the window can disconnect in
// order, rather than in a handler that may do almost nothing.
int BlockStopSignals() {
    const sigset_t set = StopSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return -1;
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// Quits the event loop at the first stop signal; the code after the loop
// disconnects. Later signals get their default action again, so a second
// Ctrl-C ends a shutdown that hangs.
void WatchStopSignals(int Descriptor, QApplication& App) {
    auto* notifier = new QSocketNotifier(Descriptor, QSocketNotifier::Read, &App);
    QObject::connect(notifier, &QSocketNotifier::activated, &App, [notifier, Descriptor, &App] {
        signalfd_siginfo info{};
        if (read(Descriptor, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return;
        notifier->setEnabled(false);
        std::fprintf(stderr, "vantor-devwin: %s: disconnecting from the receiver\n",
                     strsignal(static_cast<int>(info.ssi_signo)));
        const sigset_t set = StopSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        App.quit();
    });
}

} // namespace

int main(int argc, char** argv) {
    // Options are read before the toolkit starts, so --help and mistakes are
    // answered without a display.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    TDeviceConfig config{};
    QString tcpHost;
    GetDefaultDeviceConfig(config);
    config.Name.SetText(QStringLiteral("Receiver"));
    const QByteArray envPassword = qgetenv("VANTOR_PASSWORD");
    config.Password.SetText(envPassword.isNull() ? QStringLiteral("0000")
                                                 : QString::fromLocal8Bit(envPassword));
    bool askPassword = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(HELP, stdout);
            return 0;
        } else if (a == QLatin1String("--tcp")) {
            if (!value(v) || !v.contains(QLatin1Char(':')))
                return Fail(QStringLiteral("--tcp needs HOST:PORT"));
            const QString host = v.section(QLatin1Char(':'), 0, -2);
            bool ok = false;
            const int port = v.section(QLatin1Char(':'), -1).toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                return Fail(QStringLiteral("--tcp: \"%1\" is not a port number")
                                .arg(v.section(QLatin1Char(':'), -1)));
            tcpHost = host;
            config.TCPEnabled = 1;
            config.TCPDefault = 1;
            config.TCPPort = port;
        } else if (a == QLatin1String("--serial")) {
            if (!value(v) || v.isEmpty())
                return Fail(QStringLiteral("--serial needs a port name"));
            if (v.startsWith(QLatin1String("/dev/")))
                v = v.mid(5);
            config.COMEnabled = 1;
            config.COMDefault = 1;
            config.COMName.SetText(v);
        } else if (a == QLatin1String("--usb")) {
            if (!value(v) || v.isEmpty())
                return Fail(QStringLiteral("--usb needs a serial number"));
            config.USBEnabled = 1;
            config.USBDefault = 1;
            config.USBSerial.SetText(v);
        } else if (a == QLatin1String("--ask-password")) {
            askPassword = true;
        } else if (a == QLatin1String("--name")) {
            if (!value(v) || v.isEmpty())
                return Fail(QStringLiteral("--name needs a text"));
            config.Name.SetText(v);
        } else {
            return Fail(QStringLiteral("unknown option \"%1\"").arg(a));
        }
    }
    if (config.TCPEnabled == 0 && config.COMEnabled == 0 && config.USBEnabled == 0)
        return Fail(QStringLiteral("give a connection: --tcp, --serial or --usb"));
    if (askPassword) {
        QString typed;
        if (!AskPassword(typed))
            return Fail(QStringLiteral("--ask-password needs a terminal"));
        config.Password.SetText(typed);
    }

    // Before the toolkit starts any thread, so every thread inherits the mask.
    const int stopSignals = BlockStopSignals();
    QApplication app(argc, argv);
    if (stopSignals >= 0)
        WatchStopSignals(stopSignals, app);
    if (!tcpHost.isEmpty()) {
        QHostAddress address(tcpHost);
        if (address.protocol() != QAbstractSocket::IPv4Protocol) {
            address = QHostAddress();
            for (const QHostAddress& found : QHostInfo::fromName(tcpHost).addresses())
                if (found.protocol() == QAbstractSocket::IPv4Protocol) {
                    address = found;
                    break;
                }
            if (address.isNull())
                return Fail(QStringLiteral("host \"%1\" not found").arg(tcpHost));
        }
        config.TCPIP = address.toIPv4Address();
    }

    RequestLog log;
    auto dev = std::make_unique<TDev>();
    dev->SetPA(std::make_unique<TpaVantor>());
    dev->SetConfig(config);
    dev->SetSilent(false);
    dev->SetForm(TDeviceViewPtr(new TDeviceForm));
    auto* form = static_cast<TDeviceForm*>(FormOf(dev->ExistingForm()));
    form->SetOnRequest(&log, &RequestLog::OnRequest);
    form->show();
    dev->Connect();
    const int rc = QApplication::exec();
    dev->Disconnect();
    dev.reset(); // closes the window, then ends the connection
    if (stopSignals >= 0)
        close(stopSignals);
    return rc;
}
