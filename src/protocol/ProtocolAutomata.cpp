#include "ProtocolAutomata.h"

#include "Common_Globals.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstring>

namespace {
// Staging buffer and packet list grow in steps of this many bytes / entries
// and never shrink, so a steady stream allocates nothing after the first packets.
constexpr int GrowStep = 256;
} // namespace

double NowDateTime() {
    const QDateTime now = QDateTime::currentDateTime();
    static const QDate epoch(1899, 12, 30);
    return static_cast<double>(epoch.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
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
