#pragma once
// What a device needs of its window, and nothing more: the device (and the
// receiver session built on it) must not link the GUI, so it holds its
// window through this interface. The window base (CustomDeviceForm.h)
// implements it.
#include <memory>

class TDev;

class IDeviceView {
public:
    IDeviceView() = default;
    IDeviceView(const IDeviceView&) = delete;
    IDeviceView& operator=(const IDeviceView&) = delete;

    // Closes the window as the user would; closing may still talk to the receiver.
    virtual void CloseView() = 0;
    // Attaches the window to a device's events; null detaches it.
    virtual void AttachDevice(TDev* Device) = 0;
    // Runs the window's clean-up and frees it.
    virtual void DestroyView() = 0;

    // The device that owns this window, whatever the window is attached to at
    // the moment (a window may detach itself early while closing).
    [[nodiscard]] TDev* OwnerDevice() const { return FOwnerDevice; }

protected:
    virtual ~IDeviceView() = default;
    // A window destroyed by another path than its device's calls this from
    // its destructor, so the device never frees it a second time.
    void LeaveOwnerDevice();

private:
    friend class TDev;
    TDev* FOwnerDevice = nullptr;
};

struct TDeviceViewDeleter {
    void operator()(IDeviceView* View) const {
        if (View != nullptr)
            View->DestroyView();
    }
};

using TDeviceViewPtr = std::unique_ptr<IDeviceView, TDeviceViewDeleter>;
