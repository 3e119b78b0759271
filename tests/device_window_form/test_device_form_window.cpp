// The device window as the session's view: layout and configuration rules,
// what the controls forward to the session, and what the pages show.
#include "form_test_support.h"

#include "UsbTransport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <functional>

using namespace formtest;

namespace {

QStringList Items(const QComboBox* c) {
    QStringList l;
    for (int i = 0; c != nullptr && i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

// Sends basic frames of a receiver tuned to kHz, 100 ms apart on its clock,
// until the condition holds; false when it never does.
bool StreamBasicUntil(FakeReceiver& rx, int32_t kHz, int64_t& stamp, const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
            if (done())
                return true;
            RES_RMT_GET_PAR_BASIC rec{};
            rec.Frequency = kHz;
            rec.rf_lvl = 650;
            rx.Send(FakeReceiver::Response(rec, ID_RES_RMT_GET_PAR_BASIC, stamp += 100));
            return false;
        },
        15000);
}

// Connects a window to a fake receiver and waits for the set-up to finish.
bool ConnectAndAuthorize(Rig& rig, FakeReceiver& rx) {
    Find<QPushButton>(rig.Form(), "btnConnect")->click();
    return QTest::qWaitFor([&] { return rig.Session().Authenticated() == asAuth && rx.Ids(0).size() >= 4; },
                           15000);
}

// The tuning commands the receiver has read, kHz, in order.
std::vector<int32_t> TunedTo(const FakeReceiver& rx) {
    std::vector<int32_t> sent;
    for (const Command& c : rx.Sessions.at(0)) {
        RMT_SET_FREQ f{};
        if (c.Id == ID_RMT_SET_FREQ && ReadRecord(c.Payload, f))
            sent.push_back(int32_t{f.Frequency}); // a copy: the record is packed
    }
    return sent;
}

// Records the requests a window sends to its owner.
struct WindowRequestRecorder {
    void OnRequest(const TDeviceFormRequestSubject& /*subject*/, int32_t kind) { Kinds.push_back(kind); }
    std::vector<int32_t> Kinds;
};

} // namespace

TEST(DeviceFormLayout, StartsIdleDisabledOnMainWithTheSpecifiedSelectors) {
    Rig rig(BaseConfig(QStringLiteral("Idle one")));
    TDeviceForm& f = rig.Form();
    EXPECT_EQ(f.StatusState().StatusText, QStringLiteral("Idle."));
    EXPECT_EQ(f.StatusState().BgColor, QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(f.StatusState().FgColor, QColor(Qt::black));
    EXPECT_EQ(f.CurrentPage(), dpMain);
    EXPECT_FALSE(f.PagesEnabled());
    EXPECT_FALSE(Find<QDoubleSpinBox>(f, "edFreq")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(f, "swANT")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(f, "btnConnect")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(f, "btnViewMap")->isEnabled());
    auto* pages = Find<QTabWidget>(f, "pcMain");
    EXPECT_FALSE(pages->isTabVisible(dpDebug));
    EXPECT_EQ(pages->count(), 10);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Idle one"));
    EXPECT_EQ(Items(FindOn<QComboBox>(f, "OscPage", "cbSRC")),
              QStringList({"IF", "MPX", "PILOT", "SCA", "LEFT", "RIGHT", "L + R", "L - R"}));
    EXPECT_EQ(Items(FindOn<QComboBox>(f, "MpxPage", "cbSRC")),
              QStringList({"MPX", "PILOT", "SCA", "LEFT", "RIGHT", "L + R", "L - R"}));
    EXPECT_EQ(Items(FindOn<QComboBox>(f, "FFTPage", "cbSRC")),
              QStringList({"IF", "PILOT", "SCA", "LEFT", "RIGHT", "L + R", "L - R"}));
    EXPECT_EQ(Items(FindOn<QComboBox>(f, "FFTPage", "cbWIN")),
              QStringList({"Hamm", "Hann", "Black", "Rect"}));
    EXPECT_EQ(Items(FindOn<QComboBox>(f, "OscPage", "cbxAvg")),
              QStringList({"Off", "5", "10", "20", "50", "Infinity"}));
    EXPECT_EQ(FindOn<QComboBox>(f, "OscPage", "cbMarkerSnap0")->count(), 5);
    EXPECT_EQ(FindOn<QComboBox>(f, "MpxPage", "cbMarkerSnap1")->count(), 4);
    auto* rf = Find<TTracePage>(f, "FFTPage");
    EXPECT_EQ(rf->SourceOf(0), SRC_IF);
    EXPECT_EQ(rf->SourceOf(1), SRC_PILOT);
    EXPECT_EQ(Find<TTracePage>(f, "MpxPage")->SourceOf(0), SRC_MPX);
    EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(f, "edFreq")->value(), 87.0);
    // Hovering a value label before any value shows the bare texts.
    EXPECT_EQ(f.MainPage().Balloon(fmcRF)->MinText(), QStringLiteral("Min:"));
    EXPECT_EQ(f.MainPage().Balloon(fmcRF)->MaxText(), QStringLiteral("Max:"));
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
    auto* selector = Find<QComboBox>(f, "cbConnection");
    EXPECT_EQ(Items(selector), QStringList({"Select", "COM", "TCP"}));
    EXPECT_EQ(Find<QToolButton>(f, "pr0")->text(), QStringLiteral(" 99.90"));
    EXPECT_EQ(Find<QToolButton>(f, "pr1")->text(), QStringLiteral("107.00"));
    EXPECT_EQ(Find<QToolButton>(f, "pr1")->toolTip(), QStringLiteral("Jazz"));
    // Pilot limits that coincide give two colours: green below, red from there.
    const TLedMatrix& pilot = f.MainPage().Meter(fmcPilot);
    EXPECT_EQ(pilot.ColorsAtV().size(), 2u);
    EXPECT_EQ(pilot.Colors().size(), 3u);
    EXPECT_EQ(pilot.Colors()[1], RGBToTColor(0x00FF00));
    EXPECT_EQ(pilot.Colors()[2], RGBToTColor(0xFF0000));

    // The selected entry survives a rebuild; one no longer offered falls back to "Select".
    selector->setCurrentIndex(2);
    TDeviceConfig c2 = *rig.Dev().Config();
    rig.Dev().SetConfig(c2);
    EXPECT_EQ(selector->currentText(), QStringLiteral("TCP"));
    c2.TCPEnabled = 0;
    rig.Dev().SetConfig(c2);
    EXPECT_EQ(selector->currentText(), QStringLiteral("Select"));
}

TEST(DeviceFormLayout, RbdsUnitsWidenTheDeviationMeters) {
    Rig rig(BaseConfig(QStringLiteral("Units")));
    TDeviceForm& f = rig.Form();
    f.AlterRBDS(false);
    EXPECT_EQ(rig.Session().Units(), QStringLiteral("%"));
    for (int ch : {fmcMPX, fmcMPXPos, fmcMPXNeg})
        EXPECT_DOUBLE_EQ(f.MainPage().Meter(ch).Max(), 130.0);
    EXPECT_DOUBLE_EQ(f.MainPage().Meter(fmcPilot).Max(), 16.0);
    EXPECT_EQ(f.MainPage().Meter(fmcMPX).Units(), QStringLiteral("%"));
    EXPECT_EQ(FindOn<QCheckBox>(f, "FMGraphPage", "cbValue0")->text(), QStringLiteral("MPX [%]"));
    const double uf = rig.Dev().Config()->UnitFactor;
    EXPECT_DOUBLE_EQ(uf, 0.75);
    f.AlterRBDS(true);
    EXPECT_DOUBLE_EQ(f.MainPage().Meter(fmcMPX).Max(), 100.0);
    EXPECT_DOUBLE_EQ(f.MainPage().Meter(fmcPilot).Max(), 12.0);
}

TEST(DeviceFormLayout, FreezeButtonFollowsTheRequestAndTheFreeze) {
    Rig rig(BaseConfig(QStringLiteral("Freeze")));
    auto* button = Find<QPushButton>(rig.Form(), "btnFreeze");
    button->click();
    button->click();
    EXPECT_TRUE(rig.Session().RequestFreeze());
    EXPECT_EQ(button->text(), QStringLiteral("UnFreeze"));
    TChange c;
    c.Data = FakeReceiver::Response(RES_RMT_GET_NV{}, ID_RES_RMT_GET_NV, 1);
    rig.Session().OnPacket(&rig.Dev(), &c, 1);
    EXPECT_TRUE(rig.Session().Freezed());
    EXPECT_EQ(button->text(), QStringLiteral("UnFreeze"));
    button->click();
    EXPECT_FALSE(rig.Session().Freezed());
    EXPECT_EQ(button->text(), QStringLiteral("Freeze"));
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
    EXPECT_TRUE(f.StatusBlinking());
    f.StatusBlinkTick();
    EXPECT_TRUE(f.StatusState().Inverse);
    f.DrawStatus(QStringLiteral("y"), Qt::green, Qt::white, false);
    EXPECT_FALSE(f.StatusBlinking());
    EXPECT_FALSE(f.StatusState().Inverse);
}

TEST(DeviceFormConfig, LegendAndSpanChangesGoIntoTheConfigurationAndAreStored) {
    Rig rig(BaseConfig(QStringLiteral("Legend")));
    WindowRequestRecorder rec;
    TDeviceForm& f = rig.Form();
    f.SetOnRequest(&rec, &WindowRequestRecorder::OnRequest);
    FindOn<QCheckBox>(f, "FMGraphPage", "cbValue3")->setChecked(false); // RF Level
    EXPECT_EQ(static_cast<int>(rig.Dev().Config()->Values[3].Visible), 0);
    FindOn<QSlider>(f, "FMGraphPage", "tbWindowSpan")->setValue(3);
    const int32_t span = rig.Dev().Config()->WindowSpan;
    EXPECT_EQ(span, 3);
    EXPECT_EQ(FindOn<QLabel>(f, "FMGraphPage", "lbTimeSpan")->text(), QStringLiteral("3 min"));
    EXPECT_EQ(rig.Session().Statistics(fmcRF).WindowSpan(), 180000);
    FindOn<QSlider>(f, "PowerPage", "tbMPXPowerWindowSpan")->setValue(2);
    EXPECT_EQ(FindOn<QLabel>(f, "PowerPage", "lbPowerTimeSpan")->text(), QStringLiteral("30 min"));
    EXPECT_EQ(rig.Session().Statistics(fmcMPXPower).WindowSpan(), 1800000);
    Find<QPushButton>(f, "btnViewMap")->click();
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
    QApplication::sendEvent(Find<QToolButton>(f, "pr1"), &enter);
    EXPECT_FALSE(f.PresetBalloon()->isVisible());
    f.EnableRadio(true);
    QApplication::sendEvent(Find<QToolButton>(f, "pr0"), &enter); // no alias
    EXPECT_FALSE(f.PresetBalloon()->isVisible());
    QApplication::sendEvent(Find<QToolButton>(f, "pr1"), &enter);
    EXPECT_TRUE(f.PresetBalloon()->isVisible());
    EXPECT_EQ(f.PresetBalloon()->Caption(), QStringLiteral("Jazz"));
    QApplication::sendEvent(Find<QToolButton>(f, "pr1"), &leave);
    EXPECT_FALSE(f.PresetBalloon()->isVisible());
}

// The selector's entry is the session's choice; the choice made from the
// configuration shows in the selector.
TEST(DeviceFormControls, TheSelectorChoosesTheConnectionAndShowsTheChoice) {
    TDeviceConfig c = BaseConfig(QStringLiteral("Kind"));
    c.USBEnabled = 1;
    c.USBSerial.SetText(QStringLiteral("VNT0000A"));
    c.TCPEnabled = 1;
    c.TCPDefault = 1;
    c.TCPIP = 0x7F000001;
    c.TCPPort = 9; // nothing listens: the attempt fails, which is fine here
    for (const char* entry : {"USB", "Select"}) {
        Rig rig(c);
        auto* selector = Find<QComboBox>(rig.Form(), "cbConnection");
        selector->setCurrentIndex(selector->findText(QString::fromLatin1(entry)));
        Find<QPushButton>(rig.Form(), "btnConnect")->click();
        const bool usb = QLatin1String(entry) == QLatin1String("USB");
        EXPECT_EQ(selector->currentText(), usb ? QStringLiteral("USB") : QStringLiteral("TCP")) << entry;
        EXPECT_EQ(dynamic_cast<TConnUSBftdi*>(rig.Dev().Conn()) != nullptr, usb) << entry;
        EXPECT_EQ(Find<QPushButton>(rig.Form(), "btnConnect")->text(), QStringLiteral("Disconnect"));
        EXPECT_FALSE(selector->isEnabled());
        rig.Dev().Disconnect();
    }
}

TEST(DeviceFormControls, EnterInTheFrequencyFieldTunesOnTheRaster) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Tuner"), rx.Port()));
    Find<QPushButton>(rig.Form(), "btnConnect")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.Session().Authenticated() == asAuth && rx.Ids(0).size() >= 4; }, 15000))
        << rig.History();
    auto* field = Find<QDoubleSpinBox>(rig.Form(), "edFreq");
    const size_t before = rx.Sessions[0].size();
    field->setEnabled(true);
    field->setValue(98.37);
    // Enter released in the field acts as "SET".
    QTest::keyRelease(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(field->value(), 98.35);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rx.Sessions[0].size() > before; }, 5000));
    RMT_SET_FREQ f{};
    ASSERT_TRUE(ReadRecord(rx.Sessions[0].back().Payload, f));
    const int32_t sent = f.Frequency;
    EXPECT_EQ(sent, 98350);
}

// The frequency field shows the frequency the receiver reports: from the
// first frame of a connection and after every retune, wherever it came from,
// so that SET, Enter or the arrows start from the tuned station. What the
// operator is typing is left alone until it is sent or left.
TEST(DeviceFormControls, TheFrequencyFieldFollowsTheReceiverUnlessBeingEdited) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Follow"), rx.Port()));
    TDeviceForm& f = rig.Form();
    auto* field = Find<QDoubleSpinBox>(f, "edFreq");
    ASSERT_TRUE(ConnectAndAuthorize(rig, rx)) << rig.History();
    int64_t stamp = rx.Stamp;
    const auto ready = [&] { return field->isEnabled() && rig.Session().RadioEnabled(); };
    ASSERT_TRUE(StreamBasicUntil(rx, 98500, stamp, ready)) << rig.History();
    EXPECT_DOUBLE_EQ(field->value(), 98.50);
    EXPECT_EQ(f.Display().Freq(), 9850);

    // Retuned from elsewhere (the receiver's own panel, another program).
    ASSERT_TRUE(
        StreamBasicUntil(rx, 101100, stamp, [&] { return rig.Session().TunedDisplayFreq() == 10110; }));
    EXPECT_DOUBLE_EQ(field->value(), 101.10);
    // SET without typing keeps the station where it is.
    ASSERT_TRUE(StreamBasicUntil(rx, 101100, stamp, ready));
    Find<QPushButton>(f, "btnSetFreq")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !TunedTo(rx).empty(); }, 5000));
    EXPECT_EQ(TunedTo(rx), std::vector<int32_t>{101100});

    // The operator is typing when the receiver is retuned: the typing stays,
    // and Enter sends it. (Typing needs the field enabled: the frames keep
    // coming so that the queue does not run dry meanwhile.)
    ASSERT_TRUE(StreamBasicUntil(rx, 101100, stamp, ready));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("99.9"));
    ASSERT_DOUBLE_EQ(field->value(), 99.90);
    ASSERT_TRUE(StreamBasicUntil(rx, 95000, stamp, [&] { return rig.Session().TunedDisplayFreq() == 9500; }));
    EXPECT_DOUBLE_EQ(field->value(), 99.90);
    ASSERT_TRUE(StreamBasicUntil(rx, 95000, stamp, ready));
    QTest::keyRelease(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TunedTo(rx).size() == 2; }, 5000));
    EXPECT_EQ(TunedTo(rx).back(), 99900);

    // Sent: the field follows the receiver again, and its arrows step from there.
    ASSERT_TRUE(
        StreamBasicUntil(rx, 104000, stamp, [&] { return rig.Session().TunedDisplayFreq() == 10400; }));
    EXPECT_DOUBLE_EQ(field->value(), 104.00);
    ASSERT_TRUE(StreamBasicUntil(rx, 104000, stamp, ready));
    field->stepUp();
    EXPECT_DOUBLE_EQ(field->value(), 104.05);
}

// A trace page whose stream never comes: the radio controls wait, the tabs
// do not, and the status line says what is missing. The operator leaves the
// page with a click on its tab.
TEST(DeviceFormControls, ATracePageWithoutItsStreamCanBeLeft) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Quiet spectrum"), rx.Port()));
    TDeviceForm& f = rig.Form();
    f.SetCurrentPage(dpRFSpectrum);
    f.show();
    ASSERT_TRUE(ConnectAndAuthorize(rig, rx)) << rig.History();
    int64_t stamp = rx.Stamp;
    // Basic frames come, spectrum frames never do (acknowledged, not sent).
    const QString missing = QStringLiteral("No Spectrum Frames of IF from the Receiver for ");
    ASSERT_TRUE(StreamBasicUntil(rx, 98500, stamp, [&] {
        return f.StatusState().StatusText.startsWith(missing);
    })) << rig.History();
    EXPECT_TRUE(f.PagesEnabled());
    EXPECT_FALSE(Find<QDoubleSpinBox>(f, "edFreq")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(f, "btnSettings")->isEnabled());
    EXPECT_TRUE(FindOn<QComboBox>(f, "FFTPage", "cbSRC")->isEnabled()) << "another source can be chosen";
    EXPECT_TRUE(f.grab().toImage().save(OutputPath(QStringLiteral("device_form_trace_buffering.png"))));

    auto* tabs = Find<QTabWidget>(f, "pcMain");
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(dpMain).center());
    EXPECT_EQ(f.CurrentPage(), dpMain);
    EXPECT_EQ(rig.Session().Page(), dpMain);
    // On the Main page the basic frames make the window ready.
    EXPECT_TRUE(StreamBasicUntil(rx, 98500, stamp, [&] {
        return f.StatusState().StatusText == QStringLiteral("Ready");
    })) << rig.History();
}
