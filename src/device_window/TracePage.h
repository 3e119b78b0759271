#pragma once
// "Oscilloscope", "MPX Spectrum", "RF Spectrum": a trace chart with the
// "Signal", "Markers" and "Zoom Control" frames at its right. The page's
// check boxes choose which traces are drawn.
#include "SessionTypes.h"
#include "SignalCollector.h"
#include "VantorCommands.h"

#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QPushButton;
class TChartPlaceholder;

enum class TTraceKind { Oscilloscope, MPXSpectrum, RFSpectrum };

class TTracePage : public QWidget {
    Q_OBJECT
public:
    explicit TTracePage(TTraceKind Kind, QWidget* Parent = nullptr);
    [[nodiscard]] TTraceKind Kind() const { return FKind; }
    [[nodiscard]] TChartPlaceholder* Chart() const { return FChart; }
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

signals:
    void ChoiceChanged(E_SRC Source, E_FFTWIN Window);

private:
    TTraceKind FKind;
    TChartPlaceholder* FChart = nullptr;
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
    QCheckBox* FAutoZoom = nullptr;
    QPushButton* FZoomIn = nullptr;
    QPushButton* FCenter = nullptr;
    QPushButton* FZoomOut = nullptr;
};
