#include "Dev.h"

#include "Cp1252Text.h"

#include <QTimer>

#include <cstring>
#include <utility>

TDev::TDev() = default;

TDev::~TDev() {
    // The window goes first, while the device and its connection are whole:
    // closing it may still talk to the receiver.
    if (FForm) {
        // A device that goes while connected (the program ending) leaves the
        // receiver as a closing window does: the window queues the stop
        // request, which the connection sends before its thread ends.
        if (Connected())
            Disconnect();
        FForm->CloseView();
        FForm->AttachDevice(nullptr);
        FreeForm();
    }
    // The connection goes next: from here on it must reach nothing of this
    // device, and its threads end (their last hand-overs served) before the
    // parser they fed goes.
    if (FConn) {
        ToggleConnListeners(FConn.get());
        FConn.reset();
    }
    FQuietTimer.reset();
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
    if (FConn)
        (void)FConn->Connect();
}

void TDev::Disconnect() {
    Announce(daDisconnect);
    if (FConn && FConn->Connected())
        FConn->Disconnect(stDisconnected);
}

void TDev::SetConn(std::unique_ptr<TConn> Conn) {
    if (!Conn)
        return;
    if (FConn)
        ToggleConnListeners(FConn.get());
    Announce(daChangeConnection);
    std::unique_ptr<TConn> old = std::exchange(FConn, std::move(Conn));
    ToggleConnListeners(FConn.get());
    Announce(daConnectionChanged);
    // Freed last: every listener has moved, and its threads end here while
    // the UI thread serves what they still hand over.
    old.reset();
}

void TDev::SetPA(std::unique_ptr<TProtocolAutomata> PA) {
    if (PA.get() == FPA.get()) {
        // The same parser handed in again: it is ours already.
        (void)PA.release();
        return;
    }
    FPA = std::move(PA);
    if (FQuietTimer)
        FQuietTimer->stop();
    if (FPA) {
        Announce(daChangeProtocol);
        FPA->Clear();
        FPA->SetOnPacket([this](const TChange* Changes, int Count) { OnPacket(Changes, Count); });
    }
}

IDeviceView* TDev::Form() {
    if (!FForm) {
        if (!FOnNewForm)
            return nullptr;
        TDeviceViewPtr form = FOnNewForm(this);
        if (!form)
            return nullptr;
        AdoptForm(std::move(form));
        FForm->AttachDevice(this);
        Announce(daChangeForm);
    }
    return FForm.get();
}

void TDev::SetForm(TDeviceViewPtr Form) {
    if (!Form)
        return;
    if (Form.get() == FForm.get()) {
        (void)Form.release();
        return;
    }
    if (FForm) {
        FForm->AttachDevice(nullptr);
        FreeForm();
    }
    AdoptForm(std::move(Form));
    FForm->AttachDevice(this);
    Announce(daChangeForm);
}

void TDev::AdoptForm(TDeviceViewPtr Form) {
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
    if (process && FConn)
        FConn->PushCommand(Bytes, -1);
}

void TDev::PushCommand(const QByteArray& Data, bool Format) {
    if (!FPA || !FConn)
        return;
    SendBlock(Format ? FPA->FormatCommand(Data) : Data);
}

void TDev::PushCommand(const QString& Text, bool Format) {
    if (!FPA || !FConn)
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
    if (FPA && process && !bytes.isEmpty()) {
        FPA->OnData(bytes);
        WatchQuiet();
    }
}

void TDev::WatchQuiet() {
    if (!FPA || !FPA->AwaitsQuiet()) {
        if (FQuietTimer)
            FQuietTimer->stop();
        return;
    }
    if (!FQuietTimer) {
        FQuietTimer = std::make_unique<QTimer>();
        FQuietTimer->setSingleShot(true);
        QObject::connect(FQuietTimer.get(), &QTimer::timeout, FQuietTimer.get(), [this] {
            if (FPA)
                FPA->OnQuiet();
        });
    }
    FQuietTimer->start(FQuietMs);
}

void TDev::OnStatus(TConn* Sender, TConnStatus Status) {
    Q_UNUSED(Sender);
    FLastStatus = Status;
    // A packet cut off by the end of a link must not merge with the first
    // bytes of the next one.
    if (FPA && Status >= stDisconnected && Status <= stInvalidConnectionParams) {
        FPA->Clear();
        if (FQuietTimer)
            FQuietTimer->stop();
    }
    if (!FSilent)
        FOnDeviceStatus.Raise(this, Status);
}

void TDev::OnPacket(const TChange* Changes, int Count) {
    FOnDevicePacket.Raise(this, Changes, Count);
}

void IDeviceView::LeaveOwnerDevice() {
    if (FOwnerDevice != nullptr)
        FOwnerDevice->FormDestroyed(this);
    FOwnerDevice = nullptr;
}
