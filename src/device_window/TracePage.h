#pragma once
// "Oscilloscope", "MPX Spectrum", "RF Spectrum": a trace chart with the
// "Signal", "Markers" and "Zoom Control" frames at its right. The page's
// check boxes choose which traces are drawn, its selectors which source the
// receiver streams; the chart draws the traces, the markers and the trigger
// line and is moved with the zoom buttons, the jog bars and the mouse.
#include "ChartNavigation.h"
#include "DeviceConfig.h"
#include "SessionTypes.h"
#include "SignalCollector.h"
#include "VantorCommands.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class TAccessibleDisplay;
class TTraceChart;
class TZoomControl;

enum class TTraceKind { Oscilloscope, MPXSpectrum, RFSpectrum };

class TTracePage : public QWidget {
    Q_OBJECT
public:
    explicit TTracePage(TTraceKind Kind, QWidget* Parent = nullptr);
    ~TTracePage() override;
    [[nodiscard]] TTraceKind Kind() const { return FKind; }
    [[nodiscard]] TTraceChart* Chart() const { return FChart; }
    // The source a selector entry stands for (E_SRC value).
    [[nodiscard]] E_SRC SourceOf(int Index) const;
    [[nodiscard]] E_SRC SelectedSource() const;
    [[nodiscard]] E_FFTWIN SelectedWindow() const;

    // The controls as the page is shown anew: default source, auto zoom,
    // averaging and the axis formats.
    void ResetForShow();
    // Shows the source the session asks for.
    void ShowChoice(const TTraceChoice& Choice);
    // The oscilloscope's axis title for deviation sources in these units.
    void SetDeviationUnits(const QString& Units, bool Converted);
    // The traces to draw for a frame of this page, and the collector's
    // trigger and averaging set from the page's controls.
    [[nodiscard]] TSignalSet DisplaySet(TSignalCollector& Collector);
    // The page's redraw group: while the signal statistics are still
    // buffering only a repaint, otherwise the traces of Set drawn from the
    // collector and, with "Auto Zoom", the axes fitted to what was drawn.
    void Redraw(TSignalCollector& Collector, TSignalSet Set, bool Buffering);
    // Every trace emptied (the window's values are cleared).
    void ClearTraces();
    // Colours of the chart, its traces, markers and trigger line.
    void ApplyConfig(const TDeviceConfig& Config);
    // The buffering banner over the chart; an empty text removes it.
    void SetBanner(const QString& Text, bool Inverse);

    [[nodiscard]] bool AutoZoom() const;
    void SetAutoZoom(bool On);
    // The extent of the traces drawn last.
    [[nodiscard]] const TDataExtent& Extent() const { return FExtent; }

signals:
    void ChoiceChanged(E_SRC Source, E_FFTWIN Window);
    // The operator moved a jog bar of this page's chart.
    void Jogged();

private:
    void BuildSignalFrame(QWidget* Frame);
    void BuildMarkersFrame(QWidget* Frame);
    // The enable rules of the trigger and averaging selectors.
    void TriggerChosen(int Index);
    void AveragingChosen(int Index);
    // A new source or analysis window chosen by the operator.
    void SourceChosen();
    // Left axis title and the chart's description for the source shown.
    void ShowSourceTexts();
    [[nodiscard]] QString LeftTitle() const;

    TTraceKind FKind;
    TTraceChart* FChart = nullptr;
    TZoomControl* FZoom = nullptr;
    QCheckBox* FSourceBox = nullptr;
    QComboBox* FSourceList = nullptr;
    QComboBox* FTriggerList = nullptr; // oscilloscope only
    QComboBox* FWindowList = nullptr;  // spectra only
    QCheckBox* FAverageBox = nullptr;
    QComboBox* FAverageList = nullptr;
    QCheckBox* FMaxBox = nullptr;
    QCheckBox* FMinBox = nullptr;
    std::array<QCheckBox*, 2> FMarkers{};
    std::array<QComboBox*, 2> FMarkerSnap{};
    QString FUnits = QStringLiteral("kHz");
    bool FConverted = true;
    TDataExtent FExtent;
    // What a screen reader reads of the chart: the marker read-outs.
    std::unique_ptr<TAccessibleDisplay> FChartReadout;
};
