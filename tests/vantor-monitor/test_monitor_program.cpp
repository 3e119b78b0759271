// The program end to end: two monitors given the two groups of one store,
// each against its own simulated receiver, connect only their own receiver
// and stop in order on a signal.
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"

#include "BandPlan.h"
#include "SimProcess.h"

#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

using namespace monitortest;

namespace {

TEST(MonitorProgram, TwoMonitorsShareAStoreByGroupAndStopInOrder) {
    TSimProcess sim(2);
    ASSERT_EQ(sim.Ports.size(), 2);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    StoreBuilder store;
    store.Group(1, QStringLiteral("North")).Group(2, QStringLiteral("South"));
    store.Device(1, TcpDevice(QStringLiteral("Hill"), 1, sim.Ports[0]));
    store.Device(2, TcpDevice(QStringLiteral("Coast"), 2, sim.Ports[1]));
    ASSERT_EQ(store.Write(conf.path()), QString());

    struct Run {
        const char* group;
        const char* name;
        const char* mine;
        const char* other;
        int signal;
    };
    const Run runs[] = {{"North", "Hill", "\"Hill\" (North, ID 1)", "Coast", SIGTERM},
                        {"South", "Coast", "\"Coast\" (South, ID 2)", "Hill", SIGINT}};
    std::vector<std::unique_ptr<MonitorProcess>> monitors;
    for (const Run& r : runs)
        monitors.push_back(std::make_unique<MonitorProcess>(QStringList{
            QStringLiteral("--conf"), conf.path(), QStringLiteral("--group"), QString::fromLatin1(r.group),
            QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")}));
    for (size_t i = 0; i < monitors.size(); ++i) {
        MonitorProcess& m = *monitors[i];
        const QString mine = QString::fromLatin1(runs[i].mine);
        ASSERT_TRUE(m.WaitForLog(mine + QStringLiteral(": receiving measurements"))) << m.Log().toStdString();
        EXPECT_TRUE(m.Log().contains(QStringLiteral("monitoring 1 receiver(s)"))) << m.Log().toStdString();
        // Its endpoint exports its own receiver and not the other group's.
        const QString page = Scrape(m.MetricsPort());
        EXPECT_TRUE(page.contains(QStringLiteral("device=\"%1\"").arg(QString::fromLatin1(runs[i].name))))
            << page.toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral("device=\"%1\"").arg(QString::fromLatin1(runs[i].other))));
    }
    for (size_t i = 0; i < monitors.size(); ++i) {
        MonitorProcess& m = *monitors[i];
        ASSERT_TRUE(m.StopWith(runs[i].signal)) << m.Log().toStdString();
        EXPECT_EQ(m.Proc().exitStatus(), QProcess::NormalExit) << "killed by the signal instead of stopping";
        EXPECT_EQ(m.Proc().exitCode(), 0);
        const QString& log = m.Log();
        EXPECT_TRUE(log.contains(QString::fromLatin1(runs[i].mine) + QStringLiteral(": disconnected")))
            << log.toStdString();
        EXPECT_TRUE(log.trimmed().endsWith(QLatin1String("vantor-monitor: stopped"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(runs[i].other))) << "a receiver of another group";
    }
    // Nothing was written into the configuration folder.
    EXPECT_EQ(QDir(conf.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("vantor.dev")});
}

TEST(MonitorProgram, MistakesAreAnsweredWithStatusTwo) {
    MonitorProcess m({QStringLiteral("--metrics"), QStringLiteral("9464")});
    ASSERT_TRUE(m.Proc().waitForFinished(kWait));
    EXPECT_EQ(m.Proc().exitCode(), 2);
    EXPECT_TRUE(m.Proc().readAllStandardError().contains("--metrics needs ADDR:PORT"));
}

// An endpoint that cannot be served ends the program at once, saying why, so
// a service manager reports the failure instead of a monitor nobody scrapes.
TEST(MonitorProgram, TakenMetricsPortEndsWithStatusOne) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--allow-empty"),
                      QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())});
    ASSERT_TRUE(m.Proc().waitForFinished(kWait));
    EXPECT_EQ(m.Proc().exitCode(), 1);
    EXPECT_TRUE(m.Proc().readAllStandardError().contains("cannot serve metrics on 127.0.0.1:"));
}

TEST(MonitorProgram, ServesEachReceiversMeasurementsOverHttp) {
    TSimProcess sim(1);
    ASSERT_EQ(sim.Ports.size(), 1);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    StoreBuilder store;
    store.Group(3, QStringLiteral("East"));
    store.Device(4, TcpDevice(QStringLiteral("Ridge"), 3, sim.Ports[0]));
    ASSERT_EQ(store.Write(conf.path()), QString());

    MonitorProcess m(
        {QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();

    const QString labels = QStringLiteral("{device=\"Ridge\",group=\"East\",id=\"4\"}");
    QString page;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = Scrape(port);
            return Sample(page, QStringLiteral("vantor_receiver_up") + labels) == 1.0;
        },
        kWait))
        << page.toStdString() << m.Log().toStdString();
    EXPECT_TRUE(page.startsWith(QLatin1String("HTTP/1."))) << page.left(200).toStdString();
    EXPECT_EQ(Sample(page, QStringLiteral("vantor_receiver_reconnects_total") + labels), 0.0);
    // The simulator tunes to a station of the FM band and sends levels.
    const double tuned = Sample(page, QStringLiteral("vantor_tuned_frequency_hertz") + labels);
    EXPECT_GE(tuned, 87.0e6);
    EXPECT_LE(tuned, 108.0e6);
    for (const char* series : {"vantor_rf_level_dbuv", "vantor_multipath_ratio", "vantor_mpx_deviation_hertz",
                               "vantor_mpx_deviation_positive_hertz", "vantor_mpx_deviation_negative_hertz",
                               "vantor_pilot_injection_hertz", "vantor_sca_injection_hertz",
                               "vantor_mpx_power_dbr", "vantor_stereo", "vantor_rds_present"})
        EXPECT_FALSE(std::isnan(Sample(page, QString::fromLatin1(series) + labels))) << series;
    EXPECT_FALSE(
        std::isnan(Sample(page, QStringLiteral("vantor_audio_level_db{channel=\"left\",device=\"Ridge\","
                                               "group=\"East\",id=\"4\"}"))))
        << page.toStdString();
    EXPECT_GT(Sample(page, QStringLiteral("vantor_mpx_deviation_hertz") + labels), 0.0);
    // The levels are the station's the simulator has on that frequency.
    const vsim::Station* station = vsim::FindStation(static_cast<int32_t>(tuned / 1000));
    ASSERT_NE(station, nullptr) << tuned;
    EXPECT_NEAR(Sample(page, QStringLiteral("vantor_rf_level_dbuv") + labels), station->levelDbuV,
                1.6); // the simulator fades by up to 1.5 dB
    if (station->stereo) {
        EXPECT_NEAR(Sample(page, QStringLiteral("vantor_pilot_injection_hertz") + labels),
                    station->pilotKHz * 1000, 100.0);
    }
    if (station->rds) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                page = Scrape(port);
                return Sample(page, QStringLiteral("vantor_rds_pi") + labels) == station->eu.pi;
            },
            kWait))
            << page.toStdString();
    }
    ASSERT_TRUE(m.StopWith(SIGTERM));
    EXPECT_EQ(m.Proc().exitCode(), 0);
}

} // namespace

namespace {

// A receiver that drops its link is reported down, and up again with one
// reconnect counted once the monitor has connected it again.
TEST(MonitorProgram, DroppedReceiverIsReportedDownAndComesBack) {
    TSimProcess sim(1, {QStringLiteral("--disconnect-after"), QStringLiteral("6")});
    ASSERT_EQ(sim.Ports.size(), 1);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    StoreBuilder store;
    store.Device(8, TcpDevice(QStringLiteral("Valley"), 0, sim.Ports[0]));
    ASSERT_EQ(store.Write(conf.path()), QString());
    MonitorProcess m(
        {QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();

    // A device whose group is not in the store is exported with an empty group.
    const QString labels = QStringLiteral("{device=\"Valley\",group=\"\",id=\"8\"}");
    const QString up = QStringLiteral("vantor_receiver_up") + labels;
    const QString reconnects = QStringLiteral("vantor_receiver_reconnects_total") + labels;
    QString page;
    auto waitFor = [&](double Up, double Reconnects) {
        return QTest::qWaitFor(
            [&] {
                page = Scrape(port);
                // NaN: the reconnect count may be either (it rises as the link is remade).
                return Sample(page, up) == Up &&
                       (std::isnan(Reconnects) || Sample(page, reconnects) == Reconnects);
            },
            kWait);
    };
    ASSERT_TRUE(waitFor(1, 0)) << page.toStdString() << m.Log().toStdString();
    ASSERT_TRUE(waitFor(0, std::nan(""))) << page.toStdString() << m.Log().toStdString();
    ASSERT_TRUE(waitFor(1, 1)) << page.toStdString() << m.Log().toStdString();
    EXPECT_TRUE(m.WaitForLog(QStringLiteral("connecting again in"))) << m.Log().toStdString();
}

} // namespace

namespace {

// A noisy line (flipped bits, stray bytes, lost frames, frames in bursts) is
// what a receiver far away gives: the monitor keeps measuring through it, and
// what it reports is still the station's level, never a damaged frame's.
TEST(MonitorProgram, NoisyLinkStillGivesTheStationsLevels) {
    TSimProcess sim(2, {QStringLiteral("--corrupt"), QStringLiteral("0.05"), QStringLiteral("--garbage"),
                        QStringLiteral("0.05"), QStringLiteral("--drop"), QStringLiteral("0.1"),
                        QStringLiteral("--burst"), QStringLiteral("300")});
    ASSERT_EQ(sim.Ports.size(), 2);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    StoreBuilder store;
    store.Device(1, TcpDevice(QStringLiteral("Far"), 0, sim.Ports[0]));
    store.Device(2, TcpDevice(QStringLiteral("Farther"), 0, sim.Ports[1]));
    ASSERT_EQ(store.Write(conf.path()), QString());
    MonitorProcess m(
        {QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();

    for (const char* name : {"Far", "Farther"}) {
        const QString labels = QStringLiteral("{device=\"%1\",group=\"\",id=\"%2\"}")
                                   .arg(QString::fromLatin1(name))
                                   .arg(QString::fromLatin1(name) == QLatin1String("Far") ? 1 : 2);
        // Scrapes until five different frames have come through the noise
        // (the deviation differs from frame to frame), each one sound.
        QSet<double> frames;
        QString page;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                page = Scrape(port);
                if (Sample(page, QStringLiteral("vantor_receiver_up") + labels) != 1.0)
                    return false;
                const double tuned = Sample(page, QStringLiteral("vantor_tuned_frequency_hertz") + labels);
                const vsim::Station* station = vsim::FindStation(static_cast<int32_t>(tuned / 1000));
                EXPECT_NE(station, nullptr) << tuned;
                if (station != nullptr) {
                    EXPECT_NEAR(Sample(page, QStringLiteral("vantor_rf_level_dbuv") + labels),
                                station->levelDbuV, 1.6);
                }
                frames.insert(Sample(page, QStringLiteral("vantor_mpx_deviation_hertz") + labels));
                return frames.size() >= 5;
            },
            kWait))
            << page.toStdString() << m.Log().toStdString();
    }
    ASSERT_TRUE(m.StopWith(SIGTERM));
    EXPECT_EQ(m.Proc().exitCode(), 0);
}

} // namespace
