#pragma once
// "Main": eleven LED bar meters with titles and value labels; hovering a value
// label shows its statistics in a balloon. Channels are the statistics
// channels (collector index 0..10).
#include "LedBarMeter.h"
#include "ValueBalloon.h"
#include "VantorCommands.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
struct TDeviceConfig;

class TMainPage : public QWidget {
    Q_OBJECT
public:
    explicit TMainPage(QWidget* Parent = nullptr);
    ~TMainPage() override;

    // Scales of the deviation meters (MPX, MPX Pos, MPX Neg) and the pilot.
    void SetDeviationUnits(const QString& Units, double Factor);
    // LED theme and threshold colours of the configuration; the deviation
    // thresholds are stored in kHz and shown in the unit of UnitFactor.
    void ApplyConfig(const TDeviceConfig& Config, double UnitFactor);
    // Each meter takes the display value of its channel. Its label (and the
    // meter's accessible value) says the value received, even where the bar
    // stops at the end of its scale: an over-deviation must read as one.
    // While the page is not on screen (another page, a hidden window) only
    // the last levels are kept, and shown when the page is: a fleet of hidden
    // windows formats no labels.
    void ShowLevels(const RES_RMT_GET_PAR_BASIC& Record, double UnitFactor);
    void ClearValues();
    void SetControlsEnabled(bool Enabled);
    // The statistics of a channel in its balloon.
    void ShowStatistics(int Channel, const QString& Min, const QString& Avg, const QString& Max);
    [[nodiscard]] bool BalloonShown(int Channel) const;
    // Frees the balloons (they are top-level windows of their own).
    void CloseBalloons();
    // Called with the channel right before its balloon is shown.
    std::function<void(int)> OnBalloonShow;

    // What the page shows, for the report and for tests.
    [[nodiscard]] const TLedMatrix& Meter(int Channel) const {
        return *FMeters[static_cast<size_t>(Channel)];
    }
    [[nodiscard]] QString ValueText(int Channel) const;
    [[nodiscard]] const TValueBalloon* Balloon(int Channel) const {
        return FBalloons[static_cast<size_t>(Channel)].get();
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void PutLevels(const RES_RMT_GET_PAR_BASIC& Record, double UnitFactor);

    // Levels that came while the page was not on screen.
    struct TPendingLevels {
        RES_RMT_GET_PAR_BASIC Record;
        double UnitFactor;
    };
    std::optional<TPendingLevels> FPending;
    std::array<TLedMatrix*, 11> FMeters{};
    std::array<QLabel*, 11> FTitles{};
    std::array<QLabel*, 11> FValues{};
    std::array<std::unique_ptr<TValueBalloon>, 11> FBalloons;
};

// The titles of the eleven Main page meters, by channel.
[[nodiscard]] QString MeterTitle(int Channel);
// The balloon titles of the eleven Main page value labels, by channel.
[[nodiscard]] QString BalloonTitle(int Channel);
