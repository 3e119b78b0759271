#include "Conn.h"

#include "LinkEngine.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

const char* ConnStatusName(TConnStatus Status) {
    const int i = static_cast<int>(Status);
    return (i >= 0 && i < CONN_STATUS_COUNT) ? CONN_STATUS_NAMES[static_cast<size_t>(i)]
                                             : CONN_STATUS_NAMES[0];
}

double ConnDateTimeNow() {
    const QDateTime now = QDateTime::currentDateTime();
    static const QDate epoch(1899, 12, 30);
    return static_cast<double>(epoch.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

TConn::TConn(bool Silent, QObject* Parent)
    : QObject(Parent), FSilent(Silent), FBuffer(std::make_shared<TBuffer>(this)) {
    FSendBuffer.resize(SendBufferStep);
    (void)TLinkEngine::Instance(); // made on the UI thread, before any loop needs it
}

TConn::~TConn() {
    StopThreads();
    FOnData.Clear();
    FOnSend.Clear();
    FOnStatus.Clear();
}

void TConn::RunOnUiThread(const std::function<void()>& Fn) {
    TLinkEngine::Instance().HandOver().Run(Fn);
}

void TConn::WakeDetachWaiters() {
    TLinkEngine::Instance().HandOver().Wake();
}

void TConn::EnsureStarted() {
    // The link goes on its loop with the first request rather than in the
    // constructor: a base constructor cannot hand the loop a transport whose own
    // construction has not finished yet.
    if (!FDestroying.load() && !FStarted.exchange(true)) {
        FLoop = &TLinkEngine::Instance().Loop(HooksMayWait());
        FLoopId = FLoop->Attach(this);
    }
}

void TConn::Kick() {
    if (FLoop != nullptr && !FKickPending.exchange(true)) {
        FLoop->Kick(FLoopId);
    }
}

std::function<void()> TConn::Kicker() const {
    TLinkLoop* loop = FLoop;
    const uint64_t id = FLoopId;
    return [loop, id] {
        if (loop != nullptr) {
            loop->Kick(id);
        }
    };
}

void TConn::StopThreads() {
    if (FDestroying.exchange(true)) {
        return;
    }
    if (FLoop != nullptr) {
        // The loop may be waiting for a hand-over (a transport's hook) when it
        // comes to the detach: serve those until it has let go of the link.
        std::atomic<bool> done{false};
        FLoop->Detach(FLoopId, &done);
        TLinkEngine::Instance().HandOver().ServeUntil([&done] { return done.load(); });
    }
    FBuffer->Close();
    FStopped = true;
}

void TConn::RaiseStatus(TConnStatus Status) {
    FBuffer->PushStatus(Status);
}

void TConn::PeerClosed() {
    if (FClosing == TClosing::None && !FPeerClosed) {
        FPeerClosed = true;
        RaiseStatus(stDisconnecting);
        FWantDisconnect.store(true);
    }
}

bool TConn::Connect() {
    EnsureStarted();
    FWaitForConnect.store(false);
    if (GetConnected()) {
        RaiseStatus(stAlreadyConnected);
        return false;
    }
    if (!HasConnectionParams()) {
        // Checked before the request is raised, so the loop never starts an attempt
        // with incomplete parameters.
        RaiseStatus(stConnecting);
        RaiseStatus(stInvalidConnectionParams);
        return false;
    }
    FLastReadData.store(0.0);
    FLastReadMono.store(0);
    FWaitForConnect.store(true);
    RaiseStatus(stConnecting);
    Kick();
    return true;
}

void TConn::Disconnect(TConnStatus Status) {
    EnsureStarted();
    RaiseStatus(Status);
    FWantDisconnect.store(true);
    Kick();
}

void TConn::ClearBuffer() {
    FBuffer->RequestClear();
}

void TConn::PushCommand(const QByteArray& Data, int32_t Count) {
    if (Count == -1) {
        Count = static_cast<int32_t>(std::min<qsizetype>(Data.size(), std::numeric_limits<int32_t>::max()));
    }
    (void)SendCommand(Data, Count);
}

void TConn::PushCommandJ(const QByteArray& DataA, const QByteArray& DataB) {
    PushCommand(DataA + DataB, -1);
}

bool TConn::SendCommand(const QByteArray& Data, int32_t Count) {
    if (Data.isEmpty() || Count <= 0) {
        return false;
    }
    const int32_t n = static_cast<int32_t>(std::min<qsizetype>(Data.size(), static_cast<qsizetype>(Count)));
    // The send event reports what is queued: the array as given, with the count of
    // bytes that will actually go out.
    if (!FSilent.load() && !FDestroying.load()) {
        FOnSend.Raise(this, Data, n, ConnDateTimeNow(), SendPID);
    }
    {
        std::lock_guard<std::mutex> lock(FSendBufferCS);
        if (FSendIdx == FSendLength) {
            FSendIdx = 0;
            FSendLength = 0;
        }
        const int64_t needed = static_cast<int64_t>(FSendLength) + n;
        if (needed > std::numeric_limits<int32_t>::max() - SendBufferStep) {
            return false; // cannot be queued; a 2 GiB backlog means the link is long dead
        }
        if (FSendBuffer.size() < needed) {
            const int64_t steps = (needed + SendBufferStep - 1) / SendBufferStep;
            FSendBuffer.resize(static_cast<qsizetype>(steps * SendBufferStep));
        }
        std::memcpy(FSendBuffer.data() + FSendLength, Data.constData(), static_cast<size_t>(n));
        FSendLength += n;
    }
    if (FConnected.load()) {
        Kick(); // out now rather than with the next block read
    }
    return false;
}

bool TConn::SendPending() {
    std::lock_guard<std::mutex> lock(FSendBufferCS);
    return FSendIdx < FSendLength;
}

void TConn::DiscardUnsent() {
    std::lock_guard<std::mutex> lock(FSendBufferCS);
    FSendIdx = 0;
    FSendLength = 0;
}

void TConn::RoomFreed() {
    if (FHeldBack.exchange(false)) {
        Kick();
    }
}

void TConn::DeliverRead(QByteArray& Data, int32_t Count, int64_t NowMs) {
    const int32_t n = static_cast<int32_t>(std::min<qsizetype>(Count, Data.size()));
    const double now = ConnDateTimeNow();
    // A block that fills the read buffer is handed on as it is, and the loop takes a
    // fresh buffer for the next read: one copy fewer on a busy link.
    QByteArray bytes = n == Data.size() ? std::exchange(Data, QByteArray()) : QByteArray(Data.constData(), n);
    FBuffer->PushData(TReceivedBlock{std::move(bytes), now, ++FBlockNumber});
    FLastReadData.store(now);
    FLastReadMono.store(NowMs + 1); // offset by one so that 0 keeps meaning "not yet"
}

void TConn::DeliverBlock(TReceivedBlock& Block) {
    if (FSilent.load() || FDestroying.load()) {
        return;
    }
    FOnData.Raise(this, Block.Bytes, static_cast<int32_t>(Block.Bytes.size()), Block.TimeStamp, Block.PID);
}

void TConn::DeliverStatus(TConnStatus Status) {
    if (Status == stStrobe || FSilent.load() || FDestroying.load()) {
        return;
    }
    FOnStatus.Raise(this, Status);
}
