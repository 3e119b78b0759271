// What a noisy line does to a stream of frames: stray bytes, broken
// signatures, corrupted lengths and CRCs, frames cut short. Each case states
// exactly which packets must come out once the stream has ended and the line
// has gone quiet; every case is fed whole, split in two at every offset, and
// one byte per call.

#include "ProtocolTestUtil.h"
#include "ReferenceFrameParser.h"
#include "VantorParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NoisyCase {
    std::string Name;
    QByteArray Stream;
    std::vector<QByteArray> Expected;
};

static_assert(ReferenceFrameParser::MaxRecord == VANTOR_MAX_RECORD);

// Frames of the table; their payloads hold no signature byte.
const QByteArray A = Payload(10, 1);
const QByteArray B = Payload(13, 40);
const QByteArray C = Payload(7, 90);

QByteArray WithByte(QByteArray frame, int at, uint8_t value) {
    frame[at] = static_cast<char>(value);
    return frame;
}

QByteArray Flipped(QByteArray frame, int at) {
    frame[at] = static_cast<char>(frame[at] ^ 0x08);
    return frame;
}

std::vector<NoisyCase> Cases() {
    const QByteArray fa = VantorFrame(A);
    const QByteArray fb = VantorFrame(B);
    const QByteArray fc = VantorFrame(C);
    // A payload that holds a signature whose length reaches past its end.
    const QByteArray falseHeader = Hex("01 DE C0 AD DE 20 00 12 34 02");
    const QByteArray extra = Payload(5, 100);
    // What a station's text padded with zeros can hold: a header whose
    // length, CRC and payload are all zero bytes but one.
    const QByteArray zeroFrame = Hex("DE C0 AD DE 04 00 00 00 00 00 00 00");
    // Enough bytes for a candidate of up to 300 bytes to reach its end.
    const QByteArray tail = Payload(300, 0);
    // Frames that run on for more than 300 bytes, and what they carry after B and C.
    QByteArray run;
    std::vector<QByteArray> runPayloads{B, C};
    while (run.size() <= 300) {
        run += fa + fb + fc;
        runPayloads.insert(runPayloads.end(), {A, B, C});
    }
    return {
        {"StrayDe", Hex("DE") + fa + fb, {A, B}},
        // Behind noise a frame needs the next one right at its end: A and B
        // are followed by noise, so nothing confirms them; the last one comes
        // out when the line goes quiet.
        {"StrayDeBeforeEveryFrame", Hex("DE") + fa + Hex("DE") + fb + Hex("DE") + fc, {C}},
        {"StrayDeBeforeEverySecondFrame", Hex("DE") + fa + fb + Hex("DE") + fc + fa, {A, B, C, A}},
        {"PartialSignatures",
         Hex("DE C0") + fa + fb + Hex("DE C0 AD") + fc + fa + Hex("DE DE C0"),
         {A, B, C, A}},
        {"BareSignatureInFront", Hex("DE C0 AD DE") + fa + fb, {A, B}},
        {"SignatureRepeated", Hex("DE C0 AD DE DE C0 AD DE") + fa, {A}},
        {"GarbageRichInSignatureBytes",
         Hex("00 DE AD C0 DE C0 DE FF AD DE") + fa + fb + Hex("C0 AD DE DE") + fc,
         {A, B, C}},
        {"CorruptedLengthFFFF", Hex("DE C0 AD DE FF FF 00 00") + fa + fb + fc, {A, B, C}},
        {"LengthTooLong", WithByte(fa, 4, 28) + fb + fc, {B, C}},
        {"LengthTooShort", WithByte(fa, 4, 5) + fb, {B}},
        // A header damaged to a plausible length covers the frames behind it;
        // they count once their run reaches past its end (no text inside a
        // record can), and not if it breaks off before.
        {"LengthHighByteSet", WithByte(fa, 5, 0x01) + fb + fc + run, runPayloads},
        {"LengthHighByteSetRunBrokenOff", WithByte(fa, 5, 0x01) + fb + fc + tail, {}},
        {"LengthLongerThanAnyRecord", WithByte(WithByte(fa, 4, 0x22), 5, 0x08) + fb + fc, {B, C}},
        {"CorruptedCrc", Flipped(fa, 6) + fb, {B}},
        {"CorruptedPayload", Flipped(fa, 12) + fb, {B}},
        {"CutShortInItsHeader", fa.left(6) + fb + fc, {B, C}},
        {"CutShortInItsPayload", fa.left(15) + fb + fc, {B, C}},
        {"ZeroLengthHeader", Hex("DE C0 AD DE 00 00 00 00") + fa, {A}},
        // The bytes of a frame whose CRC fails are searched again, but a
        // frame inside it is the damaged record's content (a station's text
        // can spell one) unless the frames after it reach past its end.
        {"FrameAtTheEndOfABrokenFrame", Flipped(VantorFrame(extra + fb), 6) + fc, {B, C}},
        {"FrameInsideABrokenFrame", Flipped(VantorFrame(extra + fb + extra), 6) + fc, {C}},
        // Clean streams keep giving exactly the frames sent.
        {"FalseSignatureInsideAPayload", VantorFrame(falseHeader) + fa, {falseHeader, A}},
        {"FrameAtTheStartOfABrokenFrame", Flipped(VantorFrame(fb + extra), 6) + fc, {C}},
        // A whole frame inside a valid one (a station's radio text can carry
        // one) ends first, but the enclosing frame wins.
        {"FrameAtTheStartOfAValidFrame", VantorFrame(fb + extra) + fc, {fb + extra, C}},
        {"FrameInTheMiddleOfAValidFrame", VantorFrame(extra + fb + extra) + fc, {extra + fb + extra, C}},
        {"FrameAtTheEndOfAValidFrame", VantorFrame(extra + fb) + fc, {extra + fb, C}},
        {"AllZeroFrameInsideAValidFrame",
         VantorFrame(extra + zeroFrame + extra) + fc,
         {extra + zeroFrame + extra, C}},
        {"FrameInsideAFrameInsideAValidFrame",
         VantorFrame(extra + VantorFrame(extra + fb) + extra) + fc,
         {extra + VantorFrame(extra + fb) + extra, C}},
    };
}

class NoisyStreamTest : public ::testing::TestWithParam<std::tuple<NoisyCase, bool>> {
protected:
    void SetUp() override { parser.SetByteWise(std::get<1>(GetParam())); }
    const NoisyCase& Case() const { return std::get<0>(GetParam()); }

    TpaVantor parser;
};

INSTANTIATE_TEST_SUITE_P(Table, NoisyStreamTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param).Name +
                                    (std::get<1>(info.param) ? "_ByteWise" : "_Runs");
                         });

TEST_P(NoisyStreamTest, WholeStreamGivesExactlyTheFrames) {
    PacketLog log;
    log.Attach(parser);
    parser.OnData(Case().Stream);
    parser.OnQuiet();
    EXPECT_EQ(log.Packets, Case().Expected);
    EXPECT_EQ(parser.InnerState(), vntSig);
}

TEST_P(NoisyStreamTest, EverySplitGivesTheSameFrames) {
    const QByteArray& s = Case().Stream;
    for (int cut = 1; cut < s.size(); ++cut) {
        PacketLog log;
        log.Attach(parser);
        parser.Clear();
        parser.OnData(s.left(cut));
        parser.OnData(s.mid(cut));
        parser.OnQuiet();
        ASSERT_EQ(log.Packets, Case().Expected) << "cut at " << cut;
    }
}

TEST_P(NoisyStreamTest, OneByteAtATimeGivesTheSameFrames) {
    PacketLog log;
    log.Attach(parser);
    for (char c : Case().Stream) {
        parser.OnData(QByteArray(1, c));
    }
    parser.OnQuiet();
    EXPECT_EQ(log.Packets, Case().Expected);
}

// The plain rule the fuzz target checks against agrees with the table.
TEST_P(NoisyStreamTest, ReferenceRuleAgrees) {
    ReferenceFrameParser reference;
    reference.Push(reinterpret_cast<const uint8_t*>(Case().Stream.constData()),
                   static_cast<size_t>(Case().Stream.size()));
    reference.Quiet();
    EXPECT_EQ(reference.Packets, Case().Expected);
}

// Long runs of frames behind damage that used to swallow them.
class NoisyRunTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(BlockSizes, NoisyRunTest, ::testing::Values(1, 7, 4096, 1 << 20));

std::vector<QByteArray> ThousandPayloads() {
    std::vector<QByteArray> out;
    for (int i = 0; i < 1000; ++i) {
        out.push_back(Payload(14 + i % 50, i));
    }
    return out;
}

TEST_P(NoisyRunTest, CorruptedLengthInFrontOfAThousandFrames) {
    const std::vector<QByteArray> payloads = ThousandPayloads();
    QByteArray stream = Hex("DE C0 AD DE FF FF 00 00");
    for (const QByteArray& p : payloads) {
        stream += VantorFrame(p);
    }
    TpaVantor parser;
    PacketLog log;
    log.Attach(parser);
    FeedInBlocks(parser, stream, std::vector<int>(static_cast<size_t>(stream.size()), GetParam()));
    EXPECT_EQ(log.Packets, payloads);
}

// A frame behind a stray byte comes out with the next one, which begins right
// at its end.
TEST_P(NoisyRunTest, StrayDeInFrontOfEverySecondOfAThousandFrames) {
    const std::vector<QByteArray> payloads = ThousandPayloads();
    QByteArray stream;
    for (size_t i = 0; i < payloads.size(); ++i) {
        stream += (i % 2 == 0 ? Hex("DE") : QByteArray()) + VantorFrame(payloads[i]);
    }
    TpaVantor parser;
    PacketLog log;
    log.Attach(parser);
    FeedInBlocks(parser, stream, std::vector<int>(static_cast<size_t>(stream.size()), GetParam()));
    EXPECT_EQ(log.Packets, payloads);
}

// Both kinds of noise mixed, as a bad serial line gives them: in front of
// every fiftieth frame a header whose length was damaged to a plausible 1,024
// bytes, and stray DEs in front of frames between those it covers. The frames
// it covers wait for it to fail and come out as their run passes its end; the
// stream ends with as many idle bytes, as a live line goes on.
TEST_P(NoisyRunTest, StrayDeAndDamagedLengthsMixedInAThousandFrames) {
    const std::vector<QByteArray> payloads = ThousandPayloads();
    QByteArray stream;
    for (size_t i = 0; i < payloads.size(); ++i) {
        if (i % 50 == 0) {
            stream += Hex("DE C0 AD DE 00 04 55 AA");
        }
        stream += (i % 50 == 30 || i % 50 == 40 ? Hex("DE") : QByteArray()) + VantorFrame(payloads[i]);
    }
    stream += QByteArray(8 + 1024, '\0');
    TpaVantor parser;
    PacketLog log;
    log.Attach(parser);
    FeedInBlocks(parser, stream, std::vector<int>(static_cast<size_t>(stream.size()), GetParam()));
    EXPECT_EQ(log.Packets, payloads);
}

// Headers announcing more than the longest record, one after the other, do
// not start frames: a frame behind them waits for nothing but its
// confirmation, which the quiet line gives as soon as its last byte is in.
TEST(NoisyStreams, HeadersLongerThanAnyRecordHoldNothingBack) {
    TpaVantor parser;
    PacketLog log;
    log.Attach(parser);
    for (int i = 0; i < 200; ++i) {
        parser.OnData(i % 2 == 0 ? Hex("DE C0 AD DE FF FF 00 00") : Hex("DE C0 AD DE 22 08 00 00"));
        const QByteArray frame = VantorFrame(Payload(20, i));
        parser.OnData(frame.left(frame.size() - 1));
        parser.OnQuiet();
        ASSERT_EQ(log.Packets.size(), static_cast<size_t>(i));
        parser.OnData(frame.right(1));
        ASSERT_TRUE(parser.AwaitsQuiet());
        parser.OnQuiet();
        ASSERT_EQ(log.Packets.size(), static_cast<size_t>(i + 1));
        ASSERT_EQ(log.Packets.back(), Payload(20, i));
    }
}

// A damaged header of plausible length might be the frame around the ones
// behind it, so they wait for its end; when its CRC fails there, they count
// once their run, frame after frame, reaches past that end: they are all
// reported at once, in stream order, with the last byte of the frame that
// gets there, and nothing before.
TEST(NoisyStreams, FramesBehindADamagedLengthComeOutWhenTheirRunPassesItsEnd) {
    const QByteArray falseHeader = Hex("DE C0 AD DE 00 04 12 34"); // 1,024 bytes
    QByteArray frames;
    std::vector<QByteArray> payloads;
    for (int i = 0; falseHeader.size() + frames.size() < 8 + 1024; ++i) {
        payloads.push_back(Payload(30 + i % 10, i));
        frames += VantorFrame(payloads.back());
    }
    for (bool byteWise : {false, true}) {
        TpaVantor parser;
        parser.SetByteWise(byteWise);
        PacketLog log;
        log.Attach(parser);
        parser.OnData(falseHeader + frames.left(frames.size() - 1));
        EXPECT_TRUE(log.Packets.empty());
        parser.OnData(frames.right(1));
        EXPECT_EQ(log.Packets, payloads);
        EXPECT_EQ(log.Calls, std::vector<int>{static_cast<int>(payloads.size())});
        EXPECT_EQ(parser.InnerState(), vntSig);
    }
}

// A long false frame that overlaps a real one whose CRC runs over different
// bytes: both CRCs come from one running CRC, so the real frame's must be
// recovered exactly, at every distance between the two.
// (The frames behind it run on past the false frame's end, so they count.)
TEST(NoisyStreams, FrameFoundAtAnyDistanceBehindAnOpenFalseFrame) {
    std::mt19937 rng(5);
    for (int gap = 0; gap < 600; gap += 7) {
        const QByteArray payload = RandomBytes(rng, 1 + gap % 300);
        QByteArray stream = Hex("DE C0 AD DE 00 08 AB CD") + RandomGarbage(rng, gap) + VantorFrame(payload);
        std::vector<QByteArray> expected{payload};
        while (stream.size() < 8 + 0x800) {
            expected.push_back(Payload(50, static_cast<int>(expected.size())));
            stream += VantorFrame(expected.back());
        }
        TpaVantor parser;
        PacketLog log;
        log.Attach(parser);
        parser.OnData(stream);
        ASSERT_EQ(log.Packets, expected) << "gap " << gap;
    }
}

// No stream can make the parser hold more and more memory: false signatures
// announcing long payloads, back to back for megabytes, keep what it holds
// within a few frame lengths, and the real frame behind them is still found.
TEST(NoisyStreams, MemoryStaysBoundedUnderEndlessFalseFrames) {
    struct Flood {
        const char* Name;
        QByteArray Unit;
    };
    const Flood floods[] = {
        {"signature every three bytes", Hex("DE C0 AD")},
        {"signature every six bytes, each announcing 2,048 bytes", Hex("DE C0 AD DE 00 08")},
        {"headers announcing the longest record", Hex("DE C0 AD DE 21 08 00 00")},
        {"headers of varied lengths", Hex("DE C0 AD DE 00 04 01 02 DE C0 AD DE 10 08 03 04 00")},
    };
    constexpr size_t MaxFrame = 8 + VANTOR_MAX_RECORD;
    for (const Flood& f : floods) {
        for (int block : {1, 4096}) {
            TpaVantor parser;
            PacketLog log;
            log.Attach(parser);
            QByteArray chunk;
            while (chunk.size() < 64 * 1024) {
                chunk += f.Unit;
            }
            size_t firstHalf = 0;
            size_t secondHalf = 0;
            for (int i = 0; i < 48; ++i) { // 3 MiB
                FeedInBlocks(parser, chunk, std::vector<int>(static_cast<size_t>(chunk.size()), block));
                size_t& most = i < 24 ? firstHalf : secondHalf;
                most = std::max(most, parser.HeldBytes());
            }
            // Collected bytes reach back a few frame lengths at most, and a
            // frame length holds at most one open frame every three bytes.
            EXPECT_LE(secondHalf, 24 * MaxFrame) << f.Name << ", blocks of " << block;
            EXPECT_LE(secondHalf, firstHalf) << f.Name << ", blocks of " << block;
            // The candidates still open hold them back until the run of
            // frames passes their ends.
            QByteArray frames;
            std::vector<QByteArray> expected;
            while (static_cast<size_t>(frames.size()) <= MaxFrame) {
                expected.push_back(Payload(30, static_cast<int>(expected.size())));
                frames += VantorFrame(expected.back());
            }
            parser.OnData(frames);
            EXPECT_EQ(log.Packets, expected) << f.Name << ", blocks of " << block;
        }
    }
}

// Damaged headers of plausible length, one behind the other, with real
// frames between them that run on past each one's end: frames wait for every
// one of them, yet every frame comes out and what the parser holds stays level.
TEST(NoisyStreams, FramesWaitingBehindEndlessDamageAreAllReported) {
    QByteArray unit = Hex("DE C0 AD DE 00 04 00 00"); // 1,024 bytes, ten frames
    for (int i = 0; i < 5; ++i) {
        unit += VantorFrame(Payload(100, i)) + VantorFrame(Payload(100, i));
    }
    QByteArray chunk;
    while (chunk.size() < 64 * 1024) {
        chunk += unit;
    }
    const size_t framesPerChunk = static_cast<size_t>(chunk.size() / unit.size()) * 10;
    TpaVantor parser;
    PacketLog log;
    log.Attach(parser);
    size_t firstHalf = 0;
    size_t secondHalf = 0;
    for (int i = 0; i < 48; ++i) { // 3 MiB
        parser.OnData(chunk);
        size_t& most = i < 24 ? firstHalf : secondHalf;
        most = std::max(most, parser.HeldBytes());
    }
    EXPECT_LE(secondHalf, firstHalf);
    // The 64 KiB block being parsed (its buffer grows by half again at a
    // time) and a few frame lengths behind it.
    EXPECT_LE(secondHalf, 2 * 64 * 1024 + 8 * static_cast<size_t>(8 + VANTOR_MAX_RECORD));
    parser.OnData(QByteArray(8 + VANTOR_MAX_RECORD, '\0'));
    ASSERT_EQ(log.Packets.size(), 48 * framesPerChunk);
    for (size_t i = 0; i < log.Packets.size(); ++i) {
        ASSERT_EQ(log.Packets[i], Payload(100, static_cast<int>(i % 10 / 2))) << i;
    }
}

} // namespace
