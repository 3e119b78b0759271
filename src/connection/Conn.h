#pragma once
// The connection layer's base. Every link of the process is served by a shared
// I/O loop (LinkLoop.h): it opens the transport, reads what arrives, writes what
// is queued and supervises the link, one non-blocking step at a time. What it
// reads and every status change reach the listeners on the UI thread through the
// link's receive queue (TBuffer), in the order they were produced.
//
// A transport derives from TConn and overrides DoConnect, DoRead, DoWrite,
// DoDisconnect, GetConnected and SetProperties (and HasConnectionParams when it
// needs parameters to connect; SendCommand when it does not buffer; Watch and
// PollConnect when it has a descriptor to wait on; HooksMayWait when its hooks
// never wait). Its destructor must call StopThreads() first, so the loop never
// calls a hook of a half-destroyed transport.

#include "Listeners.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TConn;
class TLinkLoop;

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

// One block as a loop read it, on its way through the receive queue.
struct TReceivedBlock {
    QByteArray Bytes;
    double TimeStamp = 0.0; // when the block was read (date-time: days since 1899-12-30, local time)
    uint32_t PID = 0;       // number of the block, counted from 1 since the link was first served
};

// The local time as a date-time value (days since 1899-12-30).
[[nodiscard]] double ConnDateTimeNow();

// What a link wants its loop to watch: a descriptor and epoll events (0 = nothing).
struct TLinkWatch {
    int Fd = -1;
    uint32_t Events = 0;
    // The transport closed or replaced its descriptor since the last look.
    bool Renewed = false;
    // The link lost its descriptor while connected: it is polled from now on, and
    // the first look is due at once.
    bool StepSoon = false;
};

// The receive queue of one connection: blocks and statuses in the order they
// were produced, handed to the listeners on the UI thread in batches. It outlives
// its connection while a batch holds it; Close() cuts it loose.
class TBuffer final : public std::enable_shared_from_this<TBuffer> {
public:
    explicit TBuffer(TConn* Owner);
    ~TBuffer();

    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // Loop thread: queues a received block (dropped at once while the link is silent).
    void PushData(TReceivedBlock Block);
    // Any thread: queues a status.
    void PushStatus(TConnStatus Status);
    // Any thread: drops every queued data block (statuses stay).
    void RequestClear();
    // UI thread: delivers queued items until the queue is empty or Deadline (monotonic
    // ms) has passed. True when items are left for another turn.
    bool DeliverSome(int64_t Deadline);
    // UI thread: the connection is going; nothing is delivered from now on. Idempotent.
    void Close();
    // The connection has closed its queue.
    [[nodiscard]] bool Closed() const;

    [[nodiscard]] uint32_t IncomingBlocks() const { return FIncomingBlocks.load(); }
    [[nodiscard]] uint32_t ProcessedBlocks() const { return FProcessedBlocks.load(); }
    // Bytes of data blocks waiting in the queue or being handed over.
    [[nodiscard]] int64_t QueuedBytes() const { return FQueuedBytes.load(); }

private:
    struct TItem {
        TMessageType Type = mtStatus;
        TReceivedBlock Data;
        TConnStatus Status = stUnknown;
    };

    void Push(TItem Item);
    void BlockDone(qsizetype Bytes);

    mutable std::mutex FLock;
    TConn* FOwner;            // guarded by FLock; null once closed
    std::deque<TItem> FQueue; // guarded by FLock
    bool FScheduled = false;  // guarded by FLock: waiting in the delivery's list or being delivered
    bool FDelivering = false; // UI thread only: a listener of this queue is running
    std::atomic<uint32_t> FIncomingBlocks{0};
    std::atomic<uint32_t> FProcessedBlocks{0};
    std::atomic<int64_t> FQueuedBytes{0};
};

class TConn : public QObject {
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
    // Queues the first min(size, Count) bytes for the link's loop. Always false.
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

    // Pause of a link that is not connected before it looks again (ms). After a
    // connection attempt the link first waits ReconnectTimeout, then this pause,
    // so consecutive attempts are at least their sum apart: a connect that stays
    // pending is given the whole sequence of attempts to complete.
    [[nodiscard]] int32_t IdleInterval() const { return FIdleInterval.load(); }
    void SetIdleInterval(int32_t Ms) { FIdleInterval.store(Ms); }

    // Pause after a read that found nothing, for a transport without a descriptor to
    // wait on (ms); also how often a link held back by a full receive queue looks again.
    [[nodiscard]] int32_t PollInterval() const { return FPollInterval.load(); }
    void SetPollInterval(int32_t Ms) { FPollInterval.store(Ms); }
    // While more received bytes than this wait for the UI thread, the loop stops
    // reading the link, so the transport's flow control holds the peer back.
    // 0 = no limit.
    [[nodiscard]] int64_t ReceiveQueueLimit() const { return FReceiveQueueLimit.load(); }
    void SetReceiveQueueLimit(int64_t Bytes) { FReceiveQueueLimit.store(Bytes); }

    [[nodiscard]] TBuffer* Buffer() const { return FBuffer.get(); }

    // UI thread: takes the link off its loop (waiting for the loop's last step of it,
    // serving hand-overs meanwhile) and closes its receive queue; no listener is
    // called from then on, and all that is left to do with the connection is to
    // destroy it. Does not run the disconnect sequence (the transport's destruction
    // releases an open link). Idempotent; the most-derived destructor calls it first.
    void StopThreads();
    // UI thread: true once StopThreads has ended the link's service.
    [[nodiscard]] bool Stopped() const { return FStopped; }

    // Loop thread, called by TLinkLoop only.
    void Attached(int64_t NowMs);
    // One pass: seek the connection, move bytes, watch the link, run the disconnect
    // sequence. Ready: the epoll events that woke it (0: a timer or a kick). Returns
    // when the link next wants a step (TLinkLoop::Never: only on events or kicks).
    int64_t Step(int64_t NowMs, uint32_t Ready);
    // What to watch after the step, and whether the descriptor was renewed.
    TLinkWatch TakeWatch();
    // Last call: what was queued last still goes out while connected, then the
    // transport lets go of what belongs to the loop's thread.
    void Detached();
    // Any thread: wakes UI-thread waits for a loop to let go of a link.
    static void WakeDetachWaiters();

protected:
    // Records why the last attempt failed, for the user (see LastErrorReason).
    void SetLastErrorReason(const QString& Reason) {
        std::lock_guard lock(FReasonLock);
        FLastErrorReason = Reason;
    }
    // Transport hooks, called on the link's loop only; stConnected = success. None may
    // block for long unless HooksMayWait() (and then only briefly): a loop serves many
    // links. DoConnect may also answer stConnecting (the attempt goes on; PollConnect
    // finishes it) or stResolving (the attempt waits for something outside the loop,
    // which kicks the link; DoConnect is then called again for the same attempt).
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
    // Loop thread, while an attempt that answered stConnecting goes on: stConnected
    // once the transport's connect has completed; anything else leaves it to the
    // next attempt.
    virtual TConnStatus PollConnect() { return stConnecting; }
    // Loop thread: the descriptor to wait on while connecting (Connecting true) or
    // connected; -1 = none, the link is then polled every PollInterval. Renewed: the
    // descriptor was closed or replaced since the last call.
    virtual int Descriptor(bool& Connecting, bool& Renewed) {
        Connecting = false;
        Renewed = false;
        return -1;
    }
    // True when the hooks may wait (for a port, a driver, the UI thread): the link is
    // then served by the loop kept for such transports, never by the network's.
    [[nodiscard]] virtual bool HooksMayWait() const { return true; }
    // Loop thread, once, when the link leaves its loop: release what belongs to the
    // loop's thread.
    virtual void OnDetached() {}

    // Any thread: queues a status for the listeners.
    void RaiseStatus(TConnStatus Status);
    // Loop thread: the peer ended the link. Raised as a disconnect request unless the
    // disconnect sequence already runs.
    void PeerClosed();
    // Loop thread: runs Fn on the UI thread and waits for it.
    static void RunOnUiThread(const std::function<void()>& Fn);
    // Puts the link on its loop if it is not served yet.
    void EnsureStarted();
    // Any thread: the link is stepped soon.
    void Kick();
    // A callable that kicks the link from any thread, also after the connection is
    // gone (the loop then ignores it).
    [[nodiscard]] std::function<void()> Kicker() const;

    std::atomic<bool> FWantDisconnect{false};
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FWaitForConnect{false};

    // Send buffer, shared by SendCommand (UI thread) and DoWrite (loop thread).
    std::mutex FSendBufferCS;
    QByteArray FSendBuffer;
    int32_t FSendLength = 0;
    int32_t FSendIdx = 0;

private:
    friend class TBuffer;

    // The steps of the disconnect sequence while the link is still connected: the
    // last write, a look for the last bytes, the close.
    enum class TClosing { None, ReadLast, Close };

    void DeliverBlock(TReceivedBlock& Block);
    void DeliverStatus(TConnStatus Status);
    void DeliverRead(QByteArray& Data, int32_t Count, int64_t NowMs);
    void Attempt(int64_t NowMs);
    // When the next connection attempt may begin.
    [[nodiscard]] int64_t NextAttemptDue() const;
    void ConnectSucceeded();
    void MoveBytes(int64_t NowMs, uint32_t Ready, int64_t& Next);
    void BeginDisconnect(int64_t NowMs, int64_t& Next);
    void StepClosing(int64_t NowMs, int64_t& Next);
    [[nodiscard]] bool SendPending();
    // Forgets the bytes the link that just ended did not send.
    void DiscardUnsent();
    // UI thread: the receive queue fell to half its limit while the link was held back.
    void RoomFreed();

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
    // Set by the loop while a full receive queue keeps it from reading the link.
    std::atomic<bool> FHeldBack{false};
    // A kick is on its way to the loop; more are not needed until it is taken.
    std::atomic<bool> FKickPending{false};

    // The loop serving the link, and the link's identifier there (set once, by
    // EnsureStarted on the UI thread).
    TLinkLoop* FLoop = nullptr;
    uint64_t FLoopId = 0;
    bool FStopped = false; // UI thread

    // Loop thread only.
    uint32_t FBlockNumber = 0;
    int32_t FAttempts = 0;
    int64_t FLastAttempt = 0;      // when the last attempt began, or when the link came on its loop
    bool FAttemptMade = false;     // an attempt has been made since the link came on its loop
    bool FAttemptPending = false;  // the last attempt answered stConnecting
    bool FAttemptDeferred = false; // the current attempt answered stResolving
    bool FPeerClosed = false;      // PeerClosed raised its request for this connection
    TClosing FClosing = TClosing::None;
    int64_t FClosingDue = 0;
    bool FPolled = true; // the transport had no descriptor to wait on at the last look
    QByteArray FReadBuffer;

    // Set on the loop thread, read by the window on the UI thread.
    mutable std::mutex FReasonLock;
    QString FLastErrorReason;

    TDataListeners FOnData;
    TDataListeners FOnSend;
    TStatusListeners FOnStatus;
    std::shared_ptr<TBuffer> FBuffer;
};
