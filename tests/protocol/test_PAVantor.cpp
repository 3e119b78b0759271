// Framing, CRC and the edge cases of the frame parser. Every parser test runs
// twice: byte by byte through the automaton's table, and through the run-taking
// path the application uses.

#include "ProtocolTestUtil.h"
#include "VantorCommands.h"
#include "VantorParser.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstring>

namespace {

// The parameter picks the byte-wise table path (true) or the run-taking path, and SetUp attaches
// the log so each test sees reports from its first Feed onward.
class ParserTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        parser.SetByteWise(GetParam());
        log.Attach(parser);
    }
    void Feed(const QByteArray& bytes) { parser.OnData(bytes); }

    TpaVantor parser;
    PacketLog log;
};

INSTANTIATE_TEST_SUITE_P(Modes, ParserTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ByteWise" : "Runs"; });

TEST(VantorFrame, FirmwareVersionRequestFrame) {
    TpaVantor parser;
    const QByteArray frame = parser.FormatCommand(MakeRmtGetFwVer());
    // Four signature bytes, the length 6 low byte first, two CRC bytes, then the six payload
    // bytes.
    EXPECT_EQ(frame, Hex("DE C0 AD DE 06 00 39 62 01 00 06 00 00 00"));
}

TEST(VantorFrame, HeaderCarriesLengthAndCrcLowByteFirst) {
    const QByteArray payload = Payload(300);
    const QByteArray frame = VantorFrame(payload);
    // 300 payload bytes plus the 8-byte header.
    ASSERT_EQ(frame.size(), 308);
    TPacketHeader h;
    // Copying the raw bytes into TPacketHeader reads LEN and CRC back as numbers only if the
    // struct has no padding and the host is little-endian.
    std::memcpy(&h, frame.constData(), sizeof(h));
    EXPECT_EQ(h.SIG, VANTOR_SIGNATURE);
    EXPECT_EQ(h.LEN, 300);
    EXPECT_EQ(h.CRC, BitwiseCrc16Xmodem(payload));
    EXPECT_EQ(frame.mid(8), payload);
}

TEST(VantorFrame, PayloadTooLongForTheLengthFieldIsNotFramed) {
    // 65535 is the largest value the 16-bit length can hold; one byte more gives an empty result
    // instead of a wrapped length.
    EXPECT_EQ(VantorFrame(QByteArray(65535, 'x')).size(), 65535 + 8);
    EXPECT_TRUE(VantorFrame(QByteArray(65536, 'x')).isEmpty());
}

TEST(VantorFrame, TextFormUsesTheEightBitCodePage) {
    TpaVantor parser;
    // e-acute is 0xE9 and the euro sign 0x80 in the code page: one byte each.
    const QString text = QStringLiteral("A") + QChar(0xE9) + QChar(0x20AC);
    // Each of the three characters becomes one payload byte, so the frame carries three bytes.
    EXPECT_EQ(parser.FormatCommand(text), VantorFrame(Hex("41 E9 80")));
}

TEST(VantorCrc, CheckValueAndEmptyRanges) {
    const QByteArray check("123456789");
    // getCRC takes an inclusive first and last index: 0..8 covers all nine bytes.
    EXPECT_EQ(TpaVantor::getCRC(check, 0, 8), 0x31C3);
    EXPECT_EQ(TpaVantor::getCRC(QByteArray(), 0, 0), 0);
    EXPECT_EQ(TpaVantor::getCRC(QByteArray(), 0, -1), 0);
    EXPECT_EQ(TpaVantor::getCRC(check, 5, 4), 0);
    // A sub-range is the CRC of just those bytes.
    EXPECT_EQ(TpaVantor::getCRC(check, 2, 5), BitwiseCrc16Xmodem("3456"));
    // Ranges reaching outside the data are refused instead of read past the end.
    EXPECT_EQ(TpaVantor::getCRC(check, 0, 9), 0);
    // A negative first index is refused, just like a last index one past the end.
    EXPECT_EQ(TpaVantor::getCRC(check, -1, 3), 0);
}

TEST(VantorCrc, MatchesBitwiseXmodemOnRandomData) {
    std::mt19937 rng(7);
    for (int len : {1, 2, 3, 14, 59, 255, 256, 287, 1000, 2081, 4096}) {
        for (int rep = 0; rep < 5; ++rep) {
            const QByteArray data = RandomBytes(rng, len);
            // len - 1 turns the length into the inclusive last index; the lengths straddle 256 and
            // include odd sizes.
            ASSERT_EQ(TpaVantor::getCRC(data, 0, len - 1), BitwiseCrc16Xmodem(data)) << "len " << len;
        }
    }
}

TEST_P(ParserTest, FirmwareVersionFrameGivesItsPayload) {
    Feed(Hex("DE C0 AD DE 06 00 39 62 01 00 06 00 00 00"));
    ASSERT_EQ(log.Packets.size(), 1u);
    EXPECT_EQ(log.Packets[0], Hex("01 00 06 00 00 00"));
    // Plain frames carry no Info pointer.
    EXPECT_EQ(log.InfoNotNull, 0);
    EXPECT_EQ(parser.InnerState(), vntSig);
}

TEST_P(ParserTest, TwoFramesInOneBlockAreOneReportInStreamOrder) {
    Feed(VantorFrame(Payload(20, 1)) + VantorFrame(Payload(30, 50)));
    // Both frames of one block arrive in a single call with count 2, not in two calls.
    ASSERT_EQ(log.Calls, std::vector<int>{2});
    EXPECT_EQ(log.Packets[0], Payload(20, 1));
    EXPECT_EQ(log.Packets[1], Payload(30, 50));
}

// Each pair i, j cuts the frame into three pieces, and j == i gives an empty middle piece; the
// packet must appear only with the call carrying the last byte.
TEST_P(ParserTest, SplitAtEveryPositionGivesOnePacketWithTheLastByte) {
    const QByteArray frame = VantorFrame(Hex("01 00 06 00 00 00"));
    for (int i = 1; i < frame.size(); ++i) {
        for (int j = i; j < frame.size(); ++j) {
            PacketLog local;
            local.Attach(parser);
            parser.OnData(frame.left(i));
            parser.OnData(frame.mid(i, j - i));
            ASSERT_TRUE(local.Packets.empty()) << "split " << i << "/" << j;
            parser.OnData(frame.mid(j));
            ASSERT_EQ(local.Calls, std::vector<int>{1}) << "split " << i << "/" << j;
            ASSERT_EQ(local.Packets[0], Hex("01 00 06 00 00 00"));
        }
    }
}

TEST_P(ParserTest, OneFlippedBitDropsTheFrameButNotTheNext) {
    const QByteArray good = VantorFrame(Payload(20, 1));
    const QByteArray next = VantorFrame(Payload(9, 90));
    // Every bit of the CRC field and of the payload.
    for (int byte = 6; byte < good.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            PacketLog local;
            local.Attach(parser);
            QByteArray bad = good;
            bad[byte] = static_cast<char>(bad[byte] ^ (1 << bit));
            Feed(bad + next);
            // Out of step behind the damage, the frame waits for the line's
            // next frame or its quiet.
            ASSERT_TRUE(local.Packets.empty()) << "byte " << byte << " bit " << bit;
            parser.OnQuiet();
            ASSERT_EQ(local.Packets, std::vector<QByteArray>{Payload(9, 90)})
                << "byte " << byte << " bit " << bit;
        }
    }
}

TEST_P(ParserTest, BrokenSignatureMakesTheFrameGarbage) {
    const QByteArray good = VantorFrame(Payload(20, 1));
    // With no partial match left after the signature, the broken signature cannot be completed by
    // later bytes, so the whole damaged frame is garbage.
    ASSERT_EQ(SignatureMatchAfter(good.mid(4)), 0); // the rest holds no partial signature
    for (int byte = 0; byte < 4; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            PacketLog local;
            local.Attach(parser);
            QByteArray bad = good;
            bad[byte] = static_cast<char>(bad[byte] ^ (1 << bit));
            Feed(bad + VantorFrame(Payload(9, 90)));
            parser.OnQuiet();
            ASSERT_EQ(local.Packets, std::vector<QByteArray>{Payload(9, 90)})
                << "byte " << byte << " bit " << bit;
        }
    }
}

TEST_P(ParserTest, StateFollowsTheEarliestOpenFrame) {
    const QByteArray a = VantorFrame(Payload(12, 1));
    Feed(Hex("DE"));
    EXPECT_EQ(parser.InnerState(), vntSig);
    // One matching byte leaves the parser searching, with one signature byte matched.
    EXPECT_EQ(parser.SigIdx(), 1);
    Feed(a.left(4)); // the frame's own DE is tried again as a first byte
    EXPECT_EQ(parser.InnerState(), vntLenLo);
    Feed(a.mid(4, 3));
    // Seven bytes in are four signature bytes, two length bytes and the CRC low byte, so the high
    // CRC byte is awaited.
    EXPECT_EQ(parser.InnerState(), vntCRCHi);
    Feed(a.mid(7, 5));
    EXPECT_EQ(parser.InnerState(), vntData);
    // Twelve bytes in are the 8-byte header plus 4 payload bytes.
    EXPECT_EQ(parser.DataPos(), 4);
    Feed(a.mid(12));
    EXPECT_EQ(parser.InnerState(), vntSig);
    EXPECT_EQ(parser.DataPos(), 0);
    parser.OnQuiet(); // behind a stray byte, the frame waits for confirmation
    EXPECT_EQ(log.Packets, std::vector<QByteArray>{Payload(12, 1)});
}

TEST_P(ParserTest, ClearInTheMiddleOfAPayloadSkipsItsRest) {
    const QByteArray a = VantorFrame(Payload(40, 1));
    Feed(a.left(20));
    EXPECT_EQ(parser.InnerState(), vntData);
    // Twenty bytes fed minus the 8-byte header leaves 12 payload bytes taken.
    EXPECT_EQ(parser.DataPos(), 12);
    parser.Clear();
    EXPECT_EQ(parser.InnerState(), vntSig);
    EXPECT_EQ(parser.DataPos(), 0);
    EXPECT_EQ(parser.SigIdx(), 0);
    // The 20 remaining payload bytes hold no signature byte, so they pass as garbage and only the
    // new frame is reported, on quiet because it follows garbage.
    Feed(a.mid(20) + VantorFrame(Payload(5, 70)));
    parser.OnQuiet();
    EXPECT_EQ(log.Packets, std::vector<QByteArray>{Payload(5, 70)});
}

TEST_P(ParserTest, ClearInsideTheSignatureForgetsThePartialMatch) {
    const QByteArray a = VantorFrame(Payload(8, 1));
    Feed(a.left(3));
    parser.Clear();
    // After Clear, the rest of the first copy is garbage and only the full copy behind it forms a
    // frame.
    Feed(a.mid(3) + a);
    parser.OnQuiet();
    EXPECT_EQ(log.Packets, std::vector<QByteArray>{Payload(8, 1)});
}

TEST_P(ParserTest, ZeroLengthHeaderDoesNotSwallowTheNextFrame) {
    Feed(Hex("DE C0 AD DE 00 00 00 00"));
    // A zero length goes straight back to the signature search instead of waiting for a payload.
    EXPECT_EQ(parser.InnerState(), vntSig);
    Feed(VantorFrame(Payload(6, 3)));
    parser.OnQuiet();
    EXPECT_EQ(log.Packets, std::vector<QByteArray>{Payload(6, 3)});
    // Also when both arrive in one block.
    Feed(Hex("DE C0 AD DE 00 00 12 34") + VantorFrame(Payload(7, 3)));
    parser.OnQuiet();
    EXPECT_EQ(log.Packets.size(), 2u);
}

// The longest record grows the buffers well past their first 256 bytes; a
// frame one byte longer carries no record of ours and is skipped as garbage.
TEST_P(ParserTest, LongestRecordIsTakenALongerFrameIsNot) {
    const QByteArray signal = Payload(VANTOR_MAX_RECORD, 9);
    const QByteArray tooLong = Payload(VANTOR_MAX_RECORD + 1, 5);
    Feed(VantorFrame(signal) + VantorFrame(tooLong) + VantorFrame(signal));
    // The second one follows what the line took for garbage: it waits.
    ASSERT_EQ(log.Calls, std::vector<int>{1});
    parser.OnQuiet();
    // Quiet releases the third frame in a call of its own.
    ASSERT_EQ(log.Calls, (std::vector<int>{1, 1}));
    EXPECT_EQ(log.Packets[0], signal);
    EXPECT_EQ(log.Packets[1], signal);
}

TEST_P(ParserTest, MoreThanTwoHundredFiftySixPacketsInOneBlock) {
    QByteArray stream;
    for (int i = 0; i < 700; ++i) {
        stream += VantorFrame(Payload(1 + i % 17, i));
    }
    Feed(stream);
    // All 700 packets of the block arrive in one call, in stream order, with lengths cycling from
    // 1 to 17.
    ASSERT_EQ(log.Calls, std::vector<int>{700});
    for (int i = 0; i < 700; ++i) {
        ASSERT_EQ(log.Packets[static_cast<size_t>(i)], Payload(1 + i % 17, i));
    }
}

TEST_P(ParserTest, KeptPayloadsSurviveTheNextBlock) {
    std::vector<QByteArray> kept;
    // The values are kept past the callback and must still equal their payloads after the next
    // block is parsed.
    parser.SetOnPacket([&](const TChange* c, int n) {
        for (int i = 0; i < n; ++i) {
            kept.push_back(c[i].Data);
        }
    });
    Feed(VantorFrame(Payload(20, 1)));
    Feed(VantorFrame(Payload(20, 60)));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], Payload(20, 1));
    EXPECT_EQ(kept[1], Payload(20, 60));
}

TEST_P(ParserTest, PacketsWithoutListenerAreDroppedNotReportedLater) {
    // With no listener, the first frame is dropped; the listener attached afterwards sees only the
    // second.
    parser.SetOnPacket(nullptr);
    Feed(VantorFrame(Payload(4, 1)));
    log.Attach(parser);
    Feed(VantorFrame(Payload(5, 2)));
    EXPECT_EQ(log.Packets, std::vector<QByteArray>{Payload(5, 2)});
}

TEST_P(ParserTest, PacketsAreStampedByTheClock) {
    double now = 45000.25;
    // The injected clock is read while the frame is parsed, so each stamp equals now at that
    // moment.
    parser.SetClock([&] { return now; });
    Feed(VantorFrame(Payload(4, 1)));
    now = 45000.5;
    Feed(VantorFrame(Payload(4, 1)));
    EXPECT_EQ(log.Stamps, (std::vector<double>{45000.25, 45000.5}));
}

// Local date-time in days since 1899-12-30, straight from the calendar.
double CalendarNow() {
    const QDateTime now = QDateTime::currentDateTime();
    // Whole days since 1899-12-30 plus the fraction of the day; noon adds 0.5.
    return QDate(1899, 12, 30).daysTo(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

TEST(VantorParserClock, DefaultStampIsTheLocalDateTime) {
    TpaVantor parser;
    PacketLog log;
    log.Attach(parser);
    // One millisecond in days allows for rounding between the two clocks.
    constexpr double OneMs = 1.0 / 86400000.0;
    for (int i = 0; i < 3; ++i) { // the first call fills the zone cache, the others use it
        const double before = CalendarNow();
        parser.OnData(VantorFrame(Hex("01 00 06 00 00 00")));
        const double after = CalendarNow();
        ASSERT_EQ(log.Stamps.size(), static_cast<size_t>(i + 1));
        EXPECT_GE(log.Stamps.back(), before - OneMs);
        EXPECT_LE(log.Stamps.back(), after + OneMs);
    }
}

TEST_P(ParserTest, EmptyBlocksChangeNothing) {
    // A null pointer with a count, and a valid pointer with zero length, both leave the parser as
    // it was, so the next frame gives exactly one call.
    parser.OnData(nullptr, 5);
    parser.OnData(reinterpret_cast<const uint8_t*>("x"), 0);
    Feed(VantorFrame(Payload(4, 1)));
    EXPECT_EQ(log.Calls, std::vector<int>{1});
}

} // namespace
