#pragma once
// The receiver's frame and its parser.
//
// Frame on the wire (little-endian, no padding):
//   DE C0 AD DE | LEN (uint16) | CRC (uint16, CRC-16/XMODEM of the payload) | LEN payload bytes
// The header carries no sequence number, direction flag or terminator.

#include "ProtocolAutomata.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t VANTOR_SIGNATURE = 0xDEADC0DE;
inline constexpr uint8_t VANTOR_SIGNATURE_BYTES[4] = {0xDE, 0xC0, 0xAD, 0xDE};
inline constexpr int VANTOR_MAX_PAYLOAD = 0xFFFF;
// The longest record the receiver and the program exchange (the signal trace).
// A header announcing more cannot start a frame: such a length is damage or a
// forgery, and taking it would only hold up the frames behind it.
inline constexpr int VANTOR_MAX_RECORD = 2081;

#pragma pack(push, 1)
struct TPacketHeader {
    uint32_t SIG; // VANTOR_SIGNATURE
    uint16_t LEN; // payload bytes after the header
    uint16_t CRC; // CRC-16 of the payload only
};
#pragma pack(pop)
static_assert(sizeof(TPacketHeader) == 8);
static_assert(offsetof(TPacketHeader, SIG) == 0);
static_assert(offsetof(TPacketHeader, LEN) == 4);
static_assert(offsetof(TPacketHeader, CRC) == 6);

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR),
// computed byte by byte without a table. "123456789" gives 0x31C3.
[[nodiscard]] uint16_t VantorCRC16(const uint8_t* data, size_t len);

// Frames a payload: header (signature, length, CRC) followed by the payload.
// Returns an empty array when the payload is longer than a frame can announce.
[[nodiscard]] QByteArray VantorFrame(const QByteArray& payload);

// Where the parser stands, as seen from the earliest frame still open.
enum TVantorInnerState : uint8_t {
    vntSig = 0,   // hunting for the signature
    vntLenLo = 1, // next byte: LEN low
    vntLenHi = 2, // next byte: LEN high
    vntCRCLo = 3, // next byte: CRC low
    vntCRCHi = 4, // next byte: CRC high
    vntData = 5   // collecting LEN payload bytes
};

// The receiver's frame parser.
//
// A noisy line can break a signature, a length or a CRC anywhere, and a frame
// that follows such damage must still be found. So the parser does not commit
// to the first signature it sees: every signature after the last reported
// packet whose length is plausible (1 up to the longest record) opens a
// candidate frame of its own, and all candidates collect the same bytes. A
// candidate whose CRC fails at its announced end is dropped alone, so the
// bytes it covered are still searched. A candidate whose CRC matches makes
// the candidates that began inside it moot: they are dropped, and hunting
// resumes at its end.
//
// A station's radio text travels inside our frames, and whoever writes it can
// place complete frames there (signature, length, CRC, payload); such an inner
// frame must never be taken for the receiver's own. A CRC alone cannot tell
// them apart, the place in the stream can: the receiver's frames follow each
// other back to back. So a frame is reported at once only where the stream
// is known to be in step: it begins exactly where the last reported frame
// ended (or where the stream began, after Clear). Every other frame that
// matches - behind garbage, behind a candidate that failed, inside a frame
// whose head the line broke or whose start was never seen - waits to be
// confirmed:
//  - a frame inside a candidate that began before it waits for that
//    candidate: if it completes, the enclosing frame is the one;
//  - then it needs a chain of matching frames, each beginning exactly where
//    the one before ended, that reaches past the end of every candidate that
//    failed around it (a damaged record's own end: the text inside it cannot
//    reach that far) and is at least two frames long. The whole chain is then
//    reported, in stream order, with the byte that completes it;
//  - a chain whose next position holds anything but a frame that matches
//    (garbage, a failing candidate) is dropped unreported;
//  - a chain that the stream stops right behind is reported when the owner
//    says the line has gone quiet (OnQuiet): an answer after a resynchronised
//    line is not held until the next frame that may never come.
// On a clean stream every frame is reported with its last byte, exactly as
// sent; after a resynchronisation a frame comes out one frame late, with the
// next one. A line that damages every frame's surroundings loses frames
// rather than risk reporting text for a record.
//
// The CRC of every candidate comes from one running CRC over the collected
// bytes (the CRC is linear: a later frame's CRC is the running value minus
// the value at its payload start moved forward), so each byte passes through
// the CRC once however many frames are open, and a stream full of false
// signatures costs time in proportion to its length.
class TpaVantor : public TProtocolAutomata {
public:
    TpaVantor();
    ~TpaVantor() override;

    using TProtocolAutomata::FormatCommand;
    [[nodiscard]] QByteArray FormatCommand(const QByteArray& Payload) const override;

    // CRC-16 of Data[First..Last], both inclusive. 0 when Data is empty or
    // Last < First; a range reaching outside Data also gives 0 rather than
    // reading past its end.
    [[nodiscard]] static uint16_t getCRC(const QByteArray& Data, int First, int Last);
    [[nodiscard]] static uint16_t getCRC(const uint8_t* Data, int Size, int First, int Last);

    // Parser state, for diagnostics and tests. vntData while any frame is
    // open; a header state while a signature's header is still incomplete;
    // vntSig otherwise.
    [[nodiscard]] TVantorInnerState InnerState() const;
    // Signature bytes matched at the end of the stream (0..3) while hunting.
    [[nodiscard]] int SigIdx() const;
    // Payload bytes collected so far for the earliest open frame.
    [[nodiscard]] int DataPos() const;
    // Memory the parser holds for collected bytes and open frames. Bounded
    // whatever the stream: no open or waiting frame reaches back more than a
    // few frame lengths.
    [[nodiscard]] size_t HeldBytes() const {
        return FData.size() + (FOpen.capacity() + FDone.capacity()) * sizeof(TOpenFrame);
    }
    // Frames that wait for confirmation and that a quiet line would release.
    [[nodiscard]] bool AwaitsQuiet() const override;
    // Frames whose CRC matched but that were dropped unconfirmed, since made.
    [[nodiscard]] uint64_t Unconfirmed() const { return FUnconfirmed; }

protected:
    void AddChange() override;
    void DoClear() override;
    void DoParse(uint8_t B) override;
    void DoParseBlock(const uint8_t* Data, int Count) override;
    void DoQuiet() override;

private:
    // One candidate frame whose header has arrived. Positions count bytes
    // since the parser was made.
    struct TOpenFrame {
        int64_t End = 0;        // position just after its last payload byte
        int64_t Start = 0;      // position of its signature
        uint16_t CRC = 0;       // as announced in its header
        uint16_t CRCBefore = 0; // running CRC at its payload start
    };

    [[nodiscard]] const uint8_t* At(int64_t Pos) const { return FData.data() + (Pos - FBase); }
    [[nodiscard]] int64_t StreamEnd() const { return FBase + FDataPos; }
    [[nodiscard]] int64_t OldestOpenStart() const;
    [[nodiscard]] bool OpenNextFrame(int64_t Limit);
    void OpenFrame(int64_t Start, int Len, uint16_t CRC);
    void CloseFramesEndingAt(int64_t End);
    void FrameFailed(const TOpenFrame& Frame);
    void FrameMatched(const TOpenFrame& Frame);
    void CountBlockers();
    void Settle();
    [[nodiscard]] size_t ChainTail();
    void ReportThrough(size_t Last);
    void DropThrough(size_t Last);
    void ForgetSettled();
    void WatchMissed();
    [[nodiscard]] bool HasOpenAt(int64_t Pos) const;
    void Report(const TOpenFrame& Frame);
    void AdvanceCRC(int64_t To);
    void Append(const uint8_t* Data, int Count);
    void Compact();

    // The collected bytes: from the earliest byte that may still belong to a
    // frame (the oldest open or waiting frame, or where signature hunting
    // stands) up to
    // the last byte received. FData[0] is stream position FBase.
    std::vector<uint8_t> FData;
    int FDataPos = 0; // valid bytes in FData
    int64_t FBase = 0;
    int64_t FSigScan = 0;          // next position to try as a signature start
    std::vector<TOpenFrame> FOpen; // heap: the frame that ends first (then began first) on top
    // Frames whose CRC matched, waiting for a candidate that began before them
    // to end or for their confirmation; in stream order, none inside another.
    // FDone[FDoneHead] is the next to decide.
    std::vector<TOpenFrame> FDone;
    size_t FDoneHead = 0;
    size_t FTail = 0;     // FDone[FDoneHead..FTail] are known to follow each other back to back
    int FBlockers = 0;    // open candidates that began before FDone[FDoneHead]
    int64_t FAnchor = 0;  // where a frame is taken at once; -1 while out of step
    int64_t FBound = 0;   // the furthest end of a candidate that failed
    int64_t FWatch = 0;   // a position still to be scanned whose signature decides; -1 for none
    int64_t FWaitOn = -1; // a position known to hold an open candidate the waiting chain needs
    uint64_t FUnconfirmed = 0;
    int64_t FOldestStart = 0; // no open frame began before this
    uint16_t FCRC = 0;        // running CRC of the bytes before FCRCPos
    int64_t FCRCPos = 0;
    int64_t FReportPos = 0; // payload that AddChange copies
    int FReportLen = 0;
};
