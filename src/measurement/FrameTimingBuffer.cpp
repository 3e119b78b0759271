#include "FrameTimingBuffer.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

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

TTimeredBuffer::TTimeredBuffer(bool startTicking, TClock clock, QObject* parent, TProcessTick* tick)
    : QObject(parent), FClock(std::move(clock)), FSchedule([this](int64_t) { TimerTick(); }, tick) {
    if (!FClock.WallMs || !FClock.TickMs) {
        FClock = SystemClock();
    }
    FLastFrameRT = FClock.WallMs();
    DoClear();
    FStopped = !startTicking;
    if (startTicking) {
        ScheduleNextTick();
    }
}

TTimeredBuffer::~TTimeredBuffer() {
    Stop();
}

void TTimeredBuffer::Stop() {
    FStopped = true;
    FSchedule.Cancel();
}

void TTimeredBuffer::ScheduleNextTick() {
    // The process tick keeps the 100 ms pace for all buffers together (its
    // timer's wait is shortened by the work of the whole tick).
    FSchedule.ScheduleIn(TICK_MS);
}

void TTimeredBuffer::TimerTick() {
    const int64_t start = FClock.TickMs();
    Tick();
    // A handler may have stopped the buffer (the window closing).
    if (FStopped) {
        return;
    }
    FFrameDelay = std::max<int32_t>(0, ClampToInt32(FClock.TickMs() - start));
    ServeClear();
    ScheduleNextTick();
}

void TTimeredBuffer::AddFrame(const QByteArray& frame, int64_t timeStamp) {
    const int64_t now = FClock.WallMs();
    TtbFrame f;
    f.TimeStamp = timeStamp;
    f.RT = now;
    f.Frame = frame;
    f.Frame.detach();
    FQueuedBytes += f.Frame.size();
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
    DropOldestBeyondBound();
}

void TTimeredBuffer::DropOldestBeyondBound() {
    // Never the newest frame: the queue always keeps what was just received.
    while (FFrames.size() > 1 &&
           (FFrames.size() > static_cast<size_t>(MAX_FRAMES) || FQueuedBytes > MAX_BYTES)) {
        FQueuedBytes -= FFrames.front().Frame.size();
        FFrames.pop_front();
        ++FDroppedSinceTick;
        ++FDroppedTotal;
    }
}

void TTimeredBuffer::Clear() {
    FRequestClear = true;
}

void TTimeredBuffer::Reset() {
    FRelativeAnchor = 0;
    FAvgRelDelta = 0;
    FBuffering = true;
    FAvgInsTime = 0.0;
    FKeptUpSince = FClock.TickMs();
}

void TTimeredBuffer::RestartKeepUp() {
    FKeepUpMs = KEEP_UP_MS;
    FSteppedDown = false;
    FKeptUpSince = FClock.TickMs();
}

void TTimeredBuffer::DoClear() {
    FFrames.clear();
    FQueuedBytes = 0;
    Reset();
}

std::optional<TtbFrame> TTimeredBuffer::GetFrame(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= FFrames.size()) {
        return std::nullopt;
    }
    return FFrames[static_cast<size_t>(index)];
}

void TTimeredBuffer::Raise(const TEvent& e) {
    if (e) {
        e(this, &FFrameInfo);
    }
}

void TTimeredBuffer::RaiseRateUp(int64_t tickNow) {
    // The step down before this did not hold: wait longer for the next one.
    if (std::exchange(FSteppedDown, false)) {
        FKeepUpMs = std::min(FKeepUpMs * 2, KEEP_UP_MAX_MS);
    }
    FKeptUpSince = tickNow;
    Raise(FOnRateUp);
}

void TTimeredBuffer::RaiseRateDn(int64_t tickNow) {
    FKeptUpSince = tickNow;
    const int before = FFrameRate;
    Raise(FOnRateDn);
    if (FFrameRate < before) {
        FSteppedDown = true;
    } else {
        // Kept up for a whole wait at the lowest period the window wants.
        FSteppedDown = false;
        FKeepUpMs = KEEP_UP_MS;
    }
}

void TTimeredBuffer::ServeClear() {
    if (std::exchange(FRequestClear, false)) {
        DoClear();
    }
}

void TTimeredBuffer::Tick() {
    FElapsed += TICK_MS;
    const int64_t now = FClock.WallMs();
    const int64_t tickNow = FClock.TickMs();
    TFrameInfo& info = FFrameInfo;
    info.FrameCount = static_cast<int32_t>(FFrames.size());
    if (FFrames.empty()) {
        info.RelBufferTime = 0;
        info.RealBufferTime = 0;
        info.DRR = 0;
    } else {
        info.RelBufferTime = static_cast<int32_t>(static_cast<uint32_t>(Low32(FFrames.back().TimeStamp)) -
                                                  static_cast<uint32_t>(Low32(FFrames.front().TimeStamp)));
        info.RealBufferTime = ClampToInt32(FFrames.back().RT - FFrames.front().RT);
        info.DRR = ClampToInt32(static_cast<int64_t>(info.RealBufferTime) - info.RelBufferTime);
    }
    info.AvgRelDelta = FAvgRelDelta;
    info.AvgInsTime = FAvgInsTime;
    info.FrameDelay = FFrameDelay;
    info.Dropped = std::exchange(FDroppedSinceTick, 0);
    FFrameAbsence = ClampToInt32(now - FLastFrameRT);

    info.ShowFrame = SHOW_NOT_YET;
    if (FBuffering) {
        info.ShowFrame = SHOW_BUFFERING;
        if (info.RelBufferTime > 10LL * FFrameRate) {
            FBuffering = false;
        }
    } else if (FElapsed >= FFrameRate) {
        if (!FFrames.empty()) {
            // Frames older than 20 periods behind the newest are shown
            // together, which catches the display up after a long burst.
            // The age is a wrap-safe difference of the low 32 bits, like the
            // queue's span: a threshold taken from the low bits of the newest
            // stamp and compared with whole stamps would lie below every
            // stamp once the receiver's clock passes 2^31 ms (24.8 days), and
            // the display would never catch up again.
            const int64_t window = 20LL * FFrameRate;
            const uint32_t newest = static_cast<uint32_t>(Low32(FFrames.back().TimeStamp));
            int32_t show = static_cast<int32_t>(FFrames.size()) - 1;
            for (auto i = static_cast<int32_t>(FFrames.size()) - 1; i >= 0; --i) {
                const auto age = static_cast<int32_t>(
                    newest - static_cast<uint32_t>(Low32(FFrames[static_cast<size_t>(i)].TimeStamp)));
                if (static_cast<int64_t>(age) < window) {
                    show = i;
                } else {
                    break;
                }
            }
            info.ShowFrame = show;
            Raise(FOnTime);
            const auto n = std::min(static_cast<size_t>(info.ShowFrame) + 1, FFrames.size());
            for (size_t k = 0; k < n; ++k) {
                FQueuedBytes -= FFrames[k].Frame.size();
            }
            FFrames.erase(FFrames.begin(), FFrames.begin() + static_cast<std::ptrdiff_t>(n));
            if (FFrames.empty()) {
                FBuffering = true;
                info.ShowFrame = SHOW_RAN_DRY;
            }
        } else {
            FBuffering = true;
            info.ShowFrame = SHOW_RAN_DRY;
        }
        if (FBuffering) {
            RaiseRateUp(tickNow);
        }
    }
    if (info.ShowFrame < 0) {
        Raise(FOnTime);
    }
    if (static_cast<int64_t>(info.AvgRelDelta) > 2LL * FFrameRate) {
        RaiseRateUp(tickNow);
    }
    // Only a playing queue keeps up; a buffering one (no frames at all, or
    // refilling after a reset) never lowers the period.
    if (!FBuffering && tickNow - FKeptUpSince >= FKeepUpMs) {
        RaiseRateDn(tickNow);
    }
    if (FElapsed >= FFrameRate) {
        FElapsed = 0;
    }
}

QString BufferingText(const TFrameInfo& info, int frameRate) {
    const double p = frameRate > 0 ? info.RelBufferTime / (10.0 * frameRate) * 100.0 : 0.0;
    return QString::asprintf("Buffering (%.0f%%)", p);
}
