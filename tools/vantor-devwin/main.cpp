// vantor-devwin: opens the window of one receiver, configured from the
// command line, and connects to it. For development and demonstrations until
// the main window can do the same from the device store.
#include "DeviceForm.h"
#include "VantorParser.h"

#include "PrintableText.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const HELP = R"(Usage: vantor-devwin [options]
Open the device window of one Vantor receiver and connect to it.

For development and demonstrations: the window of one receiver, configured from
the command line rather than from the device store. An option's value follows
it as the next argument or after an equals sign ("--tcp=127.0.0.1:1234").

Options:
Connection (give one; with several, TCP is used before serial before USB):
  --tcp HOST:PORT       the receiver's TCP/IP address (an IPv4 address or a
                        host name).
  --serial PORT         a serial port by name (ttyUSB0, ttyS1, /dev/pts/3).
  --usb SERIAL          the receiver's USB bridge by serial number (for
                        example FT1234A).

Other:
  --ask-password        ask for the receiver's password on the terminal (not
                        echoed).
  --name TEXT           the name shown in the caption and the status line
                        (default "Receiver").
  -h, --help            show this help and exit.
  --version             show the version and exit.

The password is never taken from the command line, where other users could
read it: it comes from --ask-password, else from the environment variable
VANTOR_PASSWORD, else it is the receivers' factory password "0000".

Ctrl-C, SIGTERM and a closed terminal (SIGHUP) end the program as closing the
window does: the receiver is told and the link ends in order. A second signal
while that runs ends the program at once.

The help, the version and mistakes in the options are answered without a
display; the window needs one.

Exit status:
  0                     the window was closed, or the program was told to
                        stop.
  2                     wrong usage: an unknown option, a missing or wrong
                        value, no connection given, a host that is not found.

Environment:
  VANTOR_PASSWORD       the receiver's password when --ask-password is not
                        given.

Examples:
  vantor-devwin --tcp 127.0.0.1:1234
                        the window of the simulator's receiver (start it with
                        "vantor-sim --listen 127.0.0.1:1234").
  vantor-devwin --serial ttyUSB0 --ask-password --name "North tower"
                        a receiver on a serial port, with its password typed.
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

// A usage error. The message quotes what was typed, which may hold control
// characters: they are spelled out, never sent to the terminal.
int Fail(const QString& text) {
    std::fprintf(stderr, "vantor-devwin: %s\nTry 'vantor-devwin --help'.\n",
                 PrintableText(text).toLocal8Bit().constData());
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

// The options, and what a missing value of each is told as.
struct TDevwinOptions {
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}, QString()};
    QCommandLineOption Version{QStringLiteral("version"), QString()};
    QCommandLineOption Tcp{QStringLiteral("tcp"), QString(), QStringLiteral("HOST:PORT")};
    QCommandLineOption Serial{QStringLiteral("serial"), QString(), QStringLiteral("PORT")};
    QCommandLineOption Usb{QStringLiteral("usb"), QString(), QStringLiteral("SERIAL")};
    QCommandLineOption AskPassword{QStringLiteral("ask-password"), QString()};
    QCommandLineOption Name{QStringLiteral("name"), QString(), QStringLiteral("TEXT")};
    explicit TDevwinOptions(QCommandLineParser& parser) {
        for (const QCommandLineOption* o : {&Help, &Version, &Tcp, &Serial, &Usb, &AskPassword, &Name})
            parser.addOption(*o);
    }
};

const std::pair<const char*, const char*> kDevwinNeeds[] = {
    {"--tcp", "--tcp needs HOST:PORT"},
    {"--serial", "--serial needs a port name"},
    {"--usb", "--usb needs a serial number"},
    {"--name", "--name needs a text"},
};

// The last of an option's values: given twice, the later one counts.
QString LastValue(const QCommandLineParser& parser, const QCommandLineOption& option) {
    const QStringList values = parser.values(option);
    return values.isEmpty() ? QString() : values.last();
}

// The first IPv4 address of a host name. Looked up by the system's resolver
// in this thread: no thread of the toolkit may start before the stop signals
// are blocked.
bool LookUpIPv4(const QString& host, QHostAddress& address) {
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    address = QHostAddress(ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr));
    freeaddrinfo(found);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Options are read before the toolkit starts, so --help, --version and
    // mistakes are answered without a display.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const TDevwinOptions o(parser);
    if (!parser.parse(args)) {
        // A value can only be missing at the end.
        if (parser.unknownOptionNames().isEmpty())
            for (const auto& [name, needs] : kDevwinNeeds)
                if (args.last() == QLatin1String(name))
                    return Fail(QString::fromLatin1(needs));
        return Fail(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty())
        return Fail(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (parser.isSet(o.Help)) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (parser.isSet(o.Version)) {
        std::fputs("vantor-devwin " VANTOR_DEVWIN_VERSION "\n", stdout);
        return 0;
    }
    TDeviceConfig config{};
    QString tcpHost;
    GetDefaultDeviceConfig(config);
    config.Name.SetText(QStringLiteral("Receiver"));
    const QByteArray envPassword = qgetenv("VANTOR_PASSWORD");
    config.Password.SetText(envPassword.isNull() ? QStringLiteral("0000")
                                                 : QString::fromLocal8Bit(envPassword));
    if (parser.isSet(o.Tcp)) {
        const QString v = LastValue(parser, o.Tcp);
        if (!v.contains(QLatin1Char(':')))
            return Fail(QStringLiteral("--tcp needs HOST:PORT"));
        bool ok = false;
        const int port = v.section(QLatin1Char(':'), -1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return Fail(
                QStringLiteral("--tcp: \"%1\" is not a port number").arg(v.section(QLatin1Char(':'), -1)));
        tcpHost = v.section(QLatin1Char(':'), 0, -2);
        config.TCPEnabled = 1;
        config.TCPDefault = 1;
        config.TCPPort = port;
    }
    if (parser.isSet(o.Serial)) {
        QString v = LastValue(parser, o.Serial);
        if (v.isEmpty())
            return Fail(QStringLiteral("--serial needs a port name"));
        if (v.startsWith(QLatin1String("/dev/")))
            v = v.mid(5);
        config.COMEnabled = 1;
        config.COMDefault = 1;
        config.COMName.SetText(v);
    }
    if (parser.isSet(o.Usb)) {
        const QString v = LastValue(parser, o.Usb);
        if (v.isEmpty())
            return Fail(QStringLiteral("--usb needs a serial number"));
        config.USBEnabled = 1;
        config.USBDefault = 1;
        config.USBSerial.SetText(v);
    }
    if (parser.isSet(o.Name)) {
        const QString v = LastValue(parser, o.Name);
        if (v.isEmpty())
            return Fail(QStringLiteral("--name needs a text"));
        config.Name.SetText(v);
    }
    if (config.TCPEnabled == 0 && config.COMEnabled == 0 && config.USBEnabled == 0)
        return Fail(QStringLiteral("give a connection: --tcp, --serial or --usb"));
    if (parser.isSet(o.AskPassword)) {
        QString typed;
        if (!AskPassword(typed))
            return Fail(QStringLiteral("--ask-password needs a terminal"));
        config.Password.SetText(typed);
    }
    // The host's address is looked up before the toolkit starts too: a name
    // that is not found is told without a display.
    if (!tcpHost.isEmpty()) {
        QHostAddress address(tcpHost);
        if (address.protocol() != QAbstractSocket::IPv4Protocol && !LookUpIPv4(tcpHost, address))
            return Fail(QStringLiteral("host \"%1\" not found").arg(tcpHost));
        config.TCPIP = address.toIPv4Address();
    }

    // Before the toolkit starts any thread, so every thread inherits the mask.
    const int stopSignals = BlockStopSignals();
    QApplication app(argc, argv);
    if (stopSignals >= 0)
        WatchStopSignals(stopSignals, app);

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
