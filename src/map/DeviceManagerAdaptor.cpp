#include "DeviceManagerAdaptor.h"

#include "DevManager.h"
#include "NamedMapItem.h"

namespace {
// Tells the adaptor's status listener apart from other listeners of a device.
constexpr char STATUS_LISTENER_TAG = 0;
} // namespace

TColor MarkerStatusColor(TConnStatus Status) {
    switch (Status) {
    case stConnected:
        return MARKER_LIME;
    case stDisconnected:
    case stSocketError:
    case stConnectTimeout:
    case stConnectionRefused:
    case stDisconnectedFromDevice:
    case stUnableToConnect:
        return MARKER_RED;
    default:
        return MARKER_AQUA;
    }
}

// Lives inside the manager's change handler: when the manager frees that
// handler (the manager is being destroyed, or another observer took the event
// over), the adaptor learns that it no longer mirrors the manager and never
// reaches it again.
struct TDeviceManagerAdaptor::TManagerHook {
    TDeviceManagerAdaptor* Adaptor = nullptr;
    TManagerHook() = default;
    TManagerHook(const TManagerHook&) = delete;
    TManagerHook& operator=(const TManagerHook&) = delete;
    ~TManagerHook() {
        if (Adaptor != nullptr)
            Adaptor->ManagerLetGo();
    }
};

// Shared by the status listeners the adaptor leaves with the devices: a device
// that outlives the adaptor calls a listener that finds no adaptor and does
// nothing. Its address also keys those listeners, unique while any is listed.
struct TDeviceManagerAdaptor::TStatusSink {
    TDeviceManagerAdaptor* Adaptor = nullptr;
};

TDeviceManagerAdaptor::TDeviceManagerAdaptor(TDevManager* DeviceManager)
    : FSink(std::make_shared<TStatusSink>()) {
    FSink->Adaptor = this;
    if (DeviceManager != nullptr) {
        FDeviceManager = DeviceManager;
        auto hook = std::make_shared<TManagerHook>();
        hook->Adaptor = this;
        FHook = hook.get();
        DeviceManager->SetOnChange([hook](TDevManager* /*Sender*/) {
            if (hook->Adaptor != nullptr)
                hook->Adaptor->OnManagerChange();
        });
    }
    Refill();
}

TDeviceManagerAdaptor::~TDeviceManagerAdaptor() {
    StopListening();
    FSink->Adaptor = nullptr;
    if (FHook != nullptr) {
        FHook->Adaptor = nullptr;
        FHook = nullptr;
    }
    if (FDeviceManager != nullptr)
        FDeviceManager->SetOnChange({});
    FDeviceManager = nullptr;
}

void TDeviceManagerAdaptor::ManagerLetGo() {
    FHook = nullptr;
    FDeviceManager = nullptr;
    // The devices may be gone: no marker names one any more.
    FItemDevices.assign(FItemDevices.size(), nullptr);
}

void TDeviceManagerAdaptor::ListenTo(TDev* Device) {
    const TListenerKey key = TListenerKey::Tagged(FSink.get(), &STATUS_LISTENER_TAG);
    if (Device->OnDeviceStatus().Contains(key))
        return;
    Device->SetOnDeviceStatus(TDeviceStatusListener::Callable(
        FSink.get(), &STATUS_LISTENER_TAG, [sink = FSink](TDev* Sender, TConnStatus Status) {
            if (sink->Adaptor != nullptr)
                sink->Adaptor->ApplyStatus(Sender, Status);
        }));
}

void TDeviceManagerAdaptor::StopListening() {
    if (FDeviceManager == nullptr)
        return;
    const TListenerKey key = TListenerKey::Tagged(FSink.get(), &STATUS_LISTENER_TAG);
    for (int i = 0; i < FDeviceManager->Count(); ++i) {
        TDev* device = FDeviceManager->Device(i);
        // Registering the same key again empties the entry.
        if (device != nullptr && device->OnDeviceStatus().Contains(key))
            device->SetOnDeviceStatus(TDeviceStatusListener::Callable(FSink.get(), &STATUS_LISTENER_TAG, {}));
    }
}

void TDeviceManagerAdaptor::Refill() {
    if (FDeviceManager == nullptr)
        return;
    FItemDevices.clear();
    Clear();
    const int count = FDeviceManager->Count();
    for (int i = 0; i < count; ++i) {
        TDev* device = FDeviceManager->Device(i);
        if (device == nullptr)
            continue;
        ListenTo(device);
        if (!FOnCreateDeviceItem)
            continue;
        std::unique_ptr<TMapItem> item = FOnCreateDeviceItem(device);
        if (item == nullptr)
            continue;
        // A marker made anew shows its device's state from its first paint;
        // set before it joins, so this raises no change of its own.
        if (auto* named = dynamic_cast<TNamedMapItem*>(item.get())) {
            const TConnStatus status = device->LastStatus();
            named->SetColor(MarkerStatusColor(status));
            named->SetStatusText(QString::fromUtf8(ConnStatusName(status)));
        }
        FItemDevices.push_back(device);
        if (!AddItem(std::move(item)))
            FItemDevices.pop_back();
    }
}

TDev* TDeviceManagerAdaptor::DeviceOf(const TMapItem* Item) const {
    const int index = FindItem(Item);
    if (index < 0 || index >= static_cast<int>(FItemDevices.size()))
        return nullptr;
    return FItemDevices[static_cast<size_t>(index)];
}

TMapItem* TDeviceManagerAdaptor::ItemOf(const TDev* Device) const {
    if (Device == nullptr)
        return nullptr;
    for (size_t i = 0; i < FItemDevices.size(); ++i) {
        if (FItemDevices[i] == Device)
            return Item(static_cast<int>(i));
    }
    return nullptr;
}

void TDeviceManagerAdaptor::ApplyStatus(TDev* Device, TConnStatus Status) {
    auto* named = dynamic_cast<TNamedMapItem*>(ItemOf(Device));
    if (named == nullptr)
        return;
    named->SetColor(MarkerStatusColor(Status));
    named->SetStatusText(QString::fromUtf8(ConnStatusName(Status)));
}
