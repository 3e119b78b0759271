#pragma once
// The base of a device window: attaches the window to a device's events and
// passes the window's requests (show on the map, store the device, draw the
// logo) up to whoever created the window.
//
// UI thread only.
#include "Base_Form.h"
#include "Dev.h"

#include <variant>

// Request kinds a device window sends to whoever created it.
enum TDeviceFormRequest : int32_t {
    dfrShowOnMap = 1,   // subject: the device; select and centre its map item, bring the application up
    dfrStoreDevice = 2, // subject: the device; its configuration changed in the window: store it
    dfrDrawLogo = 3,    // subject: a chart that has just been painted; paint the logo onto it
};

// The subject of a request: the device, or an object such as a chart.
using TDeviceFormRequestSubject = std::variant<TDev*, QObject*>;
using TDeviceFormRequestListener = TListener<const TDeviceFormRequestSubject&, int32_t>;
using TDeviceFormRequestListeners = TListenerList<const TDeviceFormRequestSubject&, int32_t>;

class TCustomDeviceForm : public TBaseForm, public IDeviceView {
    Q_OBJECT
public:
    explicit TCustomDeviceForm(QWidget* Owner = nullptr);
    ~TCustomDeviceForm() override;

    // IDeviceView: what the owning device asks of its window.
    void CloseView() override { close(); }
    void AttachDevice(TDev* Device) override { SetDevice(Device); }
    void DestroyView() override { TBaseForm::Destroy(this); }

    [[nodiscard]] TDev* Device() const { return GetDevice(); }
    [[nodiscard]] virtual TDev* GetDevice() const { return FDevice; }
    // Moves the window's five listeners (status, packet and action on the
    // device; data and send on its connection) from the old device to the new.
    virtual void SetDevice(TDev* Device);

    // Adds a request listener unless the same one is already listed; request
    // listeners stay for the window's lifetime.
    void SetOnRequest(const TDeviceFormRequestListener& L);
    template <class T, class U>
    void SetOnRequest(T* Obj, void (U::*Method)(const TDeviceFormRequestSubject&, int32_t)) {
        SetOnRequest(TDeviceFormRequestListener::Of(Obj, Method));
    }
    [[nodiscard]] const TDeviceFormRequestListeners& RequestListeners() const { return FRequestListeners; }

    // Calls every request listener with (Object, Kind), or (the window's
    // device, Kind) when Object is null.
    void Request(int32_t Kind, QObject* Object = nullptr);

    // Device and connection listeners. The base does nothing except keep the
    // window's connection listeners on the device's current connection; a
    // window that overrides OnAction must call the base first.
    virtual void OnStatus(TDev* Sender, TConnStatus Status);
    virtual void OnPacket(TDev* Sender, const TChange* Changes, int Count);
    virtual void OnAction(TDev* Sender, TdAction Action);
    virtual void OnData(TConn* Sender, const QByteArray& Data, int32_t Count, double TimeStamp, uint32_t PID);
    virtual void OnSend(TConn* Sender, const QByteArray& Data, int32_t Count, double TimeStamp, uint32_t PID);

private:
    void ToggleConnListeners(TConn* Conn);
    // Registers (or, called again, unregisters) the window's listeners on
    // Device and on its connection.
    void ToggleDeviceListeners(TDev* Device);

    TDev* FDevice = nullptr;
    TDeviceFormRequestListeners FRequestListeners;
};

// The window a device holds, as a window (null when it has none).
[[nodiscard]] inline TCustomDeviceForm* FormOf(IDeviceView* View) {
    return dynamic_cast<TCustomDeviceForm*>(View);
}
