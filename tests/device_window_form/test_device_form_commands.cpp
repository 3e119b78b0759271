// What the window sends to the receiver while its timing buffer still shows
// frames of before: switch commands, presets, the RDS decoding, the frequency
// field. The buffer shows a frame seconds after it comes (ten periods and
// more); the receiver's own settings are those of the newest frame off the
// wire and of the commands sent since.
#include "SimWait.h"
#include "form_test_support.h"

#include "BandPlan.h"
#include "RdsDecode.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace formtest;

namespace commandtest {

constexpr int32_t kStartKHz = 98500;

// A window on a scripted receiver that sends its basic frames one second
// apart on its own clock, as fast as the test likes: once the window is
// ready the buffer holds ten seconds of them and more, so everything the
// test does next happens while the buffered frames still show the settings
// of before.
class LaggingWindow {
public:
    LaggingWindow() : FRig(Config(FRx.Port())) {
        Frame.Frequency = kStartKHz;
        Frame.swStereo = SWSTEREO_STEREO;
        Frame.swATT = ATT_OFF;
        Frame.rf_lvl = 650;
        // The first frame shown is a retune, which empties the buffer: the
        // window is ready for good once a frame is shown after it.
        QObject::connect(&Session(), &TReceiverSession::Retuned, [this] { FShownSinceRetune = 0; });
        QObject::connect(&Session(), &TReceiverSession::BasicFrameShown, [this] { ++FShownSinceRetune; });
    }

    static TDeviceConfig Config(quint16 Port) {
        TDeviceConfig c = TcpConfig(QStringLiteral("Lagging"), Port);
        c.RefreshRateB = 10; // 1 s
        return c;
    }

    [[nodiscard]] Rig& R() { return FRig; }
    [[nodiscard]] TDeviceForm& Form() { return FRig.Form(); }
    [[nodiscard]] TReceiverSession& Session() { return FRig.Session(); }
    [[nodiscard]] FakeReceiver& Rx() { return FRx; }

    // Connects and streams frames until the window is ready.
    [[nodiscard]] bool ConnectAndBeReady() {
        Find<QPushButton>(Form(), "btnConnect")->click();
        if (!QTest::qWaitFor([&] { return Session().Authenticated() == asAuth && FRx.Ids(0).size() >= 4; },
                             kWait))
            return false;
        return StreamUntil([&] {
            return FShownSinceRetune >= 2 && Session().BasicBuffer()->GetFrameCount() >= 10 &&
                   Session().RadioEnabled() && Form().StatusState().StatusText == QStringLiteral("Ready");
        });
    }

    // Sends frames of the receiver's settings (Frame) until the condition holds.
    [[nodiscard]] bool StreamUntil(const std::function<bool()>& Done) {
        return QTest::qWaitFor(
            [&] {
                if (Done())
                    return true;
                (void)SendFrame();
                return false;
            },
            kWait);
    }

    // Sends one frame of the receiver's settings and waits until the window
    // has received it (the buffer shows it many seconds later).
    [[nodiscard]] bool SendFrameAndSeeItArrive() {
        const QByteArray sent = SendFrame();
        return QTest::qWaitFor(
            [&] {
                return std::find(FRig.Packets().begin(), FRig.Packets().end(), sent) != FRig.Packets().end();
            },
            kWait);
    }

    // The switch commands the receiver has read, in order.
    [[nodiscard]] std::vector<RMT_SET_SWITCHES> SwitchCommands() const {
        std::vector<RMT_SET_SWITCHES> sent;
        for (const Command& c : FRx.Sessions.at(0)) {
            RMT_SET_SWITCHES s{};
            if (c.Id == ID_RMT_SET_SWITCHES && ReadRecord(c.Payload, s))
                sent.push_back(s);
        }
        return sent;
    }
    // Waits for the Count-th switch command and returns it.
    [[nodiscard]] bool WaitForSwitchCommand(size_t Count, RMT_SET_SWITCHES& Out) const {
        if (!QTest::qWaitFor([&] { return SwitchCommands().size() >= Count; }, kWait))
            return false;
        Out = SwitchCommands()[Count - 1];
        return true;
    }

    // Presses a switch button as the operator does.
    void Press(const char* Name) {
        QToolButton* b = Find<QToolButton>(Form(), Name);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << Name << " " << FRig.History();
        b->click();
    }
    [[nodiscard]] bool Checked(const char* Name) { return Find<QToolButton>(Form(), Name)->isChecked(); }

    // The buffered frames still show the start: what the test did happened
    // within the buffering delay.
    [[nodiscard]] bool StillShowingTheStart() { return Session().TunedDisplayFreq() == kStartKHz / 10; }

    // What the receiver's frames carry.
    RES_RMT_GET_PAR_BASIC Frame{};

private:
    QByteArray SendFrame() {
        const QByteArray payload = FakeReceiver::Response(Frame, ID_RES_RMT_GET_PAR_BASIC, FStamp += 1000);
        FRx.Send(payload);
        return payload;
    }

    FakeReceiver FRx;
    Rig FRig;
    int64_t FStamp = 0x0102030405060708LL;
    int FShownSinceRetune = 0;
};

// The fields of a switch command (the record is packed: read by value).
struct SentSwitches {
    int32_t Frequency;
    E_SWSTEREO Stereo;
    E_ATT Att;
    E_RDSMODE Mode;
};
SentSwitches Fields(const RMT_SET_SWITCHES& s) {
    return {s.Frequency, s.swStereo, s.swATT, s.RBDSMode};
}

// The receiver is retuned (from its own panel, another program) and the
// operator presses switches before the buffer shows it: each command carries
// the receiver's new frequency and keeps the switch pressed before, which
// the receiver has not echoed yet; the buttons stay where they were pressed,
// and a preset stores the frequency the receiver is on.
TEST(DeviceFormCommands, SwitchesAndPresetsStartFromTheReceiversNewestFrame) {
    LaggingWindow w;
    ASSERT_TRUE(w.ConnectAndBeReady()) << w.R().History();
    ASSERT_TRUE(w.Checked("swStereo"));

    w.Frame.Frequency = 101100;
    ASSERT_TRUE(w.SendFrameAndSeeItArrive());
    EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(w.Form(), "edFreq")->value(), 101.10)
        << "SET and the arrows start from the frequency the receiver is on";

    w.Press("swMono");
    RMT_SET_SWITCHES first{};
    ASSERT_TRUE(w.WaitForSwitchCommand(1, first));
    EXPECT_EQ(Fields(first).Frequency, 101100) << "a switch must not tune the receiver back";
    EXPECT_EQ(Fields(first).Stereo, SWSTEREO_FMONO);
    EXPECT_TRUE(w.Checked("swMono")) << "the button stays where it was pressed";

    // The receiver has not echoed Mono yet: the next switch keeps it.
    w.Press("swATT_10");
    RMT_SET_SWITCHES second{};
    ASSERT_TRUE(w.WaitForSwitchCommand(2, second));
    EXPECT_EQ(Fields(second).Frequency, 101100);
    EXPECT_EQ(Fields(second).Stereo, SWSTEREO_FMONO) << "the second switch undid the first";
    EXPECT_EQ(Fields(second).Att, ATT_10DB);
    EXPECT_TRUE(w.Checked("swMono"));
    EXPECT_TRUE(w.Checked("swATT_10"));

    // Frames the receiver sent before it took the commands change nothing;
    // its echo is taken as it comes.
    ASSERT_TRUE(w.SendFrameAndSeeItArrive());
    EXPECT_TRUE(w.Checked("swMono"));
    w.Frame.swStereo = SWSTEREO_FMONO;
    w.Frame.swATT = ATT_10DB;
    ASSERT_TRUE(w.SendFrameAndSeeItArrive());

    Find<QToolButton>(w.Form(), "prs1")->click();
    EXPECT_EQ(int32_t(w.R().Dev().Config()->Presets[1].Freq), 101100)
        << "the preset stores the station the receiver is on";

    // SET, then a switch right away: the switch carries the new frequency.
    auto* field = Find<QDoubleSpinBox>(w.Form(), "edFreq");
    field->setValue(95.0);
    Find<QPushButton>(w.Form(), "btnSetFreq")->click();
    w.Press("swStereo");
    RMT_SET_SWITCHES third{};
    ASSERT_TRUE(w.WaitForSwitchCommand(3, third));
    EXPECT_EQ(Fields(third).Frequency, 95000);
    EXPECT_EQ(Fields(third).Stereo, SWSTEREO_STEREO);
    EXPECT_EQ(Fields(third).Att, ATT_10DB);

    EXPECT_TRUE(w.StillShowingTheStart()) << "all of this happened within the buffering delay";
}

// RDS frames are decoded as they come: in the RDS mode of the receiver's
// newest frame, not that of the frames the buffer shows.
TEST(DeviceFormCommands, RdsIsDecodedInTheReceiversNewestMode) {
    LaggingWindow w;
    ASSERT_TRUE(w.ConnectAndBeReady()) << w.R().History();
    w.Frame.RBDSMode = RDSMODE_RBDS;
    ASSERT_TRUE(w.SendFrameAndSeeItArrive());
    RES_RMT_PER_RDS rds{};
    std::memcpy(rds.RDSBasic.PS, "ROCK 101", 8);
    rds.RDSBasic.PI = 0x54A6;
    rds.RDSBasic.PTY = 5;
    w.Rx().Send(FakeReceiver::Response(rds, ID_RES_RMT_PER_RDS, 1));
    const TRdsTexts& t = w.Session().RdsTexts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.PS == QStringLiteral("ROCK 101"); }, kWait));
    EXPECT_EQ(t.PTY, PTYName(5, RDSMODE_RBDS));
    EXPECT_EQ(t.PICaption, QStringLiteral("CALL"));
    EXPECT_EQ(t.PI, PIToUsCallSign(0x54A6));
    EXPECT_EQ(w.Session().Switches().RDS, RDSMODE_RDS) << "the buffered frames are still those of before";
}

// A command the receiver never echoes (it refused the setting) holds the
// buttons only for a while: then the receiver's frames are believed again,
// and the next command starts from them.
TEST(DeviceFormCommands, ACommandNeverEchoedGivesWayToTheReceiversFrames) {
    LaggingWindow w;
    ASSERT_TRUE(w.ConnectAndBeReady()) << w.R().History();
    w.Press("swMono");
    EXPECT_TRUE(w.Checked("swMono"));
    ASSERT_TRUE(w.StreamUntil([&] { return w.Checked("swStereo"); })) << "the receiver stays in stereo";
    w.Press("swATT_20");
    RMT_SET_SWITCHES next{};
    ASSERT_TRUE(w.WaitForSwitchCommand(2, next));
    EXPECT_EQ(Fields(next).Stereo, SWSTEREO_STEREO);
    EXPECT_EQ(Fields(next).Att, ATT_20DB);
}

// An edit of the frequency field that is left without SET gives way to the
// receiver's frequency at once, so SET and the arrows start from the tuned
// station; a click on SET sends what was typed, and a look at another
// window keeps it.
TEST(DeviceFormControls, AnEditLeftUnsentShowsTheReceiversFrequencyAgain) {
    LaggingWindow w;
    TDeviceForm& f = w.Form();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    ASSERT_TRUE(w.ConnectAndBeReady()) << w.R().History();
    auto* field = Find<QDoubleSpinBox>(f, "edFreq");
    auto* set = Find<QPushButton>(f, "btnSetFreq");
    auto* freeze = Find<QPushButton>(f, "btnFreeze");

    struct Case {
        const char* how;
        std::function<void()> leave;
        double shown;              // the field after leaving
        std::function<void()> act; // then
        int32_t sent;              // the frequency SET sends (0: none)
        double after;              // the field after acting
    };
    const auto typeInto = [&] {
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("99.9"));
        ASSERT_DOUBLE_EQ(field->value(), 99.90);
    };
    const auto clickSet = [&] { QTest::mouseClick(set, Qt::LeftButton); };
    const Case cases[] = {
        {"tabbed past SET",
         [&] {
             QTest::keyClick(field, Qt::Key_Tab);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         },
         98.50, clickSet, 98500, 98.50},
        {"clicked elsewhere", [&] { freeze->setFocus(Qt::MouseFocusReason); }, 98.50,
         [&] { field->stepUp(); }, 0, 98.55},
        {"clicked SET", [] {}, 99.90, clickSet, 99900, 99.90},
        {"looked at another window",
         [&] {
             QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(field, &away);
         },
         99.90, [&] { QTest::keyRelease(field, Qt::Key_Return); }, 99900, 99.90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const size_t tunes = w.Rx().Sessions[0].size();
        typeInto();
        c.leave();
        EXPECT_DOUBLE_EQ(field->value(), c.shown);
        c.act();
        EXPECT_DOUBLE_EQ(field->value(), c.after);
        if (c.sent != 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.Rx().Sessions[0].size() > tunes; }, kWait));
            RMT_SET_FREQ sent{};
            ASSERT_TRUE(ReadRecord(w.Rx().Sessions[0].back().Payload, sent));
            EXPECT_EQ(int32_t(sent.Frequency), c.sent);
        }
        // The receiver echoes a retune; then it is tuned back to 98.50 from
        // elsewhere, where the next case starts.
        w.Frame.Frequency = c.sent != 0 ? c.sent : kStartKHz;
        ASSERT_TRUE(w.SendFrameAndSeeItArrive());
        w.Frame.Frequency = kStartKHz;
        ASSERT_TRUE(w.SendFrameAndSeeItArrive());
    }
}

// Against the simulator at the default basic period: SET, then two switches
// at once. The receiver ends on the new station with both switches, and no
// command ever carried the old frequency.
TEST(DeviceFormCommandsSim, SwitchesRightAfterSetKeepTheNewStation) {
    TSimProcess sim(1, {QStringLiteral("--verbose")}, false, TSimProcess::TLog::Keep);
    ASSERT_FALSE(sim.Ports.isEmpty());
    TDeviceConfig c = TcpConfig(QStringLiteral("Sim commands"), sim.Ports[0]);
    c.RefreshRateB = 4;
    Rig rig(c);
    TDeviceForm& f = rig.Form();
    TReceiverSession& s = rig.Session();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForReady(rig, kWait)) << rig.History();
    const int32_t tuned = s.Switches().Frequency;
    const vsim::Station* other = nullptr;
    for (const vsim::Station& st : vsim::BandPlan())
        if (st.freqKHz != 0 && st.freqKHz != tuned && st.freqKHz % 50 == 0)
            other = &st;
    ASSERT_NE(other, nullptr);
    const E_SWSTEREO stereo = s.Switches().Stereo == SWSTEREO_STEREO ? SWSTEREO_FMONO : SWSTEREO_STEREO;
    const E_ATT att = s.Switches().ATT == ATT_10DB ? ATT_20DB : ATT_10DB;

    auto* stereoButton = Find<QToolButton>(f, stereo == SWSTEREO_FMONO ? "swMono" : "swStereo");
    auto* attButton = Find<QToolButton>(f, att == ATT_10DB ? "swATT_10" : "swATT_20");
    Find<QDoubleSpinBox>(f, "edFreq")->setValue(other->freqKHz / 1000.0);
    Find<QPushButton>(f, "btnSetFreq")->click();
    ASSERT_TRUE(stereoButton->isEnabled() && attButton->isEnabled()) << rig.History();
    stereoButton->click();
    attButton->click();

    // The buffered frames come to show the new station with both switches.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const TTunerSwitches& shown = s.Switches();
            return shown.Frequency == other->freqKHz && shown.Stereo == stereo && shown.ATT == att;
        },
        kWait))
        << s.Switches().Frequency << " " << sim.Log().toStdString();
    const QString log = sim.Log();
    EXPECT_EQ(log.count(QStringLiteral("RMT_SET_SWITCHES %1 kHz").arg(other->freqKHz)), 2)
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("RMT_SET_SWITCHES %1 kHz").arg(tuned))) << log.toStdString();
}

} // namespace commandtest
