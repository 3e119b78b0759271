#pragma once
// The window of one receiver: the view of its receiver session.
//
// Ten pages of live measurements above the front panel (FrontPanel.h) and a
// status line. The conversation with the receiver is the session's
// (ReceiverSession.h): the window composes its pages, renders what the
// session reports and forwards what the operator does. Each page is a class
// of its own with private widgets; the window asks it for what it wants
// shown and never reaches into it.
//
// Everything runs on the UI thread. CleanUp stops the session's timing
// buffers before anything their handlers use goes away.
#include "CustomDeviceForm.h"
#include "ReceiverSession.h"
#include "StatusLine.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTabWidget;
class QTimer;
class TChart;
class TPrintPreviewForm;
struct TReportPageInput;
class THistoryChart;
class THistoryRedraw;
class TDeviationPage;
class TFMGraphPage;
class TFrontPanel;
class TMainPage;
class TPowerPage;
class TRdsPage;
class TStereoPage;
class TTracePage;
class TBalloon;
class TMultiDisplay;

class TDeviceForm : public TCustomDeviceForm {
    Q_OBJECT
public:
    explicit TDeviceForm(QWidget* Owner = nullptr);
    ~TDeviceForm() override;

    // Binds the window and its session to a device and applies its
    // configuration; binding to no device leaves the window as it is.
    void SetDevice(TDev* Device) override;
    // A changed configuration is applied to the window before the session.
    void OnAction(TDev* Sender, TdAction Action) override;
    [[nodiscard]] TReceiverSession& Session() { return FSession; }
    [[nodiscard]] const TReceiverSession& Session() const { return FSession; }
    // Whether the device's link is held by "Keep connected" (the owner's
    // connection watchdog): closing the window then leaves it connected.
    using TKeptConnected = std::function<bool(const TDev* Device)>;
    void SetKeptConnected(TKeptConnected Kept) { FKeptConnected = std::move(Kept); }

    // Applies the bound device's configuration to the window and the session.
    void AlterDeviceConfig();
    // Deviation units: true kHz (RDS), false percent of 75 kHz (RBDS).
    void AlterRBDS(bool kHzUnits);
    void EnableForm(bool Enabled);
    void EnableRadio(bool Enabled);
    void DrawStatus(const QString& Text, const QColor& Bg, const QColor& Fg, bool Blink);
    // One tick of the status line's blink timer: swaps its colours.
    void StatusBlinkTick();
    // Redraws the named groups, always in the order of their flags.
    void ApplyFMC(TRedrawGroups Groups);

    // The page showing, by TDevicePage.
    [[nodiscard]] int CurrentPage() const;
    void SetCurrentPage(int Page);
    [[nodiscard]] bool PagesEnabled() const;

    // What the window shows, for the report printer and for tests.
    [[nodiscard]] const TStatusState& StatusState() const { return FStatusLine->State(); }
    [[nodiscard]] bool StatusBlinking() const { return FStatusLine->Blinking(); }
    [[nodiscard]] TMultiDisplay& Display();
    [[nodiscard]] TBalloon* PresetBalloon() const;
    [[nodiscard]] const TMainPage& MainPage() const { return *FMainPage; }
    [[nodiscard]] TFrontPanel& FrontPanel() { return *FFrontPanel; }
    [[nodiscard]] int64_t LastRepaint() const { return FLastRepaint; }

    // "Print" (DeviceForm_Print.cpp): freezes the statistics, opens the
    // report's preview modally, and afterwards leaves the window frozen only
    // if it was frozen (or asked to freeze) before.
    void PrintReport();
    // The chart of the open signal page for the report's page 4; null when
    // no signal page is open.
    [[nodiscard]] TChart* SignalPageReportChart() const;

signals:
    // Every text the status line takes, as it takes it (the device tree and
    // the report follow the line through this).
    void StatusChanged(const QString& Text);
    // The report's preview is about to be shown (modally).
    void ReportOpened(TPrintPreviewForm* Preview);

protected:
    void CleanUp() override;
    // Closing the window is the operator's disconnect (DeviceForm.cpp).
    void closeEvent(QCloseEvent* Event) override;
    // A window shown again (or restored) draws the history charts it skipped.
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    // DeviceForm.cpp
    void BuildLayout();
    void ConnectPages();
    void ConnectFrontPanel();
    // Changes the device's configuration, hands it to the device (which
    // re-applies it to the window) and asks for it to be stored.
    void ChangeConfig(const std::function<void(TDeviceConfig&)>& Change);
    void ShowPage(int Page);
    // "Settings": the device settings dialog; "OK" changes and stores the configuration.
    void EditSettings();

    // DeviceForm_View.cpp: what the session reports, rendered.
    void ConnectSession();
    void ShowStatus(const TSessionStatus& Status);
    void ShowEnabling();
    void ShowBanner(TFrameSource Source, const QString& Text, bool Inverse);
    void ShowBasicFrame(const RES_RMT_GET_PAR_BASIC& Record);
    void ShowSignalFrame(const RES_RMT_PER_SIGNAL& Record);
    void ShowUnits();
    void ShowPower();
    void ClearValues();
    void RefreshBalloon(int Channel);
    void RefreshShownBalloons();
    [[nodiscard]] THistoryChart* BasicPageChart() const;
    // The chart that takes the basic frames' banners while Page is on show.
    [[nodiscard]] THistoryChart* BasicChartOf(int Page) const;
    // A page change: every banner but the new page's own goes.
    void DropBannersOffPage(int Page);
    // The history charts are drawn once per pass of the event loop (one
    // frame tick), for the page on show only.
    void ScheduleHistory();
    void FlushHistory();
    // Redraw groups 16, 32 and 128: the trace page on show.
    void RedrawTraces(TRedrawGroups Groups);
    [[nodiscard]] TTracePage* TracePage(int Page) const;
    // Redraw group 64: the stereo page from the trace collector, while it is
    // the page on show in a window on screen.
    void DrawStereo();

    // DeviceForm_Print.cpp
    void LayOutReportPages();
    [[nodiscard]] TReportPageInput SignalReportPage(const QString& Stamp) const;

    TReceiverSession FSession;
    TKeptConnected FKeptConnected;
    bool FFormCreated = false;
    QTabWidget* FPages = nullptr;
    TMainPage* FMainPage = nullptr;
    TRdsPage* FRdsPage = nullptr;
    TFMGraphPage* FFMGraphPage = nullptr;
    TDeviationPage* FDeviationPage = nullptr;
    TPowerPage* FPowerPage = nullptr;
    TTracePage* FOscilloscopePage = nullptr;
    TTracePage* FMPXSpectrumPage = nullptr;
    TTracePage* FRFSpectrumPage = nullptr;
    TStereoPage* FStereoPage = nullptr;
    TFrontPanel* FFrontPanel = nullptr;
    TStatusLine* FStatusLine = nullptr;
    // The traces a signal frame draws, from the trace page's check boxes.
    TSignalSet FDisplaySet = 0;
    int64_t FLastRepaint = 0;
    std::unique_ptr<THistoryRedraw> FHistory;
    QTimer* FHistoryFlush = nullptr;
    int FCurrentPage = dpMain;
    // A stereo frame came while the window was hidden or minimized: the page
    // is drawn when the window shows again.
    bool FStereoStale = false;
};
