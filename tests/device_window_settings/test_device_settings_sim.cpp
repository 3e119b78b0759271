// A settings change reaching the receiver simulator: after "OK" the device
// window applies the configuration and the new refresh speeds are requested.
#include "DeviceSettingsForm.h"
#include "form_test_support.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

using namespace formtest;

namespace {

constexpr int kWait = 20000;

// The simulator with its command log (--verbose, on its error stream).
class VerboseSim {
public:
    VerboseSim() {
        FProc.setProgram(qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-sim"));
        FProc.setArguments(
            {QStringLiteral("--verbose"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        QObject::connect(&FProc, &QProcess::readyReadStandardError,
                         [this] { Log += FProc.readAllStandardError(); });
        QObject::connect(&FProc, &QProcess::readyReadStandardOutput, [this] {
            FOut += FProc.readAllStandardOutput();
            for (const QByteArray& line : FOut.split('\n'))
                if (line.startsWith("listening: "))
                    Port = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
        });
        FProc.start();
        // The caller asserts the port.
        (void)QTest::qWaitFor([this] { return Port != 0 || FProc.state() == QProcess::NotRunning; }, kWait);
    }
    ~VerboseSim() {
        FProc.kill();
        FProc.waitForFinished(5000);
    }
    VerboseSim(const VerboseSim&) = delete;
    VerboseSim& operator=(const VerboseSim&) = delete;

    // Whether the log since `from` holds `text`.
    [[nodiscard]] bool Logged(qsizetype from, const char* text) const { return Log.indexOf(text, from) >= 0; }

    quint16 Port = 0;
    QByteArray Log;

private:
    QProcess FProc;
    QByteArray FOut;
};

} // namespace

TEST(DeviceSettingsSim, NewRefreshSpeedsReachTheReceiver) {
    VerboseSim sim;
    ASSERT_NE(sim.Port, 0);
    Rig rig(TcpConfig(QStringLiteral("Sim settings"), sim.Port));
    TDeviceForm& f = rig.Form();
    f.show();
    f.btnConnect->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Authenticated() == asAuth && f.HasLastBasic(); }, kWait))
        << rig.Statuses().join(QLatin1Char('|')).toStdString();
    // The oscilloscope streams at the stored 100 ms.
    f.pcMain->setCurrentIndex(dpOscilloscope);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Logged(0, "refresh 100 ms"); }, kWait))
        << sim.Log.toStdString();
    const qsizetype before = sim.Log.size();

    // The "Settings" button's work: the dialog on the matching page, then
    // the configuration applied and stored.
    const int page = DeviceSettingsPageForTab(f.pcMain->currentIndex());
    EXPECT_EQ(page, dsOscilloscope);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TDeviceSettingsForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->cbRefreshRateS->setCurrentIndex(2); // 300 ms
        dialog->cbRefreshRateB->setCurrentIndex(4); // 500 ms
        dialog->OKButton()->click();
    });
    ASSERT_TRUE(EditDeviceSettings(&f, *rig.Dev().Config(), page));
    EXPECT_EQ(int32_t(rig.Dev().Config()->RefreshRateS), 3);
    EXPECT_EQ(int32_t(rig.Dev().Config()->RefreshRateB), 5);
    f.AlterDeviceConfig();

    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.Logged(before, "refresh 300 ms"); }, kWait))
        << sim.Log.mid(before).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.Logged(before, "-> every 500 ms"); }, kWait))
        << sim.Log.mid(before).toStdString();
    EXPECT_EQ(f.SignalBuffer()->FrameRate(), 300);
    EXPECT_EQ(f.BasicBuffer()->FrameRate(), 500);
}
