#pragma once
// "Stereo Measure": the L/R plot and the channel strip.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class TChartPlaceholder;

class TStereoPage : public QWidget {
    Q_OBJECT
public:
    explicit TStereoPage(QWidget* Parent = nullptr);
    [[nodiscard]] TChartPlaceholder* Chart() const { return FPlot; }
    // The controls as the page is shown anew.
    void ResetForShow();

private:
    TChartPlaceholder* FPlot = nullptr;
    TChartPlaceholder* FChannels = nullptr;
    QComboBox* FDrawList = nullptr;
    QCheckBox* FMaxBox = nullptr;
    QPushButton* FReset = nullptr;
    QCheckBox* FAutoZoom = nullptr;
};
