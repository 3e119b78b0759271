#include "Dev.h"

#include "Cp1252Text.h"

#include <cstring>

TDev::TDev() = default;

TDev::~TDev() {
    // The window goes first, while the device and its connection are whole:
    // closing it may still talk to the receiver.
    if (FForm) {
        FForm->close();
        FForm->SetDevice(nullptr);
        FreeForm();
    }
    // The connection outlives the device (its owner shuts it down right
    // after); from here on it must reach nothing of this device.
    if (FConn != nullptr) {
        ToggleConnListeners(FConn);
        FConn = nullptr;
    }
    FPA.reset();
    FConfig.reset();
}

void TDev::ToggleConnListeners(TConn* Conn) {
    Conn->RegisterDataEvent(this, &TDev::OnData);
    Conn->RegisterStatusEvent(this, &TDev::OnStatus);
}

void TDev::Connect() {
    Announce(daConnect);
    // A listener of daConnect may have attached a new connection.
    if (FConn != nullptr)
        (void)FConn->Connect();
}

void TDev::Disconnect() {
    Announce(daDisconnect);
    if (FConn != nullptr && FConn->Connected())
        FConn->Disconnect(stDisconnected);
}

void TDev::SetConn(TConn* Conn) {
    if (Conn == nullptr || Conn == FConn)
        return;
    if (FConn != nullptr)
        ToggleConnListeners(FConn);
    Announce(daChangeConnection);
    FConn = Conn;
    ToggleConnListeners(FConn);
    Announce(daConnectionChanged);
}

void TDev::SetPA(std::unique_ptr<TProtocolAutomata> PA) {
    if (PA.get() == FPA.get()) {
        // The same parser handed in again: it is ours already.
        (void)PA.release();
        return;
    }
    FPA = std::move(PA);
    if (FPA) {
        Announce(daChangeProtocol);
        FPA->Clear();
        FPA->SetOnPacket([this](const TChange* Changes, int Count) { OnPacket(Changes, Count); });
    }
}

TCustomDeviceForm* TDev::Form() {
    if (!FForm) {
        if (!FOnNewForm)
            return nullptr;
        TFormPtr<TCustomDeviceForm> form = FOnNewForm(this);
        if (!form)
            return nullptr;
        AdoptForm(std::move(form));
        FForm->SetDevice(this);
        Announce(daChangeForm);
    }
    return FForm.get();
}

void TDev::SetForm(TFormPtr<TCustomDeviceForm> Form) {
    if (!Form)
        return;
    if (Form.get() == FForm.get()) {
        (void)Form.release();
        return;
    }
    if (FForm) {
        FForm->SetDevice(nullptr);
        FreeForm();
    }
    AdoptForm(std::move(Form));
    FForm->SetDevice(this);
    Announce(daChangeForm);
}

void TDev::AdoptForm(TFormPtr<TCustomDeviceForm> Form) {
    FForm = std::move(Form);
    FForm->FOwnerDevice = this;
}

void TDev::FreeForm() {
    if (FForm) {
        FForm->FOwnerDevice = nullptr;
        FForm.reset();
    }
}

void TDev::SetSilent(bool Value) {
    if (Value == FSilent)
        return;
    FSilent = Value;
    Announce(daChangeSilent);
}

void TDev::SetSubPos(int32_t Value) {
    if (Value == FSubPos)
        return;
    FSubPos = Value;
    Announce(daChangeSubPos);
}

void TDev::SetConfig(std::unique_ptr<TDeviceConfig> Config) {
    if (Config.get() != FConfig.get())
        FConfig = std::move(Config);
    else
        (void)Config.release();
    Announce(daChangeConfig);
}

void TDev::SetConfig(const TDeviceConfig& Config) {
    if (!FConfig)
        FConfig = std::make_unique<TDeviceConfig>();
    if (&Config != FConfig.get())
        std::memcpy(static_cast<void*>(FConfig.get()), &Config, sizeof(TDeviceConfig));
    Announce(daChangeConfig);
}

void TDev::SendBlock(QByteArray Bytes) {
    bool process = true;
    if (FOnDeviceData) {
        process = false;
        FOnDeviceData(this, Bytes, process, ddOutgoing);
    }
    // The tap may have dropped the connection's last reference through a
    // listener; look again.
    if (process && FConn != nullptr)
        FConn->PushCommand(Bytes, -1);
}

void TDev::PushCommand(const QByteArray& Data, bool Format) {
    if (!FPA || FConn == nullptr)
        return;
    SendBlock(Format ? FPA->FormatCommand(Data) : Data);
}

void TDev::PushCommand(const QString& Text, bool Format) {
    if (!FPA || FConn == nullptr)
        return;
    SendBlock(Format ? FPA->FormatCommand(Text) : ToCp1252(Text));
}

void TDev::OnData(TConn* Sender, const QByteArray& Data, int32_t Count, double TimeStamp, uint32_t PID) {
    Q_UNUSED(Sender);
    Q_UNUSED(TimeStamp);
    Q_UNUSED(PID);
    if (FSilent || Count <= 0)
        return;
    // Never read past what was handed over, whatever Count claims.
    QByteArray bytes = Data.left(Count);
    bool process = true;
    if (FOnDeviceData) {
        process = false;
        FOnDeviceData(this, bytes, process, ddIncoming);
    }
    if (FPA && process && !bytes.isEmpty())
        FPA->OnData(bytes);
}

void TDev::OnStatus(TConn* Sender, TConnStatus Status) {
    Q_UNUSED(Sender);
    FLastStatus = Status;
    // A packet cut off by the end of a link must not merge with the first
    // bytes of the next one.
    if (FPA && Status >= stDisconnected && Status <= stInvalidConnectionParams)
        FPA->Clear();
    if (!FSilent)
        FOnDeviceStatus.Raise(this, Status);
}

void TDev::OnPacket(const TChange* Changes, int Count) {
    FOnDevicePacket.Raise(this, Changes, Count);
}

// ---------------------------------------------------------------------------

TCustomDeviceForm::TCustomDeviceForm(QWidget* Owner) : TBaseForm(Owner) {}

TCustomDeviceForm::~TCustomDeviceForm() {
    FRequestListeners.Clear();
    if (FOwnerDevice != nullptr)
        FOwnerDevice->FormDestroyed(this);
    SetDevice(nullptr);
}

void TCustomDeviceForm::ToggleConnListeners(TConn* Conn) {
    Conn->RegisterDataEvent(this, &TCustomDeviceForm::OnData);
    Conn->RegisterSendEvent(this, &TCustomDeviceForm::OnSend);
}

void TCustomDeviceForm::ToggleDeviceListeners(TDev* Device) {
    Device->SetOnDeviceStatus(this, &TCustomDeviceForm::OnStatus);
    Device->SetOnDevicePacket(this, &TCustomDeviceForm::OnPacket);
    Device->SetOnDeviceAction(this, &TCustomDeviceForm::OnAction);
    if (Device->Conn() != nullptr)
        ToggleConnListeners(Device->Conn());
}

void TCustomDeviceForm::SetDevice(TDev* Device) {
    // Registration toggles, so the registration on the new device is undone
    // by exactly one call here with the same device.
    if (FDevice != nullptr)
        ToggleDeviceListeners(FDevice);
    FDevice = Device;
    if (FDevice != nullptr)
        ToggleDeviceListeners(FDevice);
}

void TCustomDeviceForm::SetOnRequest(const TDeviceFormRequestListener& L) {
    if (!FRequestListeners.Contains(L.Key))
        FRequestListeners.Toggle(L);
}

void TCustomDeviceForm::Request(int32_t Kind, QObject* Object) {
    const TDeviceFormRequestSubject subject =
        Object != nullptr ? TDeviceFormRequestSubject(Object) : TDeviceFormRequestSubject(FDevice);
    FRequestListeners.Raise(subject, Kind);
}

void TCustomDeviceForm::OnStatus(TDev* Sender, TConnStatus Status) {
    Q_UNUSED(Sender);
    Q_UNUSED(Status);
}

void TCustomDeviceForm::OnPacket(TDev* Sender, const TChange* Changes, int Count) {
    Q_UNUSED(Sender);
    Q_UNUSED(Changes);
    Q_UNUSED(Count);
}

void TCustomDeviceForm::OnAction(TDev* Sender, TdAction Action) {
    // SetConn announces daChangeConnection with the old connection still in
    // place and daConnectionChanged with the new one, so toggling on both
    // moves the window from the old connection to the new.
    if ((Action == daChangeConnection || Action == daConnectionChanged) && Sender != nullptr &&
        Sender->Conn() != nullptr)
        ToggleConnListeners(Sender->Conn());
}

void TCustomDeviceForm::OnData(TConn* Sender, const QByteArray& Data, int32_t Count, double TimeStamp,
                               uint32_t PID) {
    Q_UNUSED(Sender);
    Q_UNUSED(Data);
    Q_UNUSED(Count);
    Q_UNUSED(TimeStamp);
    Q_UNUSED(PID);
}

void TCustomDeviceForm::OnSend(TConn* Sender, const QByteArray& Data, int32_t Count, double TimeStamp,
                               uint32_t PID) {
    Q_UNUSED(Sender);
    Q_UNUSED(Data);
    Q_UNUSED(Count);
    Q_UNUSED(TimeStamp);
    Q_UNUSED(PID);
}
