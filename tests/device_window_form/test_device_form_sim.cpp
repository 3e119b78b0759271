// The device window end to end against the receiver simulator: what the
// pages and the front panel show of a live session, and screenshots.
#include "SimWait.h"
#include "form_test_support.h"

#include "BandPlan.h"
#include "Freq.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

using namespace formtest;

namespace {

// Waits until the Main page shows a frame of the session: authorized, the
// buffer playing and the meters fed.
bool WaitForLevels(Rig& rig) {
    return QTest::qWaitFor(
        [&] {
            TDeviceForm& f = rig.Form();
            return rig.Session().Authenticated() == asAuth && rig.Session().HasLastBasic() &&
                   f.PagesEnabled() && f.findChild<QDoubleSpinBox*>(QStringLiteral("edFreq"))->isEnabled() &&
                   !f.MainPage().ValueText(fmcRF).isEmpty();
        },
        kWait);
}

// The meters and labels show exactly the frame last shown, scaled, and the
// front panel its frequency.
void ExpectLevelsOfLastFrame(Rig& rig) {
    TDeviceForm& f = rig.Form();
    const TReceiverSession& s = rig.Session();
    const QByteArray shown = RecordBytes(s.LastBasic());
    EXPECT_NE(std::find(rig.Packets().begin(), rig.Packets().end(), shown), rig.Packets().end())
        << "the frame shown came from the receiver";
    const TBasicLevels L = ScaleBasic(s.LastBasic(), UnitFactorFor(s.Switches().RDS));
    for (int ch : FMC_METER_ORDER) {
        const TLedMatrix& m = f.MainPage().Meter(ch);
        const double expected = std::clamp(L.Values[static_cast<size_t>(ch)], m.Min(), m.Max());
        EXPECT_NEAR(m.Value(), expected, 1e-9) << "channel " << ch;
        EXPECT_EQ(f.MainPage().ValueText(ch), LevelLabel(ch, m.Value())) << "channel " << ch;
    }
    EXPECT_EQ(f.Display().Freq(), L.DisplayFreq);
}

void SaveShot(TDeviceForm& f, int page, const QString& file) {
    f.SetCurrentPage(page);
    QTest::qWait(200);
    const QImage img = f.grab().toImage();
    EXPECT_TRUE(img.save(OutputPath(file)));
}

} // namespace

TEST(DeviceFormSim, TcpSessionShowsLevelsRdsAndFollowsTheControls) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    Rig rig(TcpConfig(QStringLiteral("Sim TCP"), sim.Port));
    TDeviceForm& f = rig.Form();
    f.show();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForLevels(rig)) << rig.History();
    EXPECT_TRUE(rig.Statuses().contains(QStringLiteral("Ready")));
    ExpectLevelsOfLastFrame(rig);

    // Hovering a value label shows its statistics.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    auto* rfValue = FindOn<QLabel>(f, "MainPage", "lbRF");
    QApplication::sendEvent(rfValue, &enter);
    const TValueBalloon& rfBalloon = *f.MainPage().Balloon(fmcRF);
    EXPECT_TRUE(rfBalloon.Balloon()->isVisible());
    EXPECT_TRUE(rfBalloon.MinText().startsWith(QStringLiteral("Min: "))) << rfBalloon.MinText().toStdString();
    EXPECT_TRUE(rfBalloon.MaxText().startsWith(QStringLiteral("Max: ")));
    QApplication::sendEvent(rfValue, &leave);
    EXPECT_FALSE(rfBalloon.Balloon()->isVisible());

    // The band plan's station on the tuned frequency.
    const int32_t tuned = rig.Session().Switches().Frequency;
    const vsim::Station* st = vsim::FindStation(tuned);
    ASSERT_NE(st, nullptr);
    EXPECT_NEAR(f.MainPage().Meter(fmcRF).Value(), st->levelDbuV, 10.0);
    EXPECT_TRUE(Find<QToolButton>(f, "swANT")->isChecked());

    // RDS page: the station's identity, radio text and AF list.
    auto field = [&](const char* name) { return FindOn<QLineEdit>(f, "RdsPage", name)->text(); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return field("edPS").trimmed() == QString::fromStdString(st->eu.ps).trimmed(); }, kWait));
    EXPECT_EQ(field("edPI"), QString::asprintf("%.3X", st->eu.pi));
    EXPECT_EQ(field("edPTY"), PTYName(st->eu.pty, RDSMODE_RDS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field("edRTA") == QString::fromStdString(st->eu.rtA); }, kWait))
        << field("edRTA").toStdString();
    QStringList af;
    for (int32_t k : st->afKHz)
        af << AF2Freq(vsim::FreqToAFCode(k));
    EXPECT_EQ(FindOn<QPlainTextEdit>(f, "RdsPage", "AFList")->toPlainText(), af.join(QLatin1Char('\n')));
    EXPECT_EQ(FindOn<QLabel>(f, "RdsPage", "lbNumAF")->text(), QString::number(af.size()));
    SaveShot(f, dpMain, QStringLiteral("device_form_main.png"));
    SaveShot(f, dpRDS, QStringLiteral("device_form_rds.png"));
    f.SetCurrentPage(dpMain);

    // Tuning from the field reaches the receiver and comes back to the front
    // panel. The controls are off while a buffer fills again (the screenshots
    // above may have held the UI thread): wait for them.
    ASSERT_TRUE(WaitForLevels(rig));
    const vsim::Station& other = vsim::BandPlan()[0];
    Find<QDoubleSpinBox>(f, "edFreq")->setValue(other.freqKHz / 1000.0);
    Find<QPushButton>(f, "btnSetFreq")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Switches().Frequency == other.freqKHz; }, kWait))
        << rig.Session().Switches().Frequency << " " << other.freqKHz << " "
        << Find<QDoubleSpinBox>(f, "edFreq")->value() << " "
        << Find<QPushButton>(f, "btnSetFreq")->isEnabled();
    ASSERT_TRUE(WaitForLevels(rig));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Display().Freq() == other.freqKHz / 10; }, kWait));

    // A preset: the store button takes the front panel's frequency, the
    // preset button tunes back to it.
    Find<QToolButton>(f, "prs2")->click();
    const int32_t preset = rig.Dev().Config()->Presets[2].Freq;
    EXPECT_EQ(preset, other.freqKHz);
    EXPECT_EQ(Find<QToolButton>(f, "pr2")->text(), PresetCaption(other.freqKHz));
    Find<QDoubleSpinBox>(f, "edFreq")->setValue(tuned / 1000.0);
    Find<QPushButton>(f, "btnSetFreq")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Switches().Frequency == tuned; }, kWait));
    ASSERT_TRUE(WaitForLevels(rig));
    Find<QToolButton>(f, "pr2")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Switches().Frequency == other.freqKHz; }, kWait));

    // Switches: the echo moves the buttons.
    ASSERT_TRUE(WaitForLevels(rig));
    Find<QToolButton>(f, "swATT_20")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Find<QToolButton>(f, "swATT_20")->isChecked(); }, kWait));
    EXPECT_FALSE(Find<QToolButton>(f, "swATT_OFF")->isChecked());
    ASSERT_TRUE(WaitForLevels(rig));
    Find<QToolButton>(f, "swRBDS")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Switches().RDS == RDSMODE_RBDS; }, kWait));
    EXPECT_EQ(f.MainPage().Meter(fmcMPX).Units(), QStringLiteral("%"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return FindOn<QLabel>(f, "RdsPage", "lbPI")->text() == QStringLiteral("CALL"); }, kWait));
    ASSERT_TRUE(WaitForLevels(rig));
    ExpectLevelsOfLastFrame(rig);

    // Disconnect: controls off, the button offers to connect again.
    auto* connect = Find<QPushButton>(f, "btnConnect");
    connect->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return connect->text() == QStringLiteral("Connect") && connect->isEnabled(); }, kWait));
    EXPECT_EQ(f.StatusState().StatusText, QStringLiteral("Disconnected from Sim TCP."));
    EXPECT_FALSE(f.PagesEnabled());
    EXPECT_FALSE(Find<QDoubleSpinBox>(f, "edFreq")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(f, "swANT")->isEnabled());
    EXPECT_FALSE(f.MainPage().Meter(fmcRF).Enabled());
}

// Connecting on a trace page: the window becomes ready with the first basic
// frame, and its front panel then shows the receiver's frequency.
TEST(DeviceFormSim, ConnectingOnATracePageReachesReadyAndFeedsTheTraces) {
    Sim sim({});
    Rig rig(TcpConfig(QStringLiteral("Sim traces"), sim.Port));
    TDeviceForm& f = rig.Form();
    f.SetCurrentPage(dpRFSpectrum);
    Find<QPushButton>(f, "btnConnect")->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.Session().SignalChangeConfirmed() && f.PagesEnabled() &&
                   f.StatusState().StatusText == QStringLiteral("Ready") &&
                   rig.Session().Collector().LastSource() == SRC_IF;
        },
        kWait))
        << rig.History();
    EXPECT_EQ(f.Display().Freq(), rig.Session().Switches().Frequency / 10);
    f.show();
    SaveShot(f, dpRFSpectrum, QStringLiteral("device_form_rf_spectrum.png"));
}
