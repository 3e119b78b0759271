// The command exchange: choice and start of the connection, authorization,
// the data streams, packet dispatch and the requests.
#include "ReceiverSession.h"

#include "ConnectionFactory.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

void TReceiverSession::Push(const QByteArray& Payload) {
    if (FDevice != nullptr)
        FDevice->PushCommand(Payload, true);
}

void TReceiverSession::GetFW() {
    FAwaitFw = FAwaitFw || FDevice != nullptr;
    Push(MakeRmtGetFwVer());
}

void TReceiverSession::GetAuth(const QByteArray& Password, int64_t TimeStamp) {
    if (FDevice == nullptr)
        return;
    FDigest = AuthDigest(TimeStamp, Password);
    FAwaitAuth = true;
    Push(MakeRmtGetAuthorize(FDigest));
}

void TReceiverSession::GetNV() {
    FAwaitNV = FAwaitNV || FDevice != nullptr;
    Push(MakeRmtGetNV());
}

void TReceiverSession::GetForbid() {
    Push(MakeRmtGetForbid());
}

void TReceiverSession::GetBasic(int PeriodMs) {
    Push(MakeRmtSetParBasic(PeriodMs));
}

void TReceiverSession::StopBasic() {
    Push(MakeRmtSetParBasic(0));
}

void TReceiverSession::GetFFT(E_ATT Att, E_SCA Sca, E_FFTWIN Window, E_SRC Source, E_REFRESH Refresh) {
    if (FDevice == nullptr)
        return;
    Push(MakeRmtSetFFT(Att, Sca, Window, Source, Refresh));
    ++FAwaitSignalAcks;
    FSignalRequested = QDateTime::currentMSecsSinceEpoch();
    FTraces.Reset();
    MarkSignalChange(false);
    FLastSignalCmdFFT = RMT_SET_FFT_TEMPLATE;
    FLastSignalCmdFFT.ATT = Att;
    FLastSignalCmdFFT.SCA = Sca;
    FLastSignalCmdFFT.FFTWindow = Window;
    FLastSignalCmdFFT.Source = Source;
    FLastSignalCmdFFT.RefreshRate = Refresh;
    FLastSignalCmdScope.RefreshRate = REFRESH_OFF;
}

void TReceiverSession::GetSCOPE(E_ATT Att, E_SCA Sca, E_SRC Source, E_REFRESH Refresh) {
    if (FDevice == nullptr)
        return;
    Push(MakeRmtSetScope(Att, Sca, Source, Refresh));
    ++FAwaitSignalAcks;
    FSignalRequested = QDateTime::currentMSecsSinceEpoch();
    FTraces.Reset();
    MarkSignalChange(false);
    FLastSignalCmdScope = RMT_SET_SCOPE_TEMPLATE;
    FLastSignalCmdScope.swATT = Att;
    FLastSignalCmdScope.SCA = Sca;
    FLastSignalCmdScope.Source = Source;
    FLastSignalCmdScope.RefreshRate = Refresh;
    FLastSignalCmdFFT.RefreshRate = REFRESH_OFF;
}

void TReceiverSession::ResendSignalRequest(E_REFRESH Refresh) {
    // At most one of the two stored requests has a refresh: the running one.
    if (FLastSignalCmdFFT.RefreshRate != REFRESH_OFF) {
        const RMT_SET_FFT f = FLastSignalCmdFFT;
        GetFFT(f.ATT, f.SCA, f.FFTWindow, f.Source, Refresh);
    } else if (FLastSignalCmdScope.RefreshRate != REFRESH_OFF) {
        const RMT_SET_SCOPE s = FLastSignalCmdScope;
        GetSCOPE(s.swATT, s.SCA, s.Source, Refresh);
    }
}

void TReceiverSession::MarkSignalChange(bool Confirmed) {
    FSignalChangeConfirmed = Confirmed;
    // Frames of the request before are of no use any more; a confirmation
    // starts the timing afresh.
    FSignalBuffer->Clear();
    if (Confirmed) {
        FSignalBuffer->Reset();
        FBufferingSignal = QDateTime::currentMSecsSinceEpoch();
    } else {
        FTraces.Reset();
    }
}

E_REFRESH TReceiverSession::SignalRefresh() const {
    const int code = FDevice != nullptr && FDevice->Config() != nullptr ? FDevice->Config()->RefreshRateS : 1;
    return static_cast<E_REFRESH>(RefreshCode(code));
}

void TReceiverSession::RequestPageSignal(int Page) {
    if (!IsSignalPage(Page))
        return;
    const E_REFRESH refresh = SignalRefresh();
    TTraceChoice& choice = FTraceChoice[static_cast<size_t>(Page)];
    // A new stream starts from the page's own source; the analysis window is
    // the one chosen.
    if (Page != dpStereo) {
        choice.Source = Page == dpMPXSpectrum ? SRC_MPX : SRC_IF;
        emit TraceChoiceChanged(Page);
    }
    switch (Page) {
    case dpOscilloscope:
        GetSCOPE(FReceiver.ATT, FReceiver.SCA, SRC_IF, refresh);
        break;
    case dpStereo:
        GetSCOPE(FReceiver.ATT, FReceiver.SCA, SRC_LRMEASURE, refresh);
        break;
    case dpMPXSpectrum:
        GetFFT(FReceiver.ATT, FReceiver.SCA, choice.Window, SRC_MPX, refresh);
        break;
    case dpRFSpectrum:
        GetFFT(FReceiver.ATT, FReceiver.SCA, choice.Window, SRC_IF, refresh);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Connecting
// ---------------------------------------------------------------------------

void TReceiverSession::PerformConnect() {
    TDev* dev = FDevice;
    if (dev == nullptr || FLinkInUse)
        return;
    TConnKind kind = FSelectedKind;
    if (kind == TConnKind::None && dev->Config() != nullptr)
        kind = KindFromConfig(*dev->Config());
    if (dev->Config() == nullptr || !KindUsable(*dev->Config(), kind))
        kind = TConnKind::None;
    FSelectedKind = kind;
    emit ConnectionChosen(kind);
    if (kind == TConnKind::None) {
        dev->Disconnect();
        return;
    }
    const TConnectionParams params = ParamsFor(*dev->Config(), kind);
    FSawSocketError = false;
    // A connection of the same kind takes the new parameters; otherwise a new
    // one replaces it, and the device frees the old one.
    TConn* current = dev->Conn();
    if (current == nullptr || !ApplyConnectionParams(*current, params)) {
        std::unique_ptr<TConn> made = MakeConnection(params, true);
        TConn* conn = made.get();
        dev->SetConn(std::move(made));
        dev->SetSilent(false);
        conn->SetSilent(dev->Silent());
    }
    (void)dev->Conn()->Connect();
}

// ---------------------------------------------------------------------------
// Device listeners
// ---------------------------------------------------------------------------

void TReceiverSession::OnAction(TDev* /*Sender*/, TdAction Action) {
    switch (Action) {
    case daConnect: {
        TLinkControls busy;
        busy.SelectorEnabled = false;
        busy.OffersDisconnect = true;
        busy.ConnectEnabled = false;
        SetLinkControls(busy);
        PerformConnect();
        if (FDevice != nullptr && FDevice->Conn() != nullptr)
            FLinkInUse = true;
        break;
    }
    case daDisconnect: {
        TLinkControls idle;
        idle.ConnectEnabled = false;
        SetLinkControls(idle);
        FLinkInUse = false;
        if (FDevice != nullptr && FDevice->Conn() != nullptr)
            GetForbid();
        else
            SetLinkControls(TLinkControls{});
        break;
    }
    case daChangeConfig:
        ApplyConfig();
        break;
    default:
        break;
    }
}

void TReceiverSession::OnStatus(TDev* /*Sender*/, TConnStatus Status) {
    switch (Status) {
    case stConnected: {
        FTunedDisplayFreq = -1; // the first frame of a session starts afresh
        FReadyWithheld = false;
        ForgetReceiver();
        ForgetAwaitedAnswers();
        GetFW();
        Reset();
        Clear();
        TLinkControls c = FLinkControls;
        c.ConnectEnabled = true;
        SetLinkControls(c);
        break;
    }
    case stDisconnected: {
        if (FDevice != nullptr)
            FDevice->Disconnect();
        TLinkControls c = FLinkControls;
        c.ConnectEnabled = true;
        SetLinkControls(c);
        SetEnabling(false, false);
        break;
    }
    case stInvalidConnectionParams:
        // Refused before any attempt, so no disconnect follows: nothing holds
        // the link, and the next Connect chooses the connection afresh from
        // the configuration and the selector, as the operator has mended them.
        FLinkInUse = false;
        break;
    default:
        break;
    }
    ShowConnStatus(Status);
    if (Status == stDisconnected)
        FAuthenticated = asNoAuth;
}

void TReceiverSession::OnPacket(TDev* /*Sender*/, const TChange* Changes, int Count) {
    if (FRequestFreeze) {
        // Every display shows the moment of the freeze once more, then holds it.
        emit RedrawRequested(rgAll);
        FRequestFreeze = false;
        FFreezed = true;
        emit FreezeChanged();
    }
    for (int i = 0; i < Count; ++i) {
        TResponseHeader h{};
        if (!ReadResponseHeader(Changes[i].Data, h))
            continue;
        const uint16_t id = h.CommandID;
        switch (id) {
        case ID_RES_RMT_GET_FW_VER:
            HandleFwVersion(Changes[i].Data);
            break;
        case ID_RES_RMT_GET_AUTHORIZE:
            HandleAuthorize(Changes[i].Data);
            break;
        case ID_RES_RMT_DISCARD_FD:
        case ID_RES_RMT_DISCARD_FE:
            break;
        default:
            if (FAuthenticated == asAuth)
                DoBuffer(Changes[i], id);
            break;
        }
    }
}

void TReceiverSession::HandleFwVersion(const QByteArray& Payload) {
    RES_RMT_GET_FW_VER fw{};
    if (FDevice == nullptr || FDevice->Config() == nullptr || !ReadRecord(Payload, fw) ||
        !TakeAnswer(FAwaitFw, ID_RES_RMT_GET_FW_VER))
        return;
    const int64_t stamp = fw.Header.TimeStamp;
    GetAuth(FDevice->Config()->Password.Bytes(), stamp);
}

void TReceiverSession::HandleAuthorize(const QByteArray& Payload) {
    RES_RMT_GET_AUTHORIZE res{};
    if (!ReadRecord(Payload, res) || !TakeAnswer(FAwaitAuth, ID_RES_RMT_GET_AUTHORIZE))
        return;
    const bool same = FDigest.size() == 16 && std::memcmp(res.digest, FDigest.constData(), 16) == 0;
    if (same) {
        FAuthenticated = asAuth;
        // The pages open with the authorization, whatever the streams do
        // later: the operator can always change page or source.
        SetEnabling(true, FRadioEnabled);
        GetNV();
    } else {
        FAuthenticated = asWrongPass;
        if (FDevice != nullptr)
            FDevice->Disconnect();
    }
}

void TReceiverSession::DoBuffer(const TChange& Change, uint16_t CommandID) {
    TResponseHeader h{};
    if (!ReadResponseHeader(Change.Data, h))
        return;
    const int64_t stamp = h.TimeStamp;
    switch (CommandID) {
    case ID_RES_RMT_GET_NV:
        if (!TakeAnswer(FAwaitNV, CommandID))
            break;
        RequestPageSignal(FPage);
        StartBasicStream();
        break;
    case ID_RES_RMT_GET_PAR_BASIC:
        TakeReceivedSwitches(Change.Data);
        FBasicBuffer->AddFrame(Change.Data, stamp);
        break;
    case ID_RES_RMT_PER_SIGNAL:
        if (FSignalChangeConfirmed)
            FSignalBuffer->AddFrame(Change.Data, stamp);
        break;
    case ID_RES_RMT_PER_RDS:
        ShowRds(Change.Data);
        break;
    case ID_RES_RMT_SET_FFT:
    case ID_RES_RMT_SET_SCOPE:
        if (TakeAnswer(FAwaitSignalAcks, CommandID))
            MarkSignalChange(true);
        break;
    default:
        break;
    }
}

void TReceiverSession::ShowRds(const QByteArray& Payload) {
    RES_RMT_PER_RDS rec{};
    if (!ReadRecord(Payload, rec))
        return;
    if (FFreezed)
        return;
    // The mode decides the PTY names and whether the PI shows as call letters.
    // RDS frames are decoded and shown at once, without a timing buffer, so
    // the mode is the one of the newest basic frame off the wire, not that of
    // the frames the buffer shows seconds later.
    FRds = DecodeRds(rec, FReceiver.RDS, FRds);
    emit RdsChanged();
}

// ---------------------------------------------------------------------------
// The receiver's settings off the wire
// ---------------------------------------------------------------------------

void TReceiverSession::ForgetReceiver() {
    FReceiver = TTunerSwitches{};
    FCommanded = {};
    emit ReceiverSwitchesChanged();
}

namespace {

// Field i of the receiver's settings (in the order of the session's switch
// field bits), as a number.
int32_t ReceiverSetting(const TTunerSwitches& S, int Field) {
    switch (Field) {
    case 0:
        return S.Frequency;
    case 1:
        return S.Input;
    case 2:
        return S.ATT;
    case 3:
        return S.DMPH;
    case 4:
        return S.Stereo;
    case 5:
        return S.SCA;
    default:
        return S.RDS;
    }
}

void SetReceiverSetting(TTunerSwitches& S, int Field, int32_t Value) {
    switch (Field) {
    case 0:
        S.Frequency = Value;
        break;
    case 1:
        S.Input = static_cast<E_SINPUT>(Value);
        break;
    case 2:
        S.ATT = static_cast<E_ATT>(Value);
        break;
    case 3:
        S.DMPH = static_cast<E_DMPH>(Value);
        break;
    case 4:
        S.Stereo = static_cast<E_SWSTEREO>(Value);
        break;
    case 5:
        S.SCA = static_cast<E_SCA>(Value);
        break;
    default:
        S.RDS = static_cast<E_RDSMODE>(Value);
        break;
    }
}

} // namespace

void TReceiverSession::TakeReceivedSwitches(const QByteArray& Payload) {
    RES_RMT_GET_PAR_BASIC r{};
    if (!ReadRecord(Payload, r))
        return;
    TTunerSwitches got;
    got.Initialized = true;
    got.Frequency = r.Frequency;
    got.Input = r.Input;
    got.ATT = r.swATT;
    got.DMPH = r.Deemphasis;
    got.Stereo = r.swStereo;
    got.SCA = r.SCA;
    got.RDS = r.RBDSMode;
    // A command the receiver has not echoed within the wait was refused: its
    // frames are believed again.
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    const bool waitOver = now - FCommandedAt > ECHO_WAIT_MS + 2 * int64_t{FBasicBuffer->FrameRate()};
    for (int i = 0; i < SWITCH_FIELD_COUNT; ++i) {
        TCommandedField& c = FCommanded[static_cast<size_t>(i)];
        if (!c.Pending)
            continue;
        const int32_t value = ReceiverSetting(got, i);
        const bool fromBefore = std::find(c.Before.begin(), c.Before.end(), value) != c.Before.end();
        if (fromBefore && !waitOver) {
            // Sent before the receiver took the command: the command stands.
            SetReceiverSetting(got, i, c.Wanted);
            continue;
        }
        // The echo, a value set from elsewhere since, or a refusal.
        c.Pending = false;
        c.Before.clear();
    }
    if (got != FReceiver) {
        FReceiver = got;
        emit ReceiverSwitchesChanged();
    }
}

void TReceiverSession::Commanded(const TTunerSwitches& Sent, unsigned Fields) {
    const TTunerSwitches before = FReceiver;
    for (int i = 0; i < SWITCH_FIELD_COUNT; ++i) {
        if ((Fields & (1u << i)) == 0)
            continue;
        TCommandedField& c = FCommanded[static_cast<size_t>(i)];
        const int32_t was = ReceiverSetting(FReceiver, i);
        const int32_t wanted = ReceiverSetting(Sent, i);
        // Frames may still show the value before this command, and before
        // any earlier one the receiver has not echoed yet.
        if (!c.Pending)
            c.Before.clear();
        if (was != wanted && std::find(c.Before.begin(), c.Before.end(), was) == c.Before.end())
            c.Before.push_back(was);
        c.Pending = true;
        c.Wanted = wanted;
        SetReceiverSetting(FReceiver, i, wanted);
    }
    FCommandedAt = QDateTime::currentMSecsSinceEpoch();
    if (FReceiver != before)
        emit ReceiverSwitchesChanged();
}

// ---------------------------------------------------------------------------
// Answers the requests wait for
// ---------------------------------------------------------------------------

namespace {

Q_LOGGING_CATEGORY(lcSessionAnswers, "vantor.session.answers")

} // namespace

bool TReceiverSession::TakeAnswer(bool& Awaited, uint16_t CommandID) {
    if (Awaited) {
        Awaited = false;
        return true;
    }
    DropAnswer(CommandID);
    return false;
}

bool TReceiverSession::TakeAnswer(int& Awaited, uint16_t CommandID) {
    if (Awaited > 0) {
        --Awaited;
        return true;
    }
    DropAnswer(CommandID);
    return false;
}

void TReceiverSession::DropAnswer(uint16_t CommandID) {
    ++FDroppedAnswers;
    // The first of a link goes to the log; a station that spells records
    // keeps spelling them, and the count says how many more came.
    const bool first = !FDroppedOnLink;
    FDroppedOnLink = true;
    if (first)
        qCWarning(lcSessionAnswers).noquote()
            << QStringLiteral("%1: dropped an answer (record %2) no request waited for; a station's text may "
                              "spell records")
                   .arg(DeviceName())
                   .arg(CommandID);
    emit AnswerDropped(CommandID, first);
}

void TReceiverSession::ForgetAwaitedAnswers() {
    FAwaitFw = false;
    FAwaitAuth = false;
    FAwaitNV = false;
    FAwaitSignalAcks = 0;
    FDroppedOnLink = false;
}
