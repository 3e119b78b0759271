// SIGTERM and SIGINT arrive as events on the UI thread, and the previous
// handlers come back afterwards.
#include "ShutdownCoordinator.h"
#include "TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace {

// Counts calls to the handler that was installed before the watcher; it is atomic because it is
// changed inside a signal handler.
std::atomic<int> gOldHandlerCalls{0};
extern "C" void OldHandler(int) {
    gOldHandlerCalls.fetch_add(1);
}

class TerminationSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignalsTest, ArrivesOnTheUiThreadAndRestoresThePreviousHandler) {
    const int sig = GetParam();
    // OldHandler is installed first so the test can tell whether the watcher later puts it back,
    // and saved keeps the real previous handler for the final restore.
    struct sigaction old {};
    old.sa_handler = OldHandler;
    sigemptyset(&old.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(sig, &old, &saved), 0);
    {
        TTerminationSignals watcher;
        ASSERT_TRUE(watcher.Installed()) << watcher.Error().toStdString();
        // While one watcher exists, a second one is expected to report that it is not installed.
        TTerminationSignals second;
        EXPECT_FALSE(second.Installed()) << "one watcher at a time";

        QSignalSpy spy(&watcher, &TTerminationSignals::terminationRequested);
        // Raising twice checks that each delivery becomes its own terminationRequested emission;
        // the wait gives up to 10 s for both to reach the UI thread.
        ASSERT_EQ(::raise(sig), 0);
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy.size() == 2; }, 10000));
        EXPECT_EQ(spy.at(0).at(0).toInt(), sig);
        // While the watcher is alive the earlier handler must not be called as well.
        EXPECT_EQ(gOldHandlerCalls.load(), 0);
    }
    // The block has ended, so the watcher's destructor has run, and this raise must reach
    // OldHandler exactly once.
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_EQ(gOldHandlerCalls.load(), 1) << "the handler in place before is back";
    // Reset so the next parameter's run starts from zero.
    gOldHandlerCalls = 0;
    ::sigaction(sig, &saved, nullptr);
}

// The name generator turns the signal numbers into readable test names.
INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

// Every way to ask for the end runs the one finisher once.
TEST(ShutdownCoordinator, EveryRequestRunsTheOneEndOnce) {
    enum class TWay { CloseWindow, Signal, Request, SessionSave };
    // Each way gets a fresh coordinator, watcher and window, so nothing carries over between
    // rounds; each watcher is destroyed before the next one is made, as Installed requires.
    for (const TWay way : {TWay::CloseWindow, TWay::Signal, TWay::Request, TWay::SessionSave}) {
        TShutdownCoordinator shutdown;
        TTerminationSignals watcher;
        ASSERT_TRUE(watcher.Installed());
        shutdown.WatchSignals(&watcher);
        QWidget window;
        window.show();
        shutdown.SetMainWindow(&window);
        int finished = 0;
        shutdown.SetFinisher([&] { ++finished; });
        QSignalSpy ended(&shutdown, &TShutdownCoordinator::endRequested);
        switch (way) {
        case TWay::CloseWindow:
            window.close();
            break;
        // Both signals are raised, so two requests arrive, yet endRequested must still be emitted
        // only once.
        case TWay::Signal:
            ::raise(SIGTERM);
            ::raise(SIGINT);
            break;
        case TWay::Request:
            shutdown.RequestEnd();
            shutdown.RequestEnd();
            break;
        case TWay::SessionSave:
            // What the session manager's save request does.
            shutdown.RequestEnd();
            // This way already calls Finish here, so the two Finish calls after the switch must do
            // nothing and finished must stay at 1.
            shutdown.Finish();
            break;
        }
        // Every way must hide the main window and emit endRequested exactly once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 10000)) << int(way);
        EXPECT_FALSE(window.isVisible()) << int(way);
        shutdown.Finish();
        shutdown.Finish();
        EXPECT_EQ(finished, 1) << int(way);
        // Flushes late queued requests, such as the second raised signal, before the count is
        // checked again.
        QCoreApplication::processEvents();
        EXPECT_EQ(ended.size(), 1) << "one request, however many ways asked: " << int(way);
    }
}

} // namespace
