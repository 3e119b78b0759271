// The numbers the device window shows are the receiver's, in every state:
// deviation units that follow the receiver's RDS mode whatever the record
// says, meter labels beyond the end of a scale, statistics pop-ups after a
// reset, banners of pages the operator left, and window spans out of the
// configuration.
#include "SimWait.h"
#include "form_test_support.h"

#include "DeviceSettingsForm.h"
#include "Freq.h"
#include "HistoryChartViews.h"
#include "TraceChart.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

using namespace formtest;

namespace {

class BasicStream : public BasicFrameStream {
public:
    explicit BasicStream(FakeReceiver& rx) : BasicFrameStream(rx, 5'000'000) {
        Record.mpath_lvl = 12;
        Record.pilot_lvl = 675;
        Record.sca_lvl = 0;
        Record.left_lvl = -1200;
        Record.right_lvl = -1234;
    }
};

bool WaitForAuth(Rig& rig) {
    return QTest::qWaitFor([&] { return rig.Session().Authenticated() == asAuth; }, kWait);
}

// Records the requests a window sends to its owner, less the charts' logo
// requests after every paint.
struct RequestRecorder {
    void OnRequest(const TDeviceFormRequestSubject& /*subject*/, int32_t kind) {
        if (kind != dfrDrawLogo)
            Kinds.push_back(kind);
    }
    std::vector<int32_t> Kinds;
};

// Opens the window's settings dialog, hands it to `look` and cancels it.
void LookAtTheSettingsDialog(TDeviceForm& f, const std::function<void(TDeviceSettingsForm&)>& look) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TDeviceSettingsForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        look(*dialog);
        dialog->reject();
    });
    Find<QPushButton>(f, "btnSettings")->click();
    EXPECT_TRUE(seen);
}

std::vector<double> Thresholds(double lo, double hi, double uf) {
    return {0, lo / uf, hi / uf};
}

// Everything that reads deviation uses the factor of the receiver's mode:
// the session, the stored record, the meters' scales and colour bands, the
// distribution's limits, the cursor's rest, the settings dialog and the
// MPX Deviation page's text.
void ExpectUnitsOfTheReceiver(Rig& rig, E_RDSMODE mode, const char* when) {
    SCOPED_TRACE(when);
    TDeviceForm& f = rig.Form();
    const TReceiverSession& s = rig.Session();
    const double uf = UnitFactorFor(mode);
    const QString unit = UnitTextFor(mode);
    const TDeviceConfig& c = *rig.Dev().Config();
    ASSERT_EQ(s.Switches().RDS, mode);
    EXPECT_EQ(s.Units(), unit);
    EXPECT_DOUBLE_EQ(s.UnitFactor(), uf);
    EXPECT_DOUBLE_EQ(c.UnitFactor, uf) << "the record is put right";
    for (int ch : {fmcMPX, fmcMPXPos, fmcMPXNeg}) {
        const TLedMatrix& m = f.MainPage().Meter(ch);
        EXPECT_DOUBLE_EQ(m.Max(), mode == RDSMODE_RDS ? 100.0 : 130.0) << ch;
        const std::vector<double> want = Thresholds(c.MPXMin, c.MPXMax, uf);
        ASSERT_EQ(m.ColorsAtV().size(), want.size()) << ch;
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(m.ColorsAtV()[k], want[k], 1e-9) << "channel " << ch << " threshold " << k;
        EXPECT_NEAR(s.Statistics(ch).DevMin(), c.MPXMin / uf, 1e-9) << ch;
        EXPECT_NEAR(s.Statistics(ch).DevMax(), c.MPXMax / uf, 1e-9) << ch;
    }
    EXPECT_EQ(f.MainPage().Meter(fmcMPX).Units(), unit);
    const TLedMatrix& pilot = f.MainPage().Meter(fmcPilot);
    EXPECT_DOUBLE_EQ(pilot.Max(), 12 / uf);
    const std::vector<double> pilotWant = Thresholds(c.PILOTMin, c.PILOTMax, uf);
    ASSERT_EQ(pilot.ColorsAtV().size(), pilotWant.size());
    for (size_t k = 0; k < pilotWant.size(); ++k)
        EXPECT_NEAR(pilot.ColorsAtV()[k], pilotWant[k], 1e-9) << "pilot threshold " << k;
    auto* deviation = FindOn<TDeviationChart>(f, "DeviationPage", "chMPXDev");
    EXPECT_NEAR(deviation->RestPosition(), c.MPXMin / uf, 1e-9);
    EXPECT_EQ(deviation->Units(), unit);

    LookAtTheSettingsDialog(f, [&](TDeviceSettingsForm& d) {
        EXPECT_DOUBLE_EQ(d.UnitFactorShown(), uf);
        EXPECT_EQ(d.lbUnits[0]->text(), unit);
        EXPECT_NEAR(d.edThrMPXMin->value(), c.MPXMin / uf, 0.05);
        EXPECT_NEAR(d.edThrPILOTMax->value(), c.PILOTMax / uf, 0.05);
    });

    // The distribution's text quotes the overshoot at the configured limit.
    f.SetCurrentPage(dpMPXDeviation);
    const QString total =
        QStringLiteral("Total: \u00B1%1 %2 - Overshoot:").arg(c.MPXMin / uf, 0, 'f', 1).arg(unit);
    auto* info = FindOn<QLabel>(f, "DeviationPage", "lbDeviationInfo");
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->text().startsWith(total); }, kWait))
        << info->text().toStdString() << " instead of " << total.toStdString();
    f.SetCurrentPage(dpMain);
}

TDeviceConfig UnitsConfig(const QString& name, quint16 port, double storedFactor) {
    TDeviceConfig c = TcpConfig(name, port);
    c.UnitFactor = storedFactor;
    c.MPXMin = 75;
    c.MPXMax = 80;
    c.PILOTMin = 6;
    c.PILOTMax = 7.5;
    return c;
}

void ConnectAndWaitForReady(Rig& rig) {
    Find<QPushButton>(rig.Form(), "btnConnect")->click();
    ASSERT_TRUE(WaitForReady(rig)) << rig.History();
}

// Disconnects and waits until the window has taken the end of the link
// (the button offers to connect again and can be pressed).
void Disconnect(Rig& rig) {
    auto* button = Find<QPushButton>(rig.Form(), "btnConnect");
    button->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return button->text() == QStringLiteral("Connect") && button->isEnabled(); }, kWait))
        << rig.History();
    ASSERT_FALSE(rig.Form().PagesEnabled());
}

} // namespace

// A record last stored while the receiver was in RBDS mode (0.75) opened on
// a receiver now in RDS mode: kHz throughout, and the record corrected.
TEST(DeviceFormUnits, PercentStoredWithAnRdsReceiverReadsInKilohertz) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    Rig rig(UnitsConfig(QStringLiteral("Stored percent"), sim.Port, 0.75));
    RequestRecorder requests;
    rig.Form().SetOnRequest(&requests, &RequestRecorder::OnRequest);
    rig.Form().show();
    ConnectAndWaitForReady(rig);
    ExpectUnitsOfTheReceiver(rig, RDSMODE_RDS, "connected");
    EXPECT_NE(std::find(requests.Kinds.begin(), requests.Kinds.end(), dfrStoreDevice), requests.Kinds.end())
        << "the corrected record is stored";
}

// A record holding kHz (1.0) with a receiver in RBDS mode: first in a new
// window, then in the same window after a reconnect, when the record was
// put back to what it held before the receiver was switched.
TEST(DeviceFormUnits, KilohertzStoredWithAnRbdsReceiverReadsInPercent) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    {
        // Another operator switches the receiver to RBDS; it keeps the mode.
        Rig other(UnitsConfig(QStringLiteral("Other operator"), sim.Port, 1.0));
        ConnectAndWaitForReady(other);
        Find<QToolButton>(other.Form(), "swRBDS")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return other.Session().Switches().RDS == RDSMODE_RBDS; }, kWait));
        Disconnect(other);
    }
    Rig rig(UnitsConfig(QStringLiteral("Stored kHz"), sim.Port, 1.0));
    rig.Form().show();
    ConnectAndWaitForReady(rig);
    ExpectUnitsOfTheReceiver(rig, RDSMODE_RBDS, "new window");

    Disconnect(rig);
    TDeviceConfig restored = *rig.Dev().Config();
    restored.UnitFactor = 1.0;
    rig.Dev().SetConfig(restored);
    RequestRecorder requests;
    rig.Form().SetOnRequest(&requests, &RequestRecorder::OnRequest);
    ConnectAndWaitForReady(rig);
    ExpectUnitsOfTheReceiver(rig, RDSMODE_RBDS, "reconnected");
    EXPECT_NE(std::find(requests.Kinds.begin(), requests.Kinds.end(), dfrStoreDevice), requests.Kinds.end())
        << "the corrected record is stored";
}

// Over-deviation is never hidden by a scale: the bar stops at its end, the
// label and the meter's accessible value say what was received.
TEST(DeviceFormReadings, MeterLabelsSayTheValueReceivedBeyondTheScale) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Over the top"), rx.Port()));
    TDeviceForm& f = rig.Form();
    f.show();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForAuth(rig)) << rig.History();
    BasicStream stream(rx);
    stream.Record.mpx_lvl = 1120;   // 112.0 kHz on a scale that ends at 100
    stream.Record.mpxp_lvl = 1120;  // 112.0 kHz
    stream.Record.mpxn_lvl = 1054;  // 105.4 kHz
    stream.Record.rf_lvl = 1205;    // 120.5 dBµV, scale ends at 100
    stream.Record.pilot_lvl = 1500; // 15.00 kHz, scale ends at 12
    stream.Record.sca_lvl = 850;    // 8.50 kHz, scale ends at 7
    stream.Record.left_lvl = -7000; // -70.00 dB, scale starts at -60
    stream.Start();
    // The first frame of a connection is a new station for the window and
    // starts the buffering afresh: wait until that is over too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !rig.Session().IsBuffering() && f.MainPage().Meter(fmcMPX).Enabled() &&
                   !f.MainPage().ValueText(fmcRF).isEmpty() &&
                   f.StatusState().StatusText == QStringLiteral("Ready");
        },
        kWait))
        << rig.History();

    struct Case {
        int channel;
        const char* label;
        double bar;
    };
    for (const Case& c :
         {Case{fmcMPX, "112.0", 100}, Case{fmcMPXPos, "112.0", 100}, Case{fmcMPXNeg, "105.4", 100},
          Case{fmcRF, "120.5", 100}, Case{fmcPilot, "15.0", 12}, Case{fmcSCA, "8.5", 7},
          Case{fmcLeft, "-70.0", -60}, Case{fmcRight, "-12.3", -12.34}}) {
        const TLedMatrix& m = f.MainPage().Meter(c.channel);
        EXPECT_EQ(f.MainPage().ValueText(c.channel), QString::fromUtf8(c.label)) << "channel " << c.channel;
        EXPECT_NEAR(m.Value(), c.bar, 1e-9) << "channel " << c.channel;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<TLedMatrix*>(&m));
        ASSERT_NE(iface, nullptr);
        const QString spoken = m.Units().isEmpty()
                                   ? QString::fromUtf8(c.label)
                                   : QString::fromUtf8(c.label) + QLatin1Char(' ') + m.Units();
        EXPECT_EQ(iface->text(QAccessible::Value), spoken) << "channel " << c.channel;
    }
    // The over-deviating meters are full.
    for (int ch : {fmcMPX, fmcMPXPos, fmcMPXNeg, fmcRF, fmcPilot, fmcSCA})
        EXPECT_EQ(f.MainPage().Meter(ch).Position(), f.MainPage().Meter(ch).NumCells() - 1) << ch;
    f.SetCurrentPage(dpMain);
    QTest::qWait(200);
    EXPECT_TRUE(f.grab().toImage().save(OutputPath(QStringLiteral("device_form_main_over_deviation.png"))));
}

// A hidden window keeps only the last levels and its meters show them the
// moment it is shown: a thousand hidden windows format no labels, and none
// of them opens on stale or empty meters.
TEST(DeviceFormReadings, AWindowShownAfterFramesCameHiddenReadsTheLastFrame) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Out of sight"), rx.Port()));
    TDeviceForm& f = rig.Form();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForAuth(rig)) << rig.History();
    BasicStream stream(rx);
    stream.Record.rf_lvl = 613;
    stream.Start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !rig.Session().IsBuffering() && rig.Session().LastBasic().rf_lvl == 613; }, kWait))
        << rig.History();
    EXPECT_TRUE(f.MainPage().ValueText(fmcRF).isEmpty()) << "hidden, the meters drew nothing";
    f.show();
    EXPECT_EQ(f.MainPage().ValueText(fmcRF), QStringLiteral("61.3"));
    EXPECT_NEAR(f.MainPage().Meter(fmcRF).Value(), 61.3, 1e-9);
    // Shown, every frame shows at once again.
    stream.Record.rf_lvl = 587;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return f.MainPage().ValueText(fmcRF) == QStringLiteral("58.7"); }, kWait))
        << rig.History();
}

// After every reset (retune, input, RDS mode, basic period) the pop-up of a
// value label says that the statistics are filling; it never reads the
// zeros of the emptied collectors.
TEST(DeviceFormReadings, StatisticsPopUpsSayBufferingAfterEveryReset) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Resets"), rx.Port()));
    TDeviceForm& f = rig.Form();
    f.show();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForAuth(rig)) << rig.History();
    BasicStream stream(rx);
    stream.Start();
    // The RF balloon stays open, so it follows every change at once.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(FindOn<QLabel>(f, "MainPage", "lbRF"), &enter);
    const TValueBalloon& balloon = *f.MainPage().Balloon(fmcRF);
    const auto texts = [&] {
        return (balloon.MinText() + QLatin1Char('|') + balloon.AvgText() + QLatin1Char('|') +
                balloon.MaxText())
            .toStdString();
    };
    const std::string values = "Min: 70.5|Avg: 70.5|Max: 70.5";
    const std::string buffering = "Min: Buffering|Avg: Buffering|Max: Buffering";

    struct Case {
        const char* reset;
        std::function<void()> cause;
        std::function<bool()> happened;
    };
    const Case cases[] = {
        {"retune", [&] { stream.Record.Frequency = 101300; },
         [&] { return rig.Session().TunedDisplayFreq() == 10130; }},
        {"input", [&] { stream.Record.Input = SINPUT_MPXIN; },
         [&] { return rig.Session().Switches().Input == SINPUT_MPXIN; }},
        {"RDS mode", [&] { stream.Record.RBDSMode = RDSMODE_RBDS; },
         [&] { return rig.Session().Switches().RDS == RDSMODE_RBDS; }},
        {"basic period",
         [&] {
             TDeviceConfig c = *rig.Dev().Config();
             c.RefreshRateB = 2;
             rig.Dev().SetConfig(c);
         },
         [&] { return rig.Session().BasicBuffer()->FrameRate() == 200; }},
    };
    for (const Case& c : cases) {
        // Values measured since the last reset, shown.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rig.Session().Statistics(fmcRF).GetMax() > 0 && texts() == values; }, kWait))
            << c.reset << ": " << texts();
        c.cause();
        ASSERT_TRUE(QTest::qWaitFor(c.happened, kWait)) << c.reset;
        // The emptied statistics take new values only seconds after the reset.
        EXPECT_EQ(texts(), buffering) << "after the " << c.reset << " reset";
    }
}

// A buffering banner belongs to the page on show: a page the operator left
// while it was buffering does not keep it.
TEST(DeviceFormReadings, BannerOfAPageLeftGoesAway) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Banners"), rx.Port()));
    TDeviceForm& f = rig.Form();
    f.show();
    auto* power = FindOn<TPowerChart>(f, "PowerPage", "chMPXPower");
    f.SetCurrentPage(dpMPXPower);
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForAuth(rig)) << rig.History();
    BasicStream stream(rx);
    stream.Start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return power->Banner().startsWith(QStringLiteral("Buffering (")); }, kWait))
        << power->Banner().toStdString();
    f.SetCurrentPage(dpMain);
    EXPECT_EQ(power->Banner(), QString());
    ASSERT_TRUE(WaitForReady(rig)) << rig.History();
    f.SetCurrentPage(dpMPXPower);
    EXPECT_EQ(power->Banner(), QString()) << "the page shows no banner of a buffering long over";

    // The same for a trace page whose stream never starts: its banner goes
    // with the page.
    rx.AnswerSignal = false;
    TTraceChart* spectrum = Find<TTracePage>(f, "FFTPage")->Chart();
    f.SetCurrentPage(dpRFSpectrum);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return spectrum->Banner().startsWith(QStringLiteral("Buffering (")); }, kWait))
        << spectrum->Banner().toStdString();
    f.SetCurrentPage(dpMPXPower);
    EXPECT_EQ(spectrum->Banner(), QString());
}

// A window span read from the configuration is held to the range of its
// track bar, so the label and the span the graph draws agree.
TEST(DeviceFormReadings, WindowSpansFromTheConfigurationAreHeldToTheTrackBars) {
    struct Case {
        int32_t minutes, steps;
        const char* label;
        int32_t spanMs;
        const char* powerLabel;
        int32_t powerSpanMs;
    };
    for (const Case& c :
         {Case{10, 7, "3 min", 180000, "30 min", 1800000}, Case{0, 0, "1 min", 60000, "15 min", 900000},
          Case{-4, -1, "1 min", 60000, "15 min", 900000}, Case{2, 1, "2 min", 120000, "15 min", 900000},
          Case{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), "3 min", 180000,
               "15 min", 900000}}) {
        TDeviceConfig config = BaseConfig(QStringLiteral("Spans"));
        config.WindowSpan = c.minutes;
        config.MPXPowerWindowSpan = c.steps;
        Rig rig(config);
        TDeviceForm& f = rig.Form();
        EXPECT_EQ(FindOn<QLabel>(f, "FMGraphPage", "lbTimeSpan")->text(), QString::fromUtf8(c.label))
            << c.minutes;
        for (int ch = 0; ch < fmcMPXPower; ++ch)
            EXPECT_EQ(rig.Session().Statistics(ch).WindowSpan(), c.spanMs) << c.minutes << " channel " << ch;
        EXPECT_EQ(FindOn<QLabel>(f, "PowerPage", "lbPowerTimeSpan")->text(), QString::fromUtf8(c.powerLabel))
            << c.steps;
        EXPECT_EQ(rig.Session().Statistics(fmcMPXPower).WindowSpan(), c.powerSpanMs) << c.steps;
    }
}
