// The command exchange with the receiver: choice and start of the
// connection, authorization, the data streams, packet dispatch and the
// commands the controls send.
#include "DeviceForm.h"

#include "Freq.h"
#include "SerialTransport.h"
#include "TcpTransport.h"
#include "UsbTransport.h"
#include "lang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>
#include <cstring>

namespace {

QString IP2Str(uint32_t address) {
    return QString::asprintf("%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF),
                             static_cast<int>((address >> 16) & 0xFF),
                             static_cast<int>((address >> 8) & 0xFF), static_cast<int>(address & 0xFF));
}

enum class TConnKind { None, USB, COM, TCP };

// Maps the connection combo's text to a kind. Any text other than the three names gives None.
TConnKind KindOfText(const QString& text) {
    if (text == QLatin1String("USB"))
        return TConnKind::USB;
    if (text == QLatin1String("COM"))
        return TConnKind::COM;
    if (text == QLatin1String("TCP"))
        return TConnKind::TCP;
    return TConnKind::None;
}

QString TextOfKind(TConnKind kind) {
    switch (kind) {
    case TConnKind::USB:
        return QStringLiteral("USB");
    case TConnKind::COM:
        return QStringLiteral("COM");
    case TConnKind::TCP:
        return QStringLiteral("TCP");
    case TConnKind::None:
        break;
    }
    return {};
}

// The connection kind the configuration asks for when none is selected.
TConnKind KindFromConfig(const TDeviceConfig& C) {
    // A kind is usable only when it is enabled and has its address: a non-empty USB serial, a
    // non-empty port name or a non-zero IP address.
    const bool usb = C.USBEnabled != 0 && C.USBSerial.Len > 0;
    const bool com = C.COMEnabled != 0 && C.COMName.Len > 0;
    const bool tcp = C.TCPEnabled != 0 && C.TCPIP != 0;
    TConnKind kind = TConnKind::None;
    // With several defaults the later one wins: TCP over serial over USB.
    if (usb && C.USBDefault != 0)
        kind = TConnKind::USB;
    if (com && C.COMDefault != 0)
        kind = TConnKind::COM;
    if (tcp && C.TCPDefault != 0)
        kind = TConnKind::TCP;
    if (kind != TConnKind::None)
        return kind;
    // With no usable default, the first usable kind in the order USB, serial, TCP is taken. None
    // is returned when no kind is usable.
    if (usb)
        return TConnKind::USB;
    if (com)
        return TConnKind::COM;
    if (tcp)
        return TConnKind::TCP;
    return TConnKind::None;
}

// Decides by dynamic_cast whether an existing connection object already belongs to the class for
// kind. A null connection or None gives false.
bool IsKind(TConn* conn, TConnKind kind) {
    switch (kind) {
    case TConnKind::USB:
        return dynamic_cast<TConnUSBftdi*>(conn) != nullptr;
    case TConnKind::COM:
        return dynamic_cast<TConnCOM*>(conn) != nullptr;
    case TConnKind::TCP:
        return dynamic_cast<TConnTCPfun*>(conn) != nullptr;
    case TConnKind::None:
        break;
    }
    return false;
}

} // namespace

QString TDeviceForm::DeviceName() const {
    const TDev* dev = Device();
    return dev != nullptr && dev->Config() != nullptr ? dev->Config()->Name.Text() : QString();
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

void TDeviceForm::Push(const QByteArray& Payload) {
    // Every request goes through the device's command queue. Without a device the payload is
    // dropped.
    if (TDev* dev = Device())
        dev->PushCommand(Payload, true);
}

void TDeviceForm::GetFW() {
    Push(MakeRmtGetFwVer());
}

void TDeviceForm::GetAuth(const QByteArray& Password, int64_t TimeStamp) {
    if (Device() == nullptr)
        return;
    // The digest is kept so HandleAuthorize can compare the receiver's reply with it. It is
    // derived from the firmware reply's timestamp and the stored password.
    Digest = AuthDigest(TimeStamp, Password);
    Push(MakeRmtGetAuthorize(Digest));
}

void TDeviceForm::GetNV() {
    Push(MakeRmtGetNV());
}

void TDeviceForm::GetForbid() {
    Push(MakeRmtGetForbid());
}

void TDeviceForm::GetBasic(int PeriodMs) {
    Push(MakeRmtSetParBasic(PeriodMs));
}

void TDeviceForm::StopBasic() {
    // A period of 0 ms stops the basic frames.
    Push(MakeRmtSetParBasic(0));
}

void TDeviceForm::GetFFT(E_ATT Att, E_SCA Sca, E_FFTWIN Window, E_SRC Source, E_REFRESH Refresh) {
    if (Device() == nullptr)
        return;
    // After sending, SC is reset and the signal is marked unconfirmed, so frames of the previous
    // request are dropped until the receiver answers. The request is stored for
    // ResendSignalRequest. The stored scope request's refresh is turned off so only one of the two
    // counts as running.
    Push(MakeRmtSetFFT(Att, Sca, Window, Source, Refresh));
    SC.Reset();
    MarkSignalChange(false);
    FLastSignalCmdFFT = RMT_SET_FFT_TEMPLATE;
    FLastSignalCmdFFT.ATT = Att;
    FLastSignalCmdFFT.SCA = Sca;
    FLastSignalCmdFFT.FFTWindow = Window;
    FLastSignalCmdFFT.Source = Source;
    FLastSignalCmdFFT.RefreshRate = Refresh;
    FLastSignalCmdScope.RefreshRate = REFRESH_OFF;
}

void TDeviceForm::GetSCOPE(E_ATT Att, E_SCA Sca, E_SRC Source, E_REFRESH Refresh) {
    if (Device() == nullptr)
        return;
    // Mirror of GetFFT: stores the scope request and turns off the stored FFT request's refresh.
    Push(MakeRmtSetScope(Att, Sca, Source, Refresh));
    SC.Reset();
    MarkSignalChange(false);
    FLastSignalCmdScope = RMT_SET_SCOPE_TEMPLATE;
    FLastSignalCmdScope.swATT = Att;
    FLastSignalCmdScope.SCA = Sca;
    FLastSignalCmdScope.Source = Source;
    FLastSignalCmdScope.RefreshRate = Refresh;
    FLastSignalCmdFFT.RefreshRate = REFRESH_OFF;
}

void TDeviceForm::ResendSignalRequest(E_REFRESH Refresh) {
    // At most one of the two stored requests has a refresh: the running one.
    if (FLastSignalCmdFFT.RefreshRate != REFRESH_OFF) {
        // Repeats the running request with only its refresh changed. When neither request is
        // running, nothing is sent.
        const RMT_SET_FFT f = FLastSignalCmdFFT;
        GetFFT(f.ATT, f.SCA, f.FFTWindow, f.Source, Refresh);
    } else if (FLastSignalCmdScope.RefreshRate != REFRESH_OFF) {
        const RMT_SET_SCOPE s = FLastSignalCmdScope;
        GetSCOPE(s.swATT, s.SCA, s.Source, Refresh);
    }
}

void TDeviceForm::MarkSignalChange(bool Confirmed) {
    FSignalChangeConfirmed = Confirmed;
    // Frames of the request before are of no use any more; a confirmation
    // starts the timing afresh.
    TBSignal->Clear();
    // A confirmation also restarts the signal's 3 s buffering window. Without a confirmation, SC
    // is reset instead.
    if (Confirmed) {
        TBSignal->Reset();
        FBufferingSignal = QDateTime::currentMSecsSinceEpoch();
    } else {
        SC.Reset();
    }
}

E_REFRESH TDeviceForm::SignalRefresh() const {
    const TDev* dev = Device();
    // The configured signal refresh code, or 1 without a device or configuration, is mapped
    // through RefreshCode.
    const int code = dev != nullptr && dev->Config() != nullptr ? dev->Config()->RefreshRateS : 1;
    return static_cast<E_REFRESH>(RefreshCode(code));
}

void TDeviceForm::SetSwitches(TSwitchButton Pressed) {
    // Starts from the echoed state, so the command changes only the pressed group and keeps the
    // tuned frequency. Attenuator and de-emphasis values come from each button's offset from the
    // first button of its group; for example, swATT_20 - swATT_OFF gives 2. swCount sends nothing.
    E_SINPUT input = TS.Input;
    E_ATT att = TS.ATT;
    E_DMPH dmph = TS.DMPH;
    E_SWSTEREO stereo = TS.Stereo;
    E_SCA sca = TS.SCA;
    E_RDSMODE rds = TS.RDS;
    switch (Pressed) {
    case swANT:
        input = SINPUT_RF;
        break;
    case swMPX:
        input = SINPUT_MPXIN;
        break;
    case swATT_OFF:
    case swATT_10:
    case swATT_20:
    case swATT_30:
    case swATT_AUTO:
        att = static_cast<E_ATT>(Pressed - swATT_OFF);
        break;
    case swMono:
        stereo = SWSTEREO_FMONO;
        break;
    case swStereo:
        stereo = SWSTEREO_STEREO;
        break;
    case swDMPH_OFF:
    case swDMPH_50:
    case swDMPH_75:
        dmph = static_cast<E_DMPH>(Pressed - swDMPH_OFF);
        break;
    case swSCA38:
        sca = SCA_38;
        break;
    case swSCA57:
        sca = SCA_57;
        break;
    case swRDS:
        rds = RDSMODE_RDS;
        break;
    case swRBDS:
        rds = RDSMODE_RBDS;
        break;
    case swCount:
        return;
    }
    Push(MakeRmtSetSwitches(TS.Frequency, dmph, sca, stereo, input, att, rds));
}

// ---------------------------------------------------------------------------
// Tuning and presets
// ---------------------------------------------------------------------------

void TDeviceForm::SetFrequency() {
    // The validated frequency comes back in kHz and is shown in MHz. The value sent is read back
    // from the spin box and rounded to kHz, so the spin box's own precision applies.
    const int32_t kHz = validateFreq(0, edFreq->value());
    edFreq->setValue(kHz / 1000.0);
    Push(MakeRmtSetFreq(static_cast<int32_t>(std::lround(edFreq->value() * 1000))));
}

void TDeviceForm::SelectPreset(int Index) {
    const TDev* dev = Device();
    if (dev == nullptr || dev->Config() == nullptr || Index < 0 || Index >= PRESET_COUNT)
        return;
    // The preset frequency is held in kHz and shown in MHz before tuning through SetFrequency. An
    // index outside 0 to PRESET_COUNT - 1 is ignored.
    const int32_t f = dev->Config()->Presets[Index].Freq;
    edFreq->setValue(f / 1000.0);
    SetFrequency();
}

void TDeviceForm::StorePreset(int Index) {
    TDev* dev = Device();
    if (dev == nullptr || dev->Config() == nullptr || Index < 0 || Index >= PRESET_COUNT)
        return;
    TDeviceConfig* C = dev->Config();
    // The front panel's frequency is multiplied by 10 for the preset. With UsePSForPreset set, the
    // caption takes at most 8 characters of the PS text. The changed configuration is handed to
    // the device and then stored.
    C->Presets[Index].Freq = MD->Freq() * 10;
    if (C->UsePSForPreset != 0)
        C->Presets[Index].Caption.SetText(RdsPage->edPS->text().left(8));
    dev->SetConfig(*C);
    Request(dfrStoreDevice);
}

// ---------------------------------------------------------------------------
// Connecting
// ---------------------------------------------------------------------------

void TDeviceForm::PerformConnect() {
    TDev* dev = Device();
    // A non-zero ConnectTag means a connection was already started, so a second call does nothing.
    // Combo index 0 lets the configuration choose the kind, and the combo is then set to that
    // kind, or to index 0 when there is none.
    if (dev == nullptr || ConnectTag != 0)
        return;
    TConnKind kind = TConnKind::None;
    if (cbConnection->currentIndex() > 0)
        kind = KindOfText(cbConnection->currentText());
    else if (dev->Config() != nullptr)
        kind = KindFromConfig(*dev->Config());
    const int item = cbConnection->findText(TextOfKind(kind));
    cbConnection->setCurrentIndex(kind != TConnKind::None && item >= 0 ? item : 0);
    // With no usable kind or no configuration, the device is disconnected instead.
    if (kind == TConnKind::None || dev->Config() == nullptr) {
        dev->Disconnect();
        return;
    }
    const TDeviceConfig& C = *dev->Config();
    QStringList params;
    switch (kind) {
    case TConnKind::USB:
        params = {QStringLiteral("0"), QStringLiteral("0"), C.USBSerial.Text()};
        break;
    case TConnKind::COM:
        params = {C.COMName.Text(),    QStringLiteral("60000"), QStringLiteral("15"), QStringLiteral("3"),
                  QStringLiteral("0"), QStringLiteral("0"),     QStringLiteral("0")};
        break;
    case TConnKind::TCP: {
        const uint32_t ip = C.TCPIP;
        const int32_t port = C.TCPPort;
        params = {IP2Str(ip), QString::number(port)};
        break;
    }
    case TConnKind::None:
        break;
    }
    // An existing connection of the same kind is reconfigured in place. Otherwise a new one is
    // handed to the device and the old one is deleted afterwards. The default branch builds TCP,
    // which it can only be here, because None returned earlier.
    FSawSocketError = false;
    TConn* old = dev->Conn();
    if (old != nullptr && IsKind(old, kind)) {
        old->SetProperties(params);
    } else {
        TConn* conn = nullptr;
        switch (kind) {
        case TConnKind::USB:
            conn = new TConnUSBftdi(true);
            break;
        case TConnKind::COM:
            conn = new TConnCOM(true);
            break;
        default:
            conn = new TConnTCPfun(true);
            break;
        }
        dev->SetConn(conn);
        conn->SetProperties(params);
        dev->SetSilent(false);
        conn->SetSilent(dev->Silent());
        delete old;
    }
    (void)dev->Conn()->Connect();
}

// ---------------------------------------------------------------------------
// Device listeners
// ---------------------------------------------------------------------------

void TDeviceForm::OnAction(TDev* Sender, TdAction Action) {
    TCustomDeviceForm::OnAction(Sender, Action);
    switch (Action) {
    // During a connect the connection controls stay locked. ConnectTag is set only when a
    // connection object exists afterwards, so a failed start can be retried.
    case daConnect:
        cbConnection->setEnabled(false);
        btnConnect->setText(lang::tr("Disconnect"));
        btnConnect->setEnabled(false);
        PerformConnect();
        if (TDev* dev = Device(); dev != nullptr && dev->Conn() != nullptr)
            ConnectTag = 1;
        break;
    case daDisconnect:
        cbConnection->setEnabled(true);
        btnConnect->setText(lang::tr("Connect"));
        ConnectTag = 0;
        btnConnect->setEnabled(false);
        // When a connection object is still there, the forbid request is sent and the connect
        // button stays disabled; otherwise the button is enabled again.
        if (TDev* dev = Device(); dev != nullptr && dev->Conn() != nullptr)
            GetForbid();
        else
            btnConnect->setEnabled(true);
        break;
    case daChangeConfig:
        AlterDeviceConfig();
        break;
    default:
        break;
    }
}

void TDeviceForm::OnStatus(TDev* Sender, TConnStatus Status) {
    TCustomDeviceForm::OnStatus(Sender, Status);
    switch (Status) {
    case stConnected:
        FTunedDisplayFreq = -1; // the first frame of a session starts afresh
        // The firmware request opens the handshake: its reply's timestamp seeds the authorization,
        // and a successful authorization then requests NV.
        GetFW();
        Reset();
        Clear();
        btnConnect->setEnabled(true);
        break;
    case stDisconnected:
        MD->SetEnabled(false);
        if (TDev* dev = Device())
            dev->Disconnect();
        btnConnect->setEnabled(true);
        EnableForm(false);
        EnableRadio(false);
        break;
    default:
        break;
    }
    // FAuthenticated is reset only after ShowConnStatus has run.
    ShowConnStatus(Status);
    if (Status == stDisconnected)
        FAuthenticated = asNoAuth;
}

void TDeviceForm::OnPacket(TDev* /*Sender*/, const TChange* Changes, int Count) {
    // A freeze requested meanwhile takes effect at the next packet.
    if (FRequestFreeze) {
        // Every display shows the moment of the freeze once more, then holds it.
        ApplyFMC(255);
        FRequestFreeze = false;
        FFreezed = true;
    }
    // Firmware and authorization replies are always handled and the discard replies are dropped.
    // Every other reply is buffered only after authentication.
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

void TDeviceForm::HandleFwVersion(const QByteArray& Payload) {
    RES_RMT_GET_FW_VER fw{};
    const TDev* dev = Device();
    if (dev == nullptr || dev->Config() == nullptr || !ReadRecord(Payload, fw))
        return;
    const int64_t stamp = fw.Header.TimeStamp;
    GetAuth(dev->Config()->Password.Bytes(), stamp);
}

void TDeviceForm::HandleAuthorize(const QByteArray& Payload) {
    RES_RMT_GET_AUTHORIZE res{};
    if (!ReadRecord(Payload, res))
        return;
    // A match needs a stored 16-byte digest equal to the reply's. A mismatch marks the password
    // wrong and disconnects; a match requests NV.
    const bool same = Digest.size() == 16 && std::memcmp(res.digest, Digest.constData(), 16) == 0;
    if (same) {
        FAuthenticated = asAuth;
        GetNV();
    } else {
        FAuthenticated = asWrongPass;
        if (TDev* dev = Device())
            dev->Disconnect();
    }
}

void TDeviceForm::DoBuffer(const TChange& Change, uint16_t CommandID) {
    TResponseHeader h{};
    if (!ReadResponseHeader(Change.Data, h))
        return;
    // The header is read again here only for its timestamp, which orders the frames in the timed
    // buffers.
    const int64_t stamp = h.TimeStamp;
    switch (CommandID) {
    case ID_RES_RMT_GET_NV: {
        // The NV reply starts the streams: the signal request for the tab on show, then basic
        // frames at the configured code × 100 ms (100 ms without a configuration).
        RequestPageSignal(pcMain->currentIndex());
        const TDev* dev = Device();
        const int rate =
            dev != nullptr && dev->Config() != nullptr ? RefreshCode(dev->Config()->RefreshRateB) : 1;
        GetBasic(rate * 100);
        break;
    }
    case ID_RES_RMT_GET_PAR_BASIC:
        TBBasic->AddFrame(Change.Data, stamp);
        break;
    case ID_RES_RMT_PER_SIGNAL:
        // Signal frames are buffered only once the receiver has confirmed their request.
        if (FSignalChangeConfirmed)
            TBSignal->AddFrame(Change.Data, stamp);
        break;
    case ID_RES_RMT_PER_RDS:
        ShowRds(Change.Data);
        break;
    case ID_RES_RMT_SET_FFT:
    case ID_RES_RMT_SET_SCOPE:
        // The receiver's answer to an FFT or scope request is the confirmation that lets its
        // frames in.
        MarkSignalChange(true);
        break;
    default:
        break;
    }
}

void TDeviceForm::RequestPageSignal(int Page) {
    // Requests the signal stream for a tab; other tabs send nothing. The oscilloscope and spectrum
    // tabs first reset their source combo to its first item, and the stereo tab asks for the L/R
    // measurement.
    const E_REFRESH refresh = SignalRefresh();
    switch (Page) {
    case dpOscilloscope:
        OscPage->cbSRC->setCurrentIndex(0);
        GetSCOPE(TS.ATT, TS.SCA, SRC_IF, refresh);
        break;
    case dpStereo:
        GetSCOPE(TS.ATT, TS.SCA, SRC_LRMEASURE, refresh);
        break;
    case dpMPXSpectrum:
        MpxPage->cbSRC->setCurrentIndex(0);
        GetFFT(TS.ATT, TS.SCA, MpxPage->SelectedWindow(), SRC_MPX, refresh);
        break;
    case dpRFSpectrum:
        FFTPage->cbSRC->setCurrentIndex(0);
        GetFFT(TS.ATT, TS.SCA, FFTPage->SelectedWindow(), SRC_IF, refresh);
        break;
    default:
        break;
    }
}

void TDeviceForm::ResendTraceRequest(TTracePage* Page) {
    // Repeats the page's request with its chosen source, clears SC and turns auto zoom on. The RF
    // spectrum's axis reads dBµV for the IF source and dBr otherwise.
    const E_REFRESH refresh = SignalRefresh();
    const E_SRC src = Page->SelectedSource();
    SC.Reset();
    Page->cbAutoZoom->setChecked(true);
    switch (Page->Kind()) {
    case TTraceKind::Oscilloscope:
        GetSCOPE(TS.ATT, TS.SCA, src, refresh);
        break;
    case TTraceKind::MPXSpectrum:
        GetFFT(TS.ATT, TS.SCA, Page->SelectedWindow(), src, refresh);
        Page->Chart->SetLeftAxisTitle(QStringLiteral("dBr"));
        break;
    case TTraceKind::RFSpectrum:
        GetFFT(TS.ATT, TS.SCA, Page->SelectedWindow(), src, refresh);
        Page->Chart->SetLeftAxisTitle(src == SRC_IF ? QStringLiteral("dBµV") : QStringLiteral("dBr"));
        break;
    }
}
