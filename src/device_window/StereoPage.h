#pragma once
// "Stereo Measure": the L/R plot with its "Signal" and "Zoom Control"
// frames, and the channel strip along the bottom of the page.
//
// The page draws from the window's trace collector, whose envelope and
// extent live on between frames; the window decides when a frame is drawn
// (not frozen, on screen) and whether its buffering banner is due.
#include "ChartNavigation.h"
#include "DeviceConfig.h"
#include "SignalCollector.h"
#include "StereoCharts.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class TZoomControl;

class TStereoPage : public QWidget {
    Q_OBJECT
public:
    explicit TStereoPage(QWidget* Parent = nullptr);

    // The collector the page draws from and "Reset" and "Center" act on.
    void SetCollector(TSignalCollector* Collector) { FCollector = Collector; }
    [[nodiscard]] TStereoPlot* Plot() const { return FPlot; }
    [[nodiscard]] TStereoChannels* Channels() const { return FChannels; }

    // The controls as the page is shown anew: "Auto Zoom" ticked, the axis
    // title "%" and the percent format across.
    void ResetForShow();
    void ApplyConfig(const TDeviceConfig& Config);

    // The series a frame fills: the points, the rays and both channels, and
    // the envelope while "Max" is ticked.
    [[nodiscard]] TSignalSet DisplaySet() const;
    [[nodiscard]] TLRDrawMode DrawMode() const;
    [[nodiscard]] bool AutoZoom() const;
    void SetAutoZoom(bool On);

    // One frame of the stereo source. While the buffering banner is due only
    // the plot is repainted (its banner blinks); otherwise both charts are
    // filled from the collector and, with "Auto Zoom", the plot's axes take
    // the extent with 10 % room on every side.
    void ShowFrame(bool Buffering);
    // The banner over the plot; an empty text removes it.
    void SetBanner(const QString& Text, bool Inverse);

signals:
    // "Reset" emptied the envelope, or "Max" changed what is drawn: the
    // window draws the page again unless it is frozen.
    void RedrawWanted();
    // The operator moved a jog bar of the plot.
    void Jogged();

private:
    void BuildSignalFrame(QWidget* Side);
    void ConnectControls();
    [[nodiscard]] TDataExtent Extent() const;
    void AutoFit();
    void DescribeExtent();

    TSignalCollector* FCollector = nullptr;
    TStereoPlot* FPlot = nullptr;
    TStereoChannels* FChannels = nullptr;
    QComboBox* FDrawList = nullptr;
    QCheckBox* FMaxBox = nullptr;
    QPushButton* FReset = nullptr;
    TZoomControl* FZoom = nullptr;
};
