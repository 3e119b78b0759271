#include "Conn.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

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
    : QThread(Parent), FSilent(Silent), FHandOver(this), FBuffer(std::make_unique<TBuffer>(this)) {
    FSendBuffer.resize(SendBufferStep);
}

TConn::~TConn() {
    StopThreads();
    FOnData.Clear();
    FOnSend.Clear();
    FOnStatus.Clear();
}

int64_t TConn::MonotonicMs() {
    using namespace std::chrono;
    // Offset by one so that 0 keeps meaning "not yet".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

bool TConn::Stopping() const {
    return FDestroying.load();
}

void TConn::EnsureStarted() {
    // The thread starts with the first request rather than in the constructor: a
    // base constructor cannot start a thread that may call hooks of a transport
    // whose own construction has not finished yet.
    if (!FDestroying.load() && !FStarted.exchange(true)) {
        start();
    }
}

void TConn::StopThreads() {
    if (FDestroying.exchange(true)) {
        return;
    }
    if (FStarted.load()) {
        { std::lock_guard<std::mutex> lock(FPauseLock); }
        FPauseCV.notify_all();
        FBuffer->WakeRoom();
        // The connection thread may be waiting for a hand-over (socket set-up), also
        // in whatever a transport's run() does after the loop: serve those until the
        // thread has really finished.
        FHandOver.ServeUntil([this] { return isFinished(); });
        wait(); // already finished: returns at once
    }
    FBuffer->Stop();
}

void TConn::Pause(int32_t Ms) {
    if (Ms <= 0) {
        return;
    }
    std::unique_lock<std::mutex> lock(FPauseLock);
    FPauseCV.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FDestroying.load(); });
}

void TConn::RaiseStatus(TConnStatus Status) {
    FBuffer->PushStatus(Status);
}

bool TConn::Connect() {
    EnsureStarted();
    FWaitForConnect.store(false);
    if (GetConnected()) {
        RaiseStatus(stAlreadyConnected);
        return false;
    }
    if (!HasConnectionParams()) {
        // Checked before the request is raised, so the connection thread never
        // starts an attempt with incomplete parameters.
        RaiseStatus(stConnecting);
        RaiseStatus(stInvalidConnectionParams);
        return false;
    }
    FLastReadData.store(0.0);
    FLastReadMono.store(0);
    FWaitForConnect.store(true);
    RaiseStatus(stConnecting);
    return true;
}

void TConn::Disconnect(TConnStatus Status) {
    EnsureStarted();
    RaiseStatus(Status);
    FWantDisconnect.store(true);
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
    return false;
}

void TConn::DeliverRead(QByteArray& Data, int32_t Count) {
    const int32_t n = static_cast<int32_t>(std::min<qsizetype>(Count, Data.size()));
    const double now = ConnDateTimeNow();
    FBuffer->PushData(TReceivedBlock{QByteArray(Data.constData(), n), now, ++FBlockNumber});
    FLastReadData.store(now);
    FLastReadMono.store(MonotonicMs());
}

void TConn::DeliverBlock(TReceivedBlock& Block) {
    if (FSilent.load() || FDestroying.load()) {
        return;
    }
    FOnData.Raise(this, Block.Bytes, static_cast<int32_t>(Block.Bytes.size()), Block.TimeStamp, Block.PID);
}

void TConn::DeliverStatuses(const std::vector<TConnStatus>& Statuses) {
    for (TConnStatus s : Statuses) {
        if (s == stStrobe || FSilent.load() || FDestroying.load()) {
            continue;
        }
        FOnStatus.Raise(this, s);
    }
}

void TConn::run() {
    FBlockNumber = 0;
    int32_t attempts = 0;
    int64_t lastAttempt = MonotonicMs();
    QByteArray data;

    while (!Stopping()) {
        // 1. Seek the connection.
        if (FWaitForConnect.load()) {
            if (MonotonicMs() - lastAttempt > FReconnectTimeout.load()) {
                FAttemptInProgress.store(true);
                RaiseStatus(stConnecting);
                lastAttempt = MonotonicMs();
                TConnStatus r = DoConnect();
                if (r == stConnected) {
                    FConnected.store(true);
                    FWaitForConnect.store(false);
                    FLastReadData.store(0.0);
                    FLastReadMono.store(0);
                } else if (r == stConnecting) {
                    if (attempts == FConnectAttempts.load()) {
                        r = stConnectTimeout;
                        FWaitForConnect.store(false);
                        FWantDisconnect.store(true);
                        attempts = 0;
                        RaiseStatus(stUnableToConnect);
                    } else {
                        ++attempts;
                    }
                } else {
                    FWaitForConnect.store(false);
                    FWantDisconnect.store(true);
                    attempts = 0;
                    RaiseStatus(stUnableToConnect);
                }
                RaiseStatus(r);
                FAttemptInProgress.store(false);
                Pause(FReconnectTimeout.load());
            } else {
                Pause(FReconnectTimeout.load());
            }
        }
        if (!FWaitForConnect.load()) {
            attempts = 0;
        }

        // 2. Move bytes and watch the link.
        if (!FConnected.load()) {
            Pause(FIdleInterval.load());
        } else if (!FWantDisconnect.load()) {
            const int64_t limit = FReceiveQueueLimit.load();
            if (limit > 0 && FBuffer->QueuedBytes() > limit) {
                // The UI thread is behind: leave the bytes with the transport, whose
                // flow control then holds the peer back. Bytes are waiting, so the
                // link is not silent.
                (void)FBuffer->WaitForRoom(limit, FPollInterval.load());
                FLastReadMono.store(MonotonicMs());
            } else {
                int32_t count = 0;
                const TConnStatus r = DoRead(data, count);
                if (r == stConnected) {
                    if (count > 0) {
                        DeliverRead(data, count);
                    } else {
                        Pause(FPollInterval.load());
                    }
                } else {
                    RaiseStatus(r);
                    FWantDisconnect.store(true);
                }
            }
            const TConnStatus w = DoWrite();
            if (w != stConnected) {
                RaiseStatus(w);
                FWantDisconnect.store(true);
            }
            if (FLastReadData.load() == 0.0) {
                FLastReadData.store(ConnDateTimeNow());
            }
            if (FLastReadMono.load() == 0) {
                FLastReadMono.store(MonotonicMs());
            }
            if (FDisconnectInactive.load() && MonotonicMs() - FLastReadMono.load() >= FNoDataTimeout.load()) {
                RaiseStatus(stSocketError);
                FWantDisconnect.store(true);
            }
        }

        // 3. The disconnect sequence.
        if (FWantDisconnect.load() && !Stopping()) {
            FWantDisconnect.store(false);
            FWaitForConnect.store(false);
            if (FConnected.load()) {
                (void)DoWrite();
                Pause(1);
                int32_t count = 0;
                (void)DoRead(data, count);
                if (count > 0) {
                    DeliverRead(data, count);
                } else {
                    Pause(50);
                }
                FConnected.store(false);
                RaiseStatus(DoDisconnect());
                RaiseStatus(stDisconnected);
            } else {
                FConnected.store(false);
                RaiseStatus(stNotConnected);
                RaiseStatus(stDisconnected);
            }
        }
    }
    // Ended while connected (the program closing with the window's stop
    // request queued): what was queued last still goes out, so the receiver
    // stops its streams instead of meeting a dead link.
    if (FConnected.load()) {
        (void)DoWrite();
    }
    FHandOver.Wake();
}
