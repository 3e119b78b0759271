#pragma once
// A transport double: scripted hook results, received blocks fed by the test, and
// the bytes DoWrite took. Timings are shortened so a test runs in milliseconds.

#include "Conn.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

class TFakeConn : public TConn {
public:
    explicit TFakeConn(bool Silent = false) : TConn(Silent) {
        SetReconnectTimeout(5);
        SetIdleInterval(5);
        SetPollInterval(2);
    }
    ~TFakeConn() override { StopThreads(); }

    void SetProperties(const QStringList&) override {}

    // Set before Connect: the result of each DoConnect (the link's loop).
    std::function<TConnStatus()> ConnectResult = [] { return stConnected; };
    // Set before Connect: when set, DoRead takes its blocks from here (flood).
    std::function<QByteArray()> ReadSource;
    std::atomic<TConnStatus> WriteResult{stConnected};
    std::atomic<TConnStatus> DisconnectResult{stDisconnecting};

    std::atomic<int> Connects{0};
    std::atomic<int> Reads{0};
    std::atomic<int> Writes{0};
    std::atomic<int> Disconnects{0};

    // The next DoRead returns Block.
    void QueueRead(const QByteArray& Block) {
        std::lock_guard<std::mutex> lock(FLock);
        FReads.push_back(Block);
    }
    // Once the queued blocks are read, the next DoRead fails with Status.
    void FailRead(TConnStatus Status) {
        std::lock_guard<std::mutex> lock(FLock);
        FReadError = Status;
    }
    [[nodiscard]] QByteArray Written() const {
        std::lock_guard<std::mutex> lock(FLock);
        return FWritten;
    }
    void Raise(TConnStatus Status) { RaiseStatus(Status); }
    using TConn::RunOnUiThread;

protected:
    TConnStatus DoConnect() override {
        ++Connects;
        return ConnectResult ? ConnectResult() : stConnected;
    }
    TConnStatus DoRead(QByteArray& Data, int32_t& Count) override {
        ++Reads;
        Count = 0;
        if (ReadSource) {
            Data = ReadSource();
            Count = static_cast<int32_t>(Data.size());
            return stConnected;
        }
        std::lock_guard<std::mutex> lock(FLock);
        if (!FReads.empty()) {
            Data = FReads.front();
            FReads.pop_front();
            Count = static_cast<int32_t>(Data.size());
            return stConnected;
        }
        if (FReadError != stConnected) {
            const TConnStatus r = FReadError;
            FReadError = stConnected;
            return r;
        }
        return stConnected;
    }
    TConnStatus DoWrite() override {
        ++Writes;
        {
            std::lock_guard<std::mutex> send(FSendBufferCS);
            std::lock_guard<std::mutex> lock(FLock);
            if (FSendIdx < FSendLength) {
                FWritten.append(FSendBuffer.constData() + FSendIdx, FSendLength - FSendIdx);
                FSendIdx = FSendLength;
            }
        }
        return WriteResult.load();
    }
    TConnStatus DoDisconnect() override {
        ++Disconnects;
        return DisconnectResult.load();
    }

private:
    mutable std::mutex FLock;
    std::deque<QByteArray> FReads;
    TConnStatus FReadError = stConnected;
    QByteArray FWritten;
};
