#pragma once
// The run-time object of one receiver and the base of its window.
//
// `TDev` ties together the receiver's configuration record, its current
// connection, its packet parser and its window. Received bytes go through the
// parser; completed packets and connection statuses go to the registered
// listeners (the device window, the main window); changes of the device itself
// are announced as device actions.
//
// The window is reached only through IDeviceView (DeviceView.h), so the
// device, and the receiver session built on it, never link the GUI; the
// window base is `TCustomDeviceForm` (CustomDeviceForm.h).
//
// Everything here runs on the UI thread.

#include "Conn.h"
#include "DeviceConfig.h"
#include "DeviceStore.h"
#include "DeviceView.h"
#include "Listeners.h"
#include "ProtocolAutomata.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TDev;

// What a device announces to its action listeners.
enum TdAction : int32_t {
    daUnknown = 0,           // never announced
    daConnect = 1,           // Connect called, before the connection is asked to connect
    daDisconnect = 2,        // Disconnect called, before the connection is asked to disconnect
    daChangeSilent = 3,      // Silent changed
    daChangeConnection = 4,  // a new connection is about to replace the current one (Conn() is still the old)
    daConnectionChanged = 5, // the new connection is in place
    daChangeProtocol = 6,    // a new parser has been attached
    daChangeForm = 7,        // a window has been attached
    daChangeSubPos = 8,      // SubPos changed
    daChangeConfig = 9,      // the configuration block was set or changed
};

enum TDataDirection : int32_t {
    ddIncoming = 0, // bytes received
    ddOutgoing = 1, // bytes about to be sent
};

// Listener lists of a device; registration toggles (see Listeners.h).
using TDeviceActionListener = TListener<TDev*, TdAction>;
using TDeviceActionListeners = TListenerList<TDev*, TdAction>;
using TDeviceStatusListener = TListener<TDev*, TConnStatus>;
using TDeviceStatusListeners = TListenerList<TDev*, TConnStatus>;
// (device, first packet, count): the parser's batch as it reported it; the
// entries are reused by the parser's next block, so copy what you keep.
using TDevicePacketListener = TListener<TDev*, const TChange*, int>;
using TDevicePacketListeners = TListenerList<TDev*, const TChange*, int>;

// The data tap sees every block in both directions. Process arrives false;
// the tap may replace the bytes and sets Process to let them go on (to the
// parser when incoming, to the connection when outgoing).
using TDeviceDataEvent =
    std::function<void(TDev* Sender, QByteArray& Data, bool& Process, TDataDirection Direction)>;

// Builds the window of a device the first time it is needed.
using TDeviceNewFormEvent = std::function<TDeviceViewPtr(TDev* Sender)>;

class TDev : public IStoreDevice {
public:
    TDev();
    ~TDev() override;

    TDev(const TDev&) = delete;
    TDev& operator=(const TDev&) = delete;

    // Announces daConnect (the window's receiver session chooses, makes and
    // attaches the connection then), then asks the connection, if any, to
    // connect.
    void Connect();
    // Announces daDisconnect, then asks a connected connection to disconnect.
    void Disconnect();
    [[nodiscard]] bool Connected() const { return FConn && FConn->Connected(); }

    // The current connection, owned. Setting null does nothing; otherwise the
    // device's (and, through daChangeConnection / daConnectionChanged, its
    // window's) listeners move from the old connection to the new one, and
    // then the old one is freed (its threads have ended when this returns).
    [[nodiscard]] TConn* Conn() const { return FConn.get(); }
    virtual void SetConn(std::unique_ptr<TConn> Conn);

    // The packet parser, owned. A new one is cleared and reports to the device.
    [[nodiscard]] TProtocolAutomata* PA() const { return FPA.get(); }
    void SetPA(std::unique_ptr<TProtocolAutomata> PA);
    // A parser that holds a packet until the next one confirms it (after a
    // resynchronised line) is told when the line has brought nothing more
    // for this long, so the last answer before a pause is not held forever.
    static constexpr int QUIET_MS = 250;
    [[nodiscard]] int QuietMs() const { return FQuietMs; }
    void SetQuietMs(int Ms) { FQuietMs = Ms; }

    // The window, created through OnNewForm on first use (null when no factory
    // is set or it gives none). ExistingForm never creates one.
    [[nodiscard]] IDeviceView* Form();
    [[nodiscard]] IDeviceView* ExistingForm() const { return FForm.get(); }
    // Attaches a window (null is ignored); the previous one is detached and freed.
    void SetForm(TDeviceViewPtr Form);

    // While silent, received bytes are dropped unparsed and statuses update
    // LastStatus but reach no listener; packets still reach theirs.
    [[nodiscard]] bool Silent() const { return FSilent; }
    void SetSilent(bool Value);

    [[nodiscard]] uint32_t ID() const override { return FID; }
    void SetID(uint32_t Value) override { FID = Value; }
    [[nodiscard]] int32_t SubPos() const override { return FSubPos; }
    void SetSubPos(int32_t Value) override;

    // The configuration record, owned; null until one is set.
    [[nodiscard]] const TDeviceConfig* Config() const override { return FConfig.get(); }
    [[nodiscard]] TDeviceConfig* Config() { return FConfig.get(); }
    // Takes the block over and announces daChangeConfig.
    void SetConfig(std::unique_ptr<TDeviceConfig> Config);
    // Copies the record into the device's block (made if there is none) and
    // announces daChangeConfig. Passing Config() itself after changing it in
    // place just announces the change.
    void SetConfig(const TDeviceConfig& Config);

    [[nodiscard]] TConnStatus LastStatus() const { return FLastStatus; }

    // Sends bytes through the parser and the connection; nothing without both.
    // Format frames the bytes first; the data tap sees the result.
    virtual void PushCommand(const QByteArray& Data, bool Format);
    // As above for text, converted to the 8-bit code page.
    virtual void PushCommand(const QString& Text, bool Format);

    // Listener lists. Registering a listener already listed unregisters it.
    [[nodiscard]] const TDeviceActionListeners& OnDeviceAction() const { return FOnDeviceAction; }
    void SetOnDeviceAction(const TDeviceActionListener& L) { FOnDeviceAction.Toggle(L); }
    template <class T, class U> void SetOnDeviceAction(T* Obj, void (U::*Method)(TDev*, TdAction)) {
        FOnDeviceAction.Toggle(Obj, Method);
    }
    [[nodiscard]] const TDeviceStatusListeners& OnDeviceStatus() const { return FOnDeviceStatus; }
    void SetOnDeviceStatus(const TDeviceStatusListener& L) { FOnDeviceStatus.Toggle(L); }
    template <class T, class U> void SetOnDeviceStatus(T* Obj, void (U::*Method)(TDev*, TConnStatus)) {
        FOnDeviceStatus.Toggle(Obj, Method);
    }
    [[nodiscard]] const TDevicePacketListeners& OnDevicePacket() const { return FOnDevicePacket; }
    void SetOnDevicePacket(const TDevicePacketListener& L) { FOnDevicePacket.Toggle(L); }
    template <class T, class U>
    void SetOnDevicePacket(T* Obj, void (U::*Method)(TDev*, const TChange*, int)) {
        FOnDevicePacket.Toggle(Obj, Method);
    }

    [[nodiscard]] const TDeviceDataEvent& OnDeviceData() const { return FOnDeviceData; }
    void SetOnDeviceData(TDeviceDataEvent Tap) { FOnDeviceData = std::move(Tap); }
    [[nodiscard]] const TDeviceNewFormEvent& OnNewForm() const { return FOnNewForm; }
    void SetOnNewForm(TDeviceNewFormEvent Factory) { FOnNewForm = std::move(Factory); }

protected:
    // Listeners the device registers with its connection and its parser.
    virtual void OnData(TConn* Sender, const QByteArray& Data, int32_t Count, double TimeStamp, uint32_t PID);
    virtual void OnStatus(TConn* Sender, TConnStatus Status);
    virtual void OnPacket(const TChange* Changes, int Count);

private:
    friend class IDeviceView;
    // A window destroyed by some other path than the device's own lets go of
    // it here, so the device never frees it a second time.
    void FormDestroyed(IDeviceView* Form) {
        if (FForm.get() == Form)
            (void)FForm.release();
    }
    // Takes the window over / frees it.
    void AdoptForm(TDeviceViewPtr Form);
    void FreeForm();
    void Announce(TdAction Action) { FOnDeviceAction.Raise(this, Action); }
    // Registers (or, called again, unregisters) the device's listeners on Conn.
    void ToggleConnListeners(TConn* Conn);
    void SendBlock(QByteArray Bytes);
    // Starts (again) or stops the quiet timer after the parser took bytes.
    void WatchQuiet();

    std::unique_ptr<QTimer> FQuietTimer; // made on first need
    int FQuietMs = QUIET_MS;

    bool FSilent = true;
    std::unique_ptr<TConn> FConn;
    std::unique_ptr<TProtocolAutomata> FPA;
    uint32_t FID = 0;
    int32_t FSubPos = 0;
    TDeviceActionListeners FOnDeviceAction;
    TDeviceStatusListeners FOnDeviceStatus;
    TDevicePacketListeners FOnDevicePacket;
    TDeviceDataEvent FOnDeviceData;
    TDeviceNewFormEvent FOnNewForm;
    TDeviceViewPtr FForm;
    TConnStatus FLastStatus = stUnknown;
    std::unique_ptr<TDeviceConfig> FConfig;
};
