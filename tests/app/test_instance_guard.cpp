// The single-instance guard in this process against the real program as the
// second start, and the guard's failures.
#include "AppProcess.h"
#include "BringToFront.h"
#include "InstanceGuard.h"
#include "UserMessages.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A second start of the real program, while this process holds the folder
// with its window minimized, brings that window back and ends quietly.
TEST(InstanceGuard, SecondStartBringsTheFirstForwardAndEnds) {
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    TInstanceGuard guard(box.Conf, box.Runtime);
    ASSERT_TRUE(guard.InitInstance()) << guard.ErrorText().toStdString();
    EXPECT_EQ(guard.GetMIError(), 0);

    QWidget window;
    window.resize(300, 200);
    window.showMaximized();
    window.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }, 10000));
    guard.SetOnFocus([&] { BringToFront(&window); });
    QSignalSpy asked(&guard, &TInstanceGuard::focusRequested);

    TAppRun second(box, {QStringLiteral("--conf"), box.Conf});
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.WaitEnd());
    EXPECT_EQ(second.ExitCode(), 0) << second.Err().toStdString();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isMaximized()) << "restored to the state it had";
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(QFileInfo::exists(box.Conf + QStringLiteral("/vantor.ini"))) << "the second wrote nothing";
}

// A second start while the first is busy (loading or writing its files: its
// thread serves nothing for a while) waits without a word while the first
// answers within the time a second start gives it, and hands over once the
// first can answer: no window, no message.
TEST(InstanceGuard, SecondStartWaitsSilentlyForABusyFirstThenHandsOver) {
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    TInstanceGuard guard(box.Conf, box.Runtime);
    ASSERT_TRUE(guard.InitInstance()) << guard.ErrorText().toStdString();
    int cameForward = 0;
    guard.SetOnFocus([&] { ++cameForward; });

    TAppRun second(box, {QStringLiteral("--conf"), box.Conf});
    ASSERT_TRUE(second.Start());
    // Busy for seconds, but for less than the second start waits before it
    // says that the first does not answer (it began waiting after this).
    constexpr int busyMs = TInstanceGuard::DefaultNoAnswerTimeoutMs / 2;
    EXPECT_FALSE(second.EndsWhileThisThreadIsBusy(busyMs)) << second.Err().toStdString();
    ASSERT_FALSE(second.Err().contains("vantor:")) << "no message: " << second.Err().toStdString();
    ASSERT_TRUE(second.WaitEnd());
    EXPECT_EQ(second.ExitCode(), 0) << second.Err().toStdString();
    EXPECT_TRUE(second.Err().isEmpty()) << "no message: " << second.Err().toStdString();
    EXPECT_EQ(cameForward, 1);
}

// The state letter of a process ('T': stopped), from /proc; '?' when gone.
char InstanceGuardProcState(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return '?';
    }
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')'); // the name may hold spaces
    return close >= 0 && close + 2 < stat.size() ? stat.at(close + 2) : '?';
}

QAbstractButton* NoAnswerButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

struct TNoAnswerCase {
    const char* Name;
    std::vector<const char*> Answers; // the operator's answers to the questions, in turn
    bool ResumeOnWait;                // the running copy is let go on when the operator waits
    TInstanceGuard::TOutcome Outcome;
};

class InstanceGuardNoAnswer : public ::testing::TestWithParam<TNoAnswerCase> {};

// A first that hangs (here: stopped by a signal) takes the second start's
// connection and never answers. The second waits silently for the time it
// gives a first, then says that the running copy does not answer, naming its
// process, and waits on behind the question: the operator ends the start, or
// waits (asked again after as long again), and an answer that comes meanwhile
// still hands over.
TEST_P(InstanceGuardNoAnswer, AHungFirstIsSaidToBeSoAndTheOperatorChooses) {
    const TNoAnswerCase& tc = GetParam();
    TAppSandbox box;
    TAppRun first(box, {QStringLiteral("--conf"), box.Conf});
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitListening()) << first.Err().toStdString();
    first.Signal(SIGSTOP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return InstanceGuardProcState(first.Pid()) == 'T'; }, kProcessWaitMs));

    constexpr int noAnswerMs = 300;
    TInstanceGuard guard(box.Conf, box.Runtime);
    EXPECT_EQ(guard.NoAnswerTimeout(), TInstanceGuard::DefaultNoAnswerTimeoutMs);
    guard.SetNoAnswerTimeout(noAnswerMs);
    TNoAnswerQuestion question;
    QElapsedTimer clock;
    std::vector<qint64> asked;    // when each question came
    std::vector<qint64> answered; // when the operator answered each
    std::vector<qint64> pids;
    QString shown;
    question.SetOnWait([&] {
        guard.KeepWaiting();
        if (tc.ResumeOnWait) {
            first.Signal(SIGCONT);
        }
    });
    guard.SetOnNoAnswer([&](qint64 pid) {
        asked.push_back(clock.elapsed());
        pids.push_back(pid);
        question.Ask(box.Conf, pid);
    });
    const auto stopWaiting = [&] {
        QCoreApplication::processEvents();
        QMessageBox* shownBox = question.Box();
        if (shownBox != nullptr && answered.size() < tc.Answers.size()) {
            shown = shownBox->text();
            EXPECT_FALSE(shownBox->accessibleName().isEmpty());
            QAbstractButton* b = NoAnswerButton(shownBox, QString::fromLatin1(tc.Answers[answered.size()]));
            EXPECT_NE(b, nullptr) << tc.Answers[answered.size()];
            if (b == nullptr) {
                return true;
            }
            EXPECT_FALSE(b->accessibleName().isEmpty());
            answered.push_back(clock.elapsed());
            b->click();
        }
        return question.EndChosen();
    };
    clock.start();
    EXPECT_FALSE(guard.InitInstance(-1, stopWaiting));
    EXPECT_EQ(guard.Outcome(), tc.Outcome);
    EXPECT_EQ(answered.size(), tc.Answers.size());
    ASSERT_FALSE(asked.empty()) << "the hung first was never said to be so";
    EXPECT_GE(asked[0], noAnswerMs) << "said before the first had its time";
    for (size_t i = 1; i < asked.size() && i <= answered.size(); ++i) {
        EXPECT_GE(asked[i] - answered[i - 1], noAnswerMs) << "asked again before as long again";
    }
    if (tc.Outcome == TInstanceGuard::TOutcome::Stopped) {
        EXPECT_EQ(asked.size(), tc.Answers.size());
    } else {
        EXPECT_GE(asked.size(), tc.Answers.size()); // the first may take a while to come back
    }
    for (qint64 pid : pids) {
        EXPECT_EQ(pid, first.Pid());
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("does not answer"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::number(first.Pid()))) << shown.toStdString();

    first.Signal(SIGCONT);
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitEnd());
    EXPECT_EQ(first.ExitCode(), 0) << first.Err().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InstanceGuardNoAnswer,
    ::testing::Values(TNoAnswerCase{"EndAtOnce", {"End"}, false, TInstanceGuard::TOutcome::Stopped},
                      TNoAnswerCase{"WaitThenEnd", {"Wait", "End"}, false, TInstanceGuard::TOutcome::Stopped},
                      TNoAnswerCase{"WaitAndTheFirstComesBack",
                                    {"Wait"},
                                    true,
                                    TInstanceGuard::TOutcome::OtherCameForward}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(InstanceGuard, TwoSpellingsOfOneFolderShareOneLock) {
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    const QString link = box.Tmp.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(box.Conf, link));
    EXPECT_EQ(InstanceNamesFor(box.Conf, box.Runtime).LockPath,
              InstanceNamesFor(link + "/", box.Runtime).LockPath);
    EXPECT_NE(InstanceNamesFor(box.Conf, box.Runtime).LockPath,
              InstanceNamesFor(box.Tmp.filePath(QStringLiteral("other")), box.Runtime).LockPath);

    TConfDirClaim first = ClaimConfDir(box.Conf, box.Runtime);
    ASSERT_TRUE(first.Held());
    const TConfDirClaim second = ClaimConfDir(link, box.Runtime);
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(second.HeldByOther);
    EXPECT_EQ(second.OtherPid, QCoreApplication::applicationPid());
}

// A guard that cannot be set up says which part failed and why.
TEST(InstanceGuard, ReportsAGuardThatCannotBeSetUp) {
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    struct TCase {
        const char* What;
        QString RuntimeDir;
        int32_t Error;
        QString Named;
    };
    // A socket path longer than the system allows (108 bytes) while the lock
    // file itself can be made.
    const QString deep = box.Runtime + QStringLiteral("/") + QString(60, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const TCase cases[] = {
        {"no runtime folder", QString(), MI_ERROR_LOCK, QStringLiteral("runtime folder")},
        {"runtime folder missing", box.Tmp.filePath(QStringLiteral("gone")), MI_ERROR_LOCK,
         box.Tmp.filePath(QStringLiteral("gone"))},
        {"socket name too long", deep, MI_ERROR_MESSAGES, deep},
    };
    for (const TCase& c : cases) {
        TInstanceGuard guard(box.Conf, c.RuntimeDir);
        EXPECT_FALSE(guard.InitInstance(0)) << c.What;
        EXPECT_EQ(guard.Outcome(), TInstanceGuard::TOutcome::Failed) << c.What;
        EXPECT_EQ(guard.GetMIError(), c.Error) << c.What;
        EXPECT_TRUE(guard.ErrorText().contains(c.Named)) << c.What << ": " << guard.ErrorText().toStdString();
    }
}

// A holder that does not answer (here a lock held by this process with no
// socket, as the store tool holds it) is reported once patience runs out.
TEST(InstanceGuard, AHolderThatDoesNotAnswerIsReported) {
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    const TConfDirClaim tool = ClaimConfDir(box.Conf, box.Runtime);
    ASSERT_TRUE(tool.Held());
    TInstanceGuard guard(box.Conf, box.Runtime);
    EXPECT_FALSE(guard.InitInstance(0));
    EXPECT_EQ(guard.GetMIError(), MI_ERROR_LOCK);
    EXPECT_TRUE(guard.ErrorText().contains(QString::number(QCoreApplication::applicationPid())))
        << guard.ErrorText().toStdString();
}

} // namespace

namespace {

// A client of the guard's socket in this process: the guard serves it on this
// thread, so the test waits by running the event loop, never by blocking.
struct TSocketClient {
    explicit TSocketClient(const QString& name) { Socket.connectToServer(name); }
    [[nodiscard]] bool Connected() {
        return QTest::qWaitFor([&] { return Socket.state() == QLocalSocket::ConnectedState; }, 10000);
    }
    // Closed by the guard: the socket has gone back to unconnected.
    [[nodiscard]] bool DroppedByServer() {
        return QTest::qWaitFor([&] { return Socket.state() == QLocalSocket::UnconnectedState; }, 30000);
    }
    QLocalSocket Socket;
};

// Asks the guard to come forward as a second start does, and returns its answer.
QByteArray HandOver(const QString& name) {
    TSocketClient client(name);
    if (!client.Connected()) {
        return "not connected";
    }
    client.Socket.write("raise\n");
    client.Socket.flush();
    if (!QTest::qWaitFor([&] { return client.Socket.canReadLine(); }, 30000)) {
        return "no answer";
    }
    return client.Socket.readLine();
}

} // namespace

// A client that connects and says nothing, or sends something that is not a
// short line, is cut off; meanwhile and afterwards a second start is still
// served.
TEST(InstanceGuard, DropsSilentAndOverlongClientsAndStillServesASecondStart) {
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    TInstanceGuard guard(box.Conf, box.Runtime);
    EXPECT_EQ(guard.RequestTimeout(), TInstanceGuard::DefaultRequestTimeoutMs);
    // Short, so the silent client is dropped well within the test's waits.
    guard.SetRequestTimeout(300);
    ASSERT_TRUE(guard.InitInstance()) << guard.ErrorText().toStdString();
    QSignalSpy asked(&guard, &TInstanceGuard::focusRequested);
    const QString name = guard.Names().ServerName;

    TSocketClient silent(name);
    ASSERT_TRUE(silent.Connected());
    // A second start while the silent client still holds its connection.
    EXPECT_EQ(HandOver(name), QByteArray("ok\n"));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(silent.DroppedByServer()) << "a client that sends no line is closed";

    struct TCase {
        const char* What;
        QByteArray Sent;
    };
    const TCase cases[] = {
        {"a long run with no end of line", QByteArray(4096, 'x')},
        {"exactly the line limit with no end of line", QByteArray(TInstanceGuard::MaxRequestLine, 'x')},
        {"a line that starts as the request and goes on", QByteArray("raise") + QByteArray(200, ' ') + "\n"},
        {"part of the request, never finished", QByteArray("rai")},
    };
    for (const TCase& c : cases) {
        TSocketClient client(name);
        ASSERT_TRUE(client.Connected()) << c.What;
        client.Socket.write(c.Sent);
        client.Socket.flush();
        EXPECT_TRUE(client.DroppedByServer()) << c.What;
        EXPECT_FALSE(client.Socket.canReadLine()) << c.What << ": answered";
    }
    EXPECT_EQ(asked.size(), 1) << "none of them brought the window forward";

    EXPECT_EQ(HandOver(name), QByteArray("ok\n"));
    EXPECT_EQ(asked.size(), 2);
}

namespace {

// Notices when any process opens one file: how a test sees that another
// program has looked at a lock file, without guessing when it will.
class TOpenWatch {
public:
    explicit TOpenWatch(const QString& path) : FName(QFileInfo(path).fileName().toLocal8Bit()) {
        FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd >= 0) {
            (void)::inotify_add_watch(FFd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                      IN_OPEN);
        }
    }
    ~TOpenWatch() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;

    [[nodiscard]] bool WaitOpened(int ms) {
        return QTest::qWaitFor([&] { return Opened(); }, ms);
    }

private:
    bool Opened() {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(FFd, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 && FName == e->name) {
                    FSeen = true;
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        return FSeen;
    }

    int FFd = -1;
    QByteArray FName;
    bool FSeen = false;
};

} // namespace

// Once the end has been asked for, a request to come forward is not taken:
// the closing window does not come back. A second start then waits, without
// a word, until the first has let go of the folder, and starts as the one
// program on it.
TEST(InstanceGuard, AfterTheEndRequestASecondStartWaitsForTheFolderAndStarts) {
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    auto first = std::make_unique<TInstanceGuard>(box.Conf, box.Runtime);
    ASSERT_TRUE(first->InitInstance()) << first->ErrorText().toStdString();
    int cameForward = 0;
    first->SetOnFocus([&] { ++cameForward; });
    const QString name = first->Names().ServerName;

    first->StopServing(); // as the program does when its end is asked for
    QLocalSocket request;
    request.connectToServer(name);
    EXPECT_FALSE(request.waitForConnected(kProcessWaitMs)) << "a request to come forward is still taken";
    EXPECT_EQ(cameForward, 0) << "the closing window was brought back";

    {
        // A start that waits can still be called off (SIGTERM, Ctrl+C).
        TOpenWatch lock(first->Names().LockPath);
        TAppRun calledOff(box, {QStringLiteral("--conf"), box.Conf});
        ASSERT_TRUE(calledOff.Start());
        ASSERT_TRUE(lock.WaitOpened(kProcessWaitMs)) << "the start looked at the folder's lock";
        calledOff.Signal(SIGTERM);
        ASSERT_TRUE(calledOff.WaitEnd());
        EXPECT_EQ(calledOff.ExitCode(), 0) << calledOff.Err().toStdString();
        EXPECT_FALSE(calledOff.Err().contains("vantor:")) << calledOff.Err().toStdString();
    }

    TOpenWatch lock(first->Names().LockPath);
    TAppRun second(box, {QStringLiteral("--conf"), box.Conf});
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(lock.WaitOpened(kProcessWaitMs)) << "the second start looked at the folder's lock";
    first.reset(); // the first's files are written: it lets go
    ASSERT_TRUE(second.WaitListening()) << second.Err().toStdString();
    EXPECT_EQ(cameForward, 0);
    second.Signal(SIGTERM);
    ASSERT_TRUE(second.WaitEnd());
    EXPECT_EQ(second.ExitCode(), 0) << second.Err().toStdString();
    EXPECT_FALSE(second.Err().contains("vantor:")) << "no message: " << second.Err().toStdString();
}
