#pragma once
// Axis label formats as the windows write them: number formats in the
// "#,##0.### kHz" style (digits with an optional thousands separator and a
// number of optional decimals, followed by a literal unit) and clock formats
// in the "hh:nn:ss" style, where "nn" stands for minutes.

#include <qcustomplot.h>

#include <QString>

// A parsed number format: how many decimals are always shown, how many at
// most, whether thousands are grouped, and the text around the number.
struct TNumberFormat {
    int MinDecimals = 0;
    int MaxDecimals = 0;
    bool Grouping = false;
    QString Prefix;
    QString Suffix;

    [[nodiscard]] static TNumberFormat Parse(const QString& Format);
    // Always "," between thousands and "." before the decimals, whatever the
    // desktop's locale, so that labels read the same on every station.
    [[nodiscard]] QString Format(double Value) const;
};

// "hh:nn:ss" -> the clock format Qt understands ("hh:mm:ss").
[[nodiscard]] QString ClockFormatToQt(const QString& Format);

// Ticks labelled through a TNumberFormat.
class TNumberTicker : public QCPAxisTicker {
public:
    explicit TNumberTicker(const QString& Format);
    [[nodiscard]] const QString& FormatText() const { return FText; }

protected:
    QString getTickLabel(double Tick, const QLocale& Locale, QChar FormatChar, int Precision) override;

private:
    QString FText;
    TNumberFormat FFormat;
};

// Date-time ticks (keys are seconds since the epoch, shown in local time)
// labelled through a clock format.
class TClockTicker : public QCPAxisTickerDateTime {
public:
    explicit TClockTicker(const QString& Format);
    [[nodiscard]] const QString& FormatText() const { return FText; }

protected:
    // A format without seconds gets ticks on whole minutes, so no two
    // labels read the same and none is off by the seconds it hides.
    double getTickStep(const QCPRange& Range) override;

private:
    QString FText;
    bool FShowsSeconds = true;
};

// Keys of date-time axes: seconds since the epoch, from milliseconds.
[[nodiscard]] inline double MsToKey(int64_t Ms) {
    return static_cast<double>(Ms) / 1000.0;
}
