#include "FrameTimingBuffer.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t ClampToInt32(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// The low 32 bits of a receiver time stamp as a signed 32-bit value.
int32_t Low32(int64_t ts) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ts)));
}

} // namespace

TTimeredBuffer::TClock TTimeredBuffer::SystemClock() {
    TClock c;
    c.WallMs = [] { return static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch()); };
    c.TickMs = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    return c;
}

TTimeredBuffer::TTimeredBuffer(bool startThread, TClock clock, QObject* parent)
    : QThread(parent), FClock(std::move(clock)) {
    if (!FClock.WallMs || !FClock.TickMs) {
        FClock = SystemClock();
    }
    FFrameRate = 100;
    FLastFrameRT = FClock.WallMs();
    DoClear();
    if (startThread) {
        start();
    }
}

TTimeredBuffer::~TTimeredBuffer() {
    Stop();
    std::lock_guard lock(FCS);
    FFrames.clear();
}

void TTimeredBuffer::Stop() {
    {
        std::lock_guard lk(FStopLock);
        FStop = true;
    }
    FStopCV.notify_all();
    if (QThread::currentThread() == this) {
        return;
    }
    // The worker may be waiting for an event handler on this thread: keep
    // serving events while waiting, never block blindly.
    while (!wait(10)) {
        QCoreApplication::processEvents();
    }
}

void TTimeredBuffer::AddFrame(const QByteArray& frame, int64_t timeStamp) {
    const int64_t now = FClock.WallMs();
    std::lock_guard lock(FCS);
    TtbFrame f;
    f.TimeStamp = timeStamp;
    f.RT = now;
    f.Frame = frame;
    f.Frame.detach();
    FFrames.push_back(std::move(f));
    if (FRelativeAnchor == 0) {
        FRelativeAnchor = timeStamp;
        FLastFrameTS = timeStamp;
        FLastFrameRT = now;
    }
    // The new interval weighs 0.95; a receiver clock step only disturbs the
    // rate check for a few frames, and is kept inside the int range.
    const double delta = static_cast<double>(timeStamp) - static_cast<double>(FLastFrameTS);
    FAvgRelDelta = ClampToInt32(std::trunc(FAvgRelDelta * 0.05 + delta * 0.95));
    FAvgInsTime = static_cast<double>(now - FLastFrameRT) * 0.1 + FAvgInsTime * 0.9;
    FLastFrameTS = timeStamp;
    FLastFrameRT = now;
}

void TTimeredBuffer::Clear() {
    FRequestClear = true;
}

void TTimeredBuffer::Reset() {
    std::lock_guard lock(FCS);
    ResetLocked();
}

void TTimeredBuffer::ResetLocked() {
    FRelativeAnchor = 0;
    FAvgRelDelta = 0;
    FBuffering = true;
    FAvgInsTime = 0.0;
}

void TTimeredBuffer::DoClear() {
    std::lock_guard lock(FCS);
    FFrames.clear();
    ResetLocked();
}

std::optional<TtbFrame> TTimeredBuffer::GetFrame(int index) const {
    std::lock_guard lock(FCS);
    if (index < 0 || static_cast<size_t>(index) >= FFrames.size()) {
        return std::nullopt;
    }
    return FFrames[static_cast<size_t>(index)];
}

int TTimeredBuffer::GetFrameCount() const {
    std::lock_guard lock(FCS);
    return static_cast<int>(FFrames.size());
}

void TTimeredBuffer::Raise(const TEvent& e) {
    if (!e) {
        return;
    }
    if (QThread::currentThread() == thread()) {
        e(this, &FFrameInfo);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, &e] { e(this, &FFrameInfo); }, Qt::BlockingQueuedConnection);
}

void TTimeredBuffer::ServeClear() {
    if (FRequestClear.exchange(false)) {
        DoClear();
    }
}

void TTimeredBuffer::Tick() {
    FElapsed += TICK_MS;
    const int64_t now = FClock.WallMs();
    TFrameInfo& info = FFrameInfo;
    {
        std::lock_guard lock(FCS);
        info.FrameCount = static_cast<int32_t>(FFrames.size());
        if (FFrames.empty()) {
            info.RelBufferTime = 0;
            info.RealBufferTime = 0;
            info.DRR = 0;
        } else {
            info.RelBufferTime =
                static_cast<int32_t>(static_cast<uint32_t>(Low32(FFrames.back().TimeStamp)) -
                                     static_cast<uint32_t>(Low32(FFrames.front().TimeStamp)));
            info.RealBufferTime = ClampToInt32(FFrames.back().RT - FFrames.front().RT);
            info.DRR = ClampToInt32(static_cast<int64_t>(info.RealBufferTime) - info.RelBufferTime);
        }
        info.AvgRelDelta = FAvgRelDelta;
        info.AvgInsTime = FAvgInsTime;
        info.FrameDelay = FFrameDelay;
        FFrameAbsence = ClampToInt32(now - FLastFrameRT);
    }

    info.ShowFrame = SHOW_NOT_YET;
    if (FBuffering) {
        info.ShowFrame = SHOW_BUFFERING;
        if (info.RelBufferTime > 10LL * FFrameRate) {
            FBuffering = false;
        }
    } else if (FElapsed >= FFrameRate) {
        bool haveFrames;
        {
            std::lock_guard lock(FCS);
            haveFrames = !FFrames.empty();
            if (haveFrames) {
                // Frames older than 20 periods behind the newest are shown
                // together, which catches the display up after a long burst.
                const int64_t t = static_cast<int64_t>(Low32(FFrames.back().TimeStamp)) - 20LL * FFrameRate;
                int32_t show = static_cast<int32_t>(FFrames.size()) - 1;
                for (auto i = static_cast<int32_t>(FFrames.size()) - 1; i >= 0; --i) {
                    if (FFrames[static_cast<size_t>(i)].TimeStamp > t) {
                        show = i;
                    } else {
                        break;
                    }
                }
                info.ShowFrame = show;
            } else {
                FBuffering = true;
                info.ShowFrame = SHOW_RAN_DRY;
            }
        }
        if (haveFrames) {
            Raise(FOnTime);
            std::lock_guard lock(FCS);
            const auto n = std::min(static_cast<size_t>(info.ShowFrame) + 1, FFrames.size());
            FFrames.erase(FFrames.begin(), FFrames.begin() + static_cast<std::ptrdiff_t>(n));
            if (FFrames.empty()) {
                FBuffering = true;
                info.ShowFrame = SHOW_RAN_DRY;
            }
        }
        if (FBuffering) {
            Raise(FOnRateUp);
        }
    }
    if (info.ShowFrame < 0) {
        Raise(FOnTime);
    }
    if (static_cast<int64_t>(info.AvgRelDelta) > 2LL * FFrameRate) {
        Raise(FOnRateUp);
    }
    if (FElapsed >= FFrameRate) {
        FElapsed = 0;
    }
}

void TTimeredBuffer::run() {
    int32_t delay = 0;
    while (!FStop) {
        ServeClear();
        const int sleepMs = delay > TICK_MS ? TICK_MS : TICK_MS - delay;
        {
            std::unique_lock lk(FStopLock);
            if (FStopCV.wait_for(lk, std::chrono::milliseconds(sleepMs), [this] { return FStop.load(); })) {
                break;
            }
        }
        const int64_t start = FClock.TickMs();
        Tick();
        delay = ClampToInt32(FClock.TickMs() - start);
        FFrameDelay = delay;
    }
}

QString BufferingText(const TFrameInfo& info, int frameRate) {
    const double p = frameRate > 0 ? info.RelBufferTime / (10.0 * frameRate) * 100.0 : 0.0;
    return QString::asprintf("Buffering (%.0f%%)", p);
}
