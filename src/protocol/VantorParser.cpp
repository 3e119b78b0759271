#include "VantorParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
constexpr int ParserGrowStep = 256;
constexpr int HeaderSize = static_cast<int>(sizeof(TPacketHeader));
// The longest span a frame can cover, header included.
constexpr int64_t MaxFrameSize = HeaderSize + VANTOR_MAX_RECORD;

// Continues a CRC-16/XMODEM over more bytes. Per byte: swap the CRC's bytes,
// xor in the data byte, then crc ^= (crc & 0xFF) >> 4; crc ^= crc << 12;
// crc ^= (crc & 0xFF) << 5. After the swap and xor only the low byte x takes
// part in the three steps, so they fold into one expression over x, which
// keeps the dependency chain per byte short.
uint16_t CRCUpdate(uint16_t crc16, const uint8_t* data, size_t len) {
    uint32_t crc = crc16;
    for (size_t i = 0; i < len; ++i) {
        uint32_t x = (crc >> 8) ^ data[i];
        x ^= x >> 4;
        crc = ((crc << 8) ^ (x << 12) ^ (x << 5) ^ x) & 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

// The CRC is the message polynomial times x^16 modulo the generator, with no
// initial value or final XOR, so it is linear: the CRC of A followed by B is
// the CRC of A moved on by |B| zero bytes, xor the CRC of B. Moving a CRC on
// by n zero bytes multiplies it by x^(8n) modulo the generator.
constexpr uint32_t Generator = 0x11021;

// a times b modulo the generator, carry-less, one bit of a at a time.
uint16_t MulMod(uint16_t a, uint16_t b) {
    uint32_t r = 0;
    for (int i = 15; i >= 0; --i) {
        r <<= 1;
        if ((r & 0x10000) != 0) {
            r ^= Generator;
        }
        if (((a >> i) & 1) != 0) {
            r ^= b;
        }
    }
    return static_cast<uint16_t>(r);
}

// The CRC register after n more zero bytes (n up to a payload's length).
// x^(8n) modulo the generator is looked up: one table for the whole program,
// 128 KiB, made on first use in well under a millisecond.
uint16_t CRCAfterZeros(uint16_t crc, int64_t n) {
    static const std::vector<uint16_t> powers = [] {
        std::vector<uint16_t> p(static_cast<size_t>(VANTOR_MAX_PAYLOAD) + 1);
        p[0] = 1;
        const uint8_t zero = 0;
        for (size_t i = 1; i < p.size(); ++i) {
            p[i] = CRCUpdate(p[i - 1], &zero, 1);
        }
        return p;
    }();
    return crc == 0 ? 0 : MulMod(crc, powers[static_cast<size_t>(n)]);
}

// The first DE in [p, p + n), or null. Byte by byte the parser asks about one
// position at a time, where a call into memchr costs more than the look.
const uint8_t* FindFirstSignatureByte(const uint8_t* p, size_t n) {
    if (n <= 8) {
        for (size_t i = 0; i < n; ++i) {
            if (p[i] == VANTOR_SIGNATURE_BYTES[0]) {
                return p + i;
            }
        }
        return nullptr;
    }
    return static_cast<const uint8_t*>(std::memchr(p, VANTOR_SIGNATURE_BYTES[0], n));
}

// Heap order for open frames: the one that ends first on top, and of those
// ending together the one that began first.
struct EndsLater {
    template <class Frame> bool operator()(const Frame& a, const Frame& b) const {
        return a.End != b.End ? a.End > b.End : a.Start > b.Start;
    }
};
} // namespace

uint16_t VantorCRC16(const uint8_t* data, size_t len) {
    return CRCUpdate(0, data, len);
}

QByteArray VantorFrame(const QByteArray& payload) {
    if (payload.size() > VANTOR_MAX_PAYLOAD) {
        return QByteArray();
    }
    const auto len = static_cast<uint16_t>(payload.size());
    const uint16_t crc = VantorCRC16(reinterpret_cast<const uint8_t*>(payload.constData()), len);
    QByteArray frame(static_cast<qsizetype>(sizeof(TPacketHeader)) + len, Qt::Uninitialized);
    char* p = frame.data();
    std::memcpy(p, VANTOR_SIGNATURE_BYTES, 4);
    p[4] = static_cast<char>(len & 0xFF);
    p[5] = static_cast<char>(len >> 8);
    p[6] = static_cast<char>(crc & 0xFF);
    p[7] = static_cast<char>(crc >> 8);
    if (len > 0) {
        std::memcpy(p + sizeof(TPacketHeader), payload.constData(), len);
    }
    return frame;
}

TpaVantor::TpaVantor() : FData(ParserGrowStep) {}

TpaVantor::~TpaVantor() = default;

QByteArray TpaVantor::FormatCommand(const QByteArray& Payload) const {
    return VantorFrame(Payload);
}

uint16_t TpaVantor::getCRC(const QByteArray& Data, int First, int Last) {
    return getCRC(reinterpret_cast<const uint8_t*>(Data.constData()), static_cast<int>(Data.size()), First,
                  Last);
}

uint16_t TpaVantor::getCRC(const uint8_t* Data, int Size, int First, int Last) {
    if (Data == nullptr || Size <= 0 || Last < First || First < 0 || Last >= Size) {
        return 0;
    }
    return VantorCRC16(Data + First, static_cast<size_t>(Last - First + 1));
}

void TpaVantor::AddChange() {
    TProtocolAutomata::AddChange();
    TChange& c = LastChange();
    c.Data.resize(FReportLen);
    std::memcpy(c.Data.data(), At(FReportPos), static_cast<size_t>(FReportLen));
}

void TpaVantor::DoClear() {
    TProtocolAutomata::DoClear();
    FBase = StreamEnd();
    FDataPos = 0;
    FSigScan = FBase;
    FOpen.clear();
    FDone.clear();
    FDoneHead = 0;
    FTail = 0;
    FBlockers = 0;
    // Whatever came before, the next byte starts the stream afresh.
    FAnchor = FBase;
    FBound = FBase;
    FWatch = FBase;
    FWaitOn = -1;
}

void TpaVantor::DoParse(uint8_t B) {
    // Most bytes neither complete a header that starts with DE nor end an
    // open frame: then storing the byte is all there is to do.
    const int64_t end = StreamEnd() + 1;
    const int64_t newStart = end - HeaderSize; // the start whose header this byte completes
    if (static_cast<size_t>(FDataPos) < FData.size() && (FOpen.empty() || FOpen.front().End > end) &&
        (FSigScan > newStart ||
         (FSigScan == newStart && *At(newStart) != VANTOR_SIGNATURE_BYTES[0] && newStart != FWatch))) {
        FData[static_cast<size_t>(FDataPos++)] = B;
        FSigScan = std::max(FSigScan, newStart + 1);
        return;
    }
    TpaVantor::DoParseBlock(&B, 1);
}

// Events happen in stream order: a header completes (a frame opens) or an
// open frame reaches its end (it is checked). Between two events nothing but
// bytes arriving happens, so the block is handled event by event, and the
// packets found do not depend on how the stream is cut into blocks.
void TpaVantor::DoParseBlock(const uint8_t* Data, int Count) {
    if (Count <= 0) {
        return;
    }
    Append(Data, Count);
    const int64_t streamEnd = StreamEnd();
    for (;;) {
        const int64_t nextEnd = FOpen.empty() ? std::numeric_limits<int64_t>::max() : FOpen.front().End;
        if (OpenNextFrame(std::min(nextEnd, streamEnd))) {
            continue; // the new frame may end before nextEnd
        }
        if (nextEnd > streamEnd) {
            break;
        }
        CloseFramesEndingAt(nextEnd);
    }
    Compact();
}

// Finds the next signature whose header is complete before Limit and opens a
// frame for it. A byte that breaks a partial match is tried again as a first
// signature byte, since every position is tried. The watched position is
// judged on its own: when it holds no plausible header, the frames waiting on
// it learn so before anything behind it happens.
bool TpaVantor::OpenNextFrame(int64_t Limit) {
    const int64_t last = Limit - HeaderSize; // the last start whose header is in
    while (FSigScan <= last) {
        const int64_t to = FWatch >= FSigScan && FWatch <= last ? FWatch : last;
        const uint8_t* from = At(FSigScan);
        const auto* hit = FindFirstSignatureByte(from, static_cast<size_t>(to - FSigScan + 1));
        if (hit == nullptr) {
            FSigScan = to + 1;
            if (to == FWatch) {
                WatchMissed();
            }
            continue;
        }
        const int64_t start = FSigScan + (hit - from);
        FSigScan = start + 1;
        const int len = hit[4] | hit[5] << 8;
        // A zero length carries no record (every payload starts with its
        // record header), and no record is longer than VANTOR_MAX_RECORD;
        // such a header is skipped like garbage.
        if (std::memcmp(hit, VANTOR_SIGNATURE_BYTES, 4) != 0 || len == 0 || len > VANTOR_MAX_RECORD) {
            if (start == FWatch) {
                WatchMissed();
            }
            continue;
        }
        if (start == FWatch) {
            FWatch = -1; // the frame opened here decides when it ends
        }
        OpenFrame(start, len, static_cast<uint16_t>(hit[6] | hit[7] << 8));
        return true;
    }
    return false;
}

void TpaVantor::OpenFrame(int64_t Start, int Len, uint16_t CRC) {
    const int64_t payload = Start + HeaderSize;
    if (FOpen.empty()) {
        // The running CRC starts at the first open frame's payload, so on a
        // clean stream it is that frame's CRC and needs no correction.
        FCRC = 0;
        FCRCPos = payload;
        FOldestStart = Start;
    } else {
        AdvanceCRC(payload);
    }
    FOpen.push_back(TOpenFrame{payload + Len, Start, CRC, FCRC});
    std::push_heap(FOpen.begin(), FOpen.end(), EndsLater{});
}

void TpaVantor::CloseFramesEndingAt(int64_t End) {
    AdvanceCRC(End);
    while (!FOpen.empty() && FOpen.front().End == End) {
        std::pop_heap(FOpen.begin(), FOpen.end(), EndsLater{});
        const TOpenFrame f = FOpen.back();
        FOpen.pop_back();
        const uint16_t crc = FCRC ^ CRCAfterZeros(f.CRCBefore, End - (f.Start + HeaderSize));
        if (f.Start == FWaitOn) {
            FWaitOn = -1;
        }
        if (crc == f.CRC) {
            FrameMatched(f);
        } else {
            FrameFailed(f);
        }
    }
}

void TpaVantor::FrameFailed(const TOpenFrame& Frame) {
    // Whatever matched inside it must reach beyond its end to count.
    FBound = std::max(FBound, Frame.End);
    if (Frame.Start == FAnchor) {
        FAnchor = -1; // the frame in step was damaged: out of step until confirmed again
    }
    if (FDoneHead < FDone.size() && Frame.Start < FDone[FDoneHead].Start) {
        --FBlockers;
    }
    Settle();
}

// Whatever happens to the candidates that began before this frame, the ones
// that began inside it can never be reported: either this frame is, or one
// that encloses it, or neither. So they are dropped now and hunting resumes
// at its end.
void TpaVantor::FrameMatched(const TOpenFrame& Frame) {
    const auto inside = [&](const TOpenFrame& f) { return f.Start > Frame.Start; };
    const auto firstInside = std::remove_if(FOpen.begin(), FOpen.end(), inside);
    if (firstInside != FOpen.end()) {
        FOpen.erase(firstInside, FOpen.end());
        std::make_heap(FOpen.begin(), FOpen.end(), EndsLater{});
    }
    while (FDone.size() > FDoneHead && inside(FDone.back())) {
        FDone.pop_back();
    }
    FTail = std::min(FTail, FDone.empty() ? 0 : FDone.size() - 1);
    FSigScan = std::max(FSigScan, Frame.End);
    if (FWatch >= 0 && FWatch < FSigScan) {
        // Passed inside the frame: no frame of its own can begin there now.
        if (FWatch == FAnchor) {
            FAnchor = -1;
        }
        FWatch = -1;
    }
    const bool first = FDone.size() == FDoneHead;
    FDone.push_back(Frame);
    if (first) {
        FTail = FDoneHead;
        CountBlockers();
    }
    Settle();
}

void TpaVantor::CountBlockers() {
    FBlockers = 0;
    if (FDoneHead < FDone.size()) {
        const int64_t start = FDone[FDoneHead].Start;
        for (const TOpenFrame& f : FOpen) {
            FBlockers += f.Start < start ? 1 : 0;
        }
    }
}

// The last of the frames that follow the first waiting one back to back.
size_t TpaVantor::ChainTail() {
    FTail = std::max(FTail, FDoneHead);
    while (FTail + 1 < FDone.size() && FDone[FTail + 1].Start == FDone[FTail].End) {
        ++FTail;
    }
    return FTail;
}

// Decides what can be decided about the waiting frames, first to last.
void TpaVantor::Settle() {
    while (FDoneHead < FDone.size() && FBlockers == 0) {
        const TOpenFrame& head = FDone[FDoneHead];
        if (head.Start == FAnchor) {
            ReportThrough(FDoneHead);
            continue;
        }
        FAnchor = -1;
        const size_t tail = ChainTail();
        if (tail > FDoneHead && FDone[tail].End >= FBound) {
            ReportThrough(tail);
            continue;
        }
        // The chain can still grow at its end: wait for what is there.
        const int64_t next = FDone[tail].End;
        if (next >= FSigScan) {
            FWatch = next;
            break;
        }
        if (next == FWaitOn || HasOpenAt(next)) {
            FWaitOn = next; // a candidate there decides when it ends
            break;
        }
        DropThrough(tail);
    }
    ForgetSettled();
}

// Reports the waiting frames up to FDone[Last]; the stream is in step at its end.
void TpaVantor::ReportThrough(size_t Last) {
    for (size_t i = FDoneHead; i <= Last; ++i) {
        Report(FDone[i]);
    }
    FAnchor = FDone[Last].End;
    FDoneHead = Last + 1;
    FTail = FDoneHead;
    FWatch = -1;
    if (FAnchor >= FSigScan) {
        FWatch = FAnchor;
    } else if (!HasOpenAt(FAnchor)) {
        FAnchor = -1; // what followed was no frame: out of step
    }
    CountBlockers();
}

// Drops the waiting frames up to FDone[Last]: nothing can confirm them.
void TpaVantor::DropThrough(size_t Last) {
    FUnconfirmed += Last + 1 - FDoneHead;
    FDoneHead = Last + 1;
    FTail = FDoneHead;
    CountBlockers();
}

// Decided frames are forgotten in batches: a stream that always has a
// candidate open must not make the list grow.
void TpaVantor::ForgetSettled() {
    if (FDoneHead == FDone.size()) {
        FDone.clear();
        FDoneHead = 0;
        FTail = 0;
    } else if (FDoneHead >= 64 && 2 * FDoneHead >= FDone.size()) {
        FDone.erase(FDone.begin(), FDone.begin() + static_cast<std::ptrdiff_t>(FDoneHead));
        FTail = FTail >= FDoneHead ? FTail - FDoneHead : 0;
        FDoneHead = 0;
    }
}

// The watched position holds no plausible header.
void TpaVantor::WatchMissed() {
    if (FWatch == FAnchor) {
        FAnchor = -1; // garbage where the next frame should begin
    }
    FWatch = -1;
    Settle();
}

bool TpaVantor::HasOpenAt(int64_t Pos) const {
    return std::any_of(FOpen.begin(), FOpen.end(), [Pos](const TOpenFrame& f) { return f.Start == Pos; });
}

bool TpaVantor::AwaitsQuiet() const {
    if (FDoneHead >= FDone.size() || FBlockers != 0 || !FOpen.empty()) {
        return false;
    }
    // All waiting frames follow each other, and after the last only the
    // beginning of a signature, if anything, has come.
    for (size_t i = FDoneHead + 1; i < FDone.size(); ++i) {
        if (FDone[i].Start != FDone[i - 1].End) {
            return false;
        }
    }
    const int64_t after = StreamEnd() - FDone.back().End;
    return after < HeaderSize && std::memcmp(At(FDone.back().End), VANTOR_SIGNATURE_BYTES,
                                             static_cast<size_t>(std::min<int64_t>(after, 4))) == 0;
}

void TpaVantor::DoQuiet() {
    if (AwaitsQuiet()) {
        ReportThrough(FDone.size() - 1);
        ForgetSettled();
    }
}

void TpaVantor::Report(const TOpenFrame& Frame) {
    FReportPos = Frame.Start + HeaderSize;
    FReportLen = static_cast<int>(Frame.End - FReportPos);
    AddChange();
}

void TpaVantor::AdvanceCRC(int64_t To) {
    FCRC = CRCUpdate(FCRC, At(FCRCPos), static_cast<size_t>(To - FCRCPos));
    FCRCPos = To;
}

void TpaVantor::Append(const uint8_t* Data, int Count) {
    if (static_cast<size_t>(FDataPos) + static_cast<size_t>(Count) > FData.size()) {
        Compact();
    }
    const size_t need = static_cast<size_t>(FDataPos) + static_cast<size_t>(Count);
    if (need > FData.size()) {
        // Steps of 256, but at least half again as much, so a long frame
        // arriving in small blocks is not copied over and over.
        size_t size = std::max(need, FData.size() + FData.size() / 2);
        size = (size + ParserGrowStep - 1) / ParserGrowStep * ParserGrowStep;
        FData.resize(size);
    }
    std::memcpy(FData.data() + FDataPos, Data, static_cast<size_t>(Count));
    FDataPos += Count;
}

// Drops collected bytes that no open frame and no signature still to be tried
// can use. Bytes are moved only when at least as many are dropped as are
// kept, so each byte is moved a bounded number of times.
void TpaVantor::Compact() {
    int64_t keep = FSigScan;
    if (!FOpen.empty()) {
        // FOldestStart only grows stale (its frame was dropped): an open frame
        // began less than a frame's length ago. Recounting is rare this way.
        if (FOldestStart < StreamEnd() - 2 * MaxFrameSize) {
            FOldestStart = OldestOpenStart();
        }
        keep = std::min(keep, FOldestStart);
    }
    if (FDoneHead < FDone.size()) {
        keep = std::min(keep, FDone[FDoneHead].Start);
    }
    const int64_t drop = keep - FBase;
    if (drop <= 0 || 2 * drop < FDataPos) {
        return;
    }
    const int kept = FDataPos - static_cast<int>(drop);
    std::memmove(FData.data(), FData.data() + drop, static_cast<size_t>(kept));
    FDataPos = kept;
    FBase = keep;
}

int64_t TpaVantor::OldestOpenStart() const {
    int64_t oldest = std::numeric_limits<int64_t>::max();
    for (const TOpenFrame& f : FOpen) {
        oldest = std::min(oldest, f.Start);
    }
    return oldest;
}

TVantorInnerState TpaVantor::InnerState() const {
    if (!FOpen.empty()) {
        return vntData;
    }
    // A signature whose header has not fully arrived: at most the last 7 bytes.
    const int64_t end = StreamEnd();
    for (int64_t s = std::max(FSigScan, end - HeaderSize + 1); s + 4 <= end; ++s) {
        if (std::memcmp(At(s), VANTOR_SIGNATURE_BYTES, 4) == 0) {
            return static_cast<TVantorInnerState>(vntLenLo + (end - s - 4));
        }
    }
    return vntSig;
}

int TpaVantor::SigIdx() const {
    if (InnerState() != vntSig) {
        return 0;
    }
    const int64_t end = StreamEnd();
    for (int n = 3; n > 0; --n) {
        if (end - n >= FSigScan &&
            std::memcmp(At(end - n), VANTOR_SIGNATURE_BYTES, static_cast<size_t>(n)) == 0) {
            return n;
        }
    }
    return 0;
}

int TpaVantor::DataPos() const {
    if (FOpen.empty()) {
        return 0;
    }
    return static_cast<int>(StreamEnd() - (OldestOpenStart() + HeaderSize));
}
