/*
 * Runs the report command, which writes day or month compliance reports from saved statistics
 * without a running monitor. ParseReportOptions turns the arguments into a period, receiver IDs,
 * group names and folders, checking only their form. RunReportCommand then reads the device store
 * through ReadReportStore, checks the IDs and groups against it, and picks the receivers that
 * match both. It hands those to WriteReports and prints the files written to standard output and
 * the problems to standard error, with the exit status following REPORT_HELP's 0, 1, 2 rule.
 */
#include "ReportCommand.h"

#include "ConfFolder.h"
#include "Cp1252Text.h"
#include "DeviceConfig.h"
#include "DeviceStore.h"
#include "PrintableText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

const char* const REPORT_HELP = R"(Usage: vantor-monitor report [options]

Writes the compliance reports of a day or a month from the receivers' day
statistics in the data folder; no monitor needs to run.

For each receiver with statistics in the period: report-PERIOD.csv (one
figure a row) and report-PERIOD.pdf in its folder of the data folder; when
more than one receiver has data, the fleet's report-PERIOD.pdf (a summary
page ranking the receivers by minutes over their limits, then a page per
receiver) in the data folder. Every file written is printed.

Options:
  --day YYYY-MM-DD    the report of this UTC day
  --month YYYY-MM     the report of this month, from its days
  --today             today (UTC) so far, as last saved by the monitor
  --yesterday         yesterday (UTC), the default
  --receiver ID       this receiver only (repeatable), by its store ID
  --group NAME        the receivers of this group only (repeatable)
  --conf DIR          the configuration folder whose device store names the
                      receivers; default: the folder the desktop program uses
  --data DIR          the monitor's data folder (default
                      ~/.local/share/vantor-monitor)
  --output DIR        write the reports here instead, in the data folder's
                      layout (a folder per receiver)
  -h, --help          show this text and exit

The monitor itself writes the reports of each finished UTC day after
midnight, and a month's after its last day, and removes them with the logs
after --retention-days.

Exit status: 0 when reports were written; 1 when no selected receiver has
statistics in the period, the device store cannot be read or a report
cannot be written; 2 for a mistake on the command line (an ID or a group the
store does not hold included).
)";

namespace {

// Prints the message to standard error through PrintableText; only a command-line mistake (status
// 2) adds the pointer to --help.
int ReportFail(const QString& Text, int Status) {
    std::fprintf(stderr, "vantor-monitor report: %s\n", qPrintable(PrintableText(Text)));
    if (Status == 2)
        std::fputs("Try 'vantor-monitor report --help'.\n", stderr);
    return Status;
}

std::optional<uint32_t> ReportReceiverId(const QString& Text) {
    // One to ten digits and nothing else, so a sign, a space or an empty text fails before
    // conversion; 007 gives 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(Text).hasMatch())
        return std::nullopt;
    const qulonglong v = Text.toULongLong();
    // The range is 1 to 0x7FFFFFFF: 0 and 2147483648 both fail, the second even though it has only
    // ten digits.
    if (v < 1 || v > 0x7FFFFFFFULL)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

// The store's receivers, enabled or not, with their groups' names.
struct TReportStore {
    std::vector<TReportReceiver> Receivers;
    QString Path;
    QString Problem;
};

TReportStore ReadReportStore(const QString& ConfDir) {
    TReportStore out;
    out.Path = StoreFilePath(ConfDir);
    if (!QFileInfo(out.Path).isFile()) {
        out.Problem = QStringLiteral("device store %1: there is no such file").arg(out.Path);
        return out;
    }
    TStoreContent content;
    const TStoreReadResult read = ReadStoreFile(out.Path, content);
    // A read that reports an error is still used when it yielded devices; only an error with no
    // devices at all stops the command.
    if (!read.Ok() && content.Devices.empty()) {
        out.Problem = QStringLiteral("device store %1: %2").arg(out.Path, read.Error);
        return out;
    }
    // Group IDs map to names decoded from CP-1252; a device whose group ID is not listed gets an
    // empty group name from value().
    QHash<int32_t, QString> groups;
    for (const TGroupDescr& g : content.Groups)
        groups.insert(g.ID, FromCp1252(g.Name));
    for (const TDeviceDescr& d : content.Devices) {
        TDeviceConfig c{};
        // A device whose configuration bytes do not decode is left out, so its ID later counts as
        // unknown.
        if (!DeviceConfigFromBytes(d.Config, c))
            continue;
        out.Receivers.push_back({static_cast<uint32_t>(d.ID), c.Name.Text(), groups.value(c.GID)});
    }
    return out;
}

QString DefaultReportDataDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("vantor-monitor"));
}

} // namespace

TReportOptionsResult ParseReportOptions(const QStringList& Args, QDate Today) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("help"));
    const QCommandLineOption today(QStringLiteral("today"), QStringLiteral("today"));
    const QCommandLineOption yesterday(QStringLiteral("yesterday"), QStringLiteral("yesterday"));
    const auto valued = [](const char* Name, const char* ValueName) {
        return QCommandLineOption(QString::fromLatin1(Name), QString::fromLatin1(Name),
                                  QString::fromLatin1(ValueName));
    };
    const QCommandLineOption day = valued("day", "YYYY-MM-DD");
    const QCommandLineOption month = valued("month", "YYYY-MM");
    const QCommandLineOption receiver = valued("receiver", "ID");
    const QCommandLineOption group = valued("group", "NAME");
    const QCommandLineOption conf = valued("conf", "DIR");
    const QCommandLineOption data = valued("data", "DIR");
    const QCommandLineOption output = valued("output", "DIR");
    QCommandLineParser parser;
    // Single-dash words are read as long options, so -day works as --day and -h as the h option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QCommandLineOption& o :
         {help, today, yesterday, day, month, receiver, group, conf, data, output})
        parser.addOption(o);

    TReportOptionsResult r;
    // The parser takes its first element as the program name, so one is put in front.
    if (!parser.parse(QStringList{QStringLiteral("vantor-monitor")} + Args)) {
        if (!parser.unknownOptionNames().isEmpty())
            r.Error = QStringLiteral("unknown option \"%1\"").arg(parser.unknownOptionNames().constFirst());
        else
            r.Error = parser.errorText();
        return r;
    }
    if (!parser.positionalArguments().isEmpty()) {
        r.Error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
        return r;
    }
    TReportOptions& o = r.Options;
    o.Help = parser.isSet(help);
    // Values are counted, not options, so two --day options count as two periods and are refused.
    const int periods = static_cast<int>(parser.values(day).size() + parser.values(month).size()) +
                        (parser.isSet(today) ? 1 : 0) + (parser.isSet(yesterday) ? 1 : 0);
    if (periods > 1) {
        r.Error = QStringLiteral("give one period: --day, --month, --today or --yesterday");
        return r;
    }
    // Yesterday is the default. --today, --day or --month replace it, and by this point at most
    // one of them is set.
    o.Period = DayReportPeriod(Today.addDays(-1));
    if (parser.isSet(today))
        o.Period = DayReportPeriod(Today);
    if (parser.isSet(day)) {
        const QString text = parser.value(day);
        const std::optional<TReportPeriod> p = ParseReportPeriod(text);
        // ParseReportPeriod accepts both forms, so the kind is checked: a month given to --day is
        // refused here, and the reverse is refused below.
        if (!p || p->Month) {
            r.Error = QStringLiteral("--day needs a date YYYY-MM-DD, not \"%1\"").arg(text);
            return r;
        }
        o.Period = *p;
    }
    if (parser.isSet(month)) {
        const QString text = parser.value(month);
        const std::optional<TReportPeriod> p = ParseReportPeriod(text);
        if (!p || !p->Month) {
            r.Error = QStringLiteral("--month needs a month YYYY-MM, not \"%1\"").arg(text);
            return r;
        }
        o.Period = *p;
    }
    for (const QString& text : parser.values(receiver)) {
        const std::optional<uint32_t> id = ReportReceiverId(text);
        if (!id) {
            r.Error =
                QStringLiteral("--receiver needs a store ID (a whole number from 1), not \"%1\"").arg(text);
            return r;
        }
        // A repeated ID is kept once, in the order first given; groups are handled the same way
        // below.
        if (std::find(o.Receivers.begin(), o.Receivers.end(), *id) == o.Receivers.end())
            o.Receivers.push_back(*id);
    }
    for (const QString& g : parser.values(group)) {
        // A name of only spaces is refused, but a name that is kept is stored untrimmed.
        if (g.trimmed().isEmpty()) {
            r.Error = QStringLiteral("--group needs a group name");
            return r;
        }
        if (!o.Groups.contains(g))
            o.Groups << g;
    }
    const std::pair<const QCommandLineOption*, QString*> folders[] = {
        {&conf, &o.ConfDir}, {&data, &o.DataDir}, {&output, &o.OutputDir}};
    // For a repeated folder option the last value wins. An empty value is refused with the
    // option's name, e.g. --data needs a folder.
    for (const auto& [option, into] : folders) {
        if (!parser.isSet(*option))
            continue;
        *into = parser.values(*option).constLast();
        if (into->isEmpty()) {
            r.Error = QStringLiteral("--%1 needs a folder").arg(option->names().constFirst());
            return r;
        }
    }
    return r;
}

int RunReportCommand(int argc, char** argv) {
    QStringList args;
    // Options start at argv[2]; the arguments before them are not parsed here.
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Today is the UTC date, so --yesterday and the default follow UTC days.
    const TReportOptionsResult parsed = ParseReportOptions(args, QDateTime::currentDateTimeUtc().date());
    if (!parsed.Ok())
        return ReportFail(parsed.Error, 2);
    const TReportOptions& o = parsed.Options;
    // Help is answered before the store or the data folder is read, so it works without either.
    if (o.Help) {
        std::fputs(REPORT_HELP, stdout);
        return 0;
    }
    // The configuration folder's rule asks the application where it runs from.
    QCoreApplication app(argc, argv);
    const TReportStore store = ReadReportStore(FindConfDir(o.ConfDir).Path);
    if (!store.Problem.isEmpty())
        return ReportFail(store.Problem, 1);
    QStringList groups;
    // The known groups are those used by some receiver; a receiver with an unlisted group adds an
    // empty name.
    for (const TReportReceiver& r : store.Receivers)
        groups << r.Group;
    for (const QString& g : o.Groups)
        if (!groups.contains(g))
            return ReportFail(QStringLiteral("the device store %1 has no group \"%2\"").arg(store.Path, g),
                              2);
    // Each given ID must name a receiver the store decoded, enabled or not; an unknown ID is a
    // command-line mistake (status 2).
    for (const uint32_t id : o.Receivers)
        if (std::none_of(store.Receivers.begin(), store.Receivers.end(),
                         [id](const TReportReceiver& R) { return R.ID == id; }))
            return ReportFail(
                QStringLiteral("the device store %1 has no receiver with ID %2").arg(store.Path).arg(id), 2);
    std::vector<TReportReceiver> chosen;
    for (const TReportReceiver& r : store.Receivers) {
        // A receiver is chosen when it passes both filters. An empty filter passes every receiver,
        // so with neither option all of them are chosen.
        const bool byId = o.Receivers.empty() ||
                          std::find(o.Receivers.begin(), o.Receivers.end(), r.ID) != o.Receivers.end();
        const bool byGroup = o.Groups.isEmpty() || o.Groups.contains(r.Group);
        if (byId && byGroup)
            chosen.push_back(r);
    }
    // IDs and groups that exist but share no receiver leave nothing chosen, which gives status 1.
    if (chosen.empty())
        return ReportFail(
            QStringLiteral("no receiver of the device store %1 is both of the IDs and the groups given")
                .arg(store.Path),
            1);
    const QString dataDir = QDir(o.DataDir.isEmpty() ? DefaultReportDataDir() : o.DataDir).absolutePath();
    if (!QFileInfo(dataDir).isDir())
        return ReportFail(QStringLiteral("the data folder %1 does not exist").arg(dataDir), 1);
    // An empty output folder stays an empty string in the target; a given one is made absolute
    // like the data folder.
    const TReportTarget target{dataDir, o.OutputDir.isEmpty() ? QString() : QDir(o.OutputDir).absolutePath()};
    const TReportRun run = WriteReports(target, chosen, o.Period);
    for (const QString& path : run.Written)
        std::printf("%s\n", qPrintable(PrintableText(path)));
    // Standard output is flushed before any message goes to standard error, so when both reach one
    // terminal the written files come first.
    std::fflush(stdout);
    // Problems are reported but do not change the exit status; only failed writes and a run with
    // no stations do.
    for (const QString& problem : run.Problems + run.Failed)
        std::fprintf(stderr, "vantor-monitor report: %s\n", qPrintable(PrintableText(problem)));
    for (const QString& who : run.Skipped)
        std::fprintf(stderr, "vantor-monitor report: %s has no statistics for %s\n",
                     qPrintable(PrintableText(who)), qPrintable(o.Period.Name()));
    // No chosen receiver with statistics for the period gives status 1. Otherwise any failed write
    // gives 1, and a run without failures gives 0.
    if (run.Stations == 0)
        return ReportFail(QStringLiteral("nothing to report for %1 in %2").arg(o.Period.Name(), dataDir), 1);
    return run.Failed.isEmpty() ? 0 : 1;
}
