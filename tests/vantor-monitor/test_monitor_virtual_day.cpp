// A whole UTC day in minutes: the simulator on a virtual clock plays a day of
// known trouble, the monitor on its receivers' clocks keeps the day's
// statistics, and the figures in the file (and in the report made from it)
// are what the scenario says, to the frame, across a restart of the monitor.
//
// The frame grid: the monitor asks for a basic frame a second. The simulator's
// clock starts at 00:00:00 and stands still while a client connects and
// authorizes, so its frames come at every whole second from 00:00:01; every
// scenario time is a whole second and is played before the frame of that same
// second. A link drop at X for D cuts the client before the frame at X; the
// monitor connects again at X + D (the clock jumps there while nobody is
// connected) and its first frame is at X + D + 1 s.
#include "DailyLogFiles.h"
#include "DayStatistics.h"
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"

#include "SignalProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

using namespace monitortest;

namespace {

// A day in minutes, but in the sanitizer build minutes are many.
constexpr int kVirtualDayWaitMs = 15 * 60 * 1000;
const QDate kVirtualDay(2026, 12, 13);

// What the scenario does, in seconds of the day.
constexpr int64_t kOverFrom = 2 * 3600, kOverFor = 90;    // deviation peaks of 95 kHz
constexpr int kPowerMinute = 5 * 60, kPowerMinutes = 10;  // MPX power raised 10 dB
constexpr int64_t kDropAt = 8 * 3600, kDropFor = 120;     // the link cut
constexpr int64_t kFadeFrom = 10 * 3600, kFadeFor = 1800; // RF at 20 dBuV, under the floor of 30
// The MPX power limit, between the station's own power and that power 10 dB up.
constexpr double kVirtualPowerLimitDbr = 4.0;

QString VirtualScenario() {
    return QStringLiteral("# a day of trouble, in seconds of the virtual day\n"
                          "%1s * overdeviate 95kHz for %2s\n"
                          "%3min * power +10dB for %4min\n"
                          "%5s * link drop for %6s\n"
                          "%7s * rf fade 20dBuV for %8s\n")
        .arg(kOverFrom)
        .arg(kOverFor)
        .arg(kPowerMinute)
        .arg(kPowerMinutes)
        .arg(kDropAt)
        .arg(kDropFor)
        .arg(kFadeFrom)
        .arg(kFadeFor);
}

bool WriteVirtualFile(const QString& Path, const QString& Text) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Text.toUtf8()) == Text.toUtf8().size();
}

// The two ends of a loopback connection to Port as the kernel lists them:
// what the server side has not had acknowledged and what the client side has
// not read. Nullopt while there is no such connection.
struct TVirtualQueues {
    int64_t ServerUnsent = 0;
    int64_t ClientUnread = 0;
};
std::optional<TVirtualQueues> LoopbackQueues(quint16 Port) {
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString port = QStringLiteral(":%1").arg(Port, 4, 16, QLatin1Char('0')).toUpper();
    bool server = false, client = false;
    TVirtualQueues q;
    for (const QString& line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'))) {
        const QStringList w = line.simplified().split(QLatin1Char(' '));
        if (w.size() < 5 || w[3] != QLatin1String("01")) // established
            continue;
        const QStringList queues = w[4].split(QLatin1Char(':'));
        if (queues.size() != 2)
            continue;
        if (w[1].endsWith(port)) {
            server = true;
            q.ServerUnsent = queues[0].toLongLong(nullptr, 16);
        } else if (w[2].endsWith(port)) {
            client = true;
            q.ClientUnread = queues[1].toLongLong(nullptr, 16);
        }
    }
    if (!server || !client)
        return std::nullopt;
    return q;
}

// The simulator on its virtual clock, held and let go by signals.
class TVirtualSim {
public:
    explicit TVirtualSim(const QStringList& Args) {
        FProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProc.start(qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-sim"),
                    Args + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        (void)QTest::qWaitFor(
            [&] {
                while (FProc.canReadLine()) {
                    const QString line = QString::fromUtf8(FProc.readLine()).trimmed();
                    if (line.startsWith(QLatin1String("listening: ")))
                        Port = static_cast<quint16>(line.section(QLatin1Char(':'), -1).toUInt());
                }
                if (Port == 0 && FProc.state() != QProcess::NotRunning)
                    FProc.waitForReadyRead(50);
                return Port != 0 || FProc.state() == QProcess::NotRunning;
            },
            kWait);
    }
    ~TVirtualSim() {
        (void)SignalProcess(FProc, SIGCONT);
        FProc.kill();
        FProc.waitForFinished(kWait);
    }
    TVirtualSim(const TVirtualSim&) = delete;
    TVirtualSim& operator=(const TVirtualSim&) = delete;
    [[nodiscard]] bool Signal(int Signal) { return SignalProcess(FProc, Signal); }

    quint16 Port = 0;

private:
    QProcess FProc;
};

std::optional<TDayStatistics> ReadVirtualDay(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = f.readAll();
    return TDayStatistics::Parse(std::string_view(text.data(), static_cast<size_t>(text.size())));
}

// The value of a figure's row in a report's CSV.
QString VirtualCsvValue(const QByteArray& Csv, const QString& Figure) {
    for (const QString& line : QString::fromUtf8(Csv).split(QStringLiteral("\r\n")))
        if (line.startsWith(Figure + QLatin1Char(',')))
            return line.mid(Figure.size() + 1).section(QLatin1Char(','), 0, 0);
    return QStringLiteral("(no row)");
}

TEST(MonitorVirtualDay, ADayOfTroubleIsCountedToTheFrameAcrossARestart) {
    QTemporaryDir conf;
    QTemporaryDir data;
    QTemporaryDir files;
    ASSERT_TRUE(conf.isValid() && data.isValid() && files.isValid());
    const QString scenario = files.filePath(QStringLiteral("day.scenario"));
    const QString ini = files.filePath(QStringLiteral("alarms.ini"));
    ASSERT_TRUE(WriteVirtualFile(scenario, VirtualScenario()));
    ASSERT_TRUE(WriteVirtualFile(
        ini, QStringLiteral("[Alarms]\nmpx_power_limit_dbr=%1\n").arg(kVirtualPowerLimitDbr)));

    TVirtualSim sim({QStringLiteral("--clock-start"), QStringLiteral("2026-12-13T00:00:00Z"),
                     QStringLiteral("--scenario"), scenario, QStringLiteral("--idle-timeout"),
                     QStringLiteral("60")});
    ASSERT_NE(sim.Port, 0);
    TDeviceConfig device = TcpDevice(QStringLiteral("Day"), 0, sim.Port);
    device.RefreshRateB = 10; // a frame a second, the slowest the receiver is asked for
    device.RefreshRateS = 10;
    device.RFLow = 30.0;  // the validity floor
    device.MPXMin = 80.0; // the deviation limit, well above the station's own peaks
    StoreBuilder store;
    store.Device(1, device);
    ASSERT_EQ(store.Write(conf.path()), QString());
    const QStringList args{QStringLiteral("--conf"),          conf.path(),
                           QStringLiteral("--metrics"),       QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--data"),          data.path(),
                           QStringLiteral("--alarms-ini"),    ini,
                           QStringLiteral("--receiver-clock")};

    auto first = std::make_unique<MonitorProcess>(args);
    // Back after the drop: the day is under way. The monitor is restarted
    // where the simulator is held, once the monitor has read everything it
    // was sent (the simulator sends the next frame only when it has).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            (void)first->WaitForLog(QStringLiteral("receiving measurements"));
            return first->Log().count(QStringLiteral("receiving measurements")) >= 2 ||
                   first->Proc().state() == QProcess::NotRunning;
        },
        kVirtualDayWaitMs))
        << first->Log().toStdString();
    ASSERT_EQ(first->Log().count(QStringLiteral("receiving measurements")), 2) << first->Log().toStdString();
    ASSERT_TRUE(sim.Signal(SIGSTOP));
    const bool quiet = QTest::qWaitFor(
        [&] {
            const std::optional<TVirtualQueues> q = LoopbackQueues(sim.Port);
            return q && q->ServerUnsent == 0 && q->ClientUnread == 0;
        },
        kWait);
    const bool stopped = quiet && first->StopWith(SIGTERM);
    const QString firstLog = first->Log();
    first.reset();
    MonitorProcess second(args);
    ASSERT_TRUE(sim.Signal(SIGCONT));
    ASSERT_TRUE(quiet);
    ASSERT_TRUE(stopped) << firstLog.toStdString();

    // The day ends when the receiver's stamps pass midnight.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            (void)second.WaitForLog(QStringLiteral("day statistics of 2026-12-13 finished"));
            return second.Log().contains(QStringLiteral("day statistics of 2026-12-13 finished")) ||
                   second.Proc().state() == QProcess::NotRunning;
        },
        kVirtualDayWaitMs))
        << second.Log().toStdString();
    ASSERT_TRUE(second.Log().contains(QStringLiteral("day statistics of 2026-12-13 finished")))
        << second.Log().toStdString();
    EXPECT_TRUE(firstLog.contains(QStringLiteral("day statistics on the receivers' clocks")));
    EXPECT_TRUE(second.Log().contains(QStringLiteral("day statistics continued from")));

    const QString folder = QDir(data.path()).filePath(DeviceLogFolderName(1, QStringLiteral("Day")));
    const std::optional<TDayStatistics> day = ReadVirtualDay(QDir(folder).filePath(
        DailyLogFileName(QStringLiteral("statistics"), kVirtualDay, QStringLiteral("txt"))));
    ASSERT_TRUE(day.has_value());
    ASSERT_TRUE(second.StopWith(SIGTERM));

    // Frames at every second from 00:00:01 to 23:59:59, but none from the
    // drop to the reconnect (X to X + D, both ends included).
    const int64_t dropMissing = kDropFor + 1;
    const int64_t frames = 86399 - dropMissing;
    EXPECT_EQ(day->Frames(), frames);
    EXPECT_EQ(day->LeftOutFrames(), kFadeFor);
    EXPECT_EQ(day->ValidFrames(), frames - kFadeFor);
    // A frame's time is the second since the frame before it; the first has
    // none, the first after the drop two (the gap's cap).
    EXPECT_EQ(day->LeftOutMs(), kFadeFor * 1000);
    EXPECT_EQ(day->ValidMs(), (frames - 2 - kFadeFor) * 1000 + TDayStatistics::MaxFrameGapMs);
    EXPECT_EQ(day->FramesOverDeviationLimit(), kOverFor);
    EXPECT_EQ(day->MsOverDeviationLimit(), kOverFor * 1000);
    EXPECT_EQ(day->PeakDeviationHz(), 95000.0);
    EXPECT_EQ(day->MPXMinutesOverLimit(), kPowerMinutes);
    for (int m = kPowerMinute; m < kPowerMinute + kPowerMinutes; ++m) {
        ASSERT_TRUE(day->MPXPowerOfMinute(m).has_value()) << m;
        EXPECT_GT(*day->MPXPowerOfMinute(m), kVirtualPowerLimitDbr) << m;
    }
    // No frame in the two minutes of the drop, no valid one in the fade's.
    int measured = 0;
    for (int m = 0; m < TDayStatistics::Minutes; ++m)
        measured += day->MPXPowerOfMinute(m).has_value() ? 1 : 0;
    EXPECT_EQ(measured, TDayStatistics::Minutes - 2 - static_cast<int>(kFadeFor / 60));
    // Up from the first frame to midnight, lost from the last frame before
    // the drop to the first after it; the restart costs nothing.
    EXPECT_EQ(day->LinkLostMs(), (kDropFor + 2) * 1000);
    EXPECT_EQ(day->LinkUpMs(), 86399 * 1000 - day->LinkLostMs());
    EXPECT_EQ(day->Identities().size(), 1u);
    EXPECT_EQ(day->DeviationLimitHz(), 80000.0);
    EXPECT_EQ(day->ValidityFloorDbuv(), 30.0);
    EXPECT_EQ(day->MPXPowerLimitDbr(), kVirtualPowerLimitDbr);
    EXPECT_FALSE(day->RBDS());

    // The report made from the file says the same.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess report;
    report.start(qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-monitor"),
                 {QStringLiteral("report"), QStringLiteral("--day"), QStringLiteral("2026-12-13"),
                  QStringLiteral("--conf"), conf.path(), QStringLiteral("--data"), data.path(),
                  QStringLiteral("--output"), out.path()});
    ASSERT_TRUE(report.waitForFinished(kWait));
    ASSERT_EQ(report.exitCode(), 0) << report.readAllStandardError().toStdString();
    const QDir reports(QDir(out.path()).filePath(DeviceLogFolderName(1, QStringLiteral("Day"))));
    QFile csvFile(reports.filePath(QStringLiteral("report-2026-12-13.csv")));
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly)) << reports.entryList().join(' ').toStdString();
    const QByteArray csv = csvFile.readAll();
    // The monitor wrote the very same report itself once the day was done.
    QFile automatic(QDir(folder).filePath(QStringLiteral("report-2026-12-13.csv")));
    ASSERT_TRUE(automatic.open(QIODevice::ReadOnly)) << QDir(folder).entryList().join(' ').toStdString();
    EXPECT_EQ(automatic.readAll(), csv);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("report-2026-12-13.pdf"))));
    EXPECT_EQ(VirtualCsvValue(csv, QStringLiteral("Frames")), QString::number(frames));
    EXPECT_EQ(VirtualCsvValue(csv, QStringLiteral("Frames left out")), QString::number(kFadeFor));
    EXPECT_EQ(VirtualCsvValue(csv, QStringLiteral("Frames over the deviation limit")),
              QString::number(kOverFor));
    EXPECT_EQ(VirtualCsvValue(csv, QStringLiteral("Time over the deviation limit")),
              QStringLiteral("90.000"));
    EXPECT_EQ(VirtualCsvValue(csv, QStringLiteral("Peak deviation")), QStringLiteral("95.00"));
    EXPECT_EQ(VirtualCsvValue(csv, QStringLiteral("MPX power minutes over the limit")),
              QString::number(kPowerMinutes));
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), reports.filePath(QStringLiteral("report-2026-12-13.pdf")),
                QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(kWait));
    const QString page = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    EXPECT_TRUE(page.contains(QStringLiteral("Day report 2026-12-13"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QString::number(frames))) << page.toStdString();
}

} // namespace
