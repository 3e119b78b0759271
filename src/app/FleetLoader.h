#pragma once
// Start-up's "Load Groups" and "Load Devices": the stored records become the
// device manager's groups and devices, in store order (already sorted by
// position when the store was read).

#include <functional>

class TDM;
class TDev;
class TDevManager;

// Adds a group for every group record, then a device for every device record
// with its ID, position and configuration. `prepare` runs on each device
// before it is added (the main window gives it its window factory and packet
// parser there). `progress` is told "Load Groups" and "Load Devices" as each
// step begins. Returns the number of device records whose configuration
// could not be used as stored (they are loaded with the defaults of a new
// device and go back to the store as such).
int LoadFleet(const TDM& dm, TDevManager& manager, const std::function<void(TDev&)>& prepare,
              const std::function<void(const char* step)>& progress = {});
