// The device window end to end against the receiver simulator, over TCP and
// over a pseudo-terminal.
#include "form_test_support.h"

#include "BandPlan.h"
#include "Freq.h"

#include <QApplication>
#include <QComboBox>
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

constexpr int kWait = 20000;

// Waits until the Main page shows a frame of the session: authorized, the
// buffer playing and the meters fed.
bool WaitForLevels(Rig& rig) {
    return QTest::qWaitFor(
        [&] {
            TDeviceForm& f = rig.Form();
            return f.Authenticated() == asAuth && f.HasLastBasic() && f.pcMain->isEnabled() &&
                   f.edFreq->isEnabled() && !f.MainPage->Values[fmcRF]->text().isEmpty();
        },
        kWait);
}

// The meters and labels show exactly the frame last shown, scaled, and that
// frame is one the simulator sent.
void ExpectLevelsOfLastFrame(Rig& rig) {
    TDeviceForm& f = rig.Form();
    const QByteArray shown = RecordBytes(f.LastBasic());
    EXPECT_NE(std::find(rig.Packets().begin(), rig.Packets().end(), shown), rig.Packets().end())
        << "the frame shown came from the receiver";
    const TBasicLevels L = ScaleBasic(f.LastBasic(), UnitFactorFor(f.Switches().RDS));
    for (int ch : FMC_METER_ORDER) {
        const TLedMatrix* m = f.MainPage->Meters[static_cast<size_t>(ch)];
        const double expected = std::clamp(L.Values[static_cast<size_t>(ch)], m->Min(), m->Max());
        EXPECT_NEAR(m->Value(), expected, 1e-9) << "channel " << ch;
        EXPECT_EQ(f.MainPage->Values[static_cast<size_t>(ch)]->text(), LevelLabel(ch, m->Value()))
            << "channel " << ch;
    }
    EXPECT_EQ(f.Display().Freq(), L.DisplayFreq);
}

void SaveShot(TDeviceForm& f, int page, const QString& file) {
    f.pcMain->setCurrentIndex(page);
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
    f.btnConnect->click();
    ASSERT_TRUE(WaitForLevels(rig)) << rig.Statuses().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rig.Statuses().contains(QStringLiteral("Connected to Sim TCP.")));
    EXPECT_TRUE(rig.Statuses().contains(QStringLiteral("Ready")));
    ExpectLevelsOfLastFrame(rig);

    // Hovering a value label shows its statistics.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.MainPage->Values[fmcRF], &enter);
    const TValueBalloon& rfBalloon = *f.MainPage->Balloons[fmcRF];
    EXPECT_TRUE(rfBalloon.Balloon()->isVisible());
    EXPECT_TRUE(rfBalloon.MinText().startsWith(QStringLiteral("Min: "))) << rfBalloon.MinText().toStdString();
    EXPECT_TRUE(rfBalloon.MaxText().startsWith(QStringLiteral("Max: ")));
    QApplication::sendEvent(f.MainPage->Values[fmcRF], &leave);
    EXPECT_FALSE(rfBalloon.Balloon()->isVisible());

    // The band plan's station on the tuned frequency.
    const int32_t tuned = f.Switches().Frequency;
    const vsim::Station* st = vsim::FindStation(tuned);
    ASSERT_NE(st, nullptr);
    const double rf = f.MainPage->Meters[fmcRF]->Value();
    EXPECT_NEAR(rf, st->levelDbuV, 10.0);
    EXPECT_TRUE(f.SwitchButtons[swANT]->isChecked());

    // RDS page: the station's identity, radio text and AF list.
    TRdsPage* p = f.RdsPage;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p->edPS->text().trimmed() == QString::fromStdString(st->eu.ps).trimmed(); }, kWait));
    EXPECT_EQ(p->edPI->text(), QString::asprintf("%.3X", st->eu.pi));
    EXPECT_EQ(p->edPTY->text(), PTYName(st->eu.pty, RDSMODE_RDS));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return p->edRTA->text() == QString::fromStdString(st->eu.rtA); }, kWait))
        << p->edRTA->text().toStdString();
    QStringList af;
    for (int32_t k : st->afKHz)
        af << AF2Freq(vsim::FreqToAFCode(k));
    EXPECT_EQ(p->AFList->toPlainText(), af.join(QLatin1Char('\n')));
    EXPECT_EQ(p->lbNumAF->text(), QString::number(af.size()));
    const TRdsTexts& shown = f.RdsTexts();
    if (!shown.Day.isEmpty()) // the station's clock group comes once a minute
        EXPECT_FALSE(shown.DayOfWeek.isEmpty());
    SaveShot(f, dpMain, QStringLiteral("device_form_main.png"));
    SaveShot(f, dpRDS, QStringLiteral("device_form_rds.png"));
    f.pcMain->setCurrentIndex(dpMain);

    // Tuning reaches the receiver and comes back in its echo.
    const vsim::Station& other = vsim::BandPlan()[0];
    f.edFreq->setValue(other.freqKHz / 1000.0);
    f.btnSetFreq->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Switches().Frequency == other.freqKHz; }, kWait));
    ASSERT_TRUE(WaitForLevels(rig));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Display().Freq() == other.freqKHz / 10; }, kWait));

    // A preset: the stored frequency of the front panel, then tuned back to it.
    f.prs[2]->click();
    const int32_t preset = rig.Dev().Config()->Presets[2].Freq;
    EXPECT_EQ(preset, other.freqKHz);
    EXPECT_EQ(f.pr[2]->text(), PresetCaption(other.freqKHz));
    f.edFreq->setValue(tuned / 1000.0);
    f.btnSetFreq->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Switches().Frequency == tuned; }, kWait));
    ASSERT_TRUE(WaitForLevels(rig));
    f.pr[2]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Switches().Frequency == other.freqKHz; }, kWait));

    // Switches: the echo moves the buttons.
    ASSERT_TRUE(WaitForLevels(rig));
    f.SwitchButtons[swATT_20]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Switches().ATT == ATT_20DB; }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.SwitchButtons[swATT_20]->isChecked(); }, kWait));
    EXPECT_FALSE(f.SwitchButtons[swATT_OFF]->isChecked());
    ASSERT_TRUE(WaitForLevels(rig));
    f.SwitchButtons[swRBDS]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Switches().RDS == RDSMODE_RBDS; }, kWait));
    EXPECT_EQ(f.Units(), QStringLiteral("%"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p->lbPI->text() == QStringLiteral("CALL") && !p->edPI->text().isEmpty(); }, kWait));
    EXPECT_EQ(p->edPI->text(), PIToUsCallSign(other.us.pi));
    ASSERT_TRUE(WaitForLevels(rig));
    ExpectLevelsOfLastFrame(rig);

    // Disconnect: controls off, the button offers to connect again.
    f.btnConnect->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.btnConnect->text() == QStringLiteral("Connect") && f.btnConnect->isEnabled(); },
        kWait));
    EXPECT_EQ(f.StatusState().StatusText, QStringLiteral("Disconnected from Sim TCP."));
    EXPECT_FALSE(f.pcMain->isEnabled());
    EXPECT_FALSE(f.edFreq->isEnabled());
    EXPECT_FALSE(f.SwitchButtons[swANT]->isEnabled());
    EXPECT_FALSE(f.MainPage->Meters[fmcRF]->Enabled());
}

TEST(DeviceFormSim, SerialSessionOverAPseudoTerminal) {
    Sim sim({}, true);
    ASSERT_FALSE(sim.PtyName.isEmpty());
    TDeviceConfig c = BaseConfig(QStringLiteral("Sim serial"));
    c.COMEnabled = 1;
    c.COMName.SetText(sim.PtyName);
    Rig rig(c);
    rig.Form().btnConnect->click();
    ASSERT_TRUE(WaitForLevels(rig)) << rig.Statuses().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rig.Form().cbConnection->currentText(), QStringLiteral("COM"));
    ExpectLevelsOfLastFrame(rig);
}

TEST(DeviceFormSim, WrongPasswordIsReported) {
    Sim sim({QStringLiteral("--password"), QStringLiteral("secret")});
    Rig rig(TcpConfig(QStringLiteral("Sim locked"), sim.Port));
    rig.Form().btnConnect->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return rig.Form().StatusState().StatusText ==
                   QStringLiteral("Disconnected from Sim locked. Wrong Password!");
        },
        kWait))
        << rig.Statuses().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(rig.Form().HasLastBasic());
}

TEST(DeviceFormSim, SlowLinkRaisesThePeriods) {
    Sim sim({QStringLiteral("--slow"), QStringLiteral("3")});
    Rig rig(TcpConfig(QStringLiteral("Sim slow"), sim.Port));
    TDeviceForm& f = rig.Form();
    f.pcMain->setCurrentIndex(dpRFSpectrum);
    f.btnConnect->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Authenticated() == asAuth; }, kWait));
    const QString slow = QStringLiteral("Slow Connection Detected. Frame Rate Changed. Please, Reconnect!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Statuses().contains(slow); }, kWait))
        << rig.Statuses().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.BasicBuffer()->FrameRate() > 100; }, kWait));
    EXPECT_GT(f.SignalBuffer()->FrameRate(), 100);
    const int32_t rateB = rig.Dev().Config()->RefreshRateB;
    const int32_t rateS = rig.Dev().Config()->RefreshRateS;
    EXPECT_GT(rateB, 1);
    EXPECT_GT(rateS, 1);
    f.show();
    SaveShot(f, dpRFSpectrum, QStringLiteral("device_form_rf_spectrum.png"));
}

TEST(DeviceFormSim, ConnectingOnATracePageReachesReadyAndFeedsTheTraces) {
    Sim sim({});
    Rig rig(TcpConfig(QStringLiteral("Sim traces"), sim.Port));
    TDeviceForm& f = rig.Form();
    f.pcMain->setCurrentIndex(dpRFSpectrum);
    f.btnConnect->click();
    // The basic frames' first show sets the front panel's frequency once;
    // it must not restart the signal buffer on every later frame.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return f.SignalChangeConfirmed() && f.pcMain->isEnabled() &&
                   f.StatusState().StatusText == QStringLiteral("Ready") &&
                   f.Collector().LastSource() == SRC_IF;
        },
        kWait))
        <<
        [&] {
            QStringList d;
            for (const QString& t : rig.Statuses())
                if (d.isEmpty() || d.back() != t)
                    d << t;
            return d.join(QLatin1Char('|')).toStdString();
        }()
        << " confirmed " << f.SignalChangeConfirmed() << " rate " << f.SignalBuffer()->FrameRate()
        << " queued " << f.SignalBuffer()->GetFrameCount() << " packets " << rig.Packets().size();
    EXPECT_EQ(f.Display().Freq(), f.Switches().Frequency / 10);
}
