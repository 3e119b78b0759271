#pragma once
// "MPX Power": the MPX power history and its current value.
#include <QString>
#include <QWidget>

class QLabel;
class QSlider;
class TPowerChart;
struct TDeviceConfig;

class TPowerPage : public QWidget {
    Q_OBJECT
public:
    explicit TPowerPage(QWidget* Parent = nullptr);
    [[nodiscard]] TPowerChart* Chart() const { return FChart; }
    // The window span and the chart's colours from the configuration,
    // without raising PowerSpanChanged.
    void ApplyConfig(const TDeviceConfig& Config);
    void ShowPower(const QString& Text);
    [[nodiscard]] QString PowerText() const;
    // Back to the bare "Current:" text.
    void ClearPower();
    // The longest window span the statistics keep, in 15-minute steps.
    void SetSpanLimit(int Steps);

signals:
    // The window span in 15-minute steps.
    void PowerSpanChanged(int Steps);

private:
    void ShowSpan(int Steps);

    TPowerChart* FChart = nullptr;
    QSlider* FSpanSlider = nullptr;
    QLabel* FSpanLabel = nullptr;
    QLabel* FPower = nullptr;
};
