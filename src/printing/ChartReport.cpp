/*
 * Builds what each page of the chart report shows and puts the pages into the preview form.
 * ReportPages gathers the FM graph, deviation and power pages, plus an optional signal page, each
 * with a legend and header lines. FMGraphLegend, DeviationLegend and SignalLegend build the
 * legends, and SignalHeader builds the signal page's header. All pages share the one stamp from
 * ReportStamp. BuildReport then turns each input that has a chart into a preview page.
 */
#include "ChartReport.h"

#include "Chart.h"
#include "DeviceConfig.h"
#include "PrintPreviewForm.h"
#include "TColor.h"
#include "lang.h"

#include <QLocale>

#include <array>

// The frequency is printed with two decimals, so 98.5 gives "Freq: 98.50 MHz, ". The date and time
// follow in the system locale's long formats, so the text differs from one machine to another.
QString ReportStamp(double FrequencyMHz, const QDateTime& Now) {
    const QLocale locale = QLocale::system();
    return QStringLiteral("Freq: ") + QString::asprintf("%3.2f MHz, ", FrequencyMHz) +
           locale.toString(Now.date(), QLocale::LongFormat) + QStringLiteral(", ") +
           locale.toString(Now.time(), QLocale::LongFormat);
}

QString HeaderText(const QStringList& Lines) {
    // Every line gets a line break, the last one too, so {"A", "B"} gives "A\nB\n". An empty list
    // gives an empty string.
    QString text;
    for (const QString& line : Lines)
        text += line + QLatin1Char('\n');
    return text;
}

QList<TLegend> FMGraphLegend(const TDeviceConfig& Config, const QString& Units) {
    const QString u = QStringLiteral(" [") + Units + QStringLiteral("]");
    // Caption i belongs to Config.Values[i]. Only the first 11 values are read, so Values must
    // hold at least 11 entries.
    const std::array<QString, 11> captions = {
        QStringLiteral("MPX") + u,    QStringLiteral("MPX Pos") + u,   QStringLiteral("MPX Neg") + u,
        QStringLiteral("RF [dBµV]"),  QStringLiteral("MULTIPATH [%]"), QStringLiteral("LEFT [dB]"),
        QStringLiteral("RIGHT [dB]"), QStringLiteral("L+R [dB]"),      QStringLiteral("L-R [dB]"),
        QStringLiteral("PILOT") + u,  QStringLiteral("SCA [kHz]")};
    QList<TLegend> out;
    for (size_t i = 0; i < captions.size(); ++i) {
        const TVisualValue& v = Config.Values[i];
        // Invisible quantities are left out, and the rest keep their order in Values.
        if (v.Visible != 0)
            out.append({TColorToQColor(v.Color), captions[i]});
    }
    return out;
}

QList<TLegend> DeviationLegend(const TDeviceConfig& Config, double UnitFactor, const QString& Units) {
    // A zero factor counts as 1, so the division never divides by zero. For example, MPXMin 70,
    // MPXMax 80, factor 1 and units "kHz" give "<70.0 kHz", "70.0kHz - 80.0kHz" and ">80.0 kHz".
    const double f = UnitFactor != 0.0 ? UnitFactor : 1.0;
    const double lo = Config.MPXMin / f, hi = Config.MPXMax / f;
    // asprintf needs C strings, so the UTF-8 bytes are kept in u while all three captions are
    // formatted.
    const QByteArray u = Units.toUtf8();
    return {{QColor(0x00, 0x80, 0x00), QString::asprintf("<%.1f %s", lo, u.constData())},
            {QColor(0xFF, 0xFF, 0x00),
             QString::asprintf("%.1f%s - %.1f%s", lo, u.constData(), hi, u.constData())},
            {QColor(0xFF, 0x00, 0x00), QString::asprintf(">%.1f %s", hi, u.constData())}};
}

QList<TLegend> SignalLegend(const TDeviceConfig& Config, const TSignalReportState& State) {
    auto entry = [&](int Index, const char* Caption) {
        return TLegend{TColorToQColor(Config.Values[Index].Color), lang::tr(Caption)};
    };
    QList<TLegend> out;
    // A stereo measure has no legend at all. An RF spectrum shows Source only when its box is
    // ticked, while an oscilloscope and an MPX spectrum always show it. An oscilloscope therefore
    // gets five entries (Source, Average, Min, Max, Trigger), and an unticked RF spectrum gets
    // three.
    switch (State.Kind) {
    case TSignalReportKind::StereoMeasure:
        return out;
    case TSignalReportKind::RFSpectrum:
        if (State.SourceTicked)
            out.append(entry(14, "Source"));
        break;
    case TSignalReportKind::Oscilloscope:
    case TSignalReportKind::MPXSpectrum:
        out.append(entry(14, "Source"));
        break;
    }
    out.append(entry(15, "Average"));
    out.append(entry(16, "Min"));
    out.append(entry(22, "Max"));
    if (State.Kind == TSignalReportKind::Oscilloscope)
        out.append(entry(27, "Trigger"));
    return out;
}

QStringList SignalHeader(const TSignalReportState& State, const QString& Stamp) {
    const QString att = EnumText(ATT_NAMES, State.Attenuator);
    const QString sca = EnumText(SCA_NAMES, State.Sca);
    const QString src = EnumText(SRC_NAMES, State.Source);
    // Line one is the page's title and line two its settings with the stamp. Only the spectra name
    // the FFT window. A stereo measure leaves the switch and gets just the title and the stamp.
    switch (State.Kind) {
    case TSignalReportKind::Oscilloscope:
        return {lang::tr("Oscilloscope"),
                QStringLiteral("ATT=%1, SCA=%2, SRC=%3, %4").arg(att, sca, src, Stamp)};
    case TSignalReportKind::MPXSpectrum:
    case TSignalReportKind::RFSpectrum:
        return {State.Kind == TSignalReportKind::MPXSpectrum ? lang::tr("MPX Spectrum")
                                                             : lang::tr("RF Spectrum"),
                QStringLiteral("ATT=%1, SCA=%2, WIN=%3, SRC=%4, %5")
                    .arg(att, sca, EnumText(FFTWIN_NAMES, State.Window), src, Stamp)};
    case TSignalReportKind::StereoMeasure:
        break;
    }
    return {lang::tr("Stereo Measure"), Stamp};
}

std::vector<TReportPageInput> ReportPages(const TReportSources& S, const TDeviceConfig& Config,
                                          const TReportPageInput& SignalPage) {
    // The order is fixed: FM graph, deviation, power. The power page has no legend, and the
    // deviation header puts DeviationInfo between the title and the stamp.
    std::vector<TReportPageInput> pages;
    pages.push_back({S.FMGraph, FMGraphLegend(Config, S.Units), {lang::tr("FM Graph"), S.Stamp}});
    pages.push_back({S.Deviation,
                     DeviationLegend(Config, S.UnitFactor, S.Units),
                     {lang::tr("MPX Deviation"), S.DeviationInfo, S.Stamp}});
    pages.push_back({S.Power, {}, {lang::tr("MPX Power"), S.PowerText, S.Stamp}});
    // The signal page is added only with a chart. Null charts among the first three are skipped
    // later by BuildReport.
    if (SignalPage.Chart != nullptr)
        pages.push_back(SignalPage);
    return pages;
}

void BuildReport(TPrintPreviewForm& Form, const std::vector<TReportPageInput>& Pages) {
    for (const TReportPageInput& input : Pages) {
        // An input without a chart gets no page, so page numbers follow only the charts that were
        // given.
        if (input.Chart == nullptr)
            continue;
        TPreviewPage& page = Form.addPage();
        page.AssignChart(*input.Chart);
        for (const TLegend& l : input.Legend)
            page.addLegend(l.Color, l.Caption);
        page.setInfo(HeaderText(input.Header));
    }
    // The first page is made active once every page has been captured.
    Form.setActivePage(0);
}
