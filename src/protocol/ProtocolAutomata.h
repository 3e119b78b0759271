#pragma once
// Generic byte-stream packet parser: stages each received block, lets the
// concrete automaton consume it byte by byte, collects the packets completed
// during the block and hands them to one listener in a single call.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// One completed packet whose CRC matched.
struct TChange {
    double TimeStamp = 0.0; // local date-time (days since 1899-12-30) when the packet completed
    QByteArray Data;        // the payload, frame header not included
    void* Info = nullptr;   // always null
};

// Receives the packets completed by one OnData call (Count >= 1). The entries
// belong to the parser and are reused by the next OnData call: copy what you
// keep (copying the QByteArray is cheap, it is implicitly shared).
using TPacketEvent = std::function<void(const TChange* Changes, int Count)>;

// Source of packet time stamps, in local date-time days since 1899-12-30.
using TDateTimeClock = std::function<double()>;

// The current local time as days since 1899-12-30 with the time of day as fraction.
[[nodiscard]] double NowDateTime();

class TProtocolAutomata {
public:
    TProtocolAutomata();
    virtual ~TProtocolAutomata();
    TProtocolAutomata(const TProtocolAutomata&) = delete;
    TProtocolAutomata& operator=(const TProtocolAutomata&) = delete;

    // Feeds one received block. Packets it completes are reported through
    // OnPacket, in stream order and in one call, before OnData returns.
    void OnData(const uint8_t* Data, int Count);
    void OnData(const QByteArray& Block) {
        OnData(reinterpret_cast<const uint8_t*>(Block.constData()), static_cast<int>(Block.size()));
    }

    // Forgets any partial packet; the parser hunts for a signature again, and
    // the stream counts as starting afresh at the next byte.
    void Clear() { DoClear(); }

    // The line has brought nothing since the last block for a while. A parser
    // that holds back a packet until what follows it confirms it reports that
    // packet now, through OnPacket, when nothing but the quiet can follow.
    void OnQuiet();
    // A packet is held back that OnQuiet would report: the owner calls OnQuiet
    // once the line stays quiet (and not at all when more bytes come first).
    [[nodiscard]] virtual bool AwaitsQuiet() const { return false; }

    // Wraps a payload into a frame.
    [[nodiscard]] virtual QByteArray FormatCommand(const QByteArray& Payload) const = 0;
    // Frames a text, converted to the 8-bit code page one byte per character.
    [[nodiscard]] QByteArray FormatCommand(const QString& Text) const;

    [[nodiscard]] const TPacketEvent& OnPacket() const { return FOnPacket; }
    void SetOnPacket(TPacketEvent Handler) { FOnPacket = std::move(Handler); }

    // Replaces the clock that stamps packets (tests use a fixed one).
    void SetClock(TDateTimeClock Clock) { FClock = std::move(Clock); }

    // When set, every byte goes through DoParse one at a time. When clear (the
    // default) the concrete parser may take runs of bytes at once; the packets
    // produced, and the calls that report them, are the same.
    [[nodiscard]] bool ByteWise() const { return FByteWise; }
    void SetByteWise(bool Value) { FByteWise = Value; }

protected:
    // Appends a new entry stamped with the current time, empty Data, null Info.
    virtual void AddChange();
    // Resets the staging buffer and the packet list.
    virtual void DoClear();
    // Consumes one byte.
    virtual void DoParse(uint8_t B) = 0;
    // Consumes a run of bytes; must behave exactly like DoParse on each byte in turn.
    virtual void DoParseBlock(const uint8_t* Data, int Count);
    // The line has gone quiet (see OnQuiet); packets may be added.
    virtual void DoQuiet() {}

    // The entry AddChange appended last.
    [[nodiscard]] TChange& LastChange() { return FDataChange[static_cast<size_t>(FDataChangePos - 1)]; }

private:
    // Raises OnPacket with the packets added since the last hand-over.
    void HandOver();

    TPacketEvent FOnPacket;
    TDateTimeClock FClock;
    std::vector<uint8_t> FBuffer; // staging copy of the block being parsed
    int FBufferPos = 0;
    std::vector<TChange> FDataChange; // packets completed during the current OnData call
    int FDataChangePos = 0;
    bool FByteWise = false;
};
