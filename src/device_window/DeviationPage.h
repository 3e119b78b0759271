#pragma once
// "MPX Deviation": the distribution of the MPX deviation.
#include <QString>
#include <QWidget>

class QLabel;
class QRadioButton;
class TChartPlaceholder;

class TDeviationPage : public QWidget {
    Q_OBJECT
public:
    explicit TDeviationPage(QWidget* Parent = nullptr);
    [[nodiscard]] TChartPlaceholder* Chart() const { return FChart; }
    void SetDeviationUnits(const QString& Units);
    // Back to the bare "Total:" text.
    void ClearInfo();

private:
    TChartPlaceholder* FChart = nullptr;
    QRadioButton* FTotal = nullptr;
    QRadioButton* FPosNeg = nullptr;
    QLabel* FInfo = nullptr;
};
