#pragma once
// "MPX Power": the MPX power history and its current value.
#include <QString>
#include <QWidget>

class QLabel;
class QSlider;
class TChartPlaceholder;
struct TDeviceConfig;

class TPowerPage : public QWidget {
    Q_OBJECT
public:
    explicit TPowerPage(QWidget* Parent = nullptr);
    [[nodiscard]] TChartPlaceholder* Chart() const { return FChart; }
    // The window span of the configuration, without raising PowerSpanChanged.
    void ApplyConfig(const TDeviceConfig& Config);
    void ShowPower(const QString& Text);
    // Back to the bare "Current:" text.
    void ClearPower();

signals:
    // The window span in 15-minute steps.
    void PowerSpanChanged(int Steps);

private:
    void ShowSpan(int Steps);

    TChartPlaceholder* FChart = nullptr;
    QSlider* FSpanSlider = nullptr;
    QLabel* FSpanLabel = nullptr;
    QLabel* FPower = nullptr;
};
