// A settings change reaching the receiver simulator: after "OK" the device
// window applies the configuration and the new refresh speeds are requested.
#include "DeviceSettingsForm.h"
#include "form_test_support.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <vector>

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

namespace {

// Records the requests a window sends to its owner; the charts' logo requests
// after every paint are not what these tests look at.
struct RequestRecorder {
    void OnRequest(const TDeviceFormRequestSubject& /*subject*/, int32_t kind) {
        if (kind != dfrDrawLogo)
            Kinds.push_back(kind);
    }
    std::vector<int32_t> Kinds;
};

// Operates the modal settings dialog once it is open.
void WhenTheDialogOpens(std::function<void(TDeviceSettingsForm&)> operate) {
    QTimer::singleShot(0, [operate = std::move(operate)] {
        auto* dialog = qobject_cast<TDeviceSettingsForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        operate(*dialog);
    });
}

} // namespace

TEST(DeviceSettingsSim, NewRefreshSpeedsReachTheReceiver) {
    VerboseSim sim;
    ASSERT_NE(sim.Port, 0);
    Rig rig(TcpConfig(QStringLiteral("Sim settings"), sim.Port));
    TDeviceForm& f = rig.Form();
    TReceiverSession& s = rig.Session();
    RequestRecorder requests;
    f.SetOnRequest(&requests, &RequestRecorder::OnRequest);
    f.show();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Authenticated() == asAuth && s.HasLastBasic(); }, kWait))
        << rig.History();
    // The oscilloscope streams at the stored 100 ms.
    f.SetCurrentPage(dpOscilloscope);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Logged(0, "refresh 100 ms"); }, kWait))
        << sim.Log.toStdString();
    const qsizetype before = sim.Log.size();
    // "Settings" is enabled with the radio controls, once frames flow: press
    // it then, and operate the dialog it opens.
    QPushButton* settings = Find<QPushButton>(f, "btnSettings");
    const auto pressSettings = [&](std::function<void(TDeviceSettingsForm&)> operate) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings->isEnabled(); }, kWait)) << rig.History();
        WhenTheDialogOpens(std::move(operate));
        settings->click();
    };

    // Cancel changes nothing and sends nothing.
    pressSettings([](TDeviceSettingsForm& d) {
        d.cbRefreshRateS->setCurrentIndex(4);
        d.CancelButton()->click();
    });
    EXPECT_EQ(int32_t(rig.Dev().Config()->RefreshRateS), 1);
    EXPECT_TRUE(requests.Kinds.empty());

    // "OK" on the page of the tab on show: stored, applied, requested.
    pressSettings([](TDeviceSettingsForm& d) {
        EXPECT_EQ(d.ActivePageTag(), dsOscilloscope);
        d.cbRefreshRateS->setCurrentIndex(2); // 300 ms
        d.cbRefreshRateB->setCurrentIndex(4); // 500 ms
        d.OKButton()->click();
    });
    EXPECT_EQ(int32_t(rig.Dev().Config()->RefreshRateS), 3);
    EXPECT_EQ(int32_t(rig.Dev().Config()->RefreshRateB), 5);
    EXPECT_EQ(requests.Kinds, std::vector<int32_t>{dfrStoreDevice});
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.Logged(before, "refresh 300 ms"); }, kWait))
        << sim.Log.mid(before).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.Logged(before, "-> every 500 ms"); }, kWait))
        << sim.Log.mid(before).toStdString();
    EXPECT_FALSE(sim.Logged(before, "refresh 500 ms")) << "the cancelled choice never went out";
    EXPECT_EQ(s.SignalBuffer()->FrameRate(), 300);
    EXPECT_EQ(s.BasicBuffer()->FrameRate(), 500);
}

// A slow link raises the signal period while the dialog is open; "OK" after
// an unrelated change keeps the raised period, and the request does not go
// out again at the period the dialog was opened with.
TEST(DeviceSettingsSim, OkKeepsASignalPeriodRaisedWhileTheDialogWasOpen) {
    VerboseSim sim;
    ASSERT_NE(sim.Port, 0);
    Rig rig(TcpConfig(QStringLiteral("Sim raised"), sim.Port));
    TDeviceForm& f = rig.Form();
    TReceiverSession& s = rig.Session();
    f.show();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Authenticated() == asAuth && s.HasLastBasic(); }, kWait))
        << rig.History();
    f.SetCurrentPage(dpOscilloscope);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sim.Logged(0, "refresh 100 ms") && s.SignalChangeConfirmed(); }, kWait))
        << sim.Log.toStdString();
    QPushButton* settings = Find<QPushButton>(f, "btnSettings");
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->isEnabled(); }, kWait)) << rig.History();
    qsizetype raisedAt = 0;
    WhenTheDialogOpens([&](TDeviceSettingsForm& d) {
        // As the signal buffer reports frames farther apart than asked for.
        TFrameInfo slow;
        slow.ShowFrame = SHOW_NOT_YET;
        s.OnRateUp(s.SignalBuffer(), &slow);
        EXPECT_EQ(int32_t(rig.Dev().Config()->RefreshRateS), 2);
        raisedAt = sim.Log.size();
        d.cbLedTheme->setCurrentIndex(2);
        d.OKButton()->click();
    });
    settings->click();
    EXPECT_EQ(int32_t(rig.Dev().Config()->LEDTheme), 2);
    EXPECT_EQ(int32_t(rig.Dev().Config()->RefreshRateS), 2) << "the raised period stays";
    EXPECT_EQ(s.SignalBuffer()->FrameRate(), 200);
    // The request of another page comes after anything "OK" sent: once the
    // receiver has read it, a request at the old period would be read too.
    f.SetCurrentPage(dpMPXSpectrum);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Logged(raisedAt, "RMT_SET_FFT source MPX"); }, kWait))
        << sim.Log.mid(raisedAt).toStdString();
    EXPECT_TRUE(sim.Logged(raisedAt, "RMT_SET_FFT source MPX window Hamm refresh 200 ms"))
        << sim.Log.mid(raisedAt).toStdString();
    EXPECT_FALSE(sim.Logged(raisedAt, "refresh 100 ms")) << sim.Log.mid(raisedAt).toStdString();
}
