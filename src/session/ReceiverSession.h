#pragma once
// The conversation with one receiver, without a window.
//
// A session attaches to a device (TDev) and carries the whole command
// exchange: it chooses and starts the connection when the device is asked to
// connect, authorizes, starts the data streams, routes every received packet,
// feeds the two frame timing buffers, detects a retune, raises the periods of
// a slow link and keeps the status texts. It holds what is known of the
// receiver (switch echo, last basic frame, RDS texts, statistics, traces) and
// takes the operator's intents (tune, switch, store or pick a preset, look at
// a page, choose a trace source, freeze).
//
// A view (the device window) renders that state: the session tells it what
// changed through its signals and never touches a widget. So the session
// links Qt Core only, and tests and headless tools run it as it is.
//
// Everything runs on the UI thread. The frame timing buffers hand their
// events over to this thread; Stop ends them before anything their handlers
// use goes away.
#include "ConnectionChoice.h"
#include "Dev.h"
#include "FrameTimingBuffer.h"
#include "Freq.h"
#include "RdsDecode.h"
#include "SessionTypes.h"
#include "SignalCollector.h"
#include "ValueCollector.h"
#include "VantorCommands.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A session for a device window, or for a service with no view (the
// round-the-clock monitor). A headless session never asks for signal frames,
// so its signal buffer does not tick, and keeps no statistics: their
// histories and distributions exist for the window's charts, and a fleet of
// a thousand receivers would pay for them in every frame and in memory.
enum class TSessionKind { Window, Headless };

class TReceiverSession : public QObject {
    Q_OBJECT
public:
    explicit TReceiverSession(QObject* Parent = nullptr, TSessionKind Kind = TSessionKind::Window);
    ~TReceiverSession() override;

    // Attaches the session to a device's events (null detaches it); the
    // device's configuration is applied at once.
    void SetDevice(TDev* Device);
    [[nodiscard]] TDev* Device() const { return FDevice; }
    // Stops the basic stream and both timing buffers (serving what they hand
    // over meanwhile). Idempotent; the destructor calls it.
    void Stop();

    // --- the operator's intents ---
    // Connects when disconnected, disconnects when connected.
    void ToggleConnection();
    // The connection the operator picked; None lets the configuration decide.
    void SelectConnection(TConnKind Kind) { FSelectedKind = Kind; }
    // Tunes to a frequency in MHz, snapped to the receiver's raster; returns
    // the kHz sent (TuneRequested tells the view as well).
    int32_t Tune(double MHz);
    void SelectPreset(int Index);
    // Stores the tuned frequency (and, when so configured, the station name)
    // into a preset.
    void StorePreset(int Index);
    void SetSwitches(TSwitchButton Pressed);
    void ToggleFreeze();
    // Withdraws a freeze that was asked for but not yet taken (no packet came
    // since, e.g. the link went); a freeze already taken stays.
    void CancelFreezeRequest();
    // The page the operator looks at: the stream of the page left stops, the
    // new page's stream is requested.
    void ShowPage(int Page);
    // A new source or analysis window on a trace page: the request is sent again.
    void ChooseTrace(int Page, E_SRC Source, E_FFTWIN Window);
    // Deviation units: true kHz (RDS), false percent of 75 kHz (RBDS).
    void SetDeviationUnits(bool kHzUnits);
    // History window spans: minutes for the level history, 15-minute steps
    // for MPX power, each held to 1 and the longest history kept (the range
    // of the window's track bars), so a span out of a damaged or hand-edited
    // record draws what the window's label says.
    void SetWindowSpan(int Minutes);
    void SetPowerWindowSpan(int Steps);
    [[nodiscard]] int MaxWindowSpan() const;
    [[nodiscard]] int MaxPowerWindowSpan() const;

    // --- requests to the receiver; nothing is sent without a device ---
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

    // --- device listeners ---
    void OnStatus(TDev* Sender, TConnStatus Status);
    void OnPacket(TDev* Sender, const TChange* Changes, int Count);
    void OnAction(TDev* Sender, TdAction Action);
    // Frame timing events of both buffers.
    void OnTime(TTimeredBuffer* Sender, const TFrameInfo* Info);
    void OnRateUp(TTimeredBuffer* Sender, const TFrameInfo* Info);
    void OnRateDn(TTimeredBuffer* Sender, const TFrameInfo* Info);

    // Clears every collector, the switch echo, the traces, both buffers and
    // the RDS group indicators.
    void Reset();
    // Empties the RDS texts and tells the view to empty its value texts.
    void Clear();
    // Applies the device's configuration: spans, deviation limits, refresh rates.
    void ApplyConfig();
    [[nodiscard]] bool IsBuffering();
    [[nodiscard]] bool IsBufferingSignal();

    // A trace page that has had no frame of its stream for this long (none
    // since the request, or none since the last one) says in the status line
    // what is missing: the acknowledgement of the request, or its frames.
    static constexpr int64_t SIGNAL_MISSING_MS = 5000;

    // --- state ---
    [[nodiscard]] TAuthStatus Authenticated() const { return FAuthenticated; }
    // The switch echo of the frames the basic buffer has shown: what the
    // window's measurements were taken with.
    [[nodiscard]] const TTunerSwitches& Switches() const { return FSwitches; }
    // The receiver's settings as the newest basic frame off the wire reports
    // them, with what was commanded since and is not echoed yet. The timing
    // buffer shows frames seconds after they come; commands, presets, the
    // switch buttons, the frequency field and the RDS decoding start from
    // these, so that nothing sent undoes what the receiver already did or
    // was just told. Initialized once a frame of the connection has come.
    [[nodiscard]] const TTunerSwitches& ReceiverSwitches() const { return FReceiver; }
    // How long a command waits for the receiver's echo before its frames are
    // believed again (the receiver refused the setting): this long plus two
    // basic periods.
    static constexpr int64_t ECHO_WAIT_MS = 2000;
    [[nodiscard]] const TSessionStatus& Status() const { return FStatus; }
    // Answers that came when no request of the session waited for them
    // (firmware version, authorization, set-up, trace acknowledgement): a
    // station's text can spell one, and the receiver answers each request
    // once. Dropped and counted since the session was made.
    [[nodiscard]] int64_t DroppedAnswers() const { return FDroppedAnswers; }
    [[nodiscard]] const TLinkControls& LinkControls() const { return FLinkControls; }
    // A connection the session started is in use (connecting or connected).
    [[nodiscard]] bool LinkInUse() const { return FLinkInUse; }
    [[nodiscard]] bool FormEnabled() const { return FFormEnabled; }
    [[nodiscard]] bool RadioEnabled() const { return FRadioEnabled; }
    [[nodiscard]] const RES_RMT_GET_PAR_BASIC& LastBasic() const { return FLastBasic; }
    [[nodiscard]] bool HasLastBasic() const { return FHaveLastBasic; }
    // 10 kHz units, as the receiver last reported it; -1 before the first
    // basic frame of a connection.
    [[nodiscard]] int32_t TunedDisplayFreq() const { return FTunedDisplayFreq; }
    [[nodiscard]] const TRdsTexts& RdsTexts() const { return FRds; }
    [[nodiscard]] bool RequestFreeze() const { return FRequestFreeze; }
    [[nodiscard]] bool Freezed() const { return FFreezed; }
    [[nodiscard]] bool SignalChangeConfirmed() const { return FSignalChangeConfirmed; }
    // The deviation unit and factor of the receiver's RDS mode (kHz and 1
    // until its first echo): levels, limits, thresholds and texts all use
    // these, never the factor stored in the configuration.
    [[nodiscard]] const QString& Units() const { return FUnits; }
    [[nodiscard]] double UnitFactor() const { return FUnitFactor; }
    [[nodiscard]] int Page() const { return FPage; }
    [[nodiscard]] const TTraceChoice& Trace(int Page) const;
    [[nodiscard]] const RMT_SET_FFT& LastSignalCmdFFT() const { return FLastSignalCmdFFT; }
    [[nodiscard]] const RMT_SET_SCOPE& LastSignalCmdScope() const { return FLastSignalCmdScope; }
    [[nodiscard]] TTimeredBuffer* BasicBuffer() const { return FBasicBuffer.get(); }
    [[nodiscard]] TTimeredBuffer* SignalBuffer() const { return FSignalBuffer.get(); }
    [[nodiscard]] TSignalCollector& Collector() { return FTraces; }
    [[nodiscard]] const TValueCollector& Statistics(int Channel) const {
        return *FStatistics[static_cast<size_t>(Channel)];
    }
    [[nodiscard]] TStatisticsState StatisticsState() const { return FStatisticsState; }
    // The last MPX power value added, dBr.
    [[nodiscard]] double LastMPXPower() const { return FLastMPXPower; }
    [[nodiscard]] QString DeviceName() const;

signals:
    // Every text the status line takes, as it takes it.
    void StatusChanged(const TSessionStatus& Status);
    // The page control or the radio controls are to be enabled or disabled
    // (emitted when either changes).
    void EnablingChanged();
    // The connection selector and the connect button.
    void LinkControlsChanged();
    // The connection the session chose for connecting (None: nothing usable).
    void ConnectionChosen(TConnKind Kind);
    // A buffering banner for the chart of the page showing; an empty text
    // removes it.
    void BannerChanged(TFrameSource Source, const QString& Text, bool Inverse);
    // The receiver has been retuned; the front panel shows DisplayFreq (10 kHz units).
    void Retuned(int32_t DisplayFreq);
    // The last basic frame of a timing tick, shown after the statistics took it.
    void BasicFrameShown(const RES_RMT_GET_PAR_BASIC& Record);
    // The last signal frame of a timing tick, after the traces took it.
    void SignalFrameShown(const RES_RMT_PER_SIGNAL& Record);
    // The switch echo of the shown frames changed.
    void SwitchesEchoed();
    // ReceiverSwitches() changed: a frame came with other settings, or a
    // command went out.
    void ReceiverSwitchesChanged();
    // The deviation units changed (Units(), UnitFactor()).
    void UnitsChanged();
    void RdsChanged();
    // The value texts are to be emptied.
    void Cleared();
    // The statistics took new values (or started buffering).
    void StatisticsChanged();
    // A new MPX power value was added.
    void PowerMeasured();
    void RedrawRequested(TRedrawGroups Groups);
    void FreezeChanged();
    // The session sent a tuning command for this frequency.
    void TuneRequested(int32_t KHz);
    // A trace page's source was set back to its default by a new request.
    void TraceChoiceChanged(int Page);
    // The device's configuration changed here and should be stored.
    void StoreRequested();
    // An answer nobody waited for was dropped; FirstOfLink for the first one
    // of the connection (the session writes it to the log, later ones are
    // only counted).
    void AnswerDropped(quint16 CommandID, bool FirstOfLink);

private:
    // ReceiverSession_Exchange.cpp
    void Push(const QByteArray& Payload);
    void PerformConnect();
    void RequestPageSignal(int Page);
    void StopPageSignal(int Page);
    void MarkSignalChange(bool Confirmed);
    void DoBuffer(const TChange& Change, uint16_t CommandID);
    void HandleFwVersion(const QByteArray& Payload);
    void HandleAuthorize(const QByteArray& Payload);
    // Takes an answer a request waits for (Awaited true, or a count above
    // zero), or drops it and says so.
    [[nodiscard]] bool TakeAnswer(bool& Awaited, uint16_t CommandID);
    [[nodiscard]] bool TakeAnswer(int& Awaited, uint16_t CommandID);
    void DropAnswer(uint16_t CommandID);
    void ForgetAwaitedAnswers();
    void ShowRds(const QByteArray& Payload);
    // The settings of a basic frame as it arrives (ReceiverSwitches).
    void TakeReceivedSwitches(const QByteArray& Payload);
    // A command went out that sets Fields to the values in Sent.
    void Commanded(const TTunerSwitches& Sent, unsigned Fields);
    void ForgetReceiver();
    [[nodiscard]] E_REFRESH SignalRefresh() const;

    // ReceiverSession_Frames.cpp
    void OnTimeBasic(const TFrameInfo& Info);
    void OnTimeSignal(const TFrameInfo& Info);
    void AddBasicStatistics(const RES_RMT_GET_PAR_BASIC& Record, int64_t Now);
    void ShowBasicFrame(const RES_RMT_GET_PAR_BASIC& Record);
    void ApplySwitchEcho(const RES_RMT_GET_PAR_BASIC& Record);
    // Deviation units from the echoed RDS mode, and the stored factor with them.
    void FollowReceiverUnits(bool ModeChanged);
    void ShowBuffering(const TFrameInfo& Info, TFrameSource Source);
    // How long the trace page has waited for its stream, ms, and what the
    // status line says of it once that is SIGNAL_MISSING_MS or more.
    [[nodiscard]] int64_t SignalMissingMs() const;
    [[nodiscard]] QString MissingSignalText(int64_t Ms) const;
    void ShowReady();
    void RateUpBasic(int Delta);
    // One step down towards the configured basic period (the buffer says the
    // link has kept up; FrameTimingBuffer.h states the rule).
    void RateDownBasic();
    // The basic stream at a new period: asked for and its queue started
    // afresh; the measurements go on.
    void ChangeBasicRate(int PeriodMs);
    // The basic stream of a new link, at the configured period.
    void StartBasicStream();
    void RateUpSignal(const TFrameInfo& Info);

    // ReceiverSession_Status.cpp
    void DrawStatus(const QString& Text, TStatusLook Look, bool Blink);
    void ShowConnStatus(TConnStatus Status);
    void SetEnabling(bool Form, bool Radio);
    void SetRadioEnabled(bool Enabled);
    void SetLinkControls(const TLinkControls& Controls);

    void ToggleDeviceListeners(TDev* Device);

    TDev* FDevice = nullptr;
    bool FStopped = false;
    TSignalCollector FTraces;
    std::unique_ptr<TTimeredBuffer> FBasicBuffer;
    std::unique_ptr<TTimeredBuffer> FSignalBuffer;
    std::array<std::unique_ptr<TValueCollector>, fmcCount> FStatistics;
    TTunerSwitches FSwitches;
    // The fields of a TTunerSwitches a command sets; bit i is field i of
    // FCommanded.
    enum TSwitchField : unsigned {
        sfFrequency = 1,
        sfInput = 2,
        sfATT = 4,
        sfDMPH = 8,
        sfStereo = 16,
        sfSCA = 32,
        sfRDS = 64
    };
    static constexpr int SWITCH_FIELD_COUNT = 7;
    TTunerSwitches FReceiver;
    // A field a command set: the value sent, and the values the receiver's
    // frames may still show from before it took the command. Pending until a
    // frame echoes the value, a frame shows another value still (the receiver
    // was set from elsewhere), or the echo wait is over.
    struct TCommandedField {
        bool Pending = false;
        int32_t Wanted = 0;
        std::vector<int32_t> Before;
    };
    std::array<TCommandedField, SWITCH_FIELD_COUNT> FCommanded{};
    int64_t FCommandedAt = 0; // ms since the epoch of the last command
    TSessionStatus FStatus;
    TLinkControls FLinkControls;
    bool FLinkInUse = false;
    bool FFormEnabled = false;
    bool FRadioEnabled = false;
    TAuthStatus FAuthenticated = asNoAuth;
    QByteArray FDigest;
    // The answers the requests sent on this link still wait for.
    bool FAwaitFw = false;
    bool FAwaitAuth = false;
    bool FAwaitNV = false;
    int FAwaitSignalAcks = 0;
    int64_t FDroppedAnswers = 0;
    bool FDroppedOnLink = false;
    bool FRequestFreeze = false;
    bool FFreezed = false;
    QString FUnits = QStringLiteral("kHz");
    double FUnitFactor = 1.0;
    bool FSignalChangeConfirmed = false;
    RES_RMT_GET_PAR_BASIC FLastBasic{};
    bool FHaveLastBasic = false;
    int32_t FTunedDisplayFreq = -1;
    // A "Ready" tick came before the first basic frame of the connection; the
    // frame makes the window ready.
    bool FReadyWithheld = false;
    RMT_SET_FFT FLastSignalCmdFFT = RMT_SET_FFT_TEMPLATE;
    RMT_SET_SCOPE FLastSignalCmdScope = RMT_SET_SCOPE_TEMPLATE;
    // No power taken since the last reset: below anything a frame can carry.
    static constexpr double NO_MPX_POWER = -32000;
    double FLastMPXPower = NO_MPX_POWER;
    int64_t FLastMPXPowerAdd = 0; // ms since the epoch
    int64_t FBuffering = 0;       // ms since the epoch of the last statistics reset
    int64_t FBufferingSignal = 0; // ... of the last signal confirmation
    int64_t FSignalRequested = 0; // ... of the last spectrum or scope request
    // The basic period the configuration asks for, ms; a slow link may run
    // at a longer one for a while (the buffer's FrameRate).
    int FConfiguredRateB = 100;
    bool FBuffInverse = false;
    bool FBuffInverseSignal = false;
    TRdsTexts FRds = TRdsTexts::Cleared();
    TSessionKind FKind = TSessionKind::Window;
    TStatisticsState FStatisticsState = TStatisticsState::None;
    // A transport that cannot say why it failed reported a socket error.
    bool FSawSocketError = false;
    int FPage = dpMain;
    TConnKind FSelectedKind = TConnKind::None;
    std::array<TTraceChoice, dpCount> FTraceChoice{};
};
