// The receiver session against a scripted loopback receiver: the exact
// commands on the wire, the choice of the connection, and the state the
// session reports.
#include "SessionTestSupport.h"

#include "SerialTransport.h"
#include "TcpTransport.h"
#include "UsbTransport.h"

#include <QRegularExpression>

#include <limits>

using namespace sessiontest;

namespace {

// Connects a rig to a fake receiver and waits for the set-up to finish.
void ConnectAndAuthorize(SessionRig& rig, FakeReceiver& rx) {
    rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.Session().Authenticated() == asAuth && rx.Ids(0).size() >= 4; }, 15000))
        << rig.History();
}

// The basic periods the session asked for on one link, in ms, in order.
std::vector<int> BasicPeriods(const FakeReceiver& rx, size_t session) {
    std::vector<int> periods;
    if (session >= rx.Sessions.size())
        return periods;
    for (const Command& c : rx.Sessions[session]) {
        RMT_SET_PAR_BASIC b{};
        if (c.Id == ID_RMT_SET_PAR_BASIC && ReadRecord(c.Payload, b))
            periods.push_back(b.Loop * 50);
    }
    return periods;
}

// The receiver's side closes the link; the session is ready to connect again.
void DropLink(SessionRig& rig, FakeReceiver& rx) {
    rx.Drop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !rig.Session().LinkControls().OffersDisconnect &&
                   rig.Session().LinkControls().ConnectEnabled;
        },
        15000));
}

// The seconds a "... for N s" status says, or -1.
int SecondsSaid(const QString& status) {
    static const QRegularExpression re(QStringLiteral(" for (\\d+) s$"));
    const QRegularExpressionMatch m = re.match(status);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST(SessionState, StartsIdleWithNothingEnabled) {
    SessionRig rig(BaseConfig(QStringLiteral("Idle one")));
    const TReceiverSession& s = rig.Session();
    EXPECT_EQ(s.Status().Text, QStringLiteral("Idle."));
    EXPECT_EQ(s.Status().Look, TStatusLook::Idle);
    EXPECT_FALSE(s.FormEnabled());
    EXPECT_FALSE(s.RadioEnabled());
    EXPECT_TRUE(s.LinkControls().ConnectEnabled);
    EXPECT_FALSE(s.LinkControls().OffersDisconnect);
    EXPECT_EQ(s.Page(), dpMain);
    EXPECT_EQ(s.Authenticated(), asNoAuth);
}

TEST(SessionState, DamagedRefreshCodesAreHeldToTheReceiversRange) {
    struct Case {
        int32_t basic, signal;
        int basicMs, signalMs;
    };
    for (const Case& k : {Case{std::numeric_limits<int32_t>::max(), -3, 1000, 100}, Case{0, 11, 100, 1000},
                          Case{std::numeric_limits<int32_t>::min(), 7, 100, 700}}) {
        TDeviceConfig c = BaseConfig(QStringLiteral("Rates"));
        c.RefreshRateB = k.basic;
        c.RefreshRateS = k.signal;
        SessionRig rig(c);
        EXPECT_EQ(rig.Session().BasicBuffer()->FrameRate(), k.basicMs) << k.basic;
        EXPECT_EQ(rig.Session().SignalBuffer()->FrameRate(), k.signalMs) << k.signal;
    }
}

TEST(SessionState, RbdsUnitsGoIntoTheConfigurationAndAreStored) {
    SessionRig rig(BaseConfig(QStringLiteral("Units")));
    int stores = 0;
    QObject::connect(&rig.Session(), &TReceiverSession::StoreRequested, [&] { ++stores; });
    rig.Session().SetDeviationUnits(false);
    EXPECT_EQ(rig.Session().Units(), QStringLiteral("%"));
    EXPECT_DOUBLE_EQ(rig.Dev().Config()->UnitFactor, 0.75);
    rig.Session().SetDeviationUnits(true);
    EXPECT_EQ(rig.Session().Units(), QStringLiteral("kHz"));
    EXPECT_DOUBLE_EQ(rig.Dev().Config()->UnitFactor, 1.0);
    EXPECT_EQ(stores, 2);
}

TEST(SessionState, FreezeRequestStaysPendingUntilAPacket) {
    SessionRig rig(BaseConfig(QStringLiteral("Freeze")));
    TReceiverSession& s = rig.Session();
    s.ToggleFreeze();
    s.ToggleFreeze();
    EXPECT_TRUE(s.RequestFreeze());
    EXPECT_FALSE(s.Freezed());
    TRedrawGroups redrawn;
    QObject::connect(&s, &TReceiverSession::RedrawRequested, [&](TRedrawGroups g) { redrawn |= g; });
    TChange c;
    c.Data = FakeReceiver::Response(RES_RMT_GET_NV{}, ID_RES_RMT_GET_NV, 1);
    s.OnPacket(&rig.Dev(), &c, 1);
    EXPECT_TRUE(s.Freezed());
    EXPECT_EQ(redrawn, rgAll) << "every display shows the moment of the freeze once more";
    s.ToggleFreeze();
    EXPECT_FALSE(s.Freezed());

    // A request no packet took (the link went) can be withdrawn; a freeze
    // already taken cannot.
    s.ToggleFreeze();
    int changes = 0;
    QObject::connect(&s, &TReceiverSession::FreezeChanged, [&] { ++changes; });
    s.CancelFreezeRequest();
    EXPECT_FALSE(s.RequestFreeze());
    EXPECT_EQ(changes, 1);
    s.OnPacket(&rig.Dev(), &c, 1);
    EXPECT_FALSE(s.Freezed());
    s.ToggleFreeze();
    s.OnPacket(&rig.Dev(), &c, 1);
    s.CancelFreezeRequest();
    EXPECT_TRUE(s.Freezed());
}

TEST(SessionWire, WrongPasswordEndsAfterTheDigestWithoutSetUpRequest) {
    FakeReceiver rx(false);
    SessionRig rig(TcpConfig(QStringLiteral("Locked"), rx.Port()));
    rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.Session().Status().Text == QStringLiteral("Disconnected from Locked. Wrong Password!");
        },
        15000))
        << rig.History();
    const std::vector<uint16_t> ids = rx.Ids(0);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], ID_RMT_GET_FW_VER);
    EXPECT_EQ(ids[1], ID_RMT_GET_AUTHORIZE);
    for (size_t i = 2; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ID_RMT_GET_FORBID) << "only the forbid may follow the digest";
    EXPECT_EQ(rig.Session().Authenticated(), asNoAuth);
    EXPECT_FALSE(rig.Session().LinkControls().OffersDisconnect);
    EXPECT_TRUE(rig.Session().LinkControls().ConnectEnabled);
}

TEST(SessionWire, SetUpStartsBasicFramesAndTuningSnapsToTheRaster) {
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Tuner"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    const std::vector<uint16_t> ids = rx.Ids(0);
    EXPECT_EQ(ids[0], ID_RMT_GET_FW_VER);
    EXPECT_EQ(ids[1], ID_RMT_GET_AUTHORIZE);
    EXPECT_EQ(ids[2], ID_RMT_GET_NV);
    EXPECT_EQ(ids[3], ID_RMT_SET_PAR_BASIC);
    RMT_SET_PAR_BASIC basic{};
    ASSERT_TRUE(ReadRecord(rx.Sessions[0][3].Payload, basic));
    EXPECT_EQ(static_cast<int>(basic.Loop), 2); // 100 ms in 50 ms units

    struct Case {
        double field;
        int32_t sent;
    };
    for (const Case c : {Case{98.37, 98350}, Case{107.99, 107950}, Case{87.04, 87000}, Case{120.0, 108000}}) {
        const size_t before = rx.Sessions[0].size();
        int32_t told = 0;
        const auto link = QObject::connect(&rig.Session(), &TReceiverSession::TuneRequested,
                                           [&](int32_t kHz) { told = kHz; });
        EXPECT_EQ(rig.Session().Tune(c.field), c.sent);
        QObject::disconnect(link);
        EXPECT_EQ(told, c.sent) << "the view is told the snapped frequency";
        ASSERT_TRUE(QTest::qWaitFor([&] { return rx.Sessions[0].size() > before; }, 5000));
        RMT_SET_FREQ f{};
        ASSERT_TRUE(ReadRecord(rx.Sessions[0].back().Payload, f));
        const int32_t sent = f.Frequency;
        EXPECT_EQ(sent, c.sent) << c.field;
    }
}

TEST(SessionWire, LeavingTheRfSpectrumForTheOscilloscope) {
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Pages"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    TReceiverSession& s = rig.Session();
    rx.AnswerSignal = false; // acknowledge nothing: signal frames must be dropped
    const size_t start = rx.Sessions[0].size();
    s.ShowPage(dpRFSpectrum);
    s.ShowPage(dpOscilloscope);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rx.Sessions[0].size() >= start + 3; }, 5000));
    const auto& cmds = rx.Sessions[0];
    RMT_SET_FFT rf{};
    ASSERT_TRUE(ReadRecord(cmds[start].Payload, rf));
    EXPECT_EQ(rf.Header.CommandID, ID_RMT_SET_FFT);
    EXPECT_EQ(rf.Source, SRC_IF);
    EXPECT_EQ(rf.RefreshRate, REFRESH_100);
    RMT_SET_FFT stop{};
    ASSERT_TRUE(ReadRecord(cmds[start + 1].Payload, stop));
    EXPECT_EQ(stop.Header.CommandID, ID_RMT_SET_FFT);
    EXPECT_EQ(stop.FFTWindow, FFTWIN_HAMM);
    EXPECT_EQ(stop.Source, SRC_IF);
    EXPECT_EQ(stop.RefreshRate, REFRESH_OFF);
    RMT_SET_SCOPE scope{};
    ASSERT_TRUE(ReadRecord(cmds[start + 2].Payload, scope));
    EXPECT_EQ(scope.Header.CommandID, ID_RMT_SET_SCOPE);
    EXPECT_EQ(scope.Source, SRC_IF);
    EXPECT_EQ(scope.RefreshRate, REFRESH_100);

    // A signal frame before the acknowledgement is dropped; after it, it is queued.
    RES_RMT_PER_SIGNAL sig{};
    rx.Send(FakeReceiver::Response(sig, ID_RES_RMT_PER_SIGNAL, rx.Stamp + 100));
    rx.Send(RecordBytes(TResponseHeader{ID_RES_RMT_SET_SCOPE, sizeof(TResponseHeader), 0, rx.Stamp}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.SignalChangeConfirmed(); }, 5000));
    EXPECT_EQ(s.SignalBuffer()->GetFrameCount(), 0) << "the frame before the acknowledgement was dropped";
    // The confirmation also empties the buffer at its next tick, which may
    // come after a frame sent right away: frames keep coming until one stays.
    int64_t stamp = rx.Stamp + 200;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (s.SignalBuffer()->GetFrameCount() >= 1)
                return true;
            rx.Send(FakeReceiver::Response(sig, ID_RES_RMT_PER_SIGNAL, stamp += 100));
            return false;
        },
        5000));
}

TEST(SessionWire, ATraceChoiceSendsThePagesRequestAgain) {
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Choice"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    TReceiverSession& s = rig.Session();
    s.ShowPage(dpMPXSpectrum);
    const size_t start = rx.Sessions[0].size();
    s.ChooseTrace(dpMPXSpectrum, SRC_PILOT, FFTWIN_BLACK);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rx.Sessions[0].size() > start; }, 5000));
    RMT_SET_FFT f{};
    ASSERT_TRUE(ReadRecord(rx.Sessions[0].back().Payload, f));
    EXPECT_EQ(f.Source, SRC_PILOT);
    EXPECT_EQ(f.FFTWindow, FFTWIN_BLACK);
    EXPECT_EQ(s.Trace(dpMPXSpectrum).Source, SRC_PILOT);
}

TEST(SessionWire, ForbidQueuedAtThePeersDisconnectIsWrittenFirstOnReconnect) {
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Again"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    TConn* first = rig.Dev().Conn();
    DropLink(rig, rx);
    EXPECT_EQ(rig.Session().Status().Text, QStringLiteral("Disconnected from Again."));
    EXPECT_FALSE(rig.Session().FormEnabled());
    EXPECT_FALSE(rig.Session().RadioEnabled());
    rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rx.Ids(1).size() >= 2; }, 15000));
    EXPECT_EQ(rig.Dev().Conn(), first) << "the same connection object is used again";
    EXPECT_EQ(rx.Ids(1)[0], ID_RMT_GET_FORBID);
    EXPECT_EQ(rx.Ids(1)[1], ID_RMT_GET_FW_VER);
}

TEST(SessionWire, ClockTimeAndGroupDetectorFromAnRdsFrame) {
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Clock"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    RES_RMT_PER_RDS rds{};
    std::memcpy(rds.RDSBasic.PS, "CLOCK FM", 8);
    rds.RDSBasic.PI = 0xC201;
    rds.RDSTime.isReceived = 1;
    rds.RDSTime.day = 13;
    rds.RDSTime.month = 12;
    rds.RDSTime.year = 2026;
    rds.RDSTime.weekday = 7;
    rds.RDSTime.Hours = 2;
    rds.RDSTime.Minutes = 45;
    rds.RDSTime.Offset = 4;
    rds.RDSStat.GroupsAReceived = 0x0005;
    rds.RDSStat.GroupsBReceived = 0x8000;
    rx.Send(FakeReceiver::Response(rds, ID_RES_RMT_PER_RDS, rx.Stamp + 10));
    const TRdsTexts& t = rig.Session().RdsTexts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.PS == QStringLiteral("CLOCK FM"); }, 5000));
    EXPECT_EQ(t.PI, QStringLiteral("C201"));
    EXPECT_EQ(t.Day, QStringLiteral("13"));
    EXPECT_EQ(t.Month, QStringLiteral("Dec"));
    EXPECT_EQ(t.Year, QStringLiteral("2026"));
    EXPECT_EQ(t.DayOfWeek, QStringLiteral("Sun"));
    EXPECT_EQ(t.Hour, QStringLiteral("2"));
    EXPECT_EQ(t.Minutes, QStringLiteral("45"));
    EXPECT_EQ(t.Offset, QStringLiteral("+2:00"));
    EXPECT_TRUE(t.GroupsA[0]);
    EXPECT_FALSE(t.GroupsA[1]);
    EXPECT_TRUE(t.GroupsA[2]);
    EXPECT_TRUE(t.GroupsB[15]);
    EXPECT_FALSE(t.GroupsB[0]);
}

TEST(SessionWire, SerialPortThatCannotOpenSaysWhy) {
    TDeviceConfig c = BaseConfig(QStringLiteral("Serial"));
    c.COMEnabled = 1;
    c.COMDefault = 1;
    c.COMName.SetText(QStringLiteral("ttyVANTORMISSING0"));
    SessionRig rig(c);
    rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.Session().Status().Text.startsWith(QStringLiteral("Unable to Connect to Serial."));
        },
        15000))
        << rig.History();
    const QString reason = rig.Dev().Conn()->LastErrorReason();
    ASSERT_FALSE(reason.isEmpty());
    EXPECT_TRUE(rig.Session().Status().Text.contains(reason.mid(1)))
        << rig.Session().Status().Text.toStdString();
}

TEST(SessionWire, IncompleteConnectionSettingsAreSaid) {
    SessionRig rig(TcpConfig(QStringLiteral("Port zero"), 0));
    rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.Session().Status().Text.contains(QStringLiteral("incomplete")); }, 5000))
        << rig.History();
    EXPECT_EQ(rig.Session().Status().Text,
              QStringLiteral("Unable to Connect to Port zero. The connection settings are incomplete."));
    EXPECT_TRUE(rig.Session().LinkControls().ConnectEnabled);
    EXPECT_FALSE(rig.Session().Status().Blink);
}

// A receiver's address that answers with nothing listening on the port: the
// window says the connection was refused, which points at the port.
TEST(SessionWire, ClosedPortIsSaidToRefuse) {
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    SessionRig rig(TcpConfig(QStringLiteral("Closed"), closed));
    rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().LinkControls().ConnectEnabled; }, 15000))
        << rig.History();
    EXPECT_EQ(rig.Session().Status().Text.toStdString(), "Connection Refused from Closed.") << rig.History();
    EXPECT_EQ(rig.History().find("Timeout"), std::string::npos) << rig.History();
}

TEST(SessionWire, SignalFramesThatStopWhileUnconfirmedEndTheLinkAsTooSlow) {
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Stalled"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    TReceiverSession& s = rig.Session();
    rx.AnswerSignal = false;
    s.GetFFT(ATT_OFF, SCA_38, FFTWIN_HAMM, SRC_IF, REFRESH_100); // never confirmed
    // The signal buffer's queue ran dry and nothing has come for longer than a frame period.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.SignalBuffer()->FrameAbsence() > s.SignalBuffer()->FrameRate(); }, 5000));
    TFrameInfo info;
    info.ShowFrame = SHOW_RAN_DRY;
    s.OnRateUp(s.SignalBuffer(), &info);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return s.Status().Text ==
                   QStringLiteral("Disconnected from Stalled. Connection Too Slow. Please, Reconnect!");
        },
        10000))
        << rig.History();
    EXPECT_EQ(s.Authenticated(), asNoAuth);
}

// ---------------------------------------------------------------------------
// Choice of the connection
// ---------------------------------------------------------------------------

namespace {

struct KindCase {
    const char* name;
    bool usb, com, tcp;          // enabled and filled in
    bool usbDef, comDef, tcpDef; // marked default
    TConnKind selected;          // the operator's pick before connecting (None: from the configuration)
    TConnKind expected;          // the kind the session connects with
};

class SessionConnectionKind : public ::testing::TestWithParam<KindCase> {};

} // namespace

TEST_P(SessionConnectionKind, ChoosesAsConfigured) {
    const KindCase k = GetParam();
    TDeviceConfig c = BaseConfig(QStringLiteral("Kind"));
    c.USBEnabled = k.usb;
    c.USBDefault = k.usbDef;
    c.USBSerial.SetText(QStringLiteral("VNT0000A"));
    c.COMEnabled = k.com;
    c.COMDefault = k.comDef;
    c.COMName.SetText(QStringLiteral("ttyVANTORMISSING1"));
    c.TCPEnabled = k.tcp;
    c.TCPDefault = k.tcpDef;
    c.TCPIP = 0x7F000001;
    c.TCPPort = 9; // nothing listens: the attempt fails, which is fine here
    SessionRig rig(c);
    TConnKind chosen = TConnKind::None;
    QObject::connect(&rig.Session(), &TReceiverSession::ConnectionChosen,
                     [&](TConnKind kind) { chosen = kind; });
    rig.Session().SelectConnection(k.selected);
    rig.Session().ToggleConnection();
    EXPECT_EQ(chosen, k.expected);
    TConn* conn = rig.Dev().Conn();
    if (k.expected == TConnKind::None) {
        EXPECT_EQ(conn, nullptr);
        EXPECT_FALSE(rig.Session().LinkControls().OffersDisconnect);
        EXPECT_TRUE(rig.Session().LinkControls().ConnectEnabled);
        return;
    }
    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(rig.Session().LinkInUse());
    EXPECT_EQ(dynamic_cast<TConnTCPfun*>(conn) != nullptr, k.expected == TConnKind::TCP);
    EXPECT_EQ(dynamic_cast<TConnCOM*>(conn) != nullptr, k.expected == TConnKind::COM);
    EXPECT_EQ(dynamic_cast<TConnUSBftdi*>(conn) != nullptr, k.expected == TConnKind::USB);
    rig.Dev().Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionConnectionKind,
    ::testing::Values(
        KindCase{"AllDefaultsTcpWins", true, true, true, true, true, true, TConnKind::None, TConnKind::TCP},
        KindCase{"NoDefaultSerialBeforeTcp", false, true, true, false, false, false, TConnKind::None,
                 TConnKind::COM},
        KindCase{"UsbDefaultOnly", true, true, true, true, false, false, TConnKind::None, TConnKind::USB},
        KindCase{"SelectedEntryWins", true, true, true, true, true, true, TConnKind::USB, TConnKind::USB},
        KindCase{"NothingUsable", false, false, false, false, false, false, TConnKind::None,
                 TConnKind::None}),
    [](const ::testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

// A receiver flooding basic frames with a stuck clock never lets the buffer
// leave "Buffering": the queue stays bounded and the operator is told.
TEST(SessionWire, AFloodOfFramesIsBoundedAndReported) {
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Flood"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    QByteArray flood;
    for (int i = 0; i < TTimeredBuffer::MAX_FRAMES + 200; ++i)
        flood +=
            VantorFrame(FakeReceiver::Response(RES_RMT_GET_PAR_BASIC{}, ID_RES_RMT_GET_PAR_BASIC, rx.Stamp));
    rx.SendFramed(flood);
    const QString dropped = QStringLiteral("Receiver Sends Too Many Frames. Oldest Frames Dropped!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Statuses().contains(dropped); }, 20000)) << rig.History();
    // The status comes with the first dropped frame; the rest of the flood
    // may still be on its way through the connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Session().BasicBuffer()->DroppedFrames() >= 200; }, 20000))
        << rig.Session().BasicBuffer()->DroppedFrames();
    EXPECT_LE(rig.Session().BasicBuffer()->GetFrameCount(), TTimeredBuffer::MAX_FRAMES);
}

// A slow spell raised the basic period; once the link keeps up again the
// period steps back down, one step per keep-up, to the configured one and
// no further. The configuration keeps the operator's period all along, and
// a new link starts from it.
TEST(SessionWire, TheBasicPeriodStepsBackDownToTheConfiguredOne) {
    FakeReceiver rx;
    TDeviceConfig c = TcpConfig(QStringLiteral("Steps"), rx.Port());
    c.RefreshRateB = 2;
    SessionRig rig(c);
    ConnectAndAuthorize(rig, rx);
    TReceiverSession& s = rig.Session();
    TTimeredBuffer* basic = s.BasicBuffer();
    TFrameInfo dry;
    dry.ShowFrame = SHOW_RAN_DRY;
    for (int i = 0; i < 3; ++i)
        s.OnRateUp(basic, &dry); // as the buffer raises it when its queue runs dry
    EXPECT_EQ(basic->FrameRate(), 500);
    EXPECT_EQ(int32_t(rig.Dev().Config()->RefreshRateB), 2) << "the configured period is the operator's";

    std::vector<int> steps;
    for (int i = 0; i < 5; ++i) {
        s.OnRateDn(basic, &dry); // as the buffer raises it after a keep-up time
        steps.push_back(basic->FrameRate());
    }
    EXPECT_EQ(steps, (std::vector<int>{400, 300, 200, 200, 200}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return BasicPeriods(rx, 0).size() >= 7; }, 5000));
    EXPECT_EQ(BasicPeriods(rx, 0), (std::vector<int>{200, 300, 400, 500, 400, 300, 200}));
    EXPECT_EQ(int32_t(rig.Dev().Config()->RefreshRateB), 2);

    // A period raised on one link does not carry over to the next.
    s.OnRateUp(basic, &dry);
    s.OnRateUp(basic, &dry);
    EXPECT_EQ(basic->FrameRate(), 400);
    DropLink(rig, rx);
    s.ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !BasicPeriods(rx, 1).empty(); }, 15000)) << rig.History();
    EXPECT_EQ(BasicPeriods(rx, 1), std::vector<int>{200});
    EXPECT_EQ(basic->FrameRate(), 200);
    EXPECT_EQ(basic->KeepUpTime(), TTimeredBuffer::KEEP_UP_MS);
}

// A trace page whose stream never comes. Buffering greys the radio controls,
// never the pages: the operator can leave the page or choose another source
// whatever the receiver does, and after a few seconds the status line says
// what is missing. A reconnect on that page does not lock the window either.
TEST(SessionWire, AStreamThatNeverComesLeavesThePagesOpenAndSaysWhatIsMissing) {
    FakeReceiver rx;
    rx.AnswerSignal = false;
    SessionRig rig(TcpConfig(QStringLiteral("Mute"), rx.Port()));
    TReceiverSession& s = rig.Session();
    s.ShowPage(dpRFSpectrum);
    ConnectAndAuthorize(rig, rx);
    const QString unanswered =
        QStringLiteral("Spectrum Request for IF Not Acknowledged by the Receiver for ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Status().Text.startsWith(unanswered); }, 15000))
        << rig.History();
    EXPECT_GE(SecondsSaid(s.Status().Text), 5) << s.Status().Text.toStdString();
    EXPECT_EQ(s.Status().Look, TStatusLook::Fault);
    EXPECT_TRUE(s.FormEnabled()) << "the pages stay open while the stream is missing";
    EXPECT_FALSE(s.RadioEnabled());
    EXPECT_TRUE(rig.Statuses().contains(QStringLiteral("Buffering (0%)"))) << rig.History();

    // Another page asks for its own stream; this receiver acknowledges it
    // but never sends a frame of it.
    rx.AnswerSignal = true;
    s.ShowPage(dpOscilloscope);
    s.ChooseTrace(dpOscilloscope, SRC_MPX, FFTWIN_HAMM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.SignalChangeConfirmed(); }, 5000));
    const QString noFrames = QStringLiteral("No Scope Frames of MPX from the Receiver for ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Status().Text.startsWith(noFrames); }, 15000))
        << rig.History();
    EXPECT_GE(SecondsSaid(s.Status().Text), 5) << s.Status().Text.toStdString();
    EXPECT_TRUE(s.FormEnabled());

    // Reconnected on the same page: the pages open with the authorization.
    DropLink(rig, rx);
    EXPECT_FALSE(s.FormEnabled());
    s.ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return s.Authenticated() == asAuth && s.Status().Text.startsWith(QStringLiteral("Buffering"));
        },
        15000))
        << rig.History();
    EXPECT_TRUE(s.FormEnabled());
    EXPECT_FALSE(s.RadioEnabled());
}
