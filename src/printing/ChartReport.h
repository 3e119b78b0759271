#pragma once
// The chart report of a device window: what goes on each page (chart,
// legend, header lines) and the preview window built from it.
//
// Pages: 1 FM graph, 2 MPX deviation, 3 MPX power, and 4 the chart of the
// signal page open when the report was made (oscilloscope, MPX spectrum,
// RF spectrum or stereo measure), if any.

#include "PreviewPage.h"
#include "VantorEnums.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <vector>

class TChart;
class TPrintPreviewForm;
struct TDeviceConfig;

// One page to capture: a chart with its legend and header lines.
struct TReportPageInput {
    TChart* Chart = nullptr;
    QList<TLegend> Legend;
    QStringList Header;
};

// "Freq: 98.50 MHz, " + the long date + ", " + the long time, in the
// system's formats.
[[nodiscard]] QString ReportStamp(double FrequencyMHz, const QDateTime& Now);
// The header text: every line ends with a line break.
[[nodiscard]] QString HeaderText(const QStringList& Lines);

// Page 1: the visible FM graph quantities (Values 0..10) in their colours.
[[nodiscard]] QList<TLegend> FMGraphLegend(const TDeviceConfig& Config, const QString& Units);
// Page 2: the three deviation classes at the configured MPX limits.
[[nodiscard]] QList<TLegend> DeviationLegend(const TDeviceConfig& Config, double UnitFactor,
                                             const QString& Units);

// The signal page open, with what its header and legend tell.
enum class TSignalReportKind { Oscilloscope, MPXSpectrum, RFSpectrum, StereoMeasure };
struct TSignalReportState {
    TSignalReportKind Kind = TSignalReportKind::Oscilloscope;
    E_ATT Attenuator = ATT_OFF;
    E_SCA Sca = SCA_38;
    E_SRC Source = SRC_IF; // the source the page's selector stands for
    E_FFTWIN Window = FFTWIN_HAMM;
    bool SourceTicked = true; // the page's "Source" box (RF spectrum legend)
};
[[nodiscard]] QList<TLegend> SignalLegend(const TDeviceConfig& Config, const TSignalReportState& State);
[[nodiscard]] QStringList SignalHeader(const TSignalReportState& State, const QString& Stamp);

// Everything the first three pages are made from.
struct TReportSources {
    TChart* FMGraph = nullptr;
    TChart* Deviation = nullptr;
    TChart* Power = nullptr;
    QString Units; // the MPX unit text, "kHz" or "%"
    double UnitFactor = 1.0;
    QString DeviationInfo; // the deviation page's information text
    QString PowerText;     // the MPX power page's text
    QString Stamp;         // ReportStamp of the moment the report is made
};
// Pages 1 to 3, then the signal page when its chart is given.
[[nodiscard]] std::vector<TReportPageInput>
ReportPages(const TReportSources& Sources, const TDeviceConfig& Config, const TReportPageInput& SignalPage);

// Captures every page into the preview window and shows page 1.
void BuildReport(TPrintPreviewForm& Form, const std::vector<TReportPageInput>& Pages);
