// Who may hold a receiver, and for how long: the password check gives nothing away, a client
// that completes no command or stops reading is dropped (on TCP as on the serial line) while
// one that streams or reads slowly is kept, and the password need not show in the process list.
#include "Link.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace simtest;

namespace {

enum class Line { Tcp, Pty };

std::string LineName(const ::testing::TestParamInfo<Line>& info) {
    return info.param == Line::Tcp ? "Tcp" : "Pty";
}

void PrintTo(Line line, std::ostream* os) {
    *os << (line == Line::Tcp ? "TCP" : "pseudo-terminal");
}

// One simulated receiver on the kind of line asked for, and the clients that come to it.
class Receiver {
public:
    // The log (--verbose) only where a test reads it: a line per request slows a flood down.
    Receiver(Line line, std::vector<std::string> extra, bool verbose = true) : FLine(line) {
        std::vector<std::string> args{"--seed", "5"};
        if (verbose) {
            args.push_back("--verbose");
        }
        args.push_back(line == Line::Tcp ? "--listen" : "--pty");
        if (line == Line::Tcp) {
            args.push_back("127.0.0.1:0");
        }
        args.insert(args.end(), extra.begin(), extra.end());
        Sim = std::make_unique<SimProcess>(args);
    }
    [[nodiscard]] bool Up() const { return FLine == Line::Tcp ? Sim->Port() != 0 : !Sim->Ptys().empty(); }
    // A client on the current line: the port, or the newest pseudo-terminal.
    [[nodiscard]] std::unique_ptr<SimClient> Connect() const {
        return FLine == Line::Tcp ? std::make_unique<SimClient>(Sim->Port())
                                  : std::make_unique<SimClient>(Sim->Ptys().back());
    }
    // The receiver dropped its client: over TCP it takes the next connection; a serial line
    // comes back under a new name. A client that authorizes is then served.
    [[nodiscard]] bool ServesTheNextClient() {
        if (FLine == Line::Pty) {
            const size_t before = Sim->Ptys().size();
            while (Sim->Ptys().size() == before) {
                if (Sim->ReadLine(30000).empty()) {
                    return false;
                }
            }
        }
        // The receiver may still be busy with the client before for a moment.
        for (int attempt = 0; attempt < 50; ++attempt) {
            auto c = Connect();
            if (c->Ok() && c->Authorize("0000")) {
                return true;
            }
        }
        return false;
    }
    std::unique_ptr<SimProcess> Sim;

private:
    Line FLine;
};

// Reads until the receiver drops the client; false when it has not after a generous while
// (a sanitizer build on a busy machine takes over a minute to answer a flood).
bool DroppedWhileReading(SimClient& c) {
    for (int i = 0; i < 2400 && !c.Closed(); ++i) {
        c.Pump(100);
    }
    return c.Closed();
}

QByteArray Repeated(const QByteArray& payload, size_t times) {
    const QByteArray one = VantorFrame(payload);
    QByteArray all;
    all.reserve(static_cast<qsizetype>(one.size() * static_cast<qsizetype>(times)));
    for (size_t i = 0; i < times; ++i) {
        all += one;
    }
    return all;
}

// ---------------------------------------------------------------------------------------------
// The password check

struct AttemptCase {
    const char* name;
    std::vector<const char*> passwords; // tried one after the other against one time stamp
    std::vector<bool> accepted;
};

void PrintTo(const AttemptCase& tc, std::ostream* os) {
    *os << tc.name;
}

class OneStamp : public ::testing::TestWithParam<AttemptCase> {};

TEST_P(OneStamp, TakesOneAttemptAndAMismatchAnswersNothingOfThePassword) {
    const AttemptCase& tc = GetParam();
    SimProcess sim({"--listen", "127.0.0.1:0"});
    ASSERT_NE(sim.Port(), 0);
    SimClient c(sim.Port());
    c.Send(MakeRmtGetFwVer());
    QByteArray fw;
    ASSERT_TRUE(c.NextOf(ID_RES_RMT_GET_FW_VER, fw));
    const int64_t stamp = StampOf(fw);
    const QByteArray right = AuthDigest(stamp, "0000");
    for (size_t i = 0; i < tc.passwords.size(); ++i) {
        const QByteArray sent = AuthDigest(stamp, tc.passwords[i]);
        c.Send(MakeRmtGetAuthorize(sent));
        QByteArray res;
        ASSERT_TRUE(c.NextOf(ID_RES_RMT_GET_AUTHORIZE, res));
        const QByteArray answered(reinterpret_cast<const char*>(Rec<RES_RMT_GET_AUTHORIZE>(res).digest), 16);
        EXPECT_EQ(answered == sent, tc.accepted[i]) << "attempt " << i;
        if (!tc.accepted[i]) {
            EXPECT_NE(answered, right) << "attempt " << i << ": a mismatch must not hand out the digest";
        }
    }
    // Whether the session is authorized now: the set-up request is answered only then, and the
    // firmware request always.
    c.Send(MakeRmtGetNV());
    c.Send(MakeRmtGetFwVer());
    QByteArray p;
    ASSERT_TRUE(c.Next(p));
    EXPECT_EQ(IdOf(p) == ID_RES_RMT_GET_NV, tc.accepted.back());
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, OneStamp,
    ::testing::Values(AttemptCase{"WrongThenTheLeakedDigest", {"1234", "0000"}, {false, false}},
                      AttemptCase{"RightTwice", {"0000", "0000"}, {true, false}}),
    [](const ::testing::TestParamInfo<AttemptCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Idle and non-reading clients

class Lines : public ::testing::TestWithParam<Line> {};

TEST_P(Lines, AClientThatCompletesNoCommandIsDroppedAndTheNextIsServed) {
    Receiver rx(GetParam(), {"--idle-timeout", "1"});
    ASSERT_TRUE(rx.Up());
    auto idle = rx.Connect();
    ASSERT_TRUE(idle->Ok());
    idle->SendRaw(QByteArray(reinterpret_cast<const char*>(VANTOR_SIGNATURE_BYTES),
                             2)); // the start of a frame, and then nothing
    EXPECT_TRUE(DroppedWhileReading(*idle));
    EXPECT_TRUE(rx.Sim->WaitForLog("no valid command", 10000));
    EXPECT_TRUE(rx.ServesTheNextClient());
}

TEST_P(Lines, AClientThatAuthorizesAndStreamsIsKeptLongAfterTheTimeOut) {
    Receiver rx(GetParam(), {"--idle-timeout", "1"});
    ASSERT_TRUE(rx.Up());
    auto c = rx.Connect();
    ASSERT_TRUE(c->Authorize("0000"));
    c->Send(MakeRmtSetParBasic(50));
    // Four seconds of the receiver's clock: four idle time-outs without a request.
    std::vector<QByteArray> frames;
    ASSERT_TRUE(c->Collect(ID_RES_RMT_GET_PAR_BASIC, 81, frames));
    EXPECT_GE(StampOf(frames.back()) - StampOf(frames.front()), 4000);
    EXPECT_FALSE(c->Closed());
    EXPECT_EQ(rx.Sim->Log().find("client dropped"), std::string::npos) << rx.Sim->Log();
}

TEST_P(Lines, AClientThatStopsStreamingHasTheWholeTimeOutFromThen) {
    Receiver rx(GetParam(), {"--idle-timeout", "1"});
    ASSERT_TRUE(rx.Up());
    auto c = rx.Connect();
    ASSERT_TRUE(c->Authorize("0000"));
    c->Send(MakeRmtSetParBasic(100));
    // Two time-outs of streaming without a request.
    std::vector<QByteArray> frames;
    ASSERT_TRUE(c->Collect(ID_RES_RMT_GET_PAR_BASIC, 21, frames));
    // A new handshake stops the streams and is no completed command: the idle clock runs from
    // here, not from the last request two seconds ago.
    const auto stopped = std::chrono::steady_clock::now();
    c->Send(MakeRmtGetFwVer());
    EXPECT_TRUE(DroppedWhileReading(*c));
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(900));
    EXPECT_TRUE(rx.Sim->WaitForLog("no valid command", 10000)) << rx.Sim->Log();
}

TEST_P(Lines, AClientThatStopsReadingItsStreamsIsDropped) {
    Receiver rx(GetParam(), {"--idle-timeout", "1"});
    ASSERT_TRUE(rx.Up());
    {
        auto c = rx.Connect();
        ASSERT_TRUE(c->Authorize("0000"));
        c->Send(MakeRmtSetParBasic(50));
        c->Send(MakeRmtSetFFT(ATT_OFF, SCA_57, FFTWIN_HANN, SRC_MPX, REFRESH_100));
        // From here on nothing is read: once the line's buffers are full the receiver's own
        // queue stops moving.
        EXPECT_TRUE(rx.Sim->WaitForLog("stopped reading", 90000)) << rx.Sim->Log();
    }
    EXPECT_TRUE(rx.ServesTheNextClient());
}

TEST_P(Lines, AClientThatReadsSlowlyButReadsIsKept) {
    Receiver rx(GetParam(), {"--idle-timeout", "4"}, false);
    ASSERT_TRUE(rx.Up());
    auto c = rx.Connect();
    ASSERT_TRUE(c->Authorize("0000"));
    // Megabytes of answers: far more than the line holds, so the receiver's queue stays full for
    // the whole test and moves only as fast as the client reads.
    c->SendRaw(Repeated(MakeRmtGetNVC(), 3000));
    // Reading in sips for several time-outs. (Over TCP the receiver sees the reading only when
    // the client's kernel reopens its window, after a good part of its receive buffer has been
    // read: the sips must add up to that within a time-out.)
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (std::chrono::steady_clock::now() < end && !c->Closed()) {
        c->Pump(1000, 8192);
        // The pause between two small reads is what makes this reader slow.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(c->Closed());
    EXPECT_GT(c->Raw().size(), 16384) << "the reader got its answers, slowly";
    EXPECT_LT(c->Raw().size(), 3000 * static_cast<qsizetype>(sizeof(RES_RMT_GET_NVC)))
        << "the test must end while answers still wait";
}

TEST_P(Lines, AStrangerReadingFirmwareAnswersAtATrickleIsStillDropped) {
    Receiver rx(GetParam(), {"--idle-timeout", "1"});
    ASSERT_TRUE(rx.Up());
    auto c = rx.Connect();
    ASSERT_TRUE(c->Ok());
    // Half a megabyte of answers that need no password, read slowly: reading keeps an
    // authorized client, not one that has never authorized.
    c->SendRaw(Repeated(MakeRmtGetFwVer(), 10000));
    for (int i = 0; i < 300 && !c->Closed(); ++i) {
        c->Pump(1000, 2048);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(c->Closed());
    EXPECT_TRUE(rx.Sim->WaitForLog("client dropped", 10000));
}

// Requests written without ever reading the answers: the receiver keeps a bounded queue and
// drops the client when it is full, on the serial line as over TCP.
TEST_P(Lines, AClientThatNeverReadsItsAnswersIsDroppedAndTheNextIsServed) {
    // Writes to the dropped connection must fail, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    Receiver rx(GetParam(), {}, false);
    ASSERT_TRUE(rx.Up());
    {
        auto c = rx.Connect();
        ASSERT_TRUE(c->Authorize("0000"));
        // Twice the answers the receiver keeps for a client, besides what the line holds.
        c->SendRaw(Repeated(MakeRmtGetNVC(), 2 * vsim::Link::kMaxBacklog / sizeof(RES_RMT_GET_NVC)));
        EXPECT_TRUE(DroppedWhileReading(*c));
    }
    EXPECT_TRUE(rx.ServesTheNextClient());
}

INSTANTIATE_TEST_SUITE_P(Transports, Lines, ::testing::Values(Line::Tcp, Line::Pty), LineName);

// ---------------------------------------------------------------------------------------------
// Where the password comes from

struct PasswordSource {
    const char* name;
    std::vector<std::string> env;
    bool useFile;
    const char* fileText;
    const char* expected;
};

void PrintTo(const PasswordSource& tc, std::ostream* os) {
    *os << tc.name;
}

class PasswordSources : public ::testing::TestWithParam<PasswordSource> {};

TEST_P(PasswordSources, AuthorizeWithAPasswordThatIsNotInTheProcessList) {
    const PasswordSource& tc = GetParam();
    char path[] = "/tmp/vantor-sim-password-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, tc.fileText, std::strlen(tc.fileText)),
              static_cast<ssize_t>(std::strlen(tc.fileText)));
    close(fd);
    std::vector<std::string> args{"--listen", "127.0.0.1:0"};
    if (tc.useFile) {
        args.insert(args.end(), {"--password-file", path});
    }
    {
        SimProcess sim(args, tc.env);
        ASSERT_NE(sim.Port(), 0);
        std::ifstream cmdline("/proc/" + std::to_string(sim.Pid()) + "/cmdline");
        std::stringstream ss;
        ss << cmdline.rdbuf();
        EXPECT_EQ(ss.str().find(tc.expected), std::string::npos);
        bool served = false;
        for (int attempt = 0; attempt < 50 && !served; ++attempt) {
            SimClient c(sim.Port());
            served = c.Authorize(tc.expected);
        }
        EXPECT_TRUE(served);
    }
    unlink(path);
}

INSTANTIATE_TEST_SUITE_P(
    From, PasswordSources,
    ::testing::Values(
        PasswordSource{"Environment", {"VANTOR_SIM_PASSWORD=Tr4nsm1t"}, false, "", "Tr4nsm1t"},
        PasswordSource{"File", {}, true, "Tr4nsm1t\n", "Tr4nsm1t"},
        PasswordSource{"FileWithoutNewLine", {}, true, "k3y 0f 8", "k3y 0f 8"},
        PasswordSource{
            "FileBeforeEnvironment", {"VANTOR_SIM_PASSWORD=other"}, true, "Tr4nsm1t\r\n", "Tr4nsm1t"}),
    [](const ::testing::TestParamInfo<PasswordSource>& info) { return std::string(info.param.name); });

} // namespace
