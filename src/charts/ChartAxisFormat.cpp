/*
 * Renders axis tick labels from the windows' format strings. TNumberFormat::Parse splits a number
 * format once into prefix, digit pattern and suffix. TNumberTicker then formats every tick through
 * that parsed copy. TClockTicker passes a converted clock format to the date-time ticker and, when
 * the format has no seconds, rounds its tick step up to whole-minute steps.
 */
#include "ChartAxisFormat.h"

#include <QRegularExpression>

#include <cmath>

// The prefix is the text before the first '#', '0', ',' or '.', the pattern is the run of those
// characters, and the suffix is the rest. For example, "0.00# V" gives MaxDecimals 3, MinDecimals
// 2 and suffix " V".
TNumberFormat TNumberFormat::Parse(const QString& Format) {
    TNumberFormat f;
    int i = 0;
    const int n = int(Format.size());
    auto isPattern = [](QChar c) {
        return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') ||
               c == QLatin1Char('.');
    };
    while (i < n && !isPattern(Format[i]))
        ++i;
    f.Prefix = Format.left(i);
    bool afterPoint = false;
    while (i < n && isPattern(Format[i])) {
        const QChar c = Format[i];
        if (c == QLatin1Char('.')) {
            afterPoint = true;
        } else if (c == QLatin1Char(',')) {
            // Only a comma before the point turns grouping on; commas after it change nothing.
            f.Grouping = f.Grouping || !afterPoint;
        } else if (afterPoint) {
            ++f.MaxDecimals;
            if (c == QLatin1Char('0'))
                f.MinDecimals = f.MaxDecimals;
        }
        ++i;
    }
    f.Suffix = Format.mid(i);
    return f;
}

QString TNumberFormat::Format(double Value) const {
    if (!std::isfinite(Value))
        return Prefix + QString::number(Value) + Suffix;
    // Only the absolute value is rounded to MaxDecimals here; the sign is placed later, after the
    // prefix and before the grouped digits.
    QString digits = QString::number(std::fabs(Value), 'f', MaxDecimals);
    // A value that rounds to zero shows no sign.
    const bool negative = Value < 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    QString intPart = digits;
    QString fracPart;
    if (const auto dot = digits.indexOf(QLatin1Char('.')); dot >= 0) {
        intPart = digits.left(dot);
        fracPart = digits.mid(dot + 1);
    }
    // 1234.5 with three decimals gives "1234.500"; with MinDecimals 0 only "5" is kept.
    while (fracPart.size() > MinDecimals && fracPart.endsWith(QLatin1Char('0')))
        fracPart.chop(1);
    if (Grouping) {
        // "1234" gets a comma at position 1; with three digits or fewer k starts at 0 and nothing
        // is inserted.
        for (auto k = intPart.size() - 3; k > 0; k -= 3)
            intPart.insert(k, QLatin1Char(','));
    }
    QString out = Prefix;
    if (negative)
        out += QLatin1Char('-');
    out += intPart;
    if (!fracPart.isEmpty())
        out += QLatin1Char('.') + fracPart;
    return out + Suffix;
}

QString ClockFormatToQt(const QString& Format) {
    QString out = Format;
    out.replace(QLatin1Char('n'), QLatin1Char('m'));
    return out;
}

TNumberTicker::TNumberTicker(const QString& Format) : FText(Format), FFormat(TNumberFormat::Parse(Format)) {}

QString TNumberTicker::getTickLabel(double Tick, const QLocale& /*Locale*/, QChar /*FormatChar*/,
                                    int /*Precision*/) {
    // Formatting to the largest number of decimals also rounds away the float
    // noise that repeated additions of the tick step leave behind.
    return FFormat.Format(Tick);
}

TClockTicker::TClockTicker(const QString& Format)
    : FText(Format), FShowsSeconds(Format.contains(QLatin1Char('s'), Qt::CaseInsensitive)) {
    setDateTimeFormat(ClockFormatToQt(Format));
    setDateTimeSpec(Qt::LocalTime);
}

double TClockTicker::getTickStep(const QCPRange& Range) {
    const double step = QCPAxisTickerDateTime::getTickStep(Range);
    if (FShowsSeconds)
        return step;
    // Rounds the ticker's own step up to the first listed step: 45 s becomes 60 and 400 s becomes
    // 600. A step beyond 43200 s is kept as it is.
    static constexpr double kMinuteSteps[] = {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
    for (double m : kMinuteSteps) {
        if (m >= step)
            return m;
    }
    return step;
}
