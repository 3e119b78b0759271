#pragma once
// The connection layer's base: a connection thread that opens the transport,
// polls it for received bytes, writes queued bytes and supervises the link, and a
// receive-buffer thread that hands every received block and status change to the
// UI thread, synchronously and in the order they were produced.
//
// A transport derives from TConn and overrides DoConnect, DoRead, DoWrite,
// DoDisconnect, GetConnected and SetProperties (and HasConnectionParams when it
// needs parameters to connect; SendCommand when it does not buffer). Its
// destructor must call StopThreads() first, so the connection thread never calls
// a hook of a half-destroyed transport.

#include "Conn_HandOver.h"
#include "Listeners.h"

#include <QByteArray>
#include <QStringList>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class TConn;

enum TConnStatus : int32_t {
    stUnknown = 0,
    stStrobe = 1,
    stIdle = 2,
    stBufferOverrun = 3,
    stClearBuffer = 4,
    stConnecting = 5,
    stResolving = 6,
    stConnected = 7,
    stAlreadyConnected = 8,
    stDisconnecting = 9,
    stDisconnected = 10,
    stNotConnected = 11,
    stSocketError = 12,
    stConnectTimeout = 13,
    stConnectionRefused = 14,
    stDisconnectedFromDevice = 15,
    stUnableToConnect = 16,
    stInvalidConnectionParams = 17,
};

inline constexpr int CONN_STATUS_COUNT = 18;

// Display texts of the connection states, indexed by TConnStatus.
inline constexpr std::array<const char*, CONN_STATUS_COUNT> CONN_STATUS_NAMES = {
    "Unknown",
    "Strobe",
    "Idle",
    "Buffer Overrun",
    "Clear Buffer",
    "Connecting",
    "Resolving",
    "Connected",
    "Already Connected",
    "Disconnecting",
    "Disconnected",
    "Not Connected",
    "Socket Error",
    "Connection Timeout",
    "Connection Refused",
    "Disconnected from Device",
    "Unable to Connect",
    "Invalid Connection Params",
};

// The display text of a status; "Unknown" for values outside the table.
[[nodiscard]] const char* ConnStatusName(TConnStatus Status);

enum TMessageType : int32_t { mtData = 0, mtStatus = 1 };

// One block as the connection thread read it, on its way through the receive queue.
struct TReceivedBlock {
    QByteArray Bytes;
    double TimeStamp = 0.0; // when the block was read (date-time: days since 1899-12-30, local time)
    uint32_t PID = 0;       // number of the block, counted from 1 since the connection thread started
};

// The local time as a date-time value (days since 1899-12-30).
[[nodiscard]] double ConnDateTimeNow();

// The receive-buffer thread of one connection.
class TBuffer final : public QThread {
public:
    explicit TBuffer(TConn* Owner);
    ~TBuffer() override;

    // Connection thread: queues a received block.
    void PushData(TReceivedBlock Block);
    // Any thread: queues a status.
    void PushStatus(TConnStatus Status);
    // Any thread: asks the thread to drop every queued data block (statuses stay).
    void RequestClear();

    // Connection thread: waits until the queued bytes fall to Limit / 2 or below,
    // TimeoutMs passes, or Stop() begins. Returns true when there is room.
    bool WaitForRoom(int64_t Limit, int TimeoutMs);
    // Any thread: makes WaitForRoom re-check (used when stopping).
    void WakeRoom();

    // UI thread: ends the thread (a pending clear is still carried out) and waits
    // for it while serving its hand-overs. Idempotent.
    void Stop();

    [[nodiscard]] uint32_t IncomingBlocks() const { return FIncomingBlocks.load(); }
    [[nodiscard]] uint32_t ProcessedBlocks() const { return FProcessedBlocks.load(); }
    // Bytes of data blocks waiting in the queue or being handed over.
    [[nodiscard]] int64_t QueuedBytes() const { return FQueuedBytes.load(); }

protected:
    void run() override;

private:
    struct TItem {
        TMessageType Type = mtStatus;
        TReceivedBlock Data;
        TConnStatus Status = stUnknown;
    };

    bool TakeItem(TItem& Item);
    void HandOverData(TReceivedBlock& Block);
    void HandOverStatuses();
    void Discard();
    void BlockDone(qsizetype Bytes);

    TConn* FOwner;
    std::mutex FQueueLock;
    std::condition_variable FQueueCV; // an item arrived or Stop() began
    std::condition_variable FRoomCV;  // queued bytes went down or Stop() began
    std::deque<TItem> FQueue;
    std::vector<TConnStatus> FStatuses;
    std::atomic<bool> FWantToClear{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FRunEnded{false};
    std::atomic<uint32_t> FIncomingBlocks{0};
    std::atomic<uint32_t> FProcessedBlocks{0};
    std::atomic<int64_t> FQueuedBytes{0};
};

class TConn : public QThread {
public:
    // Data and send listeners: (Sender, Data, Count, TimeStamp, PID).
    using TDataListener = TListener<TConn*, const QByteArray&, int32_t, double, uint32_t>;
    using TDataListeners = TListenerList<TConn*, const QByteArray&, int32_t, double, uint32_t>;
    // Status listeners: (Sender, Status).
    using TStatusListener = TListener<TConn*, TConnStatus>;
    using TStatusListeners = TListenerList<TConn*, TConnStatus>;

    static constexpr int32_t DefaultReconnectTimeout = 1000;
    static constexpr int32_t DefaultConnectAttempts = 5;
    static constexpr int32_t DefaultNoDataTimeout = 60000;
    static constexpr int32_t DefaultIdleInterval = 1000;
    static constexpr int32_t DefaultPollInterval = 100;
    static constexpr int64_t DefaultReceiveQueueLimit = 1 << 20;
    static constexpr uint32_t SendPID = 0xFFFFFFFFu;
    static constexpr int32_t SendBufferStep = 1024;

    // Must be created on the UI thread; listeners run there.
    explicit TConn(bool Silent, QObject* Parent = nullptr);
    ~TConn() override;

    TConn(const TConn&) = delete;
    TConn& operator=(const TConn&) = delete;

    // UI thread. Returns true when a connection is now being sought.
    virtual bool Connect();
    // UI thread: raises Status and asks for the disconnect sequence.
    virtual void Disconnect(TConnStatus Status);
    // UI thread: transport parameters by position.
    virtual void SetProperties(const QStringList& Properties) = 0;
    // Drops the data blocks waiting for the UI thread; queued statuses are still delivered.
    virtual void ClearBuffer();
    // Count -1: the whole array.
    virtual void PushCommand(const QByteArray& Data, int32_t Count = -1);
    virtual void PushCommandJ(const QByteArray& DataA, const QByteArray& DataB);
    // Queues the first min(size, Count) bytes for the connection thread. Always false.
    virtual bool SendCommand(const QByteArray& Data, int32_t Count);

    // Registration toggles: registering a listed listener again unregisters it.
    virtual void RegisterDataEvent(const TDataListener& Listener) { FOnData.Toggle(Listener); }
    virtual void RegisterSendEvent(const TDataListener& Listener) { FOnSend.Toggle(Listener); }
    virtual void RegisterStatusEvent(const TStatusListener& Listener) { FOnStatus.Toggle(Listener); }
    template <class T, class U>
    void RegisterDataEvent(T* Obj, void (U::*Method)(TConn*, const QByteArray&, int32_t, double, uint32_t)) {
        RegisterDataEvent(TDataListener::Of(Obj, Method));
    }
    template <class T, class U>
    void RegisterSendEvent(T* Obj, void (U::*Method)(TConn*, const QByteArray&, int32_t, double, uint32_t)) {
        RegisterSendEvent(TDataListener::Of(Obj, Method));
    }
    template <class T, class U> void RegisterStatusEvent(T* Obj, void (U::*Method)(TConn*, TConnStatus)) {
        RegisterStatusEvent(TStatusListener::Of(Obj, Method));
    }
    [[nodiscard]] const TDataListeners& OnData() const { return FOnData; }
    [[nodiscard]] const TDataListeners& OnSend() const { return FOnSend; }
    [[nodiscard]] const TStatusListeners& OnStatus() const { return FOnStatus; }

    [[nodiscard]] bool Connected() const { return GetConnected(); }
    // Why the last connection attempt failed, in words the user can act on (a port held
    // by another program, missing permissions); empty when the status says it all.
    [[nodiscard]] QString LastErrorReason() const {
        std::lock_guard lock(FReasonLock);
        return FLastErrorReason;
    }
    [[nodiscard]] bool Silent() const { return FSilent.load(); }
    void SetSilent(bool Value) { FSilent.store(Value); }
    [[nodiscard]] int32_t ReconnectTimeout() const { return FReconnectTimeout.load(); }
    void SetReconnectTimeout(int32_t Ms) { FReconnectTimeout.store(Ms); }
    [[nodiscard]] int32_t ConnectAttempts() const { return FConnectAttempts.load(); }
    void SetConnectAttempts(int32_t Value) { FConnectAttempts.store(Value); }
    [[nodiscard]] int32_t NoDataTimeout() const { return FNoDataTimeout.load(); }
    void SetNoDataTimeout(int32_t Ms) { FNoDataTimeout.store(Ms); }
    [[nodiscard]] bool DisconnectInactive() const { return FDisconnectInactive.load(); }
    void SetDisconnectInactive(bool Value) { FDisconnectInactive.store(Value); }
    // Date-time of the last received block; 0 = none since the last connect.
    [[nodiscard]] double LastReadData() const { return FLastReadData.load(); }

    // Pause of the connection thread while not connected (ms).
    [[nodiscard]] int32_t IdleInterval() const { return FIdleInterval.load(); }
    void SetIdleInterval(int32_t Ms) { FIdleInterval.store(Ms); }
    // Pause after a read that found nothing (ms).
    [[nodiscard]] int32_t PollInterval() const { return FPollInterval.load(); }
    void SetPollInterval(int32_t Ms) { FPollInterval.store(Ms); }
    // While more received bytes than this wait for the UI thread, the connection
    // thread stops reading, so the transport's flow control holds the peer back.
    // 0 = no limit.
    [[nodiscard]] int64_t ReceiveQueueLimit() const { return FReceiveQueueLimit.load(); }
    void SetReceiveQueueLimit(int64_t Bytes) { FReceiveQueueLimit.store(Bytes); }

    [[nodiscard]] TBuffer* Buffer() const { return FBuffer.get(); }

    // UI thread: ends the connection thread, then the receive-buffer thread, serving
    // their hand-overs meanwhile; no listener is called from then on, and all that is
    // left to do with the connection is to destroy it. Does not run the disconnect
    // sequence (the transport's destruction releases an open link). Idempotent; the
    // most-derived destructor calls it first.
    void StopThreads();
    // Killing the thread would leave the send-buffer lock and the hand-overs in an
    // undefined state: end a connection with StopThreads() or by destroying it.
    void terminate() = delete;

protected:
    // Records why the last attempt failed, for the user (see LastErrorReason).
    void SetLastErrorReason(const QString& Reason) {
        std::lock_guard lock(FReasonLock);
        FLastErrorReason = Reason;
    }
    // Transport hooks, called on the connection thread only; stConnected = success.
    virtual TConnStatus DoConnect() { return stConnected; }
    // Data receives the bytes read, Count their number (0: nothing available).
    virtual TConnStatus DoRead(QByteArray& Data, int32_t& Count) {
        (void)Data;
        Count = 0;
        return stConnected;
    }
    virtual TConnStatus DoWrite() { return stConnected; }
    virtual TConnStatus DoDisconnect() { return stDisconnecting; }
    [[nodiscard]] virtual bool GetConnected() const { return FConnected.load(); }
    // UI thread: false when the transport lacks what it needs to connect; Connect
    // then raises stConnecting and stInvalidConnectionParams and makes no attempt.
    [[nodiscard]] virtual bool HasConnectionParams() const { return true; }

    // Any thread: queues a status for the listeners.
    void RaiseStatus(TConnStatus Status);
    // Worker thread: runs Fn on the UI thread and waits for it.
    void RunOnUiThread(const std::function<void()>& Fn) { FHandOver.Run(Fn); }
    // Starts the connection thread if it is not running yet.
    void EnsureStarted();

    void run() override;

    std::atomic<bool> FWantDisconnect{false};
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FWaitForConnect{false};
    // True from the attempt's stConnecting until its result has been raised, so a
    // transport whose connect completes asynchronously can report stConnected
    // after the attempt's own result, never before it.
    std::atomic<bool> FAttemptInProgress{false};

    // Send buffer, shared by SendCommand (UI thread) and DoWrite (connection thread).
    std::mutex FSendBufferCS;
    QByteArray FSendBuffer;
    int32_t FSendLength = 0;
    int32_t FSendIdx = 0;

private:
    friend class TBuffer;

    void DeliverBlock(TReceivedBlock& Block);
    void DeliverStatuses(const std::vector<TConnStatus>& Statuses);
    void DeliverRead(QByteArray& Data, int32_t Count);
    void Pause(int32_t Ms);
    [[nodiscard]] bool Stopping() const;
    [[nodiscard]] static int64_t MonotonicMs();

    std::atomic<bool> FSilent;
    std::atomic<bool> FDestroying{false};
    std::atomic<bool> FStarted{false};
    std::atomic<int32_t> FReconnectTimeout{DefaultReconnectTimeout};
    std::atomic<int32_t> FConnectAttempts{DefaultConnectAttempts};
    std::atomic<int32_t> FNoDataTimeout{DefaultNoDataTimeout};
    std::atomic<bool> FDisconnectInactive{true};
    std::atomic<int32_t> FIdleInterval{DefaultIdleInterval};
    std::atomic<int32_t> FPollInterval{DefaultPollInterval};
    std::atomic<int64_t> FReceiveQueueLimit{DefaultReceiveQueueLimit};
    std::atomic<double> FLastReadData{0.0};
    // Monotonic companion of FLastReadData for the silence watchdog (0 = none), so a
    // change of the wall clock neither fires nor suppresses it.
    std::atomic<int64_t> FLastReadMono{0};
    uint32_t FBlockNumber = 0;

    std::mutex FPauseLock;
    // Set on the connection thread, read by the window on the UI thread.
    mutable std::mutex FReasonLock;
    QString FLastErrorReason;
    std::condition_variable FPauseCV; // wakes the connection thread's pauses on StopThreads

    TDataListeners FOnData;
    TDataListeners FOnSend;
    TStatusListeners FOnStatus;
    TConnHandOver FHandOver;
    std::unique_ptr<TBuffer> FBuffer;
};
