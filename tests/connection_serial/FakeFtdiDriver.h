// A bridge driver in memory: attached bridges with receive queues the test fills, a record of
// what was written and configured, and switches for unplugging and failing calls.
#pragma once

#include "FtdiDriver.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// Every public call takes FLock, so the test thread and the connection's threads can use the fake
// at the same time. Handles are integers handed out in order, each mapped to the index of its
// bridge.
class TFakeFtdiDriver : public TFtdiDriver {
public:
    // The line settings last applied to a bridge; a baud of 0 or a field of -1 means that setting
    // was never made.
    struct TLine {
        uint32_t Baud = 0;
        int WordLength = -1;
        int StopBits = -1;
        int Parity = -1;
        int Flow = -1;
    };

    void Attach(const std::string& Serial, uint32_t ID) {
        std::lock_guard lock(FLock);
        TBridge b;
        std::memset(&b.Node, 0, sizeof b.Node);
        b.Node.ID = ID;
        // The node is zeroed first and at most size-1 characters are copied, so a longer serial is
        // cut short but stays terminated.
        std::strncpy(b.Node.SerialNumber, Serial.c_str(), sizeof b.Node.SerialNumber - 1); // stays terminated
        b.Serial = Serial;
        // Bridges are never removed (Unplug only marks them), so the indices held in FHandles stay
        // valid.
        FBridges.push_back(std::move(b));
    }
    // The bridge goes away: its open handle fails every call but Close.
    void Unplug(const std::string& Serial) {
        std::lock_guard lock(FLock);
        // Once marked, the bridge is left out of listings and cannot be opened, and WithBridge
        // answers FT_IO_ERROR on its handles.
        FindLocked(Serial).Present = false;
    }
    void Feed(const std::string& Serial, const QByteArray& Data) {
        std::lock_guard lock(FLock);
        // Feed appends to the receive queue and Read takes from its front; an unknown serial
        // throws std::out_of_range from FindLocked.
        FindLocked(Serial).Rx += Data;
    }
    [[nodiscard]] QByteArray Written(const std::string& Serial) {
        std::lock_guard lock(FLock);
        return FindLocked(Serial).Tx;
    }
    [[nodiscard]] TLine Line(const std::string& Serial) {
        std::lock_guard lock(FLock);
        return FindLocked(Serial).Line;
    }
    [[nodiscard]] std::vector<std::string> Opens() {
        std::lock_guard lock(FLock);
        return FOpens;
    }
    [[nodiscard]] std::vector<uint32_t> ReadSizes() {
        std::lock_guard lock(FLock);
        return FReadSizes;
    }
    [[nodiscard]] int PurgeCalls() {
        std::lock_guard lock(FLock);
        return FPurges;
    }
    [[nodiscard]] int ListCalls() {
        std::lock_guard lock(FLock);
        return FListCalls;
    }
    // Close erases handles, so this counts the handles not yet closed.
    [[nodiscard]] size_t OpenHandles() {
        std::lock_guard lock(FLock);
        return FHandles.size();
    }
    // The next opens fail with this status and reason.
    void FailOpen(FT_STATUS Status, TPortOpenFailure Why) {
        std::lock_guard lock(FLock);
        // The failure stays in force for every later open until FailOpen is called again with
        // FT_OK.
        FOpenFailure = Status;
        FOpenWhy = Why;
    }
    void FailWrites(bool Fail) {
        std::lock_guard lock(FLock);
        FFailWrites = Fail;
    }
    void FailListing(bool Fail) {
        std::lock_guard lock(FLock);
        FFailListing = Fail;
    }

    // Takes a snapshot of the present bridges into FListed, and GetDeviceInfoList copies from that
    // snapshot. A bridge attached or unplugged afterwards shows only after the next call. When
    // listing fails, the old snapshot stays and count is not written.
    FT_STATUS CreateDeviceInfoList(uint32_t* count) override {
        std::lock_guard lock(FLock);
        ++FListCalls;
        if (FFailListing) {
            return FT_IO_ERROR;
        }
        FListed.clear();
        for (const auto& b : FBridges) {
            if (b.Present) {
                FListed.push_back(b.Node);
            }
        }
        *count = static_cast<uint32_t>(FListed.size());
        return FT_OK;
    }
    FT_STATUS GetDeviceInfoList(FT_Device_Info_Node* nodes, uint32_t* count) override {
        std::lock_guard lock(FLock);
        *count = std::min<uint32_t>(*count, static_cast<uint32_t>(FListed.size()));
        std::copy_n(FListed.begin(), *count, nodes);
        return FT_OK;
    }
    FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) override {
        std::lock_guard lock(FLock);
        // Every attempt is recorded, including the ones that fail.
        FOpens.emplace_back(arg);
        if (flags != FT_OPEN_BY_SERIAL_NUMBER) {
            return FT_INVALID_PARAMETER;
        }
        // A forced failure applies before any bridge is looked up, and it sets the reason that
        // LastOpenFailure reports.
        if (FOpenFailure != FT_OK) {
            FLastWhy = FOpenWhy;
            return FOpenFailure;
        }
        for (size_t i = 0; i < FBridges.size(); ++i) {
            if (FBridges[i].Present && FBridges[i].Serial == arg) {
                *handle = FNext++;
                FHandles[*handle] = i;
                FLastWhy = TPortOpenFailure::None;
                return FT_OK;
            }
        }
        FLastWhy = TPortOpenFailure::NotFound;
        return FT_DEVICE_NOT_FOUND;
    }
    FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override {
        return WithBridge(handle, [&](TBridge& b) { b.Line.Baud = baud; });
    }
    FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                     uint8_t parity) override {
        return WithBridge(handle, [&](TBridge& b) {
            b.Line.WordLength = wordLength;
            b.Line.StopBits = stopBits;
            b.Line.Parity = parity;
        });
    }
    FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t, uint8_t) override {
        return WithBridge(handle, [&](TBridge& b) { b.Line.Flow = flow; });
    }
    FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* rxBytes) override {
        return WithBridge(handle, [&](TBridge& b) { *rxBytes = static_cast<uint32_t>(b.Rx.size()); });
    }
    FT_STATUS GetStatus(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes, uint32_t* events) override {
        return WithBridge(handle, [&](TBridge& b) {
            *rxBytes = static_cast<uint32_t>(b.Rx.size());
            *txBytes = 0;
            *events = 0;
        });
    }
    // Records each requested size. It hands back fewer bytes when the queue is shorter, and zero
    // with FT_OK when the queue is empty.
    FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t toRead, uint32_t* bytesRead) override {
        return WithBridge(handle, [&](TBridge& b) {
            FReadSizes.push_back(toRead);
            *bytesRead = std::min<uint32_t>(toRead, static_cast<uint32_t>(b.Rx.size()));
            std::memcpy(buffer, b.Rx.constData(), *bytesRead);
            b.Rx.remove(0, *bytesRead);
        });
    }
    FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* bytesWritten) override {
        *bytesWritten = 0;
        // The lock is released before WithBridge takes it again, since std::mutex is not
        // recursive; a failed write leaves bytesWritten at 0.
        if (std::lock_guard lock(FLock); FFailWrites) {
            return FT_IO_ERROR;
        }
        return WithBridge(handle, [&](TBridge& b) {
            b.Tx.append(static_cast<const char*>(buffer), toWrite);
            *bytesWritten = toWrite;
        });
    }
    // Any purge on a live handle is counted, but only the RX mask clears anything; what was
    // written stays in Tx.
    FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override {
        return WithBridge(handle, [&](TBridge& b) {
            ++FPurges;
            if ((mask & FT_PURGE_RX) != 0) {
                b.Rx.clear();
            }
        });
    }
    FT_STATUS Close(FT_HANDLE handle) override {
        std::lock_guard lock(FLock);
        // Close ignores Present, so an unplugged bridge's handle still closes; closing a handle
        // twice gives FT_INVALID_HANDLE.
        return FHandles.erase(handle) == 1 ? FT_OK : FT_INVALID_HANDLE;
    }
    // Reports the reason set by the most recent OpenEx; FLock is mutable so this const method can
    // lock it.
    TPortOpenFailure LastOpenFailure() const override {
        std::lock_guard lock(FLock);
        return FLastWhy;
    }

private:
    struct TBridge {
        FT_Device_Info_Node Node;
        std::string Serial;
        bool Present = true;
        QByteArray Rx;
        QByteArray Tx;
        TLine Line;
    };

    TBridge& FindLocked(const std::string& Serial) {
        for (auto& b : FBridges) {
            if (b.Serial == Serial) {
                return b;
            }
        }
        throw std::out_of_range(Serial);
    }
    // A handle that is unknown or closed gives FT_INVALID_HANDLE, and an unplugged bridge gives
    // FT_IO_ERROR. Otherwise Fn runs under the lock and the call returns FT_OK.
    template <class F> FT_STATUS WithBridge(FT_HANDLE handle, F&& Fn) {
        std::lock_guard lock(FLock);
        const auto it = FHandles.find(handle);
        if (it == FHandles.end()) {
            return FT_INVALID_HANDLE;
        }
        TBridge& b = FBridges[it->second];
        if (!b.Present) {
            return FT_IO_ERROR;
        }
        Fn(b);
        return FT_OK;
    }

    mutable std::mutex FLock;
    std::vector<TBridge> FBridges;
    std::vector<FT_Device_Info_Node> FListed;
    std::map<FT_HANDLE, size_t> FHandles;
    FT_HANDLE FNext = 1;
    std::vector<std::string> FOpens;
    std::vector<uint32_t> FReadSizes;
    int FListCalls = 0;
    int FPurges = 0;
    FT_STATUS FOpenFailure = FT_OK;
    TPortOpenFailure FOpenWhy = TPortOpenFailure::None;
    TPortOpenFailure FLastWhy = TPortOpenFailure::None;
    bool FFailWrites = false;
    bool FFailListing = false;
};
