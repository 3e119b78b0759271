#include "Server.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vsim {
namespace {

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
    std::string text(4097, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > 4096) {
        error = "the password file \"" + path + "\" is longer than a password can be";
        return false;
    }
    password = text.substr(0, text.find_first_of("\r\n"));
    return true;
}

// Radio text bytes written as hexadecimal digits, two per byte.
bool ParseHexBytes(const std::string& hex, std::string& bytes, std::string& error) {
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
    if (data.empty() || data.size() > kRadioTextRoom) {
        error = "the radio text file \"" + path + "\" must hold 1 to " + std::to_string(kRadioTextRoom) +
                " bytes" + (data.empty() ? "; it is empty" : "; it holds more");
        return false;
    }
    bytes = data;
    return true;
}

} // namespace

std::string HelpText() {
    return R"(Usage: vantor-sim [options]

Simulates Vantor FM monitoring receivers tuned into a built-in band of stations, for demos,
end-to-end tests and training. Each --listen address is one receiver; each serves one client
at a time, like the hardware.

Receivers:
  --listen ADDR:PORT    serve one receiver on this IPv4 address (repeatable; port 0 picks a
                        free port). Default 127.0.0.1:1234 when neither --listen nor --pty is
                        given. Prints "listening: ADDR:PORT" per receiver once it is ready.
  --pty                 also serve one receiver on a pseudo-terminal acting as its serial port;
                        prints "pty: /dev/pts/N".
  --password TEXT       receiver password checked by the authorization (default "0000");
                        after a wrong one the next handshake waits a second. Every user of the machine can read it in the process list; on a
                        shared machine use one of the two ways below.
  --password-file FILE  read the password from the first line of FILE (keep it readable by
                        you alone, mode 0600).
  VANTOR_SIM_PASSWORD   this environment variable gives the password when neither option
                        does; other users cannot read a process's environment.
  --idle-timeout S      drop a client that has completed no valid command for S seconds
                        (an authorized one that periodic frames or answers are on their way
                        to counts as busy), or that has taken none of the output waiting for
                        it for S seconds; a client that reads, however slowly, is kept
                        (default 10; 0 never drops). A pseudo-terminal is hung up instead and
                        comes back under a new name.
  --seed N              seed of the programme material and of the fault dice (default 1).
  --verbose             log every session's commands on stderr, one line each.

Radio text (for tests of what a station can send):
  --radio-text-hex HEX  every station with RDS broadcasts these bytes, two hexadecimal digits
                        each, 1 to 130 of them, as its radio text: bytes 1-64 as text A and
                        66-129 as text B in the RDS groups, and the receiver reports all of them
                        exactly, from its first RDS record on, across its two 65-byte radio text
                        fields back to back (the terminating zeros of the fields included; what
                        is not given stays zero). The AF list after them is left alone.
  --radio-text-file FILE  the same with the raw bytes of FILE (1 to 130).

Faults (for tests and training):
  --burst MS            hold the output and release it in bursts every MS milliseconds.
  --slow FACTOR         periodic frames come FACTOR times slower than requested (>= 1).
  --baud N              limit the line to N baud (10 bits per byte); frames that do not fit
                        into one second of line time are skipped.
  --corrupt P           flip one bit in a periodic frame with probability P (0..1).
  --drop P              leave out a periodic frame with probability P (0..1).
  --garbage P           put 1-32 random bytes in front of a periodic frame with probability P.
  --disconnect-after S  drop the client S seconds after it connected (a pseudo-terminal goes
                        away and comes back under a new name).
  --silent-after S      stop sending anything S seconds after the client connected, while the
                        connection stays open.
  Answers to requests are never dropped, corrupted or preceded by garbage, so a session can
  always come up; the periodic frames (basic, signal, RDS) carry the faults.

Scenario (stations that misbehave on cue):
  --scenario FILE       play the timed events of FILE on the receivers. One event a line,
                        '#' starts a comment; times count from the simulator's start:
                          TIME RECEIVERS EVENT [for DURATION]     e.g. 10s * pilot off for 30s
                          repeat PERIOD                           e.g. repeat 180s
                        TIME, DURATION, PERIOD: with a unit, 250ms, 10s or 2min (up to 7 days).
                        RECEIVERS: '*', or numbers and ranges such as 1 or 2,4-6 (1 is the
                        first --listen, then the --pty).
                        EVENT: overdeviate 95kHz | overdeviate off   (deviation peaks, 1-250)
                               pilot off | pilot on | pilot 8kHz     (off: mono; 0-20 kHz)
                               rds off | rds on
                               pi 0x54A9 | pi normal                 (PI code broadcast)
                               rf fade 20dBuV | rf normal            (RF level, 0-130)
                               power +3dB | power normal             (MPX power, -30..+30 dB)
                               audio silence | audio normal          (dead air: L, R, L+R, L-R
                                 silent; carrier, pilot and RDS stay)
                               audio left off | audio right off      (that channel silent)
                               audio phase invert                    (L+R and L-R trade places)
                               link drop | link silent | link up     (client cut off and
                                 refused, or sent nothing while connected; a --pty line is
                                 unplugged and comes back under a new name)
                               recover                               (all back to normal)
                        "for DURATION" puts that part back to normal after DURATION; with
                        "repeat" everything is back to normal at the start of each period.
                        A file that is wrong (at most 1 MiB) is refused with its line: exit 2.

  --help                show this text.
)";
}

bool ParseOptions(int argc, char** argv, ServerOptions& o, std::string& message, int& exitCode) {
    exitCode = 2;
    // The options below take precedence over the environment.
    if (const char* env = std::getenv("VANTOR_SIM_PASSWORD")) {
        o.password = env;
    }
    auto fail = [&](const std::string& text) {
        message = "vantor-sim: " + text + "\nTry 'vantor-sim --help'.";
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        double d = 0;
        if (arg == "--help" || arg == "-h") {
            message = HelpText();
            exitCode = 0;
            return false;
        } else if (arg == "--pty") {
            o.pty = true;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--listen") {
            if (!value(v)) {
                return fail("--listen needs ADDR:PORT");
            }
            o.listen.push_back(v);
        } else if (arg == "--password") {
            if (!value(v)) {
                return fail("--password needs a text");
            }
            o.password = v;
        } else if (arg == "--password-file") {
            if (!value(v)) {
                return fail("--password-file needs a file name");
            }
            std::string error;
            if (!ReadPasswordFile(v, o.password, error)) {
                return fail(error);
            }
        } else if (arg == "--radio-text-hex" || arg == "--radio-text-file") {
            if (!value(v)) {
                return fail(arg +
                            (arg == "--radio-text-hex" ? " needs hexadecimal bytes" : " needs a file name"));
            }
            std::string error;
            if (!(arg == "--radio-text-hex" ? ParseHexBytes(v, o.radioText, error)
                                            : ReadRadioTextFile(v, o.radioText, error))) {
                return fail(error);
            }
        } else if (arg == "--idle-timeout") {
            if (!value(v) || !ToDouble(v, 0, 1e7, d)) {
                return fail("--idle-timeout needs seconds (0 = never)");
            }
            o.idleTimeout = d;
        } else if (arg == "--seed") {
            if (!value(v) || !ToDouble(v, 0, 1e15, d)) {
                return fail("--seed needs a whole number");
            }
            o.seed = static_cast<uint64_t>(d);
        } else if (arg == "--burst") {
            if (!value(v) || !ToDouble(v, 1, 60000, d)) {
                return fail("--burst needs milliseconds (1..60000)");
            }
            o.faults.burstMs = static_cast<int>(d);
        } else if (arg == "--slow") {
            if (!value(v) || !ToDouble(v, 1, 100, d)) {
                return fail("--slow needs a factor (1..100)");
            }
            o.faults.slow = d;
        } else if (arg == "--baud") {
            if (!value(v) || !ToDouble(v, 300, 100000000, d)) {
                return fail("--baud needs a line speed (300..100000000)");
            }
            o.faults.baud = static_cast<int>(d);
        } else if (arg == "--corrupt" || arg == "--drop" || arg == "--garbage") {
            if (!value(v) || !ToDouble(v, 0, 1, d)) {
                return fail(arg + " needs a probability (0..1)");
            }
            (arg == "--corrupt" ? o.faults.corrupt : arg == "--drop" ? o.faults.drop : o.faults.garbage) = d;
        } else if (arg == "--disconnect-after" || arg == "--silent-after") {
            if (!value(v) || !ToDouble(v, 0.001, 1e7, d)) {
                return fail(arg + " needs seconds");
            }
            (arg == "--disconnect-after" ? o.faults.disconnectAfter : o.faults.silentAfter) = d;
        } else if (arg == "--scenario") {
            if (!value(v)) {
                return fail("--scenario needs a file name");
            }
            Scenario scenario;
            std::string error;
            if (!LoadScenario(v, scenario, error)) {
                return fail(error);
            }
            o.scenario = std::move(scenario);
            o.scenarioPath = v;
        } else {
            return fail("unknown option \"" + arg + "\"");
        }
    }
    // Receivers are numbered in the order they are served: every --listen, then the --pty.
    const size_t receivers = (o.listen.empty() && !o.pty ? 1 : o.listen.size()) + (o.pty ? 1 : 0);
    if (o.scenario && o.scenario->highestReceiver > receivers) {
        return fail(o.scenarioPath + ":" + std::to_string(o.scenario->highestReceiverLine) + ": receiver " +
                    std::to_string(o.scenario->highestReceiver) + " does not exist; the simulator serves " +
                    std::to_string(receivers) + " (one for each --listen, then the --pty)");
    }
    return true;
}

} // namespace vsim
