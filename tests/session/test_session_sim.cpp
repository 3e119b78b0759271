// The receiver session end to end against the receiver simulator, over TCP
// and over a pseudo-terminal, without a window.
#include "SessionTestSupport.h"
#include "SimWait.h"

#include "BandPlan.h"
#include "Freq.h"
#include "SerialTransport.h"

#include <algorithm>

using namespace sessiontest;

namespace {

// Waits until the session shows frames: authorized, the buffer playing and
// the controls enabled.
bool WaitForLevels(SessionRig& rig) {
    return QTest::qWaitFor(
        [&] {
            const TReceiverSession& s = rig.Session();
            return s.Authenticated() == asAuth && s.HasLastBasic() && s.FormEnabled() && s.RadioEnabled();
        },
        kWait);
}

// The frame last shown is one the simulator sent, and the switch echo is its.
void ExpectLastFrameFromTheReceiver(SessionRig& rig) {
    const TReceiverSession& s = rig.Session();
    const QByteArray shown = RecordBytes(s.LastBasic());
    EXPECT_NE(std::find(rig.Packets().begin(), rig.Packets().end(), shown), rig.Packets().end())
        << "the frame shown came from the receiver";
    const TBasicLevels L = ScaleBasic(s.LastBasic(), UnitFactorFor(s.Switches().RDS));
    EXPECT_EQ(s.TunedDisplayFreq(), L.DisplayFreq);
}

} // namespace

TEST(SessionSim, TcpSessionFollowsTuningPresetsSwitchesAndUnits) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    SessionRig rig(TcpConfig(QStringLiteral("Sim TCP"), sim.Port));
    TReceiverSession& s = rig.Session();
    s.ToggleConnection();
    ASSERT_TRUE(WaitForLevels(rig)) << rig.History();
    EXPECT_TRUE(rig.Statuses().contains(QStringLiteral("Connected to Sim TCP.")));
    EXPECT_TRUE(rig.Statuses().contains(QStringLiteral("Ready")));
    ExpectLastFrameFromTheReceiver(rig);

    // The band plan's station on the tuned frequency, and its RDS.
    const int32_t tuned = s.Switches().Frequency;
    const vsim::Station* st = vsim::FindStation(tuned);
    ASSERT_NE(st, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.RdsTexts().PS.trimmed() == QString::fromStdString(st->eu.ps).trimmed(); }, kWait));
    EXPECT_EQ(s.RdsTexts().PI, QString::asprintf("%.3X", st->eu.pi));

    // Tuning reaches the receiver and comes back in its echo.
    const vsim::Station& other = vsim::BandPlan()[0];
    (void)s.Tune(other.freqKHz / 1000.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Switches().Frequency == other.freqKHz; }, kWait));
    ASSERT_TRUE(WaitForLevels(rig));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.TunedDisplayFreq() == other.freqKHz / 10; }, kWait));

    // A preset: the tuned frequency stored, then tuned back to it.
    s.StorePreset(2);
    const int32_t stored = rig.Dev().Config()->Presets[2].Freq;
    EXPECT_EQ(stored, other.freqKHz);
    (void)s.Tune(tuned / 1000.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Switches().Frequency == tuned; }, kWait));
    ASSERT_TRUE(WaitForLevels(rig));
    s.SelectPreset(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Switches().Frequency == other.freqKHz; }, kWait));

    // Switches: the receiver's echo changes the state.
    ASSERT_TRUE(WaitForLevels(rig));
    s.SetSwitches(swATT_20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Switches().ATT == ATT_20DB; }, kWait));
    ASSERT_TRUE(WaitForLevels(rig));
    s.SetSwitches(swRBDS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Switches().RDS == RDSMODE_RBDS; }, kWait));
    EXPECT_EQ(s.Units(), QStringLiteral("%"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.RdsTexts().PICaption == QStringLiteral("CALL") && !s.RdsTexts().PI.isEmpty(); },
        kWait));
    EXPECT_EQ(s.RdsTexts().PI, PIToUsCallSign(other.us.pi));
    ASSERT_TRUE(WaitForLevels(rig));
    ExpectLastFrameFromTheReceiver(rig);

    // Disconnect: controls off, the button offers to connect again.
    s.ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !s.LinkControls().OffersDisconnect && s.LinkControls().ConnectEnabled; }, kWait));
    EXPECT_EQ(s.Status().Text, QStringLiteral("Disconnected from Sim TCP."));
    EXPECT_FALSE(s.FormEnabled());
    EXPECT_FALSE(s.RadioEnabled());
}

// A session with no view (the monitor's) holds the same conversation and
// shows every frame, but its signal buffer never ticks and it keeps no
// statistics; a window's session keeps both.
TEST(SessionSim, HeadlessSessionShowsFramesWithoutStatistics) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    for (const TSessionKind kind : {TSessionKind::Headless, TSessionKind::Window}) {
        const bool headless = kind == TSessionKind::Headless;
        SessionRig rig(TcpConfig(QStringLiteral("Sim TCP"), sim.Port), kind);
        TReceiverSession& s = rig.Session();
        EXPECT_TRUE(s.BasicBuffer()->IsTicking());
        EXPECT_EQ(s.SignalBuffer()->IsTicking(), !headless);
        int shown = 0;
        QObject::connect(&s, &TReceiverSession::BasicFrameShown, [&] { ++shown; });
        s.ToggleConnection();
        ASSERT_TRUE(WaitForLevels(rig)) << rig.History();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown >= 3; }, kWait));
        ExpectLastFrameFromTheReceiver(rig);
        if (!headless) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !s.Statistics(fmcRF).Values().empty(); }, kWait));
        }
        EXPECT_EQ(s.Statistics(fmcRF).Values().empty(), headless);
        EXPECT_EQ(s.Statistics(fmcMPX).Deviation().empty(), headless);
        s.ToggleConnection();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.LinkControls().OffersDisconnect; }, kWait));
        // The simulator serves one client at a time: the next session waits for this one to go.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.LinkControls().ConnectEnabled; }, kWait));
    }
}

TEST(SessionSim, SerialSessionOverAPseudoTerminal) {
    Sim sim({}, true);
    ASSERT_FALSE(sim.PtyName.isEmpty());
    TDeviceConfig c = BaseConfig(QStringLiteral("Sim serial"));
    c.COMEnabled = 1;
    c.COMName.SetText(sim.PtyName);
    SessionRig rig(c);
    TConnKind chosen = TConnKind::None;
    QObject::connect(&rig.Session(), &TReceiverSession::ConnectionChosen,
                     [&](TConnKind kind) { chosen = kind; });
    rig.Session().ToggleConnection();
    ASSERT_TRUE(WaitForLevels(rig)) << rig.History();
    EXPECT_EQ(chosen, TConnKind::COM);
    ExpectLastFrameFromTheReceiver(rig);
}

// "Incomplete settings" ends an attempt before it begins. The operator then
// corrects the device (its port, or picks another kind of connection in the
// window) and connects again from the same window: the correction is used.
TEST(SessionSim, CorrectedSettingsAreUsedOnTheNextConnect) {
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "another kind" : "the port");
        Sim sim({}, serial);
        TDeviceConfig c = TcpConfig(QStringLiteral("Mended"), 0);
        if (serial) {
            ASSERT_FALSE(sim.PtyName.isEmpty());
            c.COMEnabled = 1;
            c.COMName.SetText(sim.PtyName);
        }
        SessionRig rig(c);
        rig.Session().ToggleConnection();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rig.Session().Status().Text.contains(QStringLiteral("incomplete")); }, kWait))
            << rig.History();
        ASSERT_TRUE(rig.Session().LinkControls().ConnectEnabled);
        if (serial) {
            rig.Session().SelectConnection(TConnKind::COM);
        } else {
            c.TCPPort = sim.Port;
            rig.Dev().SetConfig(c);
        }
        rig.Session().ToggleConnection();
        ASSERT_TRUE(WaitForLevels(rig)) << rig.History();
        EXPECT_EQ(dynamic_cast<TConnCOM*>(rig.Dev().Conn()) != nullptr, serial);
    }
}

TEST(SessionSim, WrongPasswordIsReported) {
    Sim sim({QStringLiteral("--password"), QStringLiteral("secret")});
    SessionRig rig(TcpConfig(QStringLiteral("Sim locked"), sim.Port));
    rig.Session().ToggleConnection();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.Session().Status().Text ==
                   QStringLiteral("Disconnected from Sim locked. Wrong Password!");
        },
        kWait))
        << rig.History();
    EXPECT_FALSE(rig.Session().HasLastBasic());
}

TEST(SessionSim, SlowLinkRaisesThePeriods) {
    Sim sim({QStringLiteral("--slow"), QStringLiteral("3")});
    SessionRig rig(TcpConfig(QStringLiteral("Sim slow"), sim.Port));
    TReceiverSession& s = rig.Session();
    s.ShowPage(dpRFSpectrum);
    s.ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Authenticated() == asAuth; }, kWait));
    const QString slow = QStringLiteral("Slow Connection Detected. Frame Rate Changed. Please, Reconnect!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Statuses().contains(slow); }, kWait)) << rig.History();
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.BasicBuffer()->FrameRate() > 100; }, kWait));
    EXPECT_GT(s.SignalBuffer()->FrameRate(), 100);
    // The raised basic period is the link's: the configuration keeps the
    // operator's, which the period returns to once the link keeps up.
    const int32_t rateB = rig.Dev().Config()->RefreshRateB;
    const int32_t rateS = rig.Dev().Config()->RefreshRateS;
    EXPECT_EQ(rateB, 1);
    EXPECT_GT(rateS, 1);
}

// On a trace page the signal buffer may finish buffering before the first
// basic frame is shown. "Ready" must wait for that frame: before it the
// switch echo is empty and a switch pressed would send frequency 0.
TEST(SessionSim, ConnectingOnATracePageIsReadyOnlyWithTheFirstBasicFrame) {
    Sim sim({});
    SessionRig rig(TcpConfig(QStringLiteral("Sim traces"), sim.Port));
    TReceiverSession& s = rig.Session();
    s.ShowPage(dpRFSpectrum);
    // Every "Ready" the session shows, with what it knew of the receiver then.
    std::vector<std::pair<int32_t, int32_t>> readyWith; // switch frequency, tuned display frequency
    QObject::connect(&s, &TReceiverSession::StatusChanged, [&](const TSessionStatus& st) {
        if (st.Text == QStringLiteral("Ready"))
            readyWith.emplace_back(s.Switches().Frequency, s.TunedDisplayFreq());
    });
    s.ToggleConnection();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return s.SignalChangeConfirmed() && s.FormEnabled() &&
                   s.Status().Text == QStringLiteral("Ready") && s.Collector().LastSource() == SRC_IF;
        },
        kWait))
        << rig.History() << " confirmed " << s.SignalChangeConfirmed() << " rate "
        << s.SignalBuffer()->FrameRate() << " queued " << s.SignalBuffer()->GetFrameCount() << " packets "
        << rig.Packets().size();
    ASSERT_FALSE(readyWith.empty());
    for (const auto& [frequency, display] : readyWith) {
        EXPECT_NE(frequency, 0) << "Ready before the switch echo";
        EXPECT_EQ(display, frequency / 10);
    }
}
