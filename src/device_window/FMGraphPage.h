#pragma once
// "FM Graph": the level history of the eleven channels, with a legend whose
// colours and check boxes choose what is drawn, and the window span.
#include <QColor>
#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QSlider;
class QToolButton;
class TFMGraphChart;
struct TDeviceConfig;

class TFMGraphPage : public QWidget {
    Q_OBJECT
public:
    explicit TFMGraphPage(QWidget* Parent = nullptr);

    [[nodiscard]] TFMGraphChart* Chart() const { return FChart; }
    // The legend texts of the deviation channels and the pilot, and the top
    // of the chart's level axis (100 kHz or its share in percent).
    void SetDeviationUnits(const QString& Units, double UnitFactor);
    // Legend colours and visibility, the series' colours, and the window
    // span, without raising the change signals.
    void ApplyConfig(const TDeviceConfig& Config);
    // The longest window span the statistics keep, in minutes.
    void SetSpanLimit(int Minutes);

signals:
    // Entries in Values order 0..10.
    void LegendVisibilityChanged(int Entry, bool Visible);
    void LegendColourChanged(int Entry, const QColor& Colour);
    void WindowSpanChanged(int Minutes);

private:
    void ShowSpan(int Minutes);

    TFMGraphChart* FChart = nullptr;
    // Legend in Values order 0..10: MPX, MPX Pos, MPX Neg, RF, MULTIPATH,
    // LEFT, RIGHT, L+R, L-R, PILOT, SCA.
    std::array<QToolButton*, 11> FColourButtons{};
    std::array<QCheckBox*, 11> FVisibleBoxes{};
    QSlider* FSpanSlider = nullptr;
    QLabel* FSpanLabel = nullptr;
};
