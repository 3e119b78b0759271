// The device window on its own and against a scripted loopback receiver:
// layout and configuration rules, and the exact commands on the wire.
#include "form_test_support.h"

#include "SerialTransport.h"
#include "TcpTransport.h"
#include "UsbTransport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

#include <limits>

using namespace formtest;

namespace {

QStringList Items(const QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

} // namespace

TEST(DeviceFormLayout, StartsIdleDisabledOnMainWithTheSpecifiedSelectors) {
    Rig rig(BaseConfig(QStringLiteral("Idle one")));
    TDeviceForm& f = rig.Form();
    EXPECT_EQ(f.StatusState().StatusText, QStringLiteral("Idle."));
    EXPECT_EQ(f.StatusState().BgColor, QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(f.StatusState().FgColor, QColor(Qt::black));
    EXPECT_EQ(f.pcMain->currentIndex(), dpMain);
    EXPECT_FALSE(f.pcMain->isEnabled());
    EXPECT_FALSE(f.edFreq->isEnabled());
    EXPECT_FALSE(f.SwitchButtons[swANT]->isEnabled());
    EXPECT_TRUE(f.btnConnect->isEnabled());
    EXPECT_TRUE(f.btnViewMap->isEnabled());
    EXPECT_FALSE(f.pcMain->isTabVisible(dpDebug));
    EXPECT_EQ(f.pcMain->count(), 10);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Idle one"));
    EXPECT_EQ(Items(f.OscPage->cbSRC),
              QStringList({"IF", "MPX", "PILOT", "SCA", "LEFT", "RIGHT", "L + R", "L - R"}));
    EXPECT_EQ(Items(f.MpxPage->cbSRC),
              QStringList({"MPX", "PILOT", "SCA", "LEFT", "RIGHT", "L + R", "L - R"}));
    EXPECT_EQ(Items(f.FFTPage->cbSRC),
              QStringList({"IF", "PILOT", "SCA", "LEFT", "RIGHT", "L + R", "L - R"}));
    EXPECT_EQ(Items(f.FFTPage->cbWIN), QStringList({"Hamm", "Hann", "Black", "Rect"}));
    EXPECT_EQ(Items(f.OscPage->cbxAvg), QStringList({"Off", "5", "10", "20", "50", "Infinity"}));
    EXPECT_EQ(f.OscPage->MarkerSnap[0]->count(), 5);
    EXPECT_EQ(f.MpxPage->MarkerSnap[1]->count(), 4);
    EXPECT_EQ(f.FFTPage->SourceOf(0), SRC_IF);
    EXPECT_EQ(f.FFTPage->SourceOf(1), SRC_PILOT);
    EXPECT_EQ(f.MpxPage->SourceOf(0), SRC_MPX);
    EXPECT_DOUBLE_EQ(f.edFreq->value(), 87.0);
    // Hovering a value label before any value shows the bare texts.
    EXPECT_EQ(f.MainPage->Balloons[fmcRF]->MinText(), QStringLiteral("Min:"));
    EXPECT_EQ(f.MainPage->Balloons[fmcRF]->MaxText(), QStringLiteral("Max:"));
}

TEST(DeviceFormLayout, ConfigurationFillsSelectorPresetsAndThresholds) {
    TDeviceConfig c = BaseConfig(QStringLiteral("Cfg"));
    c.USBEnabled = 1; // no serial number: no USB entry
    c.COMEnabled = 1;
    c.COMName.SetText(QStringLiteral("ttyS0"));
    c.TCPEnabled = 1;
    c.TCPIP = 0x0A000001;
    c.Presets[0].Freq = 99900;
    c.Presets[1].Freq = 107000;
    c.Presets[1].Caption.SetText(QStringLiteral("Jazz"));
    c.PILOTMin = 7;
    c.PILOTMax = 7;
    Rig rig(c);
    TDeviceForm& f = rig.Form();
    EXPECT_EQ(Items(f.cbConnection), QStringList({"Select", "COM", "TCP"}));
    EXPECT_EQ(f.pr[0]->text(), QStringLiteral(" 99.90"));
    EXPECT_EQ(f.pr[1]->text(), QStringLiteral("107.00"));
    EXPECT_EQ(f.pr[1]->toolTip(), QStringLiteral("Jazz"));
    // Pilot limits that coincide give two colours: green below, red from there.
    const TLedMatrix* pilot = f.MainPage->Meters[fmcPilot];
    EXPECT_EQ(pilot->ColorsAtV().size(), 2u);
    EXPECT_EQ(pilot->Colors().size(), 3u);
    EXPECT_EQ(pilot->Colors()[1], RGBToTColor(0x00FF00));
    EXPECT_EQ(pilot->Colors()[2], RGBToTColor(0xFF0000));

    // The selected entry survives a rebuild; one no longer offered falls back to "Select".
    f.cbConnection->setCurrentIndex(2);
    TDeviceConfig c2 = *rig.Dev().Config();
    rig.Dev().SetConfig(c2);
    EXPECT_EQ(f.cbConnection->currentText(), QStringLiteral("TCP"));
    c2.TCPEnabled = 0;
    rig.Dev().SetConfig(c2);
    EXPECT_EQ(f.cbConnection->currentText(), QStringLiteral("Select"));
}

TEST(DeviceFormLayout, DamagedRefreshCodesAreHeldToTheReceiversRange) {
    struct Case {
        int32_t basic, signal;
        int basicMs, signalMs;
    };
    for (const Case& k : {Case{std::numeric_limits<int32_t>::max(), -3, 1000, 100}, Case{0, 11, 100, 1000},
                          Case{std::numeric_limits<int32_t>::min(), 7, 100, 700}}) {
        TDeviceConfig c = BaseConfig(QStringLiteral("Rates"));
        c.RefreshRateB = k.basic;
        c.RefreshRateS = k.signal;
        Rig rig(c);
        EXPECT_EQ(rig.Form().BasicBuffer()->FrameRate(), k.basicMs) << k.basic;
        EXPECT_EQ(rig.Form().SignalBuffer()->FrameRate(), k.signalMs) << k.signal;
    }
}

TEST(DeviceFormLayout, RbdsUnitsWidenTheDeviationMeters) {
    Rig rig(BaseConfig(QStringLiteral("Units")));
    TDeviceForm& f = rig.Form();
    f.AlterRBDS(false);
    EXPECT_EQ(f.Units(), QStringLiteral("%"));
    for (int ch : {fmcMPX, fmcMPXPos, fmcMPXNeg})
        EXPECT_DOUBLE_EQ(f.MainPage->Meters[static_cast<size_t>(ch)]->Max(), 130.0);
    EXPECT_DOUBLE_EQ(f.MainPage->Meters[fmcPilot]->Max(), 16.0);
    EXPECT_EQ(f.MainPage->Meters[fmcMPX]->Units(), QStringLiteral("%"));
    EXPECT_EQ(f.FMGraphPage->CheckBoxes[0]->text(), QStringLiteral("MPX [%]"));
    const double uf = rig.Dev().Config()->UnitFactor;
    EXPECT_DOUBLE_EQ(uf, 0.75);
    f.AlterRBDS(true);
    EXPECT_DOUBLE_EQ(f.MainPage->Meters[fmcMPX]->Max(), 100.0);
    EXPECT_DOUBLE_EQ(f.MainPage->Meters[fmcPilot]->Max(), 12.0);
}

TEST(DeviceFormLayout, FreezeRequestStaysPendingUntilAPacket) {
    Rig rig(BaseConfig(QStringLiteral("Freeze")));
    TDeviceForm& f = rig.Form();
    f.btnFreeze->click();
    f.btnFreeze->click();
    EXPECT_TRUE(f.RequestFreeze());
    EXPECT_FALSE(f.Freezed());
    EXPECT_EQ(f.btnFreeze->text(), QStringLiteral("UnFreeze"));
    TChange c;
    c.Data = FakeReceiver::Response(RES_RMT_GET_NV{}, ID_RES_RMT_GET_NV, 1);
    f.OnPacket(&rig.Dev(), &c, 1);
    EXPECT_TRUE(f.Freezed());
    f.btnFreeze->click();
    EXPECT_FALSE(f.Freezed());
    EXPECT_EQ(f.btnFreeze->text(), QStringLiteral("Freeze"));
}

TEST(DeviceFormHelpers, GlyphCellsAndStatusBlink) {
    const QImage g = MakeGlyph(5, 7);
    ASSERT_EQ(g.size(), QSize(20, 7));
    const std::array<QColor, 4> fill = {QColor(0xFF, 0, 0), QColor(0x80, 0x80, 0x80), QColor(0, 0xFF, 0xFF),
                                        QColor(0, 0xFF, 0)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.pixelColor(i * 5 + 2, 3), fill[static_cast<size_t>(i)]) << "cell " << i;
        EXPECT_EQ(g.pixelColor(i * 5, 0), QColor(Qt::black)) << "frame of cell " << i;
    }
    Rig rig(BaseConfig(QStringLiteral("Blink")));
    TDeviceForm& f = rig.Form();
    f.DrawStatus(QStringLiteral("x"), Qt::red, Qt::yellow, true);
    EXPECT_TRUE(f.StatusTimer()->isActive());
    f.StatusBlinkTick();
    EXPECT_TRUE(f.StatusState().Inverse);
    f.DrawStatus(QStringLiteral("y"), Qt::green, Qt::white, false);
    EXPECT_FALSE(f.StatusTimer()->isActive());
    EXPECT_FALSE(f.StatusState().Inverse);
}

// ---------------------------------------------------------------------------
// On the wire
// ---------------------------------------------------------------------------

namespace {

// Connects a rig to a fake receiver and waits for the set-up to finish.
void ConnectAndAuthorize(Rig& rig, FakeReceiver& rx) {
    rig.Form().btnConnect->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return rig.Form().Authenticated() == asAuth && rx.Ids(0).size() >= 4; }, 15000))
        << rig.Statuses().join(QLatin1Char('|')).toStdString();
}

} // namespace

TEST(DeviceFormWire, WrongPasswordEndsAfterTheDigestWithoutSetUpRequest) {
    FakeReceiver rx(false);
    Rig rig(TcpConfig(QStringLiteral("Locked"), rx.Port()));
    rig.Form().btnConnect->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.Form().StatusState().StatusText ==
                   QStringLiteral("Disconnected from Locked. Wrong Password!");
        },
        15000))
        << rig.Statuses().join(QLatin1Char('|')).toStdString();
    const std::vector<uint16_t> ids = rx.Ids(0);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], ID_RMT_GET_FW_VER);
    EXPECT_EQ(ids[1], ID_RMT_GET_AUTHORIZE);
    for (size_t i = 2; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ID_RMT_GET_FORBID) << "only the forbid may follow the digest";
    EXPECT_EQ(rig.Form().Authenticated(), asNoAuth);
    EXPECT_EQ(rig.Form().btnConnect->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(rig.Form().btnConnect->isEnabled());
}

TEST(DeviceFormWire, SetUpStartsBasicFramesAndTuningSnapsToTheRaster) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Tuner"), rx.Port()));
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
        double shown;
        int32_t sent;
    };
    for (const Case c :
         {Case{98.37, 98.35, 98350}, Case{107.99, 107.95, 107950}, Case{87.04, 87.00, 87000}}) {
        const size_t before = rx.Sessions[0].size();
        rig.Form().edFreq->setEnabled(true);
        rig.Form().edFreq->setValue(c.field);
        // Enter released in the field acts as "SET".
        QTest::keyRelease(rig.Form().edFreq, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(rig.Form().edFreq->value(), c.shown);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rx.Sessions[0].size() > before; }, 5000));
        RMT_SET_FREQ f{};
        ASSERT_TRUE(ReadRecord(rx.Sessions[0].back().Payload, f));
        const int32_t sent = f.Frequency;
        EXPECT_EQ(sent, c.sent) << c.field;
    }
}

TEST(DeviceFormWire, LeavingTheRfSpectrumForTheOscilloscope) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Pages"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    TDeviceForm& f = rig.Form();
    f.pcMain->setEnabled(true);
    rx.AnswerSignal = false; // acknowledge nothing: signal frames must be dropped
    const size_t start = rx.Sessions[0].size();
    f.pcMain->setCurrentIndex(dpRFSpectrum);
    f.pcMain->setCurrentIndex(dpOscilloscope);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rx.Sessions[0].size() >= start + 3; }, 5000));
    const auto& s = rx.Sessions[0];
    RMT_SET_FFT rf{};
    ASSERT_TRUE(ReadRecord(s[start].Payload, rf));
    EXPECT_EQ(rf.Header.CommandID, ID_RMT_SET_FFT);
    EXPECT_EQ(rf.Source, SRC_IF);
    EXPECT_EQ(rf.RefreshRate, REFRESH_100);
    RMT_SET_FFT stop{};
    ASSERT_TRUE(ReadRecord(s[start + 1].Payload, stop));
    EXPECT_EQ(stop.Header.CommandID, ID_RMT_SET_FFT);
    EXPECT_EQ(stop.FFTWindow, FFTWIN_HAMM);
    EXPECT_EQ(stop.Source, SRC_IF);
    EXPECT_EQ(stop.RefreshRate, REFRESH_OFF);
    RMT_SET_SCOPE scope{};
    ASSERT_TRUE(ReadRecord(s[start + 2].Payload, scope));
    EXPECT_EQ(scope.Header.CommandID, ID_RMT_SET_SCOPE);
    EXPECT_EQ(scope.Source, SRC_IF);
    EXPECT_EQ(scope.RefreshRate, REFRESH_100);

    // A signal frame before the acknowledgement is dropped; after it, it is queued.
    RES_RMT_PER_SIGNAL sig{};
    rx.Send(FakeReceiver::Response(sig, ID_RES_RMT_PER_SIGNAL, rx.Stamp + 100));
    QTest::qWait(300);
    EXPECT_FALSE(f.SignalChangeConfirmed());
    EXPECT_EQ(f.SignalBuffer()->GetFrameCount(), 0);
    rx.Send(RecordBytes(TResponseHeader{ID_RES_RMT_SET_SCOPE, sizeof(TResponseHeader), 0, rx.Stamp}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.SignalChangeConfirmed(); }, 5000));
    rx.Send(FakeReceiver::Response(sig, ID_RES_RMT_PER_SIGNAL, rx.Stamp + 200));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.SignalBuffer()->GetFrameCount() == 1; }, 5000));
}

TEST(DeviceFormWire, ForbidQueuedAtThePeersDisconnectIsWrittenFirstOnReconnect) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Again"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    TConn* first = rig.Dev().Conn();
    rx.Drop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.Form().btnConnect->text() == QStringLiteral("Connect") &&
                   rig.Form().btnConnect->isEnabled();
        },
        15000));
    EXPECT_EQ(rig.Form().StatusState().StatusText, QStringLiteral("Disconnected from Again."));
    EXPECT_FALSE(rig.Form().pcMain->isEnabled());
    EXPECT_FALSE(rig.Form().edFreq->isEnabled());
    rig.Form().btnConnect->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rx.Ids(1).size() >= 2; }, 15000));
    EXPECT_EQ(rig.Dev().Conn(), first) << "the same connection object is used again";
    EXPECT_EQ(rx.Ids(1)[0], ID_RMT_GET_FORBID);
    EXPECT_EQ(rx.Ids(1)[1], ID_RMT_GET_FW_VER);
}

TEST(DeviceFormWire, ClockTimeAndGroupDetectorFromAnRdsFrame) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Clock"), rx.Port()));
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
    TRdsPage* p = rig.Form().RdsPage;
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->edPS->text() == QStringLiteral("CLOCK FM"); }, 5000));
    EXPECT_EQ(p->edPI->text(), QStringLiteral("C201"));
    EXPECT_EQ(p->ctDAY->text(), QStringLiteral("13"));
    EXPECT_EQ(p->ctMonth->text(), QStringLiteral("Dec"));
    EXPECT_EQ(p->ctYear->text(), QStringLiteral("2026"));
    EXPECT_EQ(p->ctDayWeek->text(), QStringLiteral("Sun"));
    EXPECT_EQ(p->ctHour->text(), QStringLiteral("2"));
    EXPECT_EQ(p->ctMinutes->text(), QStringLiteral("45"));
    EXPECT_EQ(p->ctOfs->text(), QStringLiteral("2"));
    EXPECT_TRUE(p->GroupsA[0]->Enabled());
    EXPECT_FALSE(p->GroupsA[1]->Enabled());
    EXPECT_TRUE(p->GroupsA[2]->Enabled());
    EXPECT_TRUE(p->GroupsB[15]->Enabled());
    EXPECT_FALSE(p->GroupsB[0]->Enabled());
}

TEST(DeviceFormWire, SerialPortThatCannotOpenSaysWhy) {
    TDeviceConfig c = BaseConfig(QStringLiteral("Serial"));
    c.COMEnabled = 1;
    c.COMDefault = 1;
    c.COMName.SetText(QStringLiteral("ttyVANTORMISSING0"));
    Rig rig(c);
    rig.Form().btnConnect->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.Form().StatusState().StatusText.startsWith(
                QStringLiteral("Unable to Connect to Serial."));
        },
        15000))
        << rig.Statuses().join(QLatin1Char('|')).toStdString();
    const QString reason = rig.Dev().Conn()->LastErrorReason();
    ASSERT_FALSE(reason.isEmpty());
    EXPECT_TRUE(rig.Form().StatusState().StatusText.contains(reason.mid(1)))
        << rig.Form().StatusState().StatusText.toStdString();
}

// ---------------------------------------------------------------------------
// Choice of the connection and configuration changes made in the window
// ---------------------------------------------------------------------------

namespace {

struct KindCase {
    const char* name;
    bool usb, com, tcp;          // enabled and filled in
    bool usbDef, comDef, tcpDef; // marked default
    const char* selected;        // selector entry before connecting ("Select": from the configuration)
    const char* expected;        // entry the window connects with
};

class DeviceFormConnectionKind : public ::testing::TestWithParam<KindCase> {};

// Records the requests a window sends to its owner.
struct RequestRecorder {
    void OnRequest(const TDeviceFormRequestSubject& /*subject*/, int32_t kind) { Kinds.push_back(kind); }
    std::vector<int32_t> Kinds;
};

} // namespace

TEST_P(DeviceFormConnectionKind, ChoosesAsConfigured) {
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
    Rig rig(c);
    rig.Form().cbConnection->setCurrentIndex(
        rig.Form().cbConnection->findText(QString::fromUtf8(k.selected)));
    rig.Form().btnConnect->click();
    EXPECT_EQ(rig.Form().cbConnection->currentText(), QString::fromUtf8(k.expected));
    const QString expected = QString::fromUtf8(k.expected);
    TConn* conn = rig.Dev().Conn();
    if (expected == QStringLiteral("Select")) {
        EXPECT_EQ(conn, nullptr);
        EXPECT_EQ(rig.Form().btnConnect->text(), QStringLiteral("Connect"));
        EXPECT_TRUE(rig.Form().btnConnect->isEnabled());
        return;
    }
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(rig.Form().ConnectTag, 1);
    EXPECT_EQ(dynamic_cast<TConnTCPfun*>(conn) != nullptr, expected == QStringLiteral("TCP"));
    EXPECT_EQ(dynamic_cast<TConnCOM*>(conn) != nullptr, expected == QStringLiteral("COM"));
    EXPECT_EQ(dynamic_cast<TConnUSBftdi*>(conn) != nullptr, expected == QStringLiteral("USB"));
    rig.Dev().Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceFormConnectionKind,
    ::testing::Values(
        KindCase{"AllDefaultsTcpWins", true, true, true, true, true, true, "Select", "TCP"},
        KindCase{"NoDefaultSerialBeforeTcp", false, true, true, false, false, false, "Select", "COM"},
        KindCase{"UsbDefaultOnly", true, true, true, true, false, false, "Select", "USB"},
        KindCase{"SelectedEntryWins", true, true, true, true, true, true, "USB", "USB"},
        KindCase{"NothingUsable", false, false, false, false, false, false, "Select", "Select"}),
    [](const ::testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

TEST(DeviceFormConfig, LegendAndSpanChangesGoIntoTheConfigurationAndAreStored) {
    Rig rig(BaseConfig(QStringLiteral("Legend")));
    RequestRecorder rec;
    rig.Form().SetOnRequest(&rec, &RequestRecorder::OnRequest);
    TFMGraphPage* g = rig.Form().FMGraphPage;
    g->CheckBoxes[3]->setChecked(false); // RF Level
    EXPECT_EQ(static_cast<int>(rig.Dev().Config()->Values[3].Visible), 0);
    g->tbWindowSpan->setValue(3);
    const int32_t span = rig.Dev().Config()->WindowSpan;
    EXPECT_EQ(span, 3);
    EXPECT_EQ(g->lbTimeSpan->text(), QStringLiteral("3 min"));
    EXPECT_EQ(rig.Form().Statistics(fmcRF).WindowSpan(), 180000);
    rig.Form().PowerPage->tbMPXPowerWindowSpan->setValue(2);
    EXPECT_EQ(rig.Form().PowerPage->lbPowerTimeSpan->text(), QStringLiteral("30 min"));
    rig.Form().btnViewMap->click();
    EXPECT_EQ(rec.Kinds,
              std::vector<int32_t>({dfrStoreDevice, dfrStoreDevice, dfrStoreDevice, dfrShowOnMap}));
}

TEST(DeviceFormConfig, PresetBalloonShowsTheAliasOfAnEnabledPresetOnly) {
    TDeviceConfig c = BaseConfig(QStringLiteral("Alias"));
    c.Presets[1].Caption.SetText(QStringLiteral("Jazz"));
    Rig rig(c);
    TDeviceForm& f = rig.Form();
    f.show();
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    // Disabled (not connected): no balloon.
    QApplication::sendEvent(f.pr[1], &enter);
    EXPECT_FALSE(f.PresetBalloon()->isVisible());
    f.EnableRadio(true);
    QApplication::sendEvent(f.pr[0], &enter); // no alias
    EXPECT_FALSE(f.PresetBalloon()->isVisible());
    QApplication::sendEvent(f.pr[1], &enter);
    EXPECT_TRUE(f.PresetBalloon()->isVisible());
    EXPECT_EQ(f.PresetBalloon()->Caption(), QStringLiteral("Jazz"));
    QApplication::sendEvent(f.pr[1], &leave);
    EXPECT_FALSE(f.PresetBalloon()->isVisible());
}

TEST(DeviceFormWire, IncompleteConnectionSettingsAreSaid) {
    Rig rig(TcpConfig(QStringLiteral("Port zero"), 0));
    rig.Form().btnConnect->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.Form().StatusState().StatusText.contains(QStringLiteral("incomplete")); }, 5000))
        << rig.Statuses().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rig.Form().StatusState().StatusText,
              QStringLiteral("Unable to Connect to Port zero. The connection settings are incomplete."));
    EXPECT_TRUE(rig.Form().btnConnect->isEnabled());
    EXPECT_FALSE(rig.Form().StatusTimer()->isActive());
}

TEST(DeviceFormWire, SignalFramesThatStopWhileUnconfirmedEndTheLinkAsTooSlow) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Stalled"), rx.Port()));
    ConnectAndAuthorize(rig, rx);
    TDeviceForm& f = rig.Form();
    rx.AnswerSignal = false;
    f.GetFFT(ATT_OFF, SCA_38, FFTWIN_HAMM, SRC_IF, REFRESH_100); // never confirmed
    // The signal buffer's queue ran dry and nothing has come for longer than a frame period.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.SignalBuffer()->FrameAbsence() > f.SignalBuffer()->FrameRate(); }, 5000));
    TFrameInfo info;
    info.ShowFrame = SHOW_RAN_DRY;
    f.OnRateUp(f.SignalBuffer(), &info);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return f.StatusState().StatusText ==
                   QStringLiteral("Disconnected from Stalled. Connection Too Slow. Please, Reconnect!");
        },
        10000))
        << rig.Statuses().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(f.Authenticated(), asNoAuth);
}
