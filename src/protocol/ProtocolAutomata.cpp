#include "ProtocolAutomata.h"

#include "Cp1252Text.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <algorithm>

#include <cstring>

namespace {
// Staging buffer and packet list grow in steps of this many bytes / entries
// and never shrink, so a steady stream allocates nothing after the first packets.
constexpr int GrowStep = 256;
} // namespace

double NowDateTime() {
    // Converting each stamp through the local time zone costs microseconds per
    // packet, more than parsing the packet. The offset from UTC only changes at
    // a zone transition, so it is kept until the next one (and at most a
    // minute, in case the system's zone is changed meanwhile).
    struct OffsetCache {
        qint64 From = 0;
        qint64 Until = 0; // exclusive; From == Until means empty
        qint64 OffsetMs = 0;
    };
    thread_local OffsetCache cache;
    constexpr qint64 MsPerDay = 86400000;
    constexpr qint64 UnixEpochDays = 25569; // 1899-12-30 .. 1970-01-01

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now < cache.From || now >= cache.Until) {
        cache.OffsetMs = static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()) * 1000;
        cache.From = now;
        cache.Until = now + 60000;
        const QTimeZone zone = QTimeZone::systemTimeZone();
        if (zone.hasTransitions()) {
            const QTimeZone::OffsetData next =
                zone.nextTransition(QDateTime::fromMSecsSinceEpoch(now, Qt::UTC));
            if (next.atUtc.isValid()) {
                cache.Until = std::min(cache.Until, next.atUtc.toMSecsSinceEpoch());
            }
        }
    }
    const qint64 local = now + cache.OffsetMs;
    const qint64 day = local >= 0 ? local / MsPerDay : -((-local + MsPerDay - 1) / MsPerDay);
    return static_cast<double>(day + UnixEpochDays) + static_cast<double>(local - day * MsPerDay) / MsPerDay;
}

TProtocolAutomata::TProtocolAutomata() : FClock(&NowDateTime), FBuffer(GrowStep), FDataChange(GrowStep) {}

TProtocolAutomata::~TProtocolAutomata() = default;

void TProtocolAutomata::OnData(const uint8_t* Data, int Count) {
    if (Data == nullptr || Count <= 0) {
        return;
    }
    size_t size = FBuffer.size();
    while (size - static_cast<size_t>(FBufferPos) < static_cast<size_t>(Count)) {
        size += GrowStep;
    }
    if (size != FBuffer.size()) {
        FBuffer.resize(size);
    }
    std::memcpy(FBuffer.data() + FBufferPos, Data, static_cast<size_t>(Count));
    const uint8_t* p = FBuffer.data() + FBufferPos;
    FBufferPos += Count;

    if (FByteWise) {
        for (int i = 0; i < Count; ++i) {
            DoParse(p[i]);
        }
    } else {
        DoParseBlock(p, Count);
    }
    // Every byte is consumed: partial packets live in the automaton's own state.
    FBufferPos = 0;
    HandOver();
}

void TProtocolAutomata::OnQuiet() {
    DoQuiet();
    HandOver();
}

void TProtocolAutomata::HandOver() {
    if (FDataChangePos > 0) {
        const int n = FDataChangePos;
        if (FOnPacket) {
            FOnPacket(FDataChange.data(), n);
        }
        FDataChangePos = 0;
    }
}

QByteArray TProtocolAutomata::FormatCommand(const QString& Text) const {
    return FormatCommand(ToCp1252(Text));
}

void TProtocolAutomata::AddChange() {
    if (static_cast<size_t>(FDataChangePos) == FDataChange.size()) {
        FDataChange.resize(FDataChange.size() + GrowStep);
    }
    TChange& c = FDataChange[static_cast<size_t>(FDataChangePos++)];
    c.TimeStamp = FClock ? FClock() : NowDateTime();
    if (c.Data.isDetached()) {
        c.Data.resize(0); // no listener kept this entry's bytes: reuse their storage
    } else {
        c.Data = QByteArray(); // a listener still shares them: leave its copy alone
    }
    c.Info = nullptr;
}

void TProtocolAutomata::DoClear() {
    FBufferPos = 0;
    FDataChangePos = 0;
}

void TProtocolAutomata::DoParseBlock(const uint8_t* Data, int Count) {
    for (int i = 0; i < Count; ++i) {
        DoParse(Data[i]);
    }
}
