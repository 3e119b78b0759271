// The simulator's command line: every option in both forms (the value as the next argument or
// after "="), the help and the version on stdout with exit 0, and a usage error on stderr with
// exit 2 and nothing on stdout. The program is run as the operator runs it; the parsed values are
// checked on the same parser in process, where they can be seen.
#include "Server.h"
#include "SimHarness.h"

#include "CommandLineAnswer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

using namespace vsim;
using namespace simtest;

namespace {

// Outcome of one run of the real program; Exit stays -1 when the program did not start or did not
// end in time, and is -2 when it ended abnormally (for example by a signal) rather than by
// returning an exit code.
struct TSimRun {
    int Exit = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs the program binary once with `args` and waits up to 30 s for it to start and 60 s for it to
// finish. On either time-out it is killed and reaped, and the result carries only an explanatory
// Err with Exit left at -1, so the calling ASSERT on Exit fails and prints that text.
TSimRun RunSimOnce(const QStringList& args) {
    TSimRun r;
    QProcess p;
    p.start(QString::fromStdString(SimProcess::Binary()), args);
    if (!p.waitForStarted(30000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        r.Err = "vantor-sim did not start or did not end: " + QByteArray::fromStdString(SimProcess::Binary());
        return r;
    }
    // exitCode() is only meaningful after a normal exit, so a crash is mapped to -2, a value no
    // expected exit status uses.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

// Result of the in-process parse: Ok is ParseOptions' return value; Exit and Message are what it
// reports for help, version or a usage error.
struct TSimCliParse {
    bool Ok = false;
    int Exit = -1;
    ServerOptions Options;
    std::string Message;
};

// Feeds the shared option parser an argv shaped like the real one: "vantor-sim" is prepended as
// argv[0]. The char pointers point into `args`, which is taken by value and lives until the
// function returns, so they stay valid for the whole ParseOptions call.
TSimCliParse ParseSimArgs(std::vector<std::string> args) {
    args.insert(args.begin(), "vantor-sim");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    TSimCliParse r;
    // The argv vector has no trailing null entry; only the count passed here bounds what the
    // parser reads.
    r.Ok = ParseOptions(static_cast<int>(argv.size()), argv.data(), r.Options, r.Message, r.Exit);
    return r;
}

} // namespace

// Each case runs the real program, so this checks the exit status and the split between stdout and
// stderr as an operator sees them, not just the parser's return value.
TEST(SimCommandLine, HelpVersionAndUsageErrorsGoWhereTheyBelong) {
    struct TCase {
        QStringList Args;
        int Exit;
        const char* Says; // on stdout for exit 0, on stderr for exit 2
    };
    const TCase cases[] = {
        {{"--help"}, 0, "Usage: vantor-sim [options]\nSimulate Vantor FM monitoring receivers"},
        {{"-h"}, 0, "Usage: vantor-sim [options]\n"},
        {{"--verbose", "--help"}, 0, "--scenario FILE"},
        {{"--frobnicate"}, 2, "vantor-sim: Unknown option 'frobnicate'."},
        {{"-x"}, 2, "Unknown option 'x'."},
        {{"--listen"}, 2, "vantor-sim: --listen needs ADDR:PORT\n"},
        {{"--listen=localhost:1234"},
         2,
         "--listen needs ADDR:PORT, an IPv4 address and a port, not \"localhost:1234\""},
        {{"--listen", "127.0.0.1:65536"}, 2, "not \"127.0.0.1:65536\""},
        {{"--listen", "127.0.0.1"}, 2, "not \"127.0.0.1\""},
        {{"--seed"}, 2, "--seed needs a whole number"},
        {{"--scenario"}, 2, "--scenario needs a file name"},
        {{"--drop=7"}, 2, "--drop needs a probability (0..1)"},
        {{"--drop", "7"}, 2, "--drop needs a probability (0..1)"},
        {{"--idle-timeout=-1"}, 2, "--idle-timeout needs seconds"},
        {{"--baud=fast"}, 2, "--baud needs a line speed"},
        {{"--pty=yes"}, 2, "Unexpected value after '--pty'"},
        {{"stray"}, 2, "vantor-sim: unexpected argument \"stray\""},
        {{"--scenario=/nonexistent/vantor.scenario"}, 2, "cannot read the scenario"},
        {{"--radio-text-hex=abc"}, 2, "even number"},
    };
    // SCOPED_TRACE names the arguments of the failing case, since all cases share one test.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        const TSimRun r = RunSimOnce(c.Args);
        // ASSERT rather than EXPECT: with a wrong exit status the stream checks below would be
        // judged against the wrong stream.
        ASSERT_EQ(r.Exit, c.Exit) << r.Err.toStdString();
        ExpectCommandLineAnswer("vantor-sim", r.Exit, r.Out, r.Err, c.Says);
    }
}

// Only the first stdout line is compared, so more lines after it do not fail the test; value(0)
// yields an empty array rather than failing when stdout is empty.
TEST(SimCommandLine, VersionIsTheProjectsOnTheFirstLine) {
    const TSimRun r = RunSimOnce({"--version"});
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.split('\n').value(0), QByteArray("vantor-sim " VANTOR_TEST_PROJECT_VERSION));
    EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
}

// The scenario path holds an escape sequence, a bell and a newline followed by a line that
// imitates the program's own prefix. The error text must show them spelled out (\e, \x07, \n), so
// stderr holds no raw control byte and exactly two real newlines: one ending the message and one
// ending the hint.
TEST(SimCommandLine, ControlCharactersInAMistakeAreSpelledOut) {
    const TSimRun r =
        RunSimOnce({QStringLiteral("--scenario=/nonexistent/\x1b]0;owned\x07\nvantor-sim: fake")});
    ASSERT_EQ(r.Exit, 2);
    EXPECT_FALSE(r.Err.contains('\x1b')) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains('\x07')) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("\\e]0;owned\\x07\\nvantor-sim: fake")) << r.Err.toStdString();
    EXPECT_EQ(r.Err.count('\n'), 2) << "the message and the hint, one line each: " << r.Err.toStdString();
}

// Every case is parsed twice, once as --opt=value and once as --opt value, and both parses must
// satisfy the same Holds check.
TEST(SimCommandLine, EveryOptionTakesItsValueInEitherForm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes `bytes` as a file in the temporary directory and returns its path; the files
    // disappear with `dir` at the end of the test.
    auto file = [&](const char* name, const std::string& bytes) {
        const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string passwordFile = file("password", "from-file\n");
    const std::string radioFile = file("radio", "RT");
    const std::string scenario = file("scenario", "10s * pilot off for 5s\n");

    using Check = bool (*)(const ServerOptions&);
    struct TCase {
        std::vector<std::string> Equals; // --opt=value
        std::vector<std::string> Apart;  // --opt value
        Check Holds;
    };
    // Holds is a plain function pointer, which the captureless lambdas below convert to; a lambda
    // that captured anything would not compile here.
    const TCase cases[] = {
        {{"--listen=127.0.0.1:5", "--listen=127.0.0.1:6"},
         {"--listen", "127.0.0.1:5", "--listen", "127.0.0.1:6"},
         [](const ServerOptions& o) {
             // A repeated --listen collects its addresses in order rather than keeping only the
             // last, unlike the password and radio-text options.
             return o.listen == std::vector<std::string>{"127.0.0.1:5", "127.0.0.1:6"};
         }},
        {{"--password=pw"}, {"--password", "pw"}, [](const ServerOptions& o) { return o.password == "pw"; }},
        {{"--password-file=" + passwordFile},
         {"--password-file", passwordFile},
         [](const ServerOptions& o) { return o.password == "from-file"; }},
        {{"--idle-timeout=0"},
         {"--idle-timeout", "0"},
         [](const ServerOptions& o) { return o.idleTimeout == 0; }},
        {{"--seed=42"}, {"--seed", "42"}, [](const ServerOptions& o) { return o.seed == 42; }},
        {{"--radio-text-hex=4142"},
         {"--radio-text-hex", "4142"},
         [](const ServerOptions& o) { return o.radioText == "AB"; }},
        {{"--radio-text-file=" + radioFile},
         {"--radio-text-file", radioFile},
         [](const ServerOptions& o) { return o.radioText == "RT"; }},
        {{"--burst=250"}, {"--burst", "250"}, [](const ServerOptions& o) { return o.faults.burstMs == 250; }},
        {{"--slow=2.5"}, {"--slow", "2.5"}, [](const ServerOptions& o) { return o.faults.slow == 2.5; }},
        {{"--baud=9600"}, {"--baud", "9600"}, [](const ServerOptions& o) { return o.faults.baud == 9600; }},
        {{"--corrupt=0.25", "--drop=0.5", "--garbage=1"},
         {"--corrupt", "0.25", "--drop", "0.5", "--garbage", "1"},
         [](const ServerOptions& o) {
             // The exact == comparisons of doubles hold because 0.25, 0.5 and 1 are exactly
             // representable and should parse to exactly those values.
             return o.faults.corrupt == 0.25 && o.faults.drop == 0.5 && o.faults.garbage == 1;
         }},
        {{"--disconnect-after=3", "--silent-after=2"},
         {"--disconnect-after", "3", "--silent-after", "2"},
         [](const ServerOptions& o) { return o.faults.disconnectAfter == 3 && o.faults.silentAfter == 2; }},
        {{"--scenario=" + scenario},
         {"--scenario", scenario},
         [](const ServerOptions& o) { return o.scenario.has_value() && o.scenario->events.size() == 1; }},
        {{"--pty", "--verbose"},
         {"--verbose", "--pty"},
         [](const ServerOptions& o) { return o.pty && o.verbose; }},
        {{"--clock-start=2026-12-13T00:00:00Z"},
         {"--clock-start", "2026-12-13T00:00:00Z"},
         [](const ServerOptions& o) { return o.clockStartUtcMs == 1'797'120'000'000; }},
    };
    // The trace lists the arguments with a space after each, showing which of the two forms
    // failed.
    for (const TCase& c : cases) {
        for (const auto* args : {&c.Equals, &c.Apart}) {
            std::string shown;
            for (const std::string& a : *args) {
                shown += a + " ";
            }
            SCOPED_TRACE(shown);
            const TSimCliParse r = ParseSimArgs(*args);
            ASSERT_TRUE(r.Ok) << r.Message;
            EXPECT_TRUE(c.Holds(r.Options));
        }
    }
}

// The virtual clock starts at a UTC moment written one way only: nothing left to guess.
TEST(SimCommandLine, ClockStartIsAWholeUtcSecond) {
    // Without --clock-start the start time is -1.
    EXPECT_EQ(ParseSimArgs({}).Options.clockStartUtcMs, -1);
    // The accepted form is full date, time and a trailing Z, in whole seconds. Rejected here: a
    // date alone, no zone, a numeric offset, a fraction of a second, month 13, February 30, a
    // moment before 1970, and a leading space. Each must fail with exit 2 and the same message.
    for (const char* wrong :
         {"2026-12-13", "2026-12-13T00:00:00", "2026-12-13T00:00:00+01:00", "2026-12-13T00:00:00.5Z",
          "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z", "1969-12-31T23:59:59Z", " 2026-12-13T00:00:00Z"}) {
        const TSimCliParse r = ParseSimArgs({"--clock-start", wrong});
        EXPECT_FALSE(r.Ok) << wrong;
        EXPECT_EQ(r.Exit, 2) << wrong;
        EXPECT_NE(r.Message.find("--clock-start needs a UTC time"), std::string::npos) << r.Message;
    }
}

// A password file and a typed password set the same field, and so do the hex and file forms of
// radio text; whichever comes last on the command line wins.
TEST(SimCommandLine, OfTwoOptionsThatSetTheSameThingTheLaterCounts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string passwordFile = dir.filePath(QStringLiteral("password")).toStdString();
    std::ofstream(passwordFile) << "from-file\n";
    const std::string radioFile = dir.filePath(QStringLiteral("radio")).toStdString();
    std::ofstream(radioFile) << "RT";
    struct TCase {
        std::vector<std::string> Args;
        const char* Password;
        const char* RadioText;
    };
    // Cases that set only radio text expect password "0000", which is the default password; cases
    // that set only the password expect empty radio text.
    const TCase cases[] = {
        {{"--password=typed", "--password-file", passwordFile}, "from-file", ""},
        {{"--password-file=" + passwordFile, "--password", "typed"}, "typed", ""},
        {{"--password", "one", "--password=two"}, "two", ""},
        {{"--radio-text-hex=4142", "--radio-text-file", radioFile}, "0000", "RT"},
        {{"--radio-text-file=" + radioFile, "--radio-text-hex", "4142"}, "0000", "AB"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.front() + " ... " + c.Args.back());
        const TSimCliParse r = ParseSimArgs(c.Args);
        ASSERT_TRUE(r.Ok) << r.Message;
        EXPECT_EQ(r.Options.password, c.Password);
        EXPECT_EQ(r.Options.radioText, c.RadioText);
    }
}

TEST(SimCommandLine, ValuesPassThroughAsTheyAre) {
    // The value is the next argument whatever it looks like, as it always was; and a password
    // is bytes, not text in some encoding.
    const TSimCliParse dashes = ParseSimArgs({"--password", "--verbose"});
    ASSERT_TRUE(dashes.Ok) << dashes.Message;
    EXPECT_EQ(dashes.Options.password, "--verbose");
    EXPECT_FALSE(dashes.Options.verbose);
    // Bytes that are not valid UTF-8 must reach the password unchanged.
    const TSimCliParse bytes = ParseSimArgs({"--password=\xff\xfe\x80 x"});
    ASSERT_TRUE(bytes.Ok) << bytes.Message;
    EXPECT_EQ(bytes.Options.password, "\xff\xfe\x80 x");
    // An empty value after "=" is accepted and yields an empty password; it does not fall back to
    // the default.
    const TSimCliParse empty = ParseSimArgs({"--password="});
    ASSERT_TRUE(empty.Ok) << empty.Message;
    EXPECT_EQ(empty.Options.password, "");
}

// Both forms of --listen given together open two listeners; port 0 lets the system choose each
// port, and a client authorizing on each shows that both serve. An idle time-out of 0 is accepted
// by the real program.
TEST(SimCommandLine, TheProgramServesWhatEitherFormAsks) {
    SimProcess sim({"--listen=127.0.0.1:0", "--listen", "127.0.0.1:0", "--password=pw", "--idle-timeout=0"});
    ASSERT_EQ(sim.Ports().size(), 2u) << sim.Log();
    for (const uint16_t port : sim.Ports()) {
        SimClient c(port);
        ASSERT_TRUE(c.Authorize("pw")) << "port " << port;
    }
}
