#pragma once
// The pages of a device window and the small widgets they share: the status
// line, the chart area, the value balloons. Each page builds its own widgets
// and knows how to show what the window hands it; the window (DeviceForm.h)
// decides what to show and when.
#include "Balloon.h"
#include "LedBarMeter.h"
#include "RdsDecode.h"
#include "TwoStateIndicator.h"
#include "VantorCommands.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

// What the status line shows.
struct TStatusState {
    QString StatusText;
    QColor BgColor = QColor(0x00, 0xFF, 0xFF);
    QColor FgColor = Qt::black;
    bool Inverse = false;
};

// The status line along the bottom edge: bold text at x = 10 on a coloured
// background, framed in the text colour; colours swap while Inverse is set.
class TStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit TStatusLine(const TStatusState* State, QWidget* Parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {776, 23}; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    const TStatusState* FState;
};

// The area a chart occupies. The charts themselves come with the chart layer;
// until then the area shows what it will hold, its axis titles, and the
// window's buffering banner.
class TChartPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit TChartPlaceholder(const QString& Caption, QWidget* Parent = nullptr);
    [[nodiscard]] const QString& LeftAxisTitle() const { return FLeftTitle; }
    void SetLeftAxisTitle(const QString& Title);
    [[nodiscard]] const QString& BottomFormat() const { return FBottomFormat; }
    void SetBottomFormat(const QString& Format);
    // A banner over the plot; an empty text removes it.
    [[nodiscard]] const QString& Banner() const { return FBanner; }
    void SetBanner(const QString& Text, bool Inverse);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QString FCaption;
    QString FLeftTitle;
    QString FBottomFormat;
    QString FBanner;
    bool FBannerInverse = false;
};

// The pop-up of a Main page value label: the title and "Min:", "Avg:", "Max:".
class TValueBalloon {
public:
    TValueBalloon(const QString& Title, QWidget* Control);
    ~TValueBalloon();
    TValueBalloon(const TValueBalloon&) = delete;
    TValueBalloon& operator=(const TValueBalloon&) = delete;
    void SetValue(const QString& Min, const QString& Avg, const QString& Max);
    void Show();
    void Hide();
    [[nodiscard]] TBalloon* Balloon() const { return Fbln; }
    [[nodiscard]] QString MinText() const;
    [[nodiscard]] QString AvgText() const;
    [[nodiscard]] QString MaxText() const;

private:
    TBalloon* Fbln;
    QLabel* FlbMin;
    QLabel* FlbCur;
    QLabel* FlbMax;
};

// "Main": eleven LED bar meters with titles and value labels. The index of
// each array is the statistics channel (collector index 0..10).
class TMainPage : public QWidget {
    Q_OBJECT
public:
    explicit TMainPage(QWidget* Parent = nullptr);
    ~TMainPage() override;
    std::array<TLedMatrix*, 11> Meters{};
    std::array<QLabel*, 11> Titles{};
    std::array<QLabel*, 11> Values{};
    std::array<std::unique_ptr<TValueBalloon>, 11> Balloons;
    // Called with the channel right before its balloon is shown.
    std::function<void(int)> OnBalloonShow;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// "RDS": what the receiver decodes of the station's RDS data.
class TRdsPage : public QWidget {
    Q_OBJECT
public:
    explicit TRdsPage(QWidget* Parent = nullptr);
    void Show(const TRdsTexts& Texts);
    QLineEdit* edPS = nullptr;
    QLabel* lbPI = nullptr; // "PI" or "CALL"
    QLineEdit* edPI = nullptr;
    QLineEdit* edPTY = nullptr;
    QLineEdit* edMS = nullptr;
    QLineEdit* edRTA = nullptr;
    QLineEdit* edRTB = nullptr;
    QLineEdit* edTP = nullptr;
    QLineEdit* edTA = nullptr;
    QLineEdit* edEON = nullptr;
    QLineEdit* edDI = nullptr;
    QLabel* lbDIall = nullptr;
    QLineEdit* ctDAY = nullptr;
    QLineEdit* ctMonth = nullptr;
    QLineEdit* ctYear = nullptr;
    QLineEdit* ctDayWeek = nullptr;
    QLineEdit* ctHour = nullptr;
    QLineEdit* ctMinutes = nullptr;
    QLineEdit* ctOfs = nullptr;
    QLabel* lbNumAF = nullptr;
    QLabel* lbAFMethod = nullptr;
    QPlainTextEdit* AFList = nullptr;
    QLabel* lbBer = nullptr;
    std::array<TDualImage1*, 16> GroupsA{};
    std::array<TDualImage1*, 16> GroupsB{};
};

// "FM Graph": the level history with its legend.
class TFMGraphPage : public QWidget {
    Q_OBJECT
public:
    explicit TFMGraphPage(QWidget* Parent = nullptr);
    TChartPlaceholder* chSpectrum = nullptr;
    // Legend in Values order 0..10: MPX, MPX Pos, MPX Neg, RF, MULTIPATH,
    // LEFT, RIGHT, L+R, L-R, PILOT, SCA.
    std::array<QToolButton*, 11> ColourButtons{};
    std::array<QCheckBox*, 11> CheckBoxes{};
    QSlider* tbWindowSpan = nullptr;
    QLabel* lbTimeSpan = nullptr;
};

// "MPX Deviation": the deviation distribution.
class TDeviationPage : public QWidget {
    Q_OBJECT
public:
    explicit TDeviationPage(QWidget* Parent = nullptr);
    TChartPlaceholder* chMPXDev = nullptr;
    QRadioButton* rbTotal = nullptr;
    QRadioButton* rbPosNeg = nullptr;
    QLabel* lbDeviationInfo = nullptr;
};

// "MPX Power": the MPX power history.
class TPowerPage : public QWidget {
    Q_OBJECT
public:
    explicit TPowerPage(QWidget* Parent = nullptr);
    TChartPlaceholder* chMPXPower = nullptr;
    QSlider* tbMPXPowerWindowSpan = nullptr;
    QLabel* lbPowerTimeSpan = nullptr;
    QLabel* lbMPXPower = nullptr;
};

enum class TTraceKind { Oscilloscope, MPXSpectrum, RFSpectrum };

// "Oscilloscope", "MPX Spectrum", "RF Spectrum": a trace chart with the
// "Signal", "Markers" and "Zoom Control" frames at its right.
class TTracePage : public QWidget {
    Q_OBJECT
public:
    TTracePage(TTraceKind Kind, QWidget* Parent = nullptr);
    [[nodiscard]] TTraceKind Kind() const { return FKind; }
    // The source a selector entry stands for (E_SRC value).
    [[nodiscard]] E_SRC SourceOf(int Index) const;
    [[nodiscard]] E_SRC SelectedSource() const;
    [[nodiscard]] E_FFTWIN SelectedWindow() const;
    TChartPlaceholder* Chart = nullptr;
    QCheckBox* cbSource = nullptr;
    QComboBox* cbSRC = nullptr;
    QComboBox* cbTrigDir = nullptr; // oscilloscope only
    QComboBox* cbWIN = nullptr;     // spectra only
    QCheckBox* cbAverage = nullptr;
    QComboBox* cbxAvg = nullptr;
    QCheckBox* cbMax = nullptr;
    QCheckBox* cbMin = nullptr;
    std::array<QCheckBox*, 2> Markers{};
    std::array<QComboBox*, 2> MarkerSnap{};
    QCheckBox* cbAutoZoom = nullptr;
    QPushButton* btnZoomIn = nullptr;
    QPushButton* btnCenter = nullptr;
    QPushButton* btnZoomOut = nullptr;

private:
    TTraceKind FKind;
};

// "Stereo Measure": the L/R plot and the channel strip.
class TStereoPage : public QWidget {
    Q_OBJECT
public:
    explicit TStereoPage(QWidget* Parent = nullptr);
    TChartPlaceholder* chLR = nullptr;
    TChartPlaceholder* chLRch = nullptr;
    QComboBox* cbxLRDraw = nullptr;
    QCheckBox* cbMax = nullptr;
    QPushButton* btnReset = nullptr;
    QCheckBox* cbAutoZoom = nullptr;
};

// The titles of the eleven Main page meters, by channel.
[[nodiscard]] QString MeterTitle(int Channel);
// The balloon titles of the eleven Main page value labels, by channel.
[[nodiscard]] QString BalloonTitle(int Channel);
