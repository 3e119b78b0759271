#include "CustomDeviceForm.h"

TCustomDeviceForm::TCustomDeviceForm(QWidget* Owner) : TBaseForm(Owner) {}

TCustomDeviceForm::~TCustomDeviceForm() {
    FRequestListeners.Clear();
    LeaveOwnerDevice();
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
