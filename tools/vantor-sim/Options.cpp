/*
 * Turns the command line into ServerOptions for the simulator and holds its help text. The
 * environment password is taken first; then every option is registered with a QCommandLineParser
 * from two tables, one of flags and one of options that take a value. Options are then applied in
 * the order they were given, each value checked against its range or read from its file, so a
 * later option overrides an earlier one. Any failure returns false with a message for the terminal
 * and exit code 2, while help and version return false with code 0. A final check rejects a
 * scenario that names receivers the options do not create.
 */
#include "Server.h"

#include "PrintableText.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace vsim {
namespace {

// The range test is written negated so that NaN, for which every comparison is false, is refused
// too. Example: "1e3" passes for 0..1e7, "5s" fails on the trailing 's'. Leading whitespace is
// skipped by strtod and passes.
bool ToDouble(const std::string& s, double lo, double hi, double& out) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !(v >= lo && v <= hi)) {
        return false;
    }
    out = v;
    return true;
}

// The password from a file: its first line, without the line end. A password is a short
// text; a file much longer than any is not what the operator meant to give.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the password file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // One byte more than the limit is read: if all 4097 arrive, the file is longer than 4096 and
    // refused.
    std::string text(4097, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > 4096) {
        error = "the password file \"" + path + "\" is longer than a password can be";
        return false;
    }
    // With no line end the whole text is the password; an empty file or a first line that is empty
    // gives an empty password.
    password = text.substr(0, text.find_first_of("\r\n"));
    return true;
}

// Radio text bytes written as hexadecimal digits, two per byte.
bool ParseHexBytes(const std::string& hex, std::string& bytes, std::string& error) {
    // Maps one hexadecimal digit of either case to 0..15, and anything else to -1.
    auto nibble = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    if (hex.empty() || hex.size() % 2 != 0) {
        error = "--radio-text-hex needs an even number of hexadecimal digits, two per byte";
        return false;
    }
    // The length is checked before any byte is decoded, so an oversize value is reported by its
    // count even if it also holds bad digits.
    if (hex.size() / 2 > kRadioTextRoom) {
        error = "--radio-text-hex gives " + std::to_string(hex.size() / 2) + " bytes; the radio text holds " +
                std::to_string(kRadioTextRoom);
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            error = "--radio-text-hex: \"" + hex.substr(i, 2) + "\" is not a hexadecimal byte";
            return false;
        }
        // Example: "4A" gives hi 4 and lo 10, so the byte is 4 << 4 | 10 = 74.
        bytes.push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}

// Radio text bytes from a file, as they stand. One byte more than the room is read, so a file
// that does not fit is refused rather than cut.
bool ReadRadioTextFile(const std::string& path, std::string& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the radio text file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::string data(kRadioTextRoom + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    // A file of exactly kRadioTextRoom bytes is accepted; the extra byte read only shows that
    // there was more.
    if (data.empty() || data.size() > kRadioTextRoom) {
        error = "the radio text file \"" + path + "\" must hold 1 to " + std::to_string(kRadioTextRoom) +
                " bytes" + (data.empty() ? "; it is empty" : "; it holds more");
        return false;
    }
    bytes = data;
    return true;
}

} // namespace

// The program's version, the project's: the build gives it.
#ifndef VANTOR_SIM_VERSION
#define VANTOR_SIM_VERSION "0"
#endif

namespace {

// The options that take a value: the name, what the help calls the value, and what a missing
// value is told as.
struct SimValueOption {
    // The option name without its leading dashes, as given to the parser and compared in
    // ParseOptions.
    const char* name;
    const char* valueName;
    // The message used both when the value is missing at the end of the line and when it is out of
    // range.
    const char* needs;
};
// Every option that takes a value must be listed here to be accepted by the parser at all;
// ParseOptions must also handle its name, or its value is read and ignored.
constexpr SimValueOption kSimValueOptions[] = {
    {"listen", "ADDR:PORT", "--listen needs ADDR:PORT"},
    {"password", "TEXT", "--password needs a text"},
    {"password-file", "FILE", "--password-file needs a file name"},
    {"idle-timeout", "S", "--idle-timeout needs seconds (0 = never)"},
    {"seed", "N", "--seed needs a whole number"},
    {"radio-text-hex", "HEX", "--radio-text-hex needs hexadecimal bytes"},
    {"radio-text-file", "FILE", "--radio-text-file needs a file name"},
    {"burst", "MS", "--burst needs milliseconds (1..60000)"},
    {"slow", "FACTOR", "--slow needs a factor (1..100)"},
    {"baud", "N", "--baud needs a line speed (300..100000000)"},
    {"corrupt", "P", "--corrupt needs a probability (0..1)"},
    {"drop", "P", "--drop needs a probability (0..1)"},
    {"garbage", "P", "--garbage needs a probability (0..1)"},
    {"disconnect-after", "S", "--disconnect-after needs seconds"},
    {"silent-after", "S", "--silent-after needs seconds"},
    {"scenario", "FILE", "--scenario needs a file name"},
    {"clock-start", "UTC", "--clock-start needs a UTC time such as 2026-12-13T00:00:00Z"},
};
// Options without a value; "h"/"help" are registered separately.
constexpr const char* kSimFlagOptions[] = {"pty", "verbose", "version"};

// Returns nullptr for flags and for any name not in the table, which is how ParseOptions tells
// flags apart.
const SimValueOption* FindSimValueOption(const QString& name) {
    for (const SimValueOption& o : kSimValueOptions) {
        if (name == QLatin1String(o.name)) {
            return &o;
        }
    }
    return nullptr;
}

// Arguments as Latin-1: every byte is one character and comes back as it was, so a password or
// a file name passes through the parser unchanged whatever its encoding.
QStringList SimArguments(int argc, char** argv) {
    // Every argument is wrapped, argv[0] included, since QCommandLineParser treats the first entry
    // as the program name.
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args << QString::fromLatin1(argv[i]);
    }
    return args;
}

// The inverse of SimArguments: each Latin-1 character goes back to its original byte.
std::string SimBytes(const QString& latin1) {
    return latin1.toLatin1().toStdString();
}

// A message bound for the terminal: what the operator typed or a file holds may carry control
// characters, shown spelled out rather than acted on.
std::string SimPrintable(const std::string& text) {
    // Decoded with the local encoding, unlike the option values, so the message reads as the
    // terminal shows text.
    return PrintableText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())))
        .toLocal8Bit()
        .toStdString();
}

// Whether an address is one --listen can serve: an IPv4 address and a port (0 picks one).
bool IsListenAddress(const std::string& address) {
    // The last colon separates the port, so the address part is everything before it.
    const size_t colon = address.rfind(':');
    // No colon, or a colon with nothing after it, is refused before strtol could read an empty
    // port.
    if (colon == std::string::npos || colon + 1 == address.size()) {
        return false;
    }
    char* end = nullptr;
    const long port = std::strtol(address.c_str() + colon + 1, &end, 10);
    in_addr ip{};
    return *end == '\0' && port >= 0 && port <= 65535 &&
           inet_pton(AF_INET, address.substr(0, colon).c_str(), &ip) == 1;
}

} // namespace

// The ranges and limits stated here are the ones ParseOptions checks; a changed bound in a
// number() call or in kSimValueOptions needs the same change here.
std::string HelpText() {
    return R"(Usage: vantor-sim [options]
Simulate Vantor FM monitoring receivers on TCP/IP and pseudo-terminals.

Each simulated receiver is tuned into a built-in band of thirteen stations and
answers the receivers' protocol, for demos, end-to-end tests and training. Each
--listen address is one receiver; each serves one client at a time, like the
hardware. An option's value follows it as the next argument or after an equals
sign: "--seed 7" and "--seed=7" are the same.

Options:
Receivers:
  --listen ADDR:PORT    serve one receiver on this IPv4 address (repeatable;
                        port 0 picks a free port). Default 127.0.0.1:1234 when
                        neither --listen nor --pty is given. Prints
                        "listening: ADDR:PORT" per receiver once it is ready.
  --pty                 also serve one receiver on a pseudo-terminal acting as
                        its serial port; prints "pty: /dev/pts/N".
  --password TEXT       the password the receivers check (default "0000");
                        after a wrong one the next handshake waits a second.
                        Every user of the machine can read it in the process
                        list: on a shared machine use --password-file or
                        VANTOR_SIM_PASSWORD.
  --password-file FILE  read the password from the first line of FILE (keep it
                        readable by you alone, mode 0600).
  --idle-timeout S      drop a client that has completed no valid command for
                        S seconds (an authorized one that periodic frames or
                        answers are on their way to counts as busy), or that
                        has taken none of the output waiting for it for S
                        seconds; a client that reads, however slowly, is kept
                        (default 10; 0 never drops). A pseudo-terminal is hung
                        up instead and comes back under a new name.
  --seed N              seed of the programme material and of the fault dice
                        (default 1).
  --verbose             log every session's commands on stderr, one line each.

Radio text (for tests of what a station can send):
  --radio-text-hex HEX  every station with RDS broadcasts these bytes, two
                        hexadecimal digits each, 1 to 130 of them, as its radio
                        text: bytes 1-64 as text A and 66-129 as text B in the
                        RDS groups. The receiver reports all of them exactly,
                        from its first RDS record on, across its two 65-byte
                        radio text fields back to back (the terminating zeros
                        of the fields included; what is not given stays zero).
                        The AF list after them is left alone.
  --radio-text-file FILE
                        the same with the raw bytes of FILE (1 to 130).

Faults (for tests and training):
  Answers to requests are never dropped, corrupted or preceded by garbage, so a
  session can always come up; the periodic frames (basic, signal, RDS) carry
  the faults.

  --burst MS            hold the output and release it in bursts every MS
                        milliseconds (1 to 60000).
  --slow FACTOR         periodic frames come FACTOR times slower than requested
                        (1 to 100).
  --baud N              limit the line to N baud (300 to 100000000; 10 bits a
                        byte); frames that do not fit into one second of line
                        time are skipped.
  --corrupt P           flip one bit in a periodic frame with probability P
                        (0 to 1).
  --drop P              leave out a periodic frame with probability P.
  --garbage P           put 1 to 32 random bytes in front of a periodic frame
                        with probability P.
  --disconnect-after S  drop the client S seconds after it connected (a
                        pseudo-terminal goes away and comes back under a new
                        name).
  --silent-after S      stop sending anything S seconds after the client
                        connected, while the connection stays open.

Scenario (stations that misbehave on cue):
  --scenario FILE       play the timed events of FILE on the receivers; see
                        "Scenario files" below.

Virtual clock (for tests and demonstrations):
  --clock-start UTC     run the receivers on a virtual clock from this UTC
                        moment, written 2026-12-13T00:00:00Z: their time stamps
                        read UTC milliseconds, scenario times count from it,
                        and time moves from one frame to the next as soon as
                        every connected client has read what it was sent, so a
                        client asking for a frame a second goes through a day
                        in minutes. With no client connected the clock stands
                        still, except that a scenario's link drop runs out at
                        once. Each frame measures the last hundredth of a
                        second of the air, not all the time since the frame
                        before. The idle time-out keeps the real clock.

Other:
  -h, --help            show this help and exit.
  --version             show the version and exit.

Scenario files:
  One event a line, '#' starts a comment; times count from the simulator's
  start (on a virtual clock, from --clock-start). A file that is wrong (or
  larger than 1 MiB) is refused with its line and the simulator exits with
  status 2.

  TIME RECEIVERS EVENT [for DURATION]
                        for example "10s * pilot off for 30s". "for DURATION"
                        puts that part back to normal after DURATION.
  repeat PERIOD         for example "repeat 3min": everything is back to normal
                        at the start of each period, and plays again.
  TIME, DURATION, PERIOD
                        a number with its unit: 250ms, 10s or 2min (up to
                        7 days).
  RECEIVERS             '*', or numbers and ranges such as 1 or 2,4-6 (1 is
                        the first --listen, the --pty comes last).
  overdeviate 95kHz     deviation peaks reach this (1 to 250 kHz);
                        "overdeviate off" ends them.
  pilot off             no pilot: the station is heard in mono; "pilot on"
                        brings it back, "pilot 8kHz" sets its injection (0 to
                        20 kHz).
  rds off               no RDS; "rds on" brings it back.
  pi 0x54A9             the PI code broadcast; "pi normal" the station's own.
  rf fade 20dBuV        the RF level at the antenna (0 to 130 dBuV); "rf
                        normal" the station's own.
  power +3dB            added to the MPX power (-30 to +30 dB); "power normal".
  audio silence         dead air: L, R, L+R and L-R silent while carrier, pilot
                        and RDS stay; also "audio left off", "audio right off",
                        "audio phase invert" (L+R and L-R trade places) and
                        "audio normal".
  link drop             the client is cut off and new ones are refused (a
                        --pty line is unplugged and comes back under a new
                        name); "link silent" keeps the client and sends it
                        nothing; "link up" ends either.
  recover               everything back to normal.

Exit status:
  0                     stopped by SIGINT or SIGTERM.
  1                     a receiver could not be opened (an address in use, no
                        pseudo-terminal).
  2                     wrong usage: an unknown option, a value out of range,
                        a file that cannot be read, a scenario that is wrong.

Environment:
  VANTOR_SIM_PASSWORD   the password when neither --password nor
                        --password-file gives one; other users cannot read a
                        process's environment.

Examples:
  vantor-sim            one receiver on 127.0.0.1:1234 with password 0000.
  vantor-sim --listen 127.0.0.1:0 --listen 127.0.0.1:0 --pty --verbose
                        two receivers on free TCP ports and one on a
                        pseudo-terminal, every command logged.
  vantor-sim --scenario demo.scenario --drop 0.01
                        the stations misbehave on cue and one periodic frame
                        in a hundred is lost.
)";
}

// Returns true when the simulator should start with o as filled in. exitCode is set to 2 first, so
// every usage error leaves it at 2; only help and version set 0. Nothing in o is reset, so it
// arrives holding the defaults.
bool ParseOptions(int argc, char** argv, ServerOptions& o, std::string& message, int& exitCode) {
    exitCode = 2;
    // The options below take precedence over the environment.
    if (const char* env = std::getenv("VANTOR_SIM_PASSWORD")) {
        // Read before the options, so --password or --password-file given anywhere on the line
        // replaces it.
        o.password = env;
    }
    auto fail = [&](const std::string& text) {
        // Every error gets the program prefix and a pointer to the help, and is made printable
        // since it may quote what was typed.
        message = "vantor-sim: " + SimPrintable(text) + "\nTry 'vantor-sim --help'.";
        return false;
    };
    const QStringList args = SimArguments(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    parser.addOption(help);
    for (const char* name : kSimFlagOptions) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    }
    for (const SimValueOption& v : kSimValueOptions) {
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(v.name), QString(), QString::fromLatin1(v.valueName)));
    }
    // Fails on an unknown option or on a value option with no value after it.
    if (!parser.parse(args)) {
        // A value can only be missing at the end: say what the option needs, as its own
        // checks below do.
        if (parser.unknownOptionNames().isEmpty() && args.size() > 1 &&
            args.last().startsWith(QLatin1String("--"))) {
            if (const SimValueOption* v = FindSimValueOption(args.last().mid(2))) {
                return fail(v->needs);
            }
        }
        // Any other parse error is reported in Qt's own words.
        return fail(SimBytes(parser.errorText()));
    }
    // Nothing but options is accepted; the first stray word is named.
    if (!parser.positionalArguments().isEmpty()) {
        return fail("unexpected argument \"" + SimBytes(parser.positionalArguments().first()) + "\"");
    }
    // Help is checked before version and before any value is validated, so "--help --seed x" shows
    // the help rather than an error.
    if (parser.isSet(help)) {
        message = HelpText();
        exitCode = 0;
        return false;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        message = std::string("vantor-sim ") + VANTOR_SIM_VERSION;
        exitCode = 0;
        return false;
    }
    // In the order given, so that of two options that set the same thing (--password and
    // --password-file, the two radio texts) the later one counts.
    QHash<QString, qsizetype> used;
    // optionNames() lists a repeated option once per occurrence, in command-line order; this loop
    // relies on that order for "the later one counts".
    for (const QString& name : parser.optionNames()) {
        const SimValueOption* valueOption = FindSimValueOption(name);
        // Flags, including the already handled help and version names, have no value to read.
        if (valueOption == nullptr) {
            if (name == QLatin1String("pty")) {
                o.pty = true;
            } else if (name == QLatin1String("verbose")) {
                o.verbose = true;
            }
            continue;
        }
        const std::string arg = "--" + SimBytes(name);
        // The k-th occurrence of a name takes its k-th value. Example: "--listen a --listen b"
        // yields index 0 then 1, so both addresses are added in order.
        const std::string v = SimBytes(parser.values(name).value(used[name]++));
        double d = 0;
        // Writes the parsed number into d only when it is in range.
        auto number = [&](double lo, double hi) { return ToDouble(v, lo, hi, d); };
        std::string error;
        if (name == QLatin1String("listen")) {
            // Checked here, so that a mistake is a usage error like any other.
            if (!IsListenAddress(v)) {
                // The rejected value is quoted so the operator sees what was parsed.
                return fail("--listen needs ADDR:PORT, an IPv4 address and a port, not \"" + v + "\"");
            }
            // Each --listen appends one receiver; the order here is the receiver numbering
            // scenarios use.
            o.listen.push_back(v);
        } else if (name == QLatin1String("password")) {
            o.password = v;
        } else if (name == QLatin1String("password-file")) {
            // Overwrites whatever an earlier --password, --password-file or the environment set.
            if (!ReadPasswordFile(v, o.password, error)) {
                return fail(error);
            }
        } else if (name == QLatin1String("radio-text-hex")) {
            // Both radio text options write o.radioText, so whichever comes last is used.
            if (!ParseHexBytes(v, o.radioText, error)) {
                return fail(error);
            }
        } else if (name == QLatin1String("radio-text-file")) {
            if (!ReadRadioTextFile(v, o.radioText, error)) {
                return fail(error);
            }
        } else if (name == QLatin1String("idle-timeout")) {
            if (!number(0, 1e7)) {
                return fail(valueOption->needs);
            }
            o.idleTimeout = d;
        } else if (name == QLatin1String("seed")) {
            // Fractions are accepted and truncated: "7.9" gives seed 7.
            if (!number(0, 1e15)) {
                return fail(valueOption->needs);
            }
            o.seed = static_cast<uint64_t>(d);
        } else if (name == QLatin1String("burst")) {
            if (!number(1, 60000)) {
                return fail(valueOption->needs);
            }
            // Truncated toward zero, like baud below, which fits an int at its upper bound of
            // 100000000.
            o.faults.burstMs = static_cast<int>(d);
        } else if (name == QLatin1String("slow")) {
            if (!number(1, 100)) {
                return fail(valueOption->needs);
            }
            o.faults.slow = d;
        } else if (name == QLatin1String("baud")) {
            if (!number(300, 100000000)) {
                return fail(valueOption->needs);
            }
            o.faults.baud = static_cast<int>(d);
        } else if (name == QLatin1String("corrupt") || name == QLatin1String("drop") ||
                   name == QLatin1String("garbage")) {
            if (!number(0, 1)) {
                return fail(valueOption->needs);
            }
            (arg == "--corrupt" ? o.faults.corrupt : arg == "--drop" ? o.faults.drop : o.faults.garbage) = d;
        } else if (name == QLatin1String("disconnect-after") || name == QLatin1String("silent-after")) {
            // The lower bound is above zero, so "never" is expressed by leaving the option out,
            // not by giving 0.
            if (!number(0.001, 1e7)) {
                return fail(valueOption->needs);
            }
            (arg == "--disconnect-after" ? o.faults.disconnectAfter : o.faults.silentAfter) = d;
        } else if (name == QLatin1String("clock-start")) {
            // The one form the help shows: whole seconds, UTC, nothing left to guess.
            const QString text = QString::fromStdString(v);
            // ISODate alone accepts more forms than the help shows; the pattern below restricts it
            // to the one form.
            const QDateTime start = QDateTime::fromString(text, Qt::ISODate);
            static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"));
            // Refused unless the text matches the exact pattern, names a real moment (month 13 is
            // invalid) and is not before the Unix epoch, so clockStartUtcMs is never negative.
            if (!form.match(text).hasMatch() || !start.isValid() || start.toMSecsSinceEpoch() < 0) {
                return fail(std::string(valueOption->needs) + ", not \"" + v + "\"");
            }
            o.clockStartUtcMs = start.toMSecsSinceEpoch();
        } else if (name == QLatin1String("scenario")) {
            // The file is loaded and checked here, so a bad scenario is a usage error with exit
            // code 2.
            Scenario scenario;
            if (!LoadScenario(v, scenario, error)) {
                return fail(error);
            }
            o.scenario = std::move(scenario);
            // The path is kept for the receiver-range message below; a second --scenario replaces
            // both.
            o.scenarioPath = v;
        }
    }
    // Receivers are numbered in the order they are served: every --listen, then the --pty.
    const size_t receivers = (o.listen.empty() && !o.pty ? 1 : o.listen.size()) + (o.pty ? 1 : 0);
    // A scenario that names a receiver beyond that count is refused, citing the line where that
    // receiver appears.
    if (o.scenario && o.scenario->highestReceiver > receivers) {
        return fail(o.scenarioPath + ":" + std::to_string(o.scenario->highestReceiverLine) + ": receiver " +
                    std::to_string(o.scenario->highestReceiver) + " does not exist; the simulator serves " +
                    std::to_string(receivers) + " (one for each --listen, then the --pty)");
    }
    return true;
}

} // namespace vsim
