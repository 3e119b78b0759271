#pragma once
// "MPX Deviation": the distribution of the MPX deviation.
#include <QString>
#include <QWidget>

class QLabel;
class QRadioButton;
class TDeviationChart;
struct TDeviceConfig;

class TDeviationPage : public QWidget {
    Q_OBJECT
public:
    explicit TDeviationPage(QWidget* Parent = nullptr);
    [[nodiscard]] TDeviationChart* Chart() const { return FChart; }
    void SetDeviationUnits(const QString& Units);
    // Chart colours, and the lower MPX limit in the shown unit, where the
    // cursors rest.
    void ApplyConfig(const TDeviceConfig& Config, double UnitFactor);
    void ShowInfo(const QString& Text);
    [[nodiscard]] QString InfoText() const;
    // Back to the bare "Total:" text.
    void ClearInfo();

signals:
    // "Total" or "Pos/Neg" was chosen: the distributions are to be drawn anew.
    void ModeChanged(bool Total);

private:
    TDeviationChart* FChart = nullptr;
    QRadioButton* FTotal = nullptr;
    QRadioButton* FPosNeg = nullptr;
    QLabel* FInfo = nullptr;
};
