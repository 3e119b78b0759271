// The web console's data without a server: the JSON writer's escaping and
// numbers, the strict reading of what a browser posts, the hour of history
// and the deviation distribution, the alarm CSV, and the snapshot's versions.
#include "WebConsoleEvents.h"
#include "WebConsoleHistory.h"
#include "WebConsoleJson.h"
#include "WebConsoleSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Quiet NaN stands for "no reading": the history and the distribution must skip it, and the JSON
// writer must write it as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs AppendJsonString into a fresh string, so each case compares the whole output, surrounding
// quotes included.
std::string WebDataJsonOf(const QString& Text) {
    std::string out;
    AppendJsonString(out, Text);
    return out;
}

TEST(WebConsoleJson, HostileTextsAreEscapedAndReadBackAsSent) {
    struct Case {
        QString Text;
        std::string Json;
    };
    const Case cases[] = {
        {QStringLiteral("<script>alert(1)</script>"), R"("\u003cscript\u003ealert(1)\u003c/script\u003e")"},
        {QStringLiteral("Tom & \"Jerry\""), R"("Tom \u0026 \"Jerry\"")"},
        {QStringLiteral("back\\slash"), R"("back\\slash")"},
        {QStringLiteral("line\nfeed\ttab\rcr"), R"("line\nfeed\ttab\rcr")"},
        {QString(QChar(0x01)) + QChar(0x1F) + QChar(0x7F), R"("\u0001\u001f\u007f")"},
        {QString(QChar(0x2028)) + QChar(0x2029), R"("\u2028\u2029")"},
        {QStringLiteral("Caf\u00e9 \u20ac"), "\"Caf\xC3\xA9 \xE2\x82\xAC\""},
        {QString::fromUtf16(u"\U0001F4FB"), "\"\xF0\x9F\x93\xBB\""},
    };
    for (const Case& c : cases) {
        const std::string json = WebDataJsonOf(c.Text);
        EXPECT_EQ(json, c.Json) << c.Text.toStdString();
        // A reader gets back exactly what was sent.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]"));
        // The string is wrapped in brackets because QJsonDocument::fromJson reads only an object
        // or an array at the top level.
        ASSERT_TRUE(doc.isArray()) << json;
        EXPECT_EQ(doc.array().at(0).toString(), c.Text);
    }
    // A surrogate without its partner (a damaged name, a decoder's slip) is
    // no character: U+FFFD in its place, and the output stays UTF-8.
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDCFB));
    // A high surrogate followed by a plain 'x' has no partner, so it becomes one replacement
    // character (bytes EF BF BD), and the 'x' is kept as it is.
    EXPECT_EQ(WebDataJsonOf(QString(high) + QLatin1Char('x')), "\"\xEF\xBF\xBDx\"");
    EXPECT_EQ(WebDataJsonOf(QString(low)), "\"\xEF\xBF\xBD\"");
    // Low before high is the wrong order, so they do not form a pair: each half becomes its own
    // replacement character.
    EXPECT_EQ(WebDataJsonOf(QString(low) + high), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    // A high surrogate at the very end has nothing after it to pair with.
    EXPECT_EQ(WebDataJsonOf(QStringLiteral("end") + high), "\"end\xEF\xBF\xBD\"");
}

TEST(WebConsoleJson, NumbersInShortFormAndAbsentAsNull) {
    // The cases show the rule: values round to at most three decimals (6.754999 gives 6.755),
    // trailing zeros and floating-point noise drop (0.12*100 gives 12), a rounded negative zero
    // prints as 0, and NaN or infinity print as null.
    const std::pair<double, std::string> cases[] = {{98.1, "98.1"},
                                                    {98700000.0 / 1e6, "98.7"},
                                                    {0.12 * 100.0, "12"},
                                                    {-1.5, "-1.5"},
                                                    {-0.0001, "0"},
                                                    {6.754999, "6.755"},
                                                    {kNaN, "null"},
                                                    {std::numeric_limits<double>::infinity(), "null"},
                                                    {75, "75"}};
    for (const auto& [value, text] : cases) {
        std::string out;
        AppendJsonNumber(out, value);
        EXPECT_EQ(out, text) << value;
    }
    std::string out;
    // Each call returns the writer, so calls chain. The expected text shows commas only between
    // siblings, a colon after each key, and no spaces.
    TJsonWriter w(out);
    w.BeginObject()
        .Key("a")
        .BeginArray()
        .Integer(1)
        .Null()
        .Bool(true)
        .EndArray()
        .Key("b")
        .String(u"x")
        .EndObject();
    EXPECT_EQ(out, R"({"a":[1,null,true],"b":"x"})");
}

// Only plain decimal digits in the uint32 range are accepted: no sign, no spaces, no exponent, and
// no leading zero except "0" itself. 4294967296 is one past the largest value, and "12345678901"
// has too many digits.
TEST(WebConsoleJson, ReceiverIdsAndViewsAreReadStrictly) {
    const std::pair<std::string, std::optional<uint32_t>> ids[] = {{"7", 7u},
                                                                   {"0", 0u},
                                                                   {"4294967295", 4294967295u},
                                                                   {"4294967296", std::nullopt},
                                                                   {"007", std::nullopt},
                                                                   {"-1", std::nullopt},
                                                                   {"+1", std::nullopt},
                                                                   {"1e3", std::nullopt},
                                                                   {"", std::nullopt},
                                                                   {" 1", std::nullopt},
                                                                   {"12345678901", std::nullopt},
                                                                   {"1x", std::nullopt}};
    for (const auto& [text, id] : ids)
        EXPECT_EQ(ParseReceiverId(text), id) << text;

    // Builds a body with ids 0 to 500, which is 501 ids. Cutting at the last comma leaves 0 to
    // 499, exactly the limit of 500 passed below. So the limit itself passes and one more fails.
    std::string many = R"({"channel":"c","ids":[)";
    for (int i = 0; i < 501; ++i)
        many += (i ? "," : "") + std::to_string(i);
    const std::string fiveHundred = many.substr(0, many.rfind(',')) + "]}";
    many += "]}";
    // Rejected bodies cover non-integer, negative, quoted and out-of-range ids, a non-string or
    // missing channel, an array at the top level, a truncated body, and an empty body.
    const std::pair<std::string, bool> bodies[] = {
        {R"({"channel":"abc","ids":[1,2,3]})", true},
        {R"({"channel":"abc","ids":[]})", true},
        {fiveHundred, true},
        {many, false},
        {R"({"channel":"abc","ids":[1.5]})", false},
        {R"({"channel":"abc","ids":[-1]})", false},
        {R"({"channel":"abc","ids":["1"]})", false},
        {R"({"channel":"abc","ids":[1e10]})", false},
        {R"({"channel":1,"ids":[1]})", false},
        {R"({"ids":[1]})", false},
        {R"(["abc",[1]])", false},
        {R"({"channel":"abc","ids":[1])", false},
        {"", false},
    };
    for (const auto& [body, ok] : bodies) {
        const std::optional<TViewRequest> view = ParseViewRequest(body, 500);
        // Only the first 80 characters are printed, so a failure on the 501-id body stays
        // readable.
        EXPECT_EQ(view.has_value(), ok) << body.substr(0, 80);
    }
    const std::optional<TViewRequest> view = ParseViewRequest(R"({"channel":"abc","ids":[4,9]})", 500);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Channel, "abc");
    EXPECT_EQ(view->Ids, (std::vector<uint32_t>{4, 9}));
}

// Meter m gets Base+m, so every meter holds a different value; Base 10 gives 10, 11, 12, and so
// on.
TMeterValues WebDataMeters(double Base) {
    TMeterValues v;
    for (size_t m = 0; m < v.size(); ++m)
        v[m] = Base + static_cast<double>(m);
    return v;
}

// Within one second, most meters keep the last value written, but meters 2 to 4 keep the highest.
// Base 50 gives 52, 53 and 54 there, and the later Base 20 does not lower them.
TEST(WebConsoleHistory, SecondsKeepTheLastValueAndTheDeviationPeakGapsAreNull) {
    TMeterHistory h;
    // History times are whole seconds; the distribution test below uses milliseconds.
    const int64_t t0 = 1'800'000'000;
    h.Add(t0, WebDataMeters(10)); // deviation (index 2) 12
    h.Add(t0, WebDataMeters(50)); // peak 52
    h.Add(t0, WebDataMeters(20)); // last value 20.., deviations stay 52..54
    h.Add(t0 + 3, WebDataMeters(30));
    const TMeterValues first = h.At(t0);
    EXPECT_DOUBLE_EQ(first[0], 20);
    EXPECT_DOUBLE_EQ(first[1], 21);
    EXPECT_DOUBLE_EQ(first[2], 52);
    EXPECT_DOUBLE_EQ(first[3], 53);
    EXPECT_DOUBLE_EQ(first[4], 54);
    EXPECT_DOUBLE_EQ(first[5], 25);
    EXPECT_DOUBLE_EQ(first[11], 31);
    // Seconds never written, whether between, before or after the stored ones, read back as NaN in
    // every meter.
    for (const int64_t gap : {t0 + 1, t0 + 2, t0 - 1, t0 + 4})
        for (const double v : h.At(gap))
            EXPECT_TRUE(std::isnan(v)) << gap;
    EXPECT_DOUBLE_EQ(h.At(t0 + 3)[0], 30);

    // The series as the API writes them: an hour, oldest first, null in the gaps.
    std::string json;
    // With now = t0+4, index i covers second now-3600+i, so the array ends one second before now.
    // t0 lands at index 3596 and t0+3 at index 3599; its value 32 is Base 30 plus 2.
    h.AppendJson(json, t0 + 4);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    EXPECT_EQ(o.value(QLatin1String("start")).toInteger(), (t0 + 4 - 3600) * 1000);
    EXPECT_EQ(o.value(QLatin1String("step")).toInt(), 1000);
    const QJsonObject series = o.value(QLatin1String("series")).toObject();
    // One series per meter; "dev" is the one at index 2.
    EXPECT_EQ(series.size(), WEB_METER_COUNT);
    const QJsonArray dev = series.value(QLatin1String("dev")).toArray();
    ASSERT_EQ(dev.size(), 3600);
    EXPECT_EQ(dev.at(3599 - 3).toDouble(), 52);
    EXPECT_TRUE(dev.at(3599 - 2).isNull());
    EXPECT_TRUE(dev.at(3599 - 1).isNull());
    EXPECT_EQ(dev.at(3599).toDouble(), 32);
    EXPECT_TRUE(dev.at(0).isNull());

    // An hour and more later the ring has gone round: the old seconds are
    // gone, not read as new ones.
    h.Add(t0 + 3600 + 2, WebDataMeters(40));
    EXPECT_TRUE(std::isnan(h.At(t0)[0]));
    EXPECT_DOUBLE_EQ(h.At(t0 + 3)[0], 30); // 3,599 s before: still within the hour
    EXPECT_TRUE(std::isnan(h.At(t0 + 3600 + 1)[0]));
    EXPECT_DOUBLE_EQ(h.At(t0 + 3600 + 2)[0], 40);
    // Less than an hour on, what is within the hour stays.
    h.Add(t0 + 3600 + 1000, WebDataMeters(45));
    EXPECT_DOUBLE_EQ(h.At(t0 + 3600 + 2)[0], 40);
    EXPECT_TRUE(std::isnan(h.At(t0 + 3600 + 500)[0]));
    // A frame without a value (NaN) stores none.
    TMeterValues part = WebDataMeters(1);
    // Only meter 0 is NaN: its slot stays empty, while meter 1 stores 1+1 = 2.
    part[0] = kNaN;
    h.Add(t0 + 3600 + 1001, part);
    EXPECT_TRUE(std::isnan(h.At(t0 + 3600 + 1001)[0]));
    EXPECT_DOUBLE_EQ(h.At(t0 + 3600 + 1001)[1], 2);
}

// The receiver reports scaled integers. The expected values show the scaling: rf_lvl 653 becomes
// 65.3, pilot_lvl 675 becomes 6.75, left_lvl -1234 becomes -12.34, and mpx_power_lvl -15 becomes
// -1.5. The history must keep these decimals exactly.
TEST(WebConsoleHistory, ValuesKeepTheReceiversResolution) {
    RES_RMT_GET_PAR_BASIC r{};
    r.Frequency = 98700;
    r.rf_lvl = 653;
    r.mpath_lvl = 12;
    r.mpx_lvl = 757;
    r.mpxp_lvl = 731;
    r.mpxn_lvl = 702;
    r.pilot_lvl = 675;
    r.sca_lvl = 701;
    r.left_lvl = -1234;
    r.right_lvl = -1101;
    r.lpr_lvl = -900;
    r.lmr_lvl = -2500;
    r.mpx_power_lvl = -15;
    const TMeterValues v = MeterValuesOf(BasicValuesOf(r));
    TMeterHistory h;
    h.Add(100, v);
    const TMeterValues back = h.At(100);
    // The order follows the meter indices, so index 2 (mpx_lvl, 75.7) is the deviation series
    // checked above as "dev".
    const double expected[WEB_METER_COUNT] = {65.3, 12,     75.7,   73.1, 70.2, 6.75,
                                              7.01, -12.34, -11.01, -9,   -25,  -1.5};
    for (int m = 0; m < WEB_METER_COUNT; ++m) {
        // A tolerance is needed because values such as 65.3 have no exact binary form.
        EXPECT_NEAR(v[size_t(m)], expected[m], 1e-9) << kWebMeterKeys[m];
        EXPECT_NEAR(back[size_t(m)], expected[m], 1e-9) << kWebMeterKeys[m];
    }
}

TEST(WebConsoleHistory, DistributionCountsFramesOfTheLastFiveMinutesInKilohertzBins) {
    TDeviationDistribution d;
    // A millisecond time rounded down to a multiple of 60000, so t0 starts a minute bucket.
    const int64_t t0 = 1'800'000'000'000 - 1'800'000'000'000 % 60000; // a minute's start
    // Bins are whole kHz, rounded down. 0.0, 0.4, 0.999 and the negative -3.0 all land in bin 0,
    // making 4. 75.3 and 75.9 share bin 75. 150.0 and 400.0 both land in bin 150, the top bin. The
    // ten values give ten counts.
    for (const double khz : {0.0, 0.4, 0.999, 1.0, 75.3, 75.9, 149.99, 150.0, 400.0, -3.0})
        d.Add(t0, khz);
    d.Add(t0, kNaN); // no reading: not counted
    auto counts = d.Counts(t0 + 1000);
    EXPECT_EQ(counts[0], 4u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(counts[75], 2u);
    EXPECT_EQ(counts[149], 1u);
    EXPECT_EQ(counts[150], 2u);
    uint32_t all = 0;
    for (const uint32_t c : counts)
        all += c;
    EXPECT_EQ(all, 10u);
    // Four minutes later the first minute still counts; five, and it is gone.
    d.Add(t0 + 4 * 60000, 10.5);
    counts = d.Counts(t0 + 4 * 60000 + 59999);
    EXPECT_EQ(counts[0], 4u);
    EXPECT_EQ(counts[10], 1u);
    counts = d.Counts(t0 + 5 * 60000);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[10], 1u);
    // A minute's slot used again starts from nothing.
    d.Add(t0 + 5 * 60000, 20.0);
    counts = d.Counts(t0 + 5 * 60000);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[20], 1u);
}

// Each event is an RF-low alarm with value 12.0, so only the device, change and time differ
// between events.
TFleetAlarmEvent WebDataEvent(uint32_t Id, const QString& Name, TAlarmChange Change, int64_t Ms) {
    TFleetAlarmEvent e;
    e.DeviceID = Id;
    e.DeviceName = Name;
    e.Event.Kind = TAlarmKind::RFLow;
    e.Event.Change = Change;
    e.Event.UtcMs = Ms;
    e.Event.Value = 12.0;
    e.Event.RaiseId = 1;
    return e;
}

// Names and groups starting with =, +, - or @ are the texts a spreadsheet would treat as formulas.
TEST(WebConsoleEvents, NewestFirstBoundedAndCsvCellsNeutralised) {
    TConsoleEvents events;
    events.Add(WebDataEvent(3, QStringLiteral("=HYPERLINK(\"x\")"), TAlarmChange::Raised, 1000),
               QStringLiteral("+North"));
    events.Add(WebDataEvent(4, QStringLiteral("@Ridge"), TAlarmChange::Raised, 2000),
               QStringLiteral("-East"));
    events.Add(WebDataEvent(3, QStringLiteral("=HYPERLINK(\"x\")"), TAlarmChange::Cleared, 3000),
               QStringLiteral("+North"));
    // Events are numbered from 1 in the order added, so three adds give 3.
    EXPECT_EQ(events.LastNumber(), 3u);

    // Json(10) returns up to ten events, newest first, so index 0 is the clear at time 3000.
    const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(events.Json(10))).array();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(0).toObject().value(QLatin1String("time")).toInteger(), 3000);
    EXPECT_EQ(all.at(0).toObject().value(QLatin1String("event")).toString(), QStringLiteral("cleared"));
    EXPECT_EQ(all.at(0).toObject().value(QLatin1String("kind")).toString(), QStringLiteral("rf_low"));
    EXPECT_EQ(all.at(0).toObject().value(QLatin1String("group")).toString(), QStringLiteral("+North"));
    // The text is built from the change, the alarm's title and its value, written with one decimal
    // and the dBuV unit.
    EXPECT_EQ(all.at(2).toObject().value(QLatin1String("text")).toString(),
              QStringLiteral("alarm raised: RF level low (12.0 dBuV)"));
    // The second argument keeps only events of device 4.
    const QJsonArray mine = QJsonDocument::fromJson(QByteArray::fromStdString(events.Json(10, 4u))).array();
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine.at(0).toObject().value(QLatin1String("id")).toInt(), 4);
    // JsonAfter returns the events numbered above `after` and moves `after` to the last one.
    // Starting from 1, it returns events 2 and 3 and sets `after` to 3.
    uint64_t after = 1;
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(events.JsonAfter(after))).array().size(), 2);
    EXPECT_EQ(after, 3u);

    const QString csv = QString::fromStdString(events.Csv(QString()));
    const QStringList lines = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An empty filter gives the header plus one line for each of the three events.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("time,event,device,id,group,alarm,alarm_title,value,unit,detail"));
    // No cell a spreadsheet would run: each such text starts with an apostrophe.
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\",3,'+North")))
        << lines[1].toStdString();
    // Unquoted cells get the apostrophe too. The name cell in the line above also contains a
    // quote, so it is wrapped in quotes with each inner quote doubled, and the apostrophe sits
    // inside those quotes.
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",'@Ridge,4,'-East,"))) << lines[2].toStdString();
    // The filter takes the lines that hold the text, in any case.
    const QStringList ridge = QString::fromStdString(events.Csv(QStringLiteral("ridge")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header plus the one matching event: the lowercase "ridge" matches "Ridge".
    ASSERT_EQ(ridge.size(), 2);
    EXPECT_TRUE(ridge[1].contains(QStringLiteral("Ridge")));

    // Ten more events than the limit are added, so the oldest ones must be dropped. The newest
    // returned is number LIMIT+9 of this loop, at time 5000+LIMIT+9.
    for (size_t i = 0; i < TConsoleEvents::LIMIT + 10; ++i)
        events.Add(WebDataEvent(5, QStringLiteral("x"), TAlarmChange::Raised, 5000 + int64_t(i)), QString());
    const QJsonArray bounded =
        QJsonDocument::fromJson(QByteArray::fromStdString(events.Json(100000))).array();
    EXPECT_EQ(bounded.size(), qsizetype(TConsoleEvents::LIMIT));
    EXPECT_EQ(bounded.at(0).toObject().value(QLatin1String("time")).toInteger(),
              5000 + int64_t(TConsoleEvents::LIMIT) + 9);
}

TEST(WebConsoleSnapshot, AViewChangesItsVersionOnlyWhenItsContentChanges) {
    TSnapshotBuilder b;
    TMonitorTarget t;
    t.ID = 7;
    t.Name = QStringLiteral("Tower");
    b.Add(t);
    b.SetLink(7, TLinkState::Connecting);
    RES_RMT_GET_PAR_BASIC r{};
    r.Frequency = 98100;
    r.rf_lvl = 600;
    b.ShowFrame(7, r);
    // The third argument is the previous snapshot; the first build has none, so every view is new.
    auto s1 = b.Build(1000, nullptr, nullptr);
    const TReceiverView* v1 = s1->Find(7);
    ASSERT_NE(v1, nullptr);
    // rf_lvl 600 reads back as 60, in the same tenths scaling as above.
    EXPECT_DOUBLE_EQ(v1->Content.Meters[0], 60);
    // The same frame again: the same view, shared.
    b.ShowFrame(7, r);
    auto s2 = b.Build(1250, nullptr, s1.get());
    // With unchanged content the builder hands back the previous snapshot's view object itself, so
    // the pointers are equal.
    EXPECT_EQ(s2->Find(7), v1);
    EXPECT_EQ(s2->Find(7)->Version, v1->Version);
    r.rf_lvl = 610;
    b.ShowFrame(7, r);
    auto s3 = b.Build(1500, nullptr, s2.get());
    // A changed reading gives the view a higher version than before.
    EXPECT_GT(s3->Find(7)->Version, v1->Version);
    // The link lost: no readings, and a frame still played then is none.
    b.SetLink(7, TLinkState::Waiting);
    b.ShowFrame(7, r);
    auto s4 = b.Build(1750, nullptr, s3.get());
    EXPECT_TRUE(std::isnan(s4->Find(7)->Content.FreqMHz));
    for (const double m : s4->Find(7)->Content.Meters)
        EXPECT_TRUE(std::isnan(m));
    EXPECT_EQ(s4->Counts.Waiting, 1);
    // An id never added finds no view.
    EXPECT_EQ(s4->Find(8), nullptr);
}

} // namespace
