#pragma once
// A real Prometheus server (Debian's) as a child program of a test: on a
// loopback port of its own, scraping one monitor every second and evaluating
// the packaged alert rules every second; and its query API.
#include "SignalProcess.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <map>
#include <memory>

namespace promtest {

// Generous: the sanitizer build starts slowly, and Prometheus opens its
// database and scrapes once a second.
constexpr int kServerWait = 60000;

// A child program that is stopped with SIGTERM when the test leaves, however
// it leaves, and killed if it does not end; its output is kept for messages.
class TChild {
public:
    TChild(const QString& Program, const QStringList& Args) {
        FProc.setProcessChannelMode(QProcess::MergedChannels);
        FProc.setProgram(Program);
        FProc.setArguments(Args);
        FProc.start();
    }
    ~TChild() { Stop(); }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    void Stop() {
        if (FProc.state() == QProcess::NotRunning)
            return;
        SignalProcess(FProc, SIGTERM);
        if (!FProc.waitForFinished(kServerWait)) {
            FProc.kill();
            FProc.waitForFinished(kServerWait);
        }
    }
    [[nodiscard]] bool Running() const { return FProc.state() != QProcess::NotRunning; }
    [[nodiscard]] bool WaitForLog(const QString& Text) {
        return QTest::qWaitFor([&] { return Log().contains(Text) || !Running(); }, kServerWait) &&
               Log().contains(Text);
    }
    [[nodiscard]] const QString& Log() {
        FLog += QString::fromUtf8(FProc.readAll());
        return FLog;
    }

private:
    QProcess FProc;
    QString FLog;
};

// A loopback port free at the moment; the caller binds it soon after.
inline quint16 FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// One request to a server on loopback: GET without a body, else a POST of
// Body as ContentType. The answer's body whatever its HTTP status (a query a
// server refuses comes back 400 with its reason); empty when none came, or,
// with OnlySuccess, when the status was not a success.
inline QByteArray LoopbackRequest(quint16 Port, const QString& Path, const QByteArray& Body = {},
                                  const char* ContentType = "application/x-www-form-urlencoded",
                                  bool OnlySuccess = false) {
    QNetworkAccessManager net;
    net.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(Port).arg(Path)));
    std::unique_ptr<QNetworkReply> reply;
    if (Body.isEmpty()) {
        reply.reset(net.get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, ContentType);
        reply.reset(net.post(request, Body));
    }
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kServerWait))
        return {};
    if (OnlySuccess && reply->error() != QNetworkReply::NoError)
        return {};
    return reply->readAll();
}

// One request to the Prometheus server; the body, empty when it failed.
inline QByteArray Http(quint16 Port, const QString& Path, const QByteArray& Form = {}) {
    return LoopbackRequest(Port, Path, Form, "application/x-www-form-urlencoded", true);
}

// An instant query: value by device label ("" for a series without one).
using TByDevice = std::map<QString, double>;
inline TByDevice Query(quint16 Port, const QString& PromQL) {
    const QByteArray body =
        Http(Port, QStringLiteral("/api/v1/query"), "query=" + QUrl::toPercentEncoding(PromQL));
    TByDevice out;
    for (const QJsonValue r :
         QJsonDocument::fromJson(body)[QLatin1String("data")][QLatin1String("result")].toArray())
        out[r[QLatin1String("metric")][QLatin1String("device")].toString()] =
            r[QLatin1String("value")][1].toString().toDouble();
    return out;
}

inline QString Text(const TByDevice& Values) {
    QString s;
    for (const auto& [device, value] : Values)
        s += QStringLiteral("%1=%2 ").arg(device).arg(value);
    return s;
}

// The Prometheus server, on a loopback port of its own, scraping Target every
// second and evaluating the packaged rules every second. Job: more settings
// of the scrape job (scheme, TLS, credentials), indented as its fields.
class TPrometheus {
public:
    TPrometheus(const QString& Folder, quint16 Target, const QString& Job = {}) {
        const QString config = Folder + QStringLiteral("/prometheus.yml");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral("global:\n"
                               "  scrape_interval: 1s\n"
                               "  evaluation_interval: 1s\n"
                               "rule_files:\n"
                               "  - %1\n"
                               "scrape_configs:\n"
                               "  - job_name: vantor-monitor\n"
                               "%3"
                               "    static_configs:\n"
                               "      - targets: ['127.0.0.1:%2']\n")
                    .arg(QStringLiteral(VANTOR_ALERT_RULES))
                    .arg(Target)
                    .arg(Job)
                    .toUtf8());
        f.close();
        // The port is chosen before the server binds it: another program may
        // take it in between, so a server that could not listen is started again.
        for (int attempt = 0; attempt < 3 && !FReady; ++attempt) {
            Port = FreePort();
            FServer = std::make_unique<TChild>(
                QStringLiteral(VANTOR_PROMETHEUS),
                QStringList{QStringLiteral("--config.file=") + config,
                            QStringLiteral("--storage.tsdb.path=") + Folder + QStringLiteral("/data"),
                            QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(Port)});
            // Its own log, not an answer on the port, which another server may hold.
            FReady = FServer->WaitForLog(QStringLiteral("Server is ready to receive web requests"));
        }
    }
    [[nodiscard]] bool Ready() const { return FReady; }
    [[nodiscard]] QString Log() { return FServer ? FServer->Log() : QString(); }

    quint16 Port = 0;

private:
    std::unique_ptr<TChild> FServer;
    bool FReady = false;
};

} // namespace promtest
