// What the device window shows follows what changed at once: the deviation
// text and read-out a new limit, the history charts a reset, and a preset's
// caption says the frequency its button tunes to.
#include "SimWait.h"
#include "form_test_support.h"

#include "HistoryChartViews.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace formtest;

namespace {

class FormMeasuresStream : public BasicFrameStream {
public:
    explicit FormMeasuresStream(FakeReceiver& rx) : BasicFrameStream(rx, 9'000'000) {
        Record.pilot_lvl = 675;
        Record.mpx_power_lvl = -5;
    }
};

bool FormMeasuresConnect(Rig& rig) {
    Find<QPushButton>(rig.Form(), "btnConnect")->click();
    return QTest::qWaitFor([&] { return rig.Session().Authenticated() == asAuth; }, kWait);
}

} // namespace

// The MPX limit raised from 75 to 85 kHz in the settings while the deviation
// page is on show: its text and its cursor's read-out are at 85 kHz at once,
// with the share of the samples so far, although no sample lies on 85.00.
TEST(DeviceFormMeasures, TheDeviationTextFollowsANewLimitAtOnce) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Limits"), rx.Port()));
    TDeviceForm& f = rig.Form();
    f.show();
    f.SetCurrentPage(dpMPXDeviation);
    auto* info = FindOn<QLabel>(f, "DeviationPage", "lbDeviationInfo");
    auto* chart = FindOn<TDeviationChart>(f, "DeviationPage", "chMPXDev");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(FormMeasuresConnect(rig)) << rig.History();
    FormMeasuresStream stream(rx);
    stream.Start();
    const QString at75 = QStringLiteral("Total: \u00B175.0 kHz - Overshoot:0.0%, Measure Time:");
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->text().startsWith(at75); }, kWait))
        << info->text().toStdString() << " / " << rig.History();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return chart->ReadoutText().contains(QStringLiteral("75.0 kHz")); }, kWait))
        << chart->ReadoutText().toStdString();
    const int64_t anchor = rig.Session().Statistics(fmcMPX).TimeAnchor();

    TDeviceConfig c = *rig.Dev().Config();
    c.MPXMin = 85;
    c.MPXMax = 90;
    rig.Dev().SetConfig(c);
    const QString at85 = QStringLiteral("Total: \u00B185.0 kHz - Overshoot:0.0%, Measure Time:");
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->text().startsWith(at85); }, kWait))
        << info->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return chart->ReadoutText().contains(QStringLiteral("85.0 kHz - 0.0%")); }, kWait))
        << chart->ReadoutText().toStdString();
    EXPECT_EQ(rig.Session().Statistics(fmcMPX).TimeAnchor(), anchor) << "the measurement goes on";
    // And lowered below the samples: every sample reached it.
    c.MPXMin = 60;
    rig.Dev().SetConfig(c);
    const QString at60 = QStringLiteral("Total: \u00B160.0 kHz - Overshoot:100.0%, Measure Time:");
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->text().startsWith(at60); }, kWait))
        << info->text().toStdString();
}

// After a reset (a retune) the history chart on show drops the curves of
// the station before at once; it does not keep them until new values come.
TEST(DeviceFormMeasures, HistoryChartsEmptyAtOnceAfterAReset) {
    FakeReceiver rx;
    Rig rig(TcpConfig(QStringLiteral("Histories"), rx.Port()));
    TDeviceForm& f = rig.Form();
    f.show();
    auto* fm = FindOn<TFMGraphChart>(f, "FMGraphPage", "chSpectrum");
    auto* power = FindOn<TPowerChart>(f, "PowerPage", "chMPXPower");
    ASSERT_NE(fm, nullptr);
    ASSERT_NE(power, nullptr);
    ASSERT_TRUE(FormMeasuresConnect(rig)) << rig.History();
    FormMeasuresStream stream(rx);
    stream.Start();
    struct Case {
        const char* page;
        int index;
        std::function<int()> points;
        int32_t retuneTo;
    };
    const Case cases[] = {
        {"FM Graph", dpFMGraph, [&] { return fm->SeriesOf(fmcRF)->Count(); }, 101300},
        {"MPX Power", dpMPXPower, [&] { return power->srMPXPower->Count(); }, 104800},
    };
    for (const Case& k : cases) {
        f.SetCurrentPage(k.index);
        ASSERT_TRUE(QTest::qWaitFor([&] { return k.points() > 0; }, kWait))
            << k.page << ": " << rig.History();
        stream.Record.Frequency = k.retuneTo;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return rig.Session().TunedDisplayFreq() == k.retuneTo / 10 && k.points() == 0; }, kWait))
            << k.page << ": " << k.points() << " points of the station before";
    }
}

// A preset stored off the raster (a record written by hand or by an older
// version) reads what its button tunes to: caption and command come from
// one value.
TEST(DeviceFormMeasures, APresetReadsTheFrequencyItTunesTo) {
    struct Case {
        int32_t storedKHz;
        int32_t tunedKHz;
    };
    const Case cases[] = {{99970, 99950}, {99999, 99950}, {108040, 108000}, {86000, 87000}};
    FakeReceiver rx;
    TDeviceConfig config = TcpConfig(QStringLiteral("Presets"), rx.Port());
    for (size_t i = 0; i < std::size(cases); ++i)
        config.Presets[i].Freq = cases[i].storedKHz;
    Rig rig(config);
    TDeviceForm& f = rig.Form();
    f.show();
    ASSERT_TRUE(FormMeasuresConnect(rig)) << rig.History();
    FormMeasuresStream stream(rx);
    stream.Start();
    ASSERT_TRUE(WaitForReady(rig)) << rig.History();
    const auto sentFrequencies = [&] {
        std::vector<int32_t> sent;
        for (const Command& c : rx.Sessions.front()) {
            RMT_SET_FREQ cmd{};
            if (c.Id == ID_RMT_SET_FREQ && ReadRecord(c.Payload, cmd))
                sent.push_back(+cmd.Frequency);
        }
        return sent;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "pr" + std::to_string(i);
        auto* button = Find<QToolButton>(f, name.c_str());
        ASSERT_NE(button, nullptr);
        const size_t before = sentFrequencies().size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, kWait)) << name;
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sentFrequencies().size() > before; }, kWait)) << name;
        const int32_t sent = sentFrequencies().back();
        EXPECT_EQ(sent, cases[i].tunedKHz) << name;
        EXPECT_EQ(button->text().trimmed(), QString::asprintf("%.2f", sent / 1000.0)) << name;
    }
}
