// The command line: what is taken, what is refused and why.
#include "MonitorOptions.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the arguments and whether they parse; on refusal only errorPart is
// checked, and on success only the folder, groups, address text and port.
struct OptionsCase {
    const char* name;
    QStringList args;
    bool ok;
    const char* errorPart; // part of the error text when refused
    QString conf;
    // Groups are expected in the order given, with a repeated one kept only once.
    QStringList groups;
    // Compared as the text MetricsAddress.toString() gives, e.g. "::1" for "[::1]:9100", brackets
    // removed.
    QString address;
    // 0 is taken as given; the logs test shows the monitor then binds a free port and reports it.
    quint16 port;
};

class MonitorOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

// A refusal is matched by part of its text, so wording around the checked part can change without
// breaking the case.
TEST_P(MonitorOptionsTest, ParsesAsDocumented) {
    const OptionsCase& c = GetParam();
    const TOptionsResult r = ParseMonitorOptions(c.args);
    // The error is printed so a case meant to parse shows why it was refused.
    ASSERT_EQ(r.Ok(), c.ok) << r.Error.toStdString();
    if (!c.ok) {
        EXPECT_TRUE(r.Error.contains(QLatin1String(c.errorPart))) << r.Error.toStdString();
        return;
    }
    EXPECT_EQ(r.Options.ConfDir, c.conf);
    EXPECT_EQ(r.Options.Groups, c.groups);
    EXPECT_EQ(r.Options.MetricsAddress.toString(), c.address);
    EXPECT_EQ(r.Options.MetricsPort, c.port);
}

// The default metrics address, expected when --metrics is absent, gives only ":PORT", or names
// localhost.
const QString kLoop = QStringLiteral("127.0.0.1");

// The last argument names each instance after its case, so a failing row is reported by name and
// not by index.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorOptionsTest,
    ::testing::Values(
        // Nothing given: every group, metrics on loopback only.
        OptionsCase{"Defaults", {}, true, "", {}, {}, kLoop, 9464},
        OptionsCase{"ConfAndGroupsInOrder",
                    {"--conf", "/srv/vantor", "--group", "North", "--group", "South West"},
                    true,
                    "",
                    "/srv/vantor",
                    {"North", "South West"},
                    kLoop,
                    9464},
        // A group named twice is taken once: its devices are not monitored twice.
        OptionsCase{"RepeatedGroupOnce",
                    {"--group", "North", "--group", "North"},
                    true,
                    "",
                    {},
                    {"North"},
                    kLoop,
                    9464},
        OptionsCase{"MetricsEverywhere", {"--metrics", "0.0.0.0:9100"}, true, "", {}, {}, "0.0.0.0", 9100},
        OptionsCase{"MetricsPortOnly", {"--metrics", ":9200"}, true, "", {}, {}, kLoop, 9200},
        OptionsCase{"MetricsLocalhost", {"--metrics", "localhost:9300"}, true, "", {}, {}, kLoop, 9300},
        OptionsCase{"PortZeroTakesAFreeOne", {"--metrics", "127.0.0.1:0"}, true, "", {}, {}, kLoop, 0},
        OptionsCase{
            "PortTooLarge", {"--metrics", "127.0.0.1:65536"}, false, "not a port number", {}, {}, {}, 0},
        OptionsCase{
            "PortNotANumber", {"--metrics", "127.0.0.1:http"}, false, "not a port number", {}, {}, {}, 0},
        OptionsCase{"NoPort", {"--metrics", "127.0.0.1"}, false, "ADDR:PORT", {}, {}, {}, 0},
        OptionsCase{"NotAnAddress",
                    {"--metrics", "monitor.example:9464"},
                    false,
                    "not an IPv4 address or a bracketed IPv6 address",
                    {},
                    {},
                    {},
                    0},
        OptionsCase{"Ipv6Loopback", {"--metrics", "[::1]:9464"}, true, "", {}, {}, "::1", 9464},
        OptionsCase{"Ipv6Everywhere", {"--metrics", "[::]:0"}, true, "", {}, {}, "::", 0},
        // Without brackets the port cannot be told from the address.
        OptionsCase{"Ipv6WithoutBrackets",
                    {"--metrics", "::1:9464"},
                    false,
                    "not an IPv4 address or a bracketed IPv6 address",
                    {},
                    {},
                    {},
                    0},
        OptionsCase{"Ipv4InBrackets",
                    {"--metrics", "[127.0.0.1]:9464"},
                    false,
                    "\"127.0.0.1\" is not an IPv6 address",
                    {},
                    {},
                    {},
                    0},
        OptionsCase{"Ipv6Scoped",
                    {"--metrics", "[fe80::1%eth0]:9464"},
                    false,
                    "is not an IPv6 address",
                    {},
                    {},
                    {},
                    0},
        OptionsCase{"MetricsMissingValue", {"--metrics"}, false, "ADDR:PORT", {}, {}, {}, 0},
        OptionsCase{"ConfMissingValue", {"--conf"}, false, "--conf needs a folder", {}, {}, {}, 0},
        OptionsCase{"GroupMissingValue", {"--group"}, false, "--group needs a group name", {}, {}, {}, 0},
        OptionsCase{"GroupBlank", {"--group", "  "}, false, "--group needs a group name", {}, {}, {}, 0},
        OptionsCase{"Unknown", {"--verbose"}, false, "unknown option \"--verbose\"", {}, {}, {}, 0},
        OptionsCase{
            "UnknownWithValue", {"--colour=red"}, false, "unknown option \"--colour\"", {}, {}, {}, 0},
        // Both spellings of a value, mixed on one line.
        OptionsCase{"ValuesAfterEquals",
                    {"--conf=/srv/vantor", "--group=North", "--group", "South", "--metrics=[::1]:9100"},
                    true,
                    "",
                    "/srv/vantor",
                    {"North", "South"},
                    "::1",
                    9100},
        // A value that looks like an option is still the value.
        OptionsCase{"GroupNamedLikeAnOption", {"--group", "--x"}, true, "", {}, {"--x"}, kLoop, 9464},
        OptionsCase{"ConfEmptyAfterEquals", {"--conf="}, false, "--conf needs a folder", {}, {}, {}, 0},
        OptionsCase{
            "GroupBlankAfterEquals", {"--group= "}, false, "--group needs a group name", {}, {}, {}, 0},
        OptionsCase{"MetricsAfterEqualsChecked",
                    {"--metrics=127.0.0.1:99999"},
                    false,
                    "not a port number",
                    {},
                    {},
                    {},
                    0},
        // Words that are no option: a unit file's stray argument is refused,
        // not silently ignored.
        OptionsCase{"StrayWord", {"--conf", "/a", "/b"}, false, "unexpected argument \"/b\"", {}, {}, {}, 0}),
    [](const ::testing::TestParamInfo<OptionsCase>& i) { return std::string(i.param.name); });

// The logs' options: folder, interval (0 switches the logs off) and retention.
TEST(MonitorOptions, LogOptions) {
    // With no arguments: no data folder named, one log line per second, and 90 days kept.
    const TOptionsResult d = ParseMonitorOptions({});
    EXPECT_EQ(d.Options.DataDir, QString());
    EXPECT_EQ(d.Options.LogIntervalSeconds, 1);
    EXPECT_EQ(d.Options.RetentionDays, 90);
    // 400 days is taken, so retention is allowed to run past a year.
    const TOptionsResult r = ParseMonitorOptions(
        {"--data", "/var/lib/vantor-monitor", "--log-interval", "0", "--retention-days", "400"});
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    EXPECT_EQ(r.Options.DataDir, QStringLiteral("/var/lib/vantor-monitor"));
    EXPECT_EQ(r.Options.LogIntervalSeconds, 0);
    EXPECT_EQ(r.Options.RetentionDays, 400);
    // Both -1 and 0.5 are refused: the interval must be a whole number from 0 to 3600.
    const struct {
        QStringList args;
        const char* errorPart;
    } refused[] = {
        {{"--data"}, "--data needs a folder"},
        {{"--log-interval", "-1"}, "--log-interval needs a whole number from 0 to 3600"},
        {{"--log-interval", "0.5"}, "not \"0.5\""},
        {{"--log-interval"}, "--log-interval needs seconds"},
        {{"--retention-days", "x"}, "--retention-days needs a whole number"},
    };
    // Only the text is checked; an empty Error would not contain the part, so a case that wrongly
    // parses still fails.
    for (const auto& c : refused) {
        const TOptionsResult e = ParseMonitorOptions(c.args);
        EXPECT_TRUE(e.Error.contains(QLatin1String(c.errorPart))) << e.Error.toStdString();
    }
}

// --web-config has no default, and a missing value and an empty value give the same message,
// compared in full.
TEST(MonitorOptions, WebConfig) {
    EXPECT_EQ(ParseMonitorOptions({}).Options.WebConfig, QString());
    const TOptionsResult r =
        ParseMonitorOptions({"--web-config", "/run/credentials/vantor-monitor.service/web.yml"});
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    EXPECT_EQ(r.Options.WebConfig, QStringLiteral("/run/credentials/vantor-monitor.service/web.yml"));
    for (const QStringList& args : {QStringList{"--web-config"}, QStringList{"--web-config", ""}})
        EXPECT_EQ(ParseMonitorOptions(args).Error, QStringLiteral("--web-config needs a file"));
}

// --shard K/N: K counted from 1; anything else is refused naming the option,
// so a unit file with a wrong shard fails at start instead of leaving
// receivers unwatched.
struct ShardCase {
    // One --shard case; index and count are checked only when errorPart is empty.
    const char* name;
    QStringList args;
    const char* errorPart; // "" when taken
    int index;
    int count;
};

class ShardOption : public ::testing::TestWithParam<ShardCase> {};

TEST_P(ShardOption, ParsesAsDocumented) {
    const ShardCase& c = GetParam();
    const TOptionsResult r = ParseMonitorOptions(c.args);
    // An empty errorPart marks a case that must parse.
    if (*c.errorPart != '\0') {
        EXPECT_TRUE(r.Error.contains(QLatin1String(c.errorPart))) << r.Error.toStdString();
        // Every refusal starts with "--shard", so the message names the option at fault.
        EXPECT_TRUE(r.Error.startsWith(QLatin1String("--shard"))) << r.Error.toStdString();
        return;
    }
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    // Without --shard the result is 1/1, one shard that covers the whole store.
    EXPECT_EQ(r.Options.Shard.Index, c.index);
    EXPECT_EQ(r.Options.Shard.Count, c.count);
}

// 1000/1000 is the largest taken and 1/1001 is refused; an 11-digit count is refused as malformed
// rather than out of range; a second --shard is refused even when it repeats the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShardOption,
    ::testing::Values(
        ShardCase{"NotGivenIsTheWholeStore", {}, "", 1, 1},
        ShardCase{"OneOfOne", {"--shard", "1/1"}, "", 1, 1},
        ShardCase{"FirstOfThree", {"--shard", "1/3"}, "", 1, 3},
        ShardCase{"LastOfSeven", {"--shard", "7/7"}, "", 7, 7},
        ShardCase{"LargestCount", {"--shard", "1000/1000"}, "", 1000, 1000},
        ShardCase{"BesideGroups", {"--group", "North", "--shard", "2/3", "--group", "South"}, "", 2, 3},
        // Counting from 0 is refused outright: taken as 1-based it would
        // leave one shard without a monitor.
        ShardCase{
            "CountedFromZero", {"--shard", "0/4"}, "counted from 1; the shards of 4 are 1/4 to 4/4", 0, 0},
        ShardCase{"ZeroOfZero", {"--shard", "0/0"}, "N must be from 1 to 1000", 0, 0},
        ShardCase{"CountTooLarge", {"--shard", "1/1001"}, "N must be from 1 to 1000", 0, 0},
        ShardCase{"IndexOverCount", {"--shard", "3/2"}, "K must be from 1 to N (2)", 0, 0},
        ShardCase{"Negative", {"--shard", "-1/4"}, "needs K/N", 0, 0},
        ShardCase{"Plus", {"--shard", "+1/4"}, "needs K/N", 0, 0},
        ShardCase{"Letters", {"--shard", "a/b"}, "needs K/N", 0, 0},
        ShardCase{"NoCount", {"--shard", "1/"}, "needs K/N", 0, 0},
        ShardCase{"NoSlash", {"--shard", "2"}, "needs K/N", 0, 0},
        ShardCase{"Spaces", {"--shard", " 1/2"}, "needs K/N", 0, 0},
        ShardCase{"Overflow", {"--shard", "1/99999999999"}, "needs K/N", 0, 0},
        ShardCase{"MissingValue", {"--shard"}, "--shard needs K/N", 0, 0},
        ShardCase{"GivenTwice", {"--shard", "1/2", "--shard", "2/2"}, "--shard given twice", 0, 0},
        ShardCase{"GivenTwiceAlike", {"--shard", "1/2", "--shard", "1/2"}, "--shard given twice", 0, 0}),
    [](const ::testing::TestParamInfo<ShardCase>& i) { return std::string(i.param.name); });

// --help is a successful parse with Help set, not an error.
TEST(MonitorOptions, HelpIsAnswered) {
    const TOptionsResult r = ParseMonitorOptions({QStringLiteral("--help")});
    ASSERT_TRUE(r.Ok());
    EXPECT_TRUE(r.Options.Help);
}

// The flags, each alone and in both spellings where it has two.
TEST(MonitorOptions, Flags) {
    // Each flag is named by a member pointer, so one loop can check every flag.
    const struct {
        QStringList args;
        bool TMonitorOptions::*flag;
    } cases[] = {
        {{"--help"}, &TMonitorOptions::Help},
        {{"-h"}, &TMonitorOptions::Help},
        {{"--version"}, &TMonitorOptions::Version},
        {{"--print-alert-rules"}, &TMonitorOptions::PrintAlertRules},
        {{"--allow-empty"}, &TMonitorOptions::AllowEmpty},
        {{"--receiver-clock"}, &TMonitorOptions::ReceiverClock},
    };
    for (const auto& c : cases) {
        const TOptionsResult r = ParseMonitorOptions(c.args);
        ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
        EXPECT_TRUE(r.Options.*c.flag) << c.args.join(QLatin1Char(' ')).toStdString();
        // And nothing else set.
        int set = 0;
        // All five flags are counted, and exactly one may be set, so no spelling turns on another
        // flag as well.
        for (bool TMonitorOptions::*f :
             {&TMonitorOptions::Help, &TMonitorOptions::Version, &TMonitorOptions::PrintAlertRules,
              &TMonitorOptions::AllowEmpty, &TMonitorOptions::ReceiverClock})
            set += r.Options.*f ? 1 : 0;
        EXPECT_EQ(set, 1);
    }
    // AllowEmpty is off unless given.
    EXPECT_FALSE(ParseMonitorOptions({}).Options.AllowEmpty);
    // A flag takes no value.
    EXPECT_FALSE(ParseMonitorOptions({QStringLiteral("--allow-empty=yes")}).Ok());
}

// The help text is the manual page (help2man): every option the parser
// takes is in it, in the "  --name" form help2man lists.
TEST(MonitorOptions, HelpListsEveryOption) {
    // MONITOR_HELP must start with the usage line and a blank line, the layout help2man reads.
    const QString help = QString::fromUtf8(MONITOR_HELP);
    EXPECT_TRUE(help.startsWith(QLatin1String("Usage: vantor-monitor [options]\n\n")));
    // Options are spelled as the help lists them, value placeholder included.
    for (const char* option :
         {"--conf DIR", "--group NAME", "--shard K/N", "--allow-empty", "--metrics ADDR:PORT",
          "--web-config FILE", "--data DIR", "--log-interval S", "--retention-days N", "--alarms-ini FILE",
          "--receiver-clock", "--print-alert-rules", "-h, --help", "--version"}) {
        EXPECT_TRUE(help.contains(QStringLiteral("\n  ") + QLatin1String(option))) << option;
        // And the parser takes it.
        const QString name =
            QString::fromLatin1(option).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
        // The name is given without its value, so an option that needs one is still refused; the
        // check only proves the parser knows the name.
        const TOptionsResult r = ParseMonitorOptions({name});
        EXPECT_FALSE(r.Error.startsWith(QLatin1String("unknown option"))) << option << r.Error.toStdString();
    }
    // The version line starts with the program name and a space.
    EXPECT_TRUE(MonitorVersionLine().startsWith(QLatin1String("vantor-monitor ")));
}

} // namespace
