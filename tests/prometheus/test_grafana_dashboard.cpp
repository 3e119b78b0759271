// The packaged Grafana dashboard. Its model must import as it stands on any
// site: every panel titled, placed apart from the others and reading the data
// source the importer picks, the variables' values formatted as the queries
// match them, and nothing of one site (a monitor's address, a scrape job, a
// data source's UID). And every query it makes, of every panel and variable,
// with the variables set as Grafana sets them, must answer from a real
// Prometheus server scraping a real monitor that watches simulated receivers:
// a name that is not exported, a label that is not there or a query that does
// not parse shows as an empty panel only to whoever opens it, so here it fails.
//
// The fleet has a receiver that goes wrong as a site's would: its RF level is
// under its RF Low, its pilot thresholds are no numbers, and once its RF alarm
// is raised its receiver goes away. The panels that list what is wrong
// (receivers down, alarms raised, held and off) list it. No scenario is
// played: the test waits for the alarm, then stops that receiver, so nothing
// hangs on how fast the machine is.
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"
#include "PrometheusRig.h"
#include "SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace monitortest;
using namespace promtest;

namespace {

QByteArray DashboardText() {
    QFile f(QStringLiteral(VANTOR_GRAFANA_DASHBOARD));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The dashboard's model; empty when the file is no JSON object.
QJsonObject DashboardModel() {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(DashboardText(), &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject();
}

// The panels of one level, and of the levels within (a collapsed row keeps
// its panels in its own "panels"), one list per level: panels are placed
// against the others of their level.
void CollectDashLevels(const QJsonArray& Level, std::vector<std::vector<QJsonObject>>& Out) {
    std::vector<QJsonObject> panels;
    for (const QJsonValue p : Level) {
        panels.push_back(p.toObject());
        if (!p[QLatin1String("panels")].toArray().isEmpty())
            CollectDashLevels(p[QLatin1String("panels")].toArray(), Out);
    }
    Out.push_back(std::move(panels));
}

std::vector<QJsonObject> DashPanels(const QJsonObject& Model) {
    std::vector<std::vector<QJsonObject>> levels;
    CollectDashLevels(Model[QLatin1String("panels")].toArray(), levels);
    std::vector<QJsonObject> all;
    for (const auto& level : levels)
        all.insert(all.end(), level.begin(), level.end());
    return all;
}

bool IsRow(const QJsonObject& Panel) {
    return Panel[QLatin1String("type")] == QLatin1String("row");
}

struct TDashQuery {
    std::string Where; // the panel's title and the query's refId, or the variable's name
    QString Expr;
};

std::vector<TDashQuery> PanelQueries(const QJsonObject& Model) {
    std::vector<TDashQuery> out;
    for (const QJsonObject& panel : DashPanels(Model))
        for (const QJsonValue t : panel[QLatin1String("targets")].toArray())
            out.push_back({(panel[QLatin1String("title")].toString() + QStringLiteral(" / ") +
                            t[QLatin1String("refId")].toString())
                               .toStdString(),
                           t[QLatin1String("expr")].toString()});
    return out;
}

std::vector<QJsonObject> DashVariables(const QJsonObject& Model) {
    std::vector<QJsonObject> out;
    for (const QJsonValue v : Model[QLatin1String("templating")][QLatin1String("list")].toArray())
        out.push_back(v.toObject());
    return out;
}

// A query variable's query: Grafana keeps it as text or, since its variable
// editor, as an object with the text in "query".
QString VariableQuery(const QJsonObject& Variable) {
    const QJsonValue q = Variable[QLatin1String("query")];
    return q.isObject() ? q[QLatin1String("query")].toString() : q.toString();
}

// Grafana's forms of a variable in a text: $name, ${name}, ${name:format}, [[name]].
const QRegularExpression& DashVariableForm() {
    static const QRegularExpression form(QStringLiteral(R"(\$\{(\w+)(?::\w+)?\}|\$(\w+)|\[\[(\w+)\]\])"));
    return form;
}

QString VariableNamed(const QRegularExpressionMatch& M) {
    for (int i = 1; i <= 3; ++i)
        if (M.hasCaptured(i) && !M.captured(i).isEmpty())
            return M.captured(i);
    return {};
}

std::set<QString> VariablesIn(const QString& Text) {
    std::set<QString> names;
    auto it = DashVariableForm().globalMatch(Text);
    while (it.hasNext())
        names.insert(VariableNamed(it.next()));
    return names;
}

// Text with each variable that has a value replaced by it, as Grafana
// interpolates a query before it sends it.
QString Interpolated(const QString& Text, const std::map<QString, QString>& Values) {
    QString out;
    qsizetype at = 0;
    auto it = DashVariableForm().globalMatch(Text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += Text.mid(at, m.capturedStart() - at);
        const auto value = Values.find(VariableNamed(m));
        out += value != Values.end() ? value->second : m.captured();
        at = m.capturedEnd();
    }
    return out + Text.mid(at);
}

// Grafana's own variables that the queries may use, with durations that suit
// a server scraping every second, as Grafana would work them out.
const std::map<QString, QString> kGrafanaGlobals = {
    {QStringLiteral("__rate_interval"), QStringLiteral("30s")},
    {QStringLiteral("__interval"), QStringLiteral("15s")},
    {QStringLiteral("__range"), QStringLiteral("5m")},
};

// label_values(selector, label) or label_values(label), as Grafana's
// Prometheus data source reads a variable's query.
const QRegularExpression kLabelValues(QStringLiteral(R"(^\s*label_values\((?:(.+),\s*)?(\w+)\)\s*$)"));

TEST(GrafanaDashboard, ModelImportsAsItStands) {
    const QByteArray text = DashboardText();
    const QJsonObject model = DashboardModel();
    ASSERT_FALSE(model.isEmpty()) << "not a JSON object: " << VANTOR_GRAFANA_DASHBOARD;

    // Imported as a new dashboard of its own UID, on the current model
    // (data sources as {type, uid} objects since schema 36).
    const QString uid = model[QLatin1String("uid")].toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{1,40}$")).match(uid).hasMatch())
        << uid.toStdString();
    EXPECT_TRUE(model[QLatin1String("id")].isNull());
    EXPECT_FALSE(model[QLatin1String("title")].toString().isEmpty());
    EXPECT_GE(model[QLatin1String("schemaVersion")].toInt(), 36);

    // Nothing of one site: the importer's data source, not one of ours; no
    // monitor's address; no scrape job or instance a query would be bound to.
    for (const char* site : {"127.0.0.1", "localhost", ":9464", "__inputs", "DS_"})
        EXPECT_FALSE(text.contains(site)) << site;
    const QRegularExpression boundToSite(QStringLiteral(R"(\b(instance|job)\s*(=|!=|=~|!~))"));
    for (const TDashQuery& q : PanelQueries(model))
        EXPECT_FALSE(boundToSite.match(q.Expr).hasMatch()) << q.Where << ": " << q.Expr.toStdString();

    // The variables: the data source picked at import or on the page, and the
    // group and receiver from the receivers' labels.
    std::map<QString, QJsonObject> variables;
    for (const QJsonObject& v : DashVariables(model))
        EXPECT_TRUE(variables.emplace(v[QLatin1String("name")].toString(), v).second)
            << "two variables named " << v[QLatin1String("name")].toString().toStdString();
    ASSERT_EQ(variables.count(QStringLiteral("datasource")), 1u);
    EXPECT_EQ(variables[QStringLiteral("datasource")][QLatin1String("type")], QLatin1String("datasource"));
    EXPECT_EQ(variables[QStringLiteral("datasource")][QLatin1String("query")], QLatin1String("prometheus"));
    const QJsonObject fromVariable{{QStringLiteral("type"), QStringLiteral("prometheus")},
                                   {QStringLiteral("uid"), QStringLiteral("${datasource}")}};
    for (const char* name : {"group", "device"}) {
        ASSERT_EQ(variables.count(QLatin1String(name)), 1u) << name;
        const QJsonObject& v = variables[QLatin1String(name)];
        EXPECT_EQ(v[QLatin1String("type")], QLatin1String("query")) << name;
        EXPECT_EQ(v[QLatin1String("datasource")].toObject(), fromVariable) << name;
        const QRegularExpressionMatch m = kLabelValues.match(VariableQuery(v));
        EXPECT_TRUE(m.hasMatch() && m.captured(2) == QLatin1String(name)) << VariableQuery(v).toStdString();
    }

    // A variable of several values (or All) is put in as a regular expression
    // of them: only =~ and !~ match it; = would match none of the receivers.
    const QRegularExpression matcher(QStringLiteral(R"((\w+)\s*(=~|!~|!=|=)\s*"\$\{?(\w+)\}?")"));
    for (const TDashQuery& q : PanelQueries(model)) {
        auto it = matcher.globalMatch(q.Expr);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const auto v = variables.find(m.captured(3));
            if (v == variables.end())
                continue;
            const bool several =
                v->second[QLatin1String("multi")].toBool() || v->second[QLatin1String("includeAll")].toBool();
            const bool regex = m.captured(2).contains(QLatin1Char('~'));
            EXPECT_TRUE(!several || regex) << q.Where << ": " << m.captured().toStdString();
        }
    }

    // Every panel: a unique ID and a title; every panel that queries, the
    // data source of the variable, and queries of their own refIds.
    std::set<int> ids;
    int queries = 0;
    for (const QJsonObject& panel : DashPanels(model)) {
        const std::string title = panel[QLatin1String("title")].toString().toStdString();
        EXPECT_FALSE(title.empty()) << "a panel without a title, ID " << panel[QLatin1String("id")].toInt();
        EXPECT_TRUE(panel[QLatin1String("id")].isDouble() &&
                    ids.insert(panel[QLatin1String("id")].toInt()).second)
            << title << ": no ID or one taken";
        if (IsRow(panel))
            continue;
        EXPECT_EQ(panel[QLatin1String("datasource")].toObject(), fromVariable) << title;
        const QJsonArray targets = panel[QLatin1String("targets")].toArray();
        EXPECT_FALSE(targets.isEmpty()) << title;
        std::set<QString> refs;
        for (const QJsonValue t : targets) {
            ++queries;
            EXPECT_TRUE(refs.insert(t[QLatin1String("refId")].toString()).second) << title;
            EXPECT_FALSE(t[QLatin1String("expr")].toString().trimmed().isEmpty()) << title;
            EXPECT_EQ(t[QLatin1String("datasource")].toObject(), fromVariable) << title;
        }
    }
    EXPECT_GT(queries, 0);

    // Every panel within the 24 columns, and none over another of its level.
    std::vector<std::vector<QJsonObject>> levels;
    CollectDashLevels(model[QLatin1String("panels")].toArray(), levels);
    for (const auto& level : levels) {
        std::vector<std::pair<std::string, QRect>> placed;
        for (const QJsonObject& panel : level) {
            const QJsonObject g = panel[QLatin1String("gridPos")].toObject();
            const QRect r(g[QLatin1String("x")].toInt(-1), g[QLatin1String("y")].toInt(-1),
                          g[QLatin1String("w")].toInt(0), g[QLatin1String("h")].toInt(0));
            const std::string title = panel[QLatin1String("title")].toString().toStdString();
            EXPECT_TRUE(r.x() >= 0 && r.y() >= 0 && r.width() >= 1 && r.height() >= 1 && r.right() < 24)
                << title << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            for (const auto& [other, at] : placed)
                EXPECT_FALSE(r.intersects(at)) << title << " over " << other;
            placed.emplace_back(title, r);
        }
    }
}

// A variable of a query, a title or another variable's query that is not
// defined stays as it is in the text Prometheus receives.
TEST(GrafanaDashboard, EveryVariableUsedIsDefined) {
    const QJsonObject model = DashboardModel();
    ASSERT_FALSE(model.isEmpty());
    std::set<QString> defined;
    for (const auto& [name, duration] : kGrafanaGlobals)
        defined.insert(name);
    std::vector<std::pair<std::string, QString>> texts;
    for (const QJsonObject& v : DashVariables(model)) {
        defined.insert(v[QLatin1String("name")].toString());
        texts.emplace_back("variable " + v[QLatin1String("name")].toString().toStdString(), VariableQuery(v));
    }
    for (const QJsonObject& panel : DashPanels(model))
        texts.emplace_back("title", panel[QLatin1String("title")].toString());
    for (const TDashQuery& q : PanelQueries(model))
        texts.emplace_back(q.Where, q.Expr);
    for (const auto& [where, text] : texts)
        for (const QString& name : VariablesIn(text))
            EXPECT_EQ(defined.count(name), 1u)
                << where << ": $" << name.toStdString() << " in " << text.toStdString();
}

// One request to the server; the body whatever the HTTP status (a query
// Prometheus refuses comes back 400 with its reason), empty when none came.
QByteArray DashRequest(quint16 Port, const QString& PathAndQuery, const QByteArray& Form = {}) {
    return LoopbackRequest(Port, PathAndQuery, Form);
}

bool WriteDashFile(const QString& Path, const QByteArray& Text) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Text) == Text.size();
}

// One setting of the variables, and the receivers the receiver variable
// must offer with it.
struct TDashView {
    const char* Group;  // the group variable's value as Grafana puts it in
    const char* Device; // the receiver chosen
    std::set<QString> Devices;
};

TEST(GrafanaDashboard, EveryQueryAnswersFromTheMonitorsData) {
    const QJsonObject model = DashboardModel();
    ASSERT_FALSE(model.isEmpty());

    TSimProcess sim(2);
    ASSERT_EQ(sim.Ports.size(), 2);
    auto faulty = std::make_unique<TSimProcess>(1);
    ASSERT_EQ(faulty->Ports.size(), 1);
    QTemporaryDir conf;
    QTemporaryDir server;
    ASSERT_TRUE(conf.isValid() && server.isValid());
    StoreBuilder store;
    store.Group(1, QStringLiteral("North")).Group(2, QStringLiteral("South"));
    store.Device(10, TcpDevice(QStringLiteral("Hill"), 1, sim.Ports[0]));
    store.Device(11, TcpDevice(QStringLiteral("Coast"), 2, sim.Ports[1]));
    // No station reaches 200 dBuV, so its RF level is always low; a PILOT Max
    // that is no number turns its pilot alarms off.
    TDeviceConfig ridge = TcpDevice(QStringLiteral("Ridge"), 1, faulty->Ports[0]);
    ridge.RFLow = 200;
    ridge.PILOTMax = std::nan("");
    store.Device(12, ridge);
    ASSERT_EQ(store.Write(conf.path()), QString());
    // Alarms raise after two seconds, not the defaults.
    const QString ini = conf.filePath(QStringLiteral("vantor.ini"));
    ASSERT_TRUE(WriteDashFile(ini, "[Alarms]\nlink_lost_raise_s=2\nrf_low_raise_s=2\n"));
    MonitorProcess monitor({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                            QStringLiteral("127.0.0.1:0"), QStringLiteral("--alarms-ini"), ini,
                            QStringLiteral("--log-interval"), QStringLiteral("0")});
    const quint16 metrics = monitor.MetricsPort();
    ASSERT_NE(metrics, 0) << monitor.Log().toStdString();
    TPrometheus prometheus(server.path(), metrics);
    ASSERT_TRUE(prometheus.Ready()) << prometheus.Log().toStdString();

    // Its RF alarm raised, the faulty receiver goes away: the link is lost
    // and the RF alarm stands, held.
    TByDevice raised;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            raised = Query(prometheus.Port, QStringLiteral("vantor_alarm_active{kind=\"rf_low\"} == 1"));
            return raised.count(QStringLiteral("Ridge")) != 0;
        },
        kServerWait))
        << Text(raised).toStdString() << monitor.Log().toStdString();
    faulty.reset();

    // One group, as a single choice puts it in, and every group (All).
    const TDashView views[] = {
        {"North", "Hill", {QStringLiteral("Hill"), QStringLiteral("Ridge")}},
        {".*", "Hill", {QStringLiteral("Coast"), QStringLiteral("Hill"), QStringLiteral("Ridge")}},
    };
    for (const TDashView& view : views) {
        SCOPED_TRACE(std::string("group ") + view.Group);
        std::map<QString, QString> values = kGrafanaGlobals;
        values[QStringLiteral("group")] = QLatin1String(view.Group);
        values[QStringLiteral("device")] = QLatin1String(view.Device);
        const std::map<QString, std::set<QString>> offered = {
            {QStringLiteral("group"), {QStringLiteral("North"), QStringLiteral("South")}},
            {QStringLiteral("device"), view.Devices},
        };

        // The variables' choices, asked as Grafana asks for label values.
        for (const QJsonObject& v : DashVariables(model)) {
            if (v[QLatin1String("type")] != QLatin1String("query"))
                continue;
            const QString name = v[QLatin1String("name")].toString();
            const QRegularExpressionMatch m = kLabelValues.match(Interpolated(VariableQuery(v), values));
            ASSERT_TRUE(m.hasMatch()) << name.toStdString() << ": " << VariableQuery(v).toStdString();
            QString path = QStringLiteral("/api/v1/label/%1/values").arg(m.captured(2));
            if (!m.captured(1).isEmpty())
                path +=
                    QStringLiteral("?match[]=") + QString::fromLatin1(QUrl::toPercentEncoding(m.captured(1)));
            std::set<QString> choices;
            QByteArray body;
            const auto want = offered.find(name);
            const bool answered = QTest::qWaitFor(
                [&] {
                    body = DashRequest(prometheus.Port, path);
                    const QJsonDocument doc = QJsonDocument::fromJson(body);
                    choices.clear();
                    for (const QJsonValue c : doc[QLatin1String("data")].toArray())
                        choices.insert(c.toString());
                    return doc[QLatin1String("status")] == QLatin1String("success") &&
                           (want != offered.end() ? choices == want->second : !choices.empty());
                },
                kServerWait);
            EXPECT_TRUE(answered) << "variable " << name.toStdString() << ": " << path.toStdString() << "\n"
                                  << body.toStdString();
        }

        // Every panel's every query, until each has answered with data.
        std::vector<TDashQuery> waiting = PanelQueries(model);
        std::map<std::string, QByteArray> last;
        (void)QTest::qWaitFor(
            [&] {
                std::vector<TDashQuery> still;
                for (const TDashQuery& q : waiting) {
                    const QString expr = Interpolated(q.Expr, values);
                    const QByteArray body = DashRequest(prometheus.Port, QStringLiteral("/api/v1/query"),
                                                        "query=" + QUrl::toPercentEncoding(expr));
                    const QJsonDocument doc = QJsonDocument::fromJson(body);
                    if (doc[QLatin1String("status")] != QLatin1String("success") ||
                        doc[QLatin1String("data")][QLatin1String("result")].toArray().isEmpty()) {
                        last[q.Where] = expr.toUtf8() + "\n  " + body;
                        still.push_back(q);
                    }
                }
                waiting = std::move(still);
                return waiting.empty();
            },
            120000);
        for (const TDashQuery& q : waiting)
            ADD_FAILURE() << q.Where << ": no data from\n  " << last[q.Where].toStdString();
    }
}

} // namespace
