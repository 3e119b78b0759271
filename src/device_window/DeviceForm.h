#pragma once
// The window of one receiver.
//
// Ten pages of live measurements above a bottom area that imitates the
// receiver's front panel: the display, tuning and presets, the six switch
// groups, the connection controls and a status line. The window also carries
// the whole conversation with the receiver: it chooses and starts the
// connection, authorizes, starts the data streams, routes every received
// packet and turns the controls into commands.
//
// The window keeps the state of the conversation and composes the pages; each
// page builds and fills its own widgets (DeviceForm_Pages.h). The work is
// split by concern over files that begin with this unit's name: layout and
// configuration, command exchange, basic frames, RDS, status line.
//
// Everything runs on the UI thread. The two frame-timing buffers run threads
// of their own and hand their events over synchronously; CleanUp stops them
// before anything their handlers use goes away.
#include "Balloon.h"
#include "Dev.h"
#include "DeviceForm_Pages.h"
#include "FrameTimingBuffer.h"
#include "Freq.h"
#include "MultiDisplay.h"
#include "RdsDecode.h"
#include "SignalCollector.h"
#include "ValueCollector.h"
#include "VantorCommands.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QAbstractButton;
class QComboBox;
class QIcon;
class QImage;
class QPainter;
class QRect;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QTabWidget;
class QToolButton;

enum TAuthStatus : int32_t { asNoAuth = 0, asAuth = 1, asWrongPass = 2, asTooSlow = 3 };

// The receiver's tuner settings as last echoed in a basic frame.
struct TTunerSwitches {
    bool Initialized = false;
    int32_t Frequency = 0; // kHz
    E_SINPUT Input = SINPUT_RF;
    E_ATT ATT = ATT_OFF;
    E_DMPH DMPH = DMPH_FLAT;
    E_SWSTEREO Stereo = SWSTEREO_FMONO;
    E_SCA SCA = SCA_38;
    E_RDSMODE RDS = RDSMODE_RDS;
};

// The page indices of pcMain, in tab order.
enum TDevicePage : int {
    dpMain = 0,
    dpRDS = 1,
    dpFMGraph = 2,
    dpMPXDeviation = 3,
    dpMPXPower = 4,
    dpOscilloscope = 5,
    dpMPXSpectrum = 6,
    dpRFSpectrum = 7,
    dpStereo = 8,
    dpDebug = 9,
    dpCount = 10
};

// The switch buttons, in the order of the six groups, left to right.
enum TSwitchButton : int {
    swANT = 0,
    swMPX,
    swATT_OFF,
    swATT_10,
    swATT_20,
    swATT_30,
    swATT_AUTO,
    swMono,
    swStereo,
    swDMPH_OFF,
    swDMPH_50,
    swDMPH_75,
    swSCA38,
    swSCA57,
    swRDS,
    swRBDS,
    swCount
};

class TDeviceForm : public TCustomDeviceForm {
    Q_OBJECT
public:
    explicit TDeviceForm(QWidget* Owner = nullptr);
    ~TDeviceForm() override;

    // Binds the window to a device and applies its configuration; binding to
    // no device leaves the window as it is.
    void SetDevice(TDev* Device) override;
    // Applies the bound device's configuration to the window.
    void AlterDeviceConfig();
    // Deviation units: true kHz (RDS), false percent of 75 kHz (RBDS).
    void AlterRBDS(bool kHzUnits);
    void EnableForm(bool Enabled);
    void EnableRadio(bool Enabled);
    void DrawStatus(const QString& Text, const QColor& Bg, const QColor& Fg, bool Blink);
    // One tick of the status line's blink timer: swaps its colours.
    void StatusBlinkTick();

signals:
    // Every text the status line takes, as it takes it (the device tree and
    // the report follow the line through this).
    void StatusChanged(const QString& Text);

public:
    // Device listeners (the command exchange).
    void OnStatus(TDev* Sender, TConnStatus Status) override;
    void OnPacket(TDev* Sender, const TChange* Changes, int Count) override;
    void OnAction(TDev* Sender, TdAction Action) override;

    // Requests to the receiver; nothing is sent without a device.
    void GetFW();
    void GetAuth(const QByteArray& Password, int64_t TimeStamp);
    void GetNV();
    void GetForbid();
    void GetBasic(int PeriodMs);
    void StopBasic();
    void GetFFT(E_ATT Att, E_SCA Sca, E_FFTWIN Window, E_SRC Source, E_REFRESH Refresh);
    void GetSCOPE(E_ATT Att, E_SCA Sca, E_SRC Source, E_REFRESH Refresh);
    // Sends the running spectrum or scope request again with a new refresh.
    void ResendSignalRequest(E_REFRESH Refresh);
    void SetSwitches(TSwitchButton Pressed);

    // Controls' actions, also reachable for scripted use.
    void SetFrequency();          // "SET" / Enter in the frequency field
    void SelectPreset(int Index); // preset button 0..3
    void StorePreset(int Index);  // store button 0..3
    void ToggleFreeze();
    void ConnectClick();

    // Page change: the stream of the page left is stopped before, the new
    // page's stream requested after.
    void pcMainChanging(int FromPage);
    void pcMainChange(int ToPage);

    // Frame timing events of both buffers.
    void OnTime(TTimeredBuffer* Sender, const TFrameInfo* Info);
    void OnRateUp(TTimeredBuffer* Sender, const TFrameInfo* Info);

    // Clears every collector, the switch echo, the traces and both buffers.
    void Reset();
    // Empties the value labels and the RDS page.
    void Clear();
    // Redraws the groups named by Flags (1 FM graph, 2 MPX deviation, 4 MPX
    // power, 8 Main page, 16/32/128 traces, 64 stereo).
    void ApplyFMC(int Flags);
    [[nodiscard]] bool IsBuffering();
    [[nodiscard]] bool IsBufferingSignal();

    // State, for the report printer and for tests.
    [[nodiscard]] TAuthStatus Authenticated() const { return FAuthenticated; }
    [[nodiscard]] const TTunerSwitches& Switches() const { return TS; }
    [[nodiscard]] const TStatusState& StatusState() const { return FStatusState; }
    [[nodiscard]] const RES_RMT_GET_PAR_BASIC& LastBasic() const { return FLastBasic; }
    [[nodiscard]] bool HasLastBasic() const { return FHaveLastBasic; }
    [[nodiscard]] const TRdsTexts& RdsTexts() const { return FRds; }
    [[nodiscard]] bool RequestFreeze() const { return FRequestFreeze; }
    [[nodiscard]] bool Freezed() const { return FFreezed; }
    [[nodiscard]] bool SignalChangeConfirmed() const { return FSignalChangeConfirmed; }
    [[nodiscard]] const QString& Units() const { return UnitsS; }
    [[nodiscard]] const RMT_SET_FFT& LastSignalCmdFFT() const { return FLastSignalCmdFFT; }
    [[nodiscard]] const RMT_SET_SCOPE& LastSignalCmdScope() const { return FLastSignalCmdScope; }
    [[nodiscard]] TTimeredBuffer* BasicBuffer() const { return TBBasic.get(); }
    [[nodiscard]] TTimeredBuffer* SignalBuffer() const { return TBSignal.get(); }
    [[nodiscard]] TSignalCollector& Collector() { return SC; }
    [[nodiscard]] const TValueCollector& Statistics(int Channel) const {
        return *FMCA[static_cast<size_t>(Channel)];
    }
    [[nodiscard]] TMultiDisplay& Display() { return *MD; }
    [[nodiscard]] QTimer* StatusTimer() const { return FStatusTimer; }
    [[nodiscard]] TBalloon* PresetBalloon() const { return FPresetBalloon; }

    // Controls (the layout is built in DeviceForm_Layout.cpp).
    QTabWidget* pcMain = nullptr;
    TMainPage* MainPage = nullptr;
    TRdsPage* RdsPage = nullptr;
    TFMGraphPage* FMGraphPage = nullptr;
    TDeviationPage* DeviationPage = nullptr;
    TPowerPage* PowerPage = nullptr;
    TTracePage* OscPage = nullptr;
    TTracePage* MpxPage = nullptr;
    TTracePage* FFTPage = nullptr;
    TStereoPage* StereoPage = nullptr;
    TImage* imgDisplay = nullptr;
    QDoubleSpinBox* edFreq = nullptr;
    QPushButton* btnSetFreq = nullptr;
    std::array<QToolButton*, 4> pr{};
    std::array<QToolButton*, 4> prs{};
    QPushButton* btnFreeze = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnSettings = nullptr;
    QPushButton* btnViewMap = nullptr;
    QComboBox* cbConnection = nullptr;
    QPushButton* btnConnect = nullptr;
    std::array<QGroupBox*, 6> SwitchGroups{};
    std::array<QToolButton*, swCount> SwitchButtons{};
    TStatusLine* StatusImage = nullptr;
    // Integer tag of the connect button: 1 while a connection the window
    // started is in use.
    int ConnectTag = 0;

protected:
    void CleanUp() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // DeviceForm.cpp
    void ConnectLegend();
    // Changes the device's configuration, hands it to the device (which
    // re-applies it to the window) and asks for it to be stored.
    void ChangeConfig(const std::function<void(TDeviceConfig&)>& Change);

    // DeviceForm_Layout.cpp
    void BuildLayout();
    QWidget* BuildBottomArea();
    void FillConnectionSelector(const TDeviceConfig& Config);
    void ApplyMeterThresholds(const TDeviceConfig& Config);

    // DeviceForm_Exchange.cpp
    void PerformConnect();
    void RequestPageSignal(int Page);
    void ResendTraceRequest(TTracePage* Page);
    void MarkSignalChange(bool Confirmed);
    void DoBuffer(const TChange& Change, uint16_t CommandID);
    void HandleFwVersion(const QByteArray& Payload);
    void HandleAuthorize(const QByteArray& Payload);
    void ShowConnStatus(TConnStatus Status);
    void Push(const QByteArray& Payload);
    [[nodiscard]] E_REFRESH SignalRefresh() const;
    [[nodiscard]] QString DeviceName() const;

    // DeviceForm_Basic.cpp
    void OnTimeBasic(const TFrameInfo& Info);
    void OnTimeSignal(const TFrameInfo& Info);
    void ShowBasicFrame(const RES_RMT_GET_PAR_BASIC& Rec);
    // Puts the statistics of a channel (or "Buffering") into its balloon.
    void RefreshBalloon(int Channel);
    void ApplySwitchEcho(const RES_RMT_GET_PAR_BASIC& Rec);
    void PressSwitchButtons();
    void ShowBuffering(const TFrameInfo& Info, TTimeredBuffer* Buffer, TChartPlaceholder* Chart);
    void ShowReady();
    void RateUpBasic(int Delta);
    void RateUpSignal(const TFrameInfo& Info);
    [[nodiscard]] TChartPlaceholder* BasicPageChart() const;
    [[nodiscard]] TChartPlaceholder* SignalPageChart() const;

    // DeviceForm_Rds.cpp
    void ShowRds(const QByteArray& Payload);

    bool FFormCreated = false;
    std::unique_ptr<TMultiDisplay> MD;
    TSignalCollector SC;
    std::unique_ptr<TTimeredBuffer> TBBasic;
    std::unique_ptr<TTimeredBuffer> TBSignal;
    std::array<std::unique_ptr<TValueCollector>, fmcCount> FMCA;
    TTunerSwitches TS;
    TStatusState FStatusState;
    QTimer* FStatusTimer = nullptr;
    TAuthStatus FAuthenticated = asNoAuth;
    QByteArray Digest;
    bool FRequestFreeze = false;
    bool FFreezed = false;
    QPointer<TBalloon> FPresetBalloon;
    QString UnitsS = QStringLiteral("kHz");
    double FUnitFactor = 1.0;
    TSignalSet st = 0;
    bool FSignalChangeConfirmed = false;
    RES_RMT_GET_PAR_BASIC FLastBasic{};
    bool FHaveLastBasic = false;
    int32_t FTunedDisplayFreq = -1; // 10 kHz units, as last reported by the receiver
    RMT_SET_FFT FLastSignalCmdFFT = RMT_SET_FFT_TEMPLATE;
    RMT_SET_SCOPE FLastSignalCmdScope = RMT_SET_SCOPE_TEMPLATE;
    double FLastMPXPower = -32000;
    int64_t FLastMPXPowerAdd = 0; // ms since the epoch
    int64_t LastRepaint = 0;
    int64_t FBuffering = 0;       // ms since the epoch of the last statistics reset
    int64_t FBufferingSignal = 0; // ... of the last signal confirmation
    bool FBuffInverse = false;
    bool FBuffInverseSignal = false;
    TRdsTexts FRds = TRdsTexts::Cleared();
    // What the value balloons show: nothing yet, "Buffering", or the statistics.
    enum class TBalloonTexts { None, Buffering, Values };
    TBalloonTexts FBalloonTexts = TBalloonTexts::None;
    // What a device's listeners last saw of a failing attempt (reason texts).
    bool FSawSocketError = false;
    int FCurrentPage = dpMain;
};

// The four-state LED glyph of the switch buttons: cells up (red), disabled
// (grey), pressed (cyan), down (green), each width x height, side by side.
[[nodiscard]] QImage MakeGlyph(int Width, int Height);
// Icon of a checkable button whose modes come from the glyph's cells.
[[nodiscard]] QIcon GlyphIcon(const QImage& Glyph, int Width);
// Turns a small button into a colour swatch.
void ColorizeButton(QAbstractButton* Button, const QColor& Colour);
// Enables or disables every control inside Container, recursively, leaving
// the container itself as it is.
void EnableControl(QWidget* Container, bool Enabled);
// The centred banner: white on red (red on white with Inverse), 24 pt bold.
void OutCenterText(QPainter& Canvas, const QRect& Rect, bool Inverse, const QString& Text);
// The caption of a preset button: the frequency in MHz, "%3.2f", right-aligned to six.
[[nodiscard]] QString PresetCaption(int32_t FreqKHz);
// A refresh code of the stored configuration (100 ms per step), held to the
// receiver's range: a damaged record must neither stop the streams nor make
// the period overflow.
[[nodiscard]] inline int RefreshCode(int32_t Code) {
    return std::clamp<int32_t>(Code, REFRESH_100, REFRESH_1000);
}
