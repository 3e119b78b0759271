// When the parser takes a frame: at once where the stream is in step, one
// frame later (or when the line goes quiet) where it has just found its step
// again, and never when the frame lies inside a record of the receiver's - a
// station's radio text can spell complete frames, and a damaged record, a
// broken record head or a link opened in the middle of a record exposes them.
//
// Each case is a stream in pieces, and says which packets come out with each
// piece and then with the quiet line. Every case is fed piece by piece (which
// checks when each packet comes), byte by byte, whole, and through the plain
// reference rule.

#include "ForgedRadioText.h"
#include "ProtocolTestUtil.h"
#include "ReferenceFrameParser.h"
#include "VantorCommands.h"
#include "VantorParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TPiece {
    QByteArray Bytes;
    std::vector<QByteArray> Out; // what comes out with this piece
};

struct TConfirmCase {
    std::string Name;
    std::vector<TPiece> Pieces;
    std::vector<QByteArray> OutWhenQuiet; // what the quiet line then releases
};

void PrintTo(const TConfirmCase& c, std::ostream* os) {
    *os << c.Name;
}

// Measurement records of the receiver's own, each different.
QByteArray Basic(int n) {
    return Payload(sizeof(RES_RMT_GET_PAR_BASIC), 10 * n);
}

// The receiver's RDS record carrying a station's radio text.
QByteArray RdsRecord(const QByteArray& radioText) {
    RES_RMT_PER_RDS rec{};
    rec.Header.CommandID = ID_RES_RMT_PER_RDS;
    rec.Header.Len = sizeof(rec);
    rec.Header.TimeStamp = 77;
    rec.RDSBasic.PI = 0x54A9;
    const QByteArray room = forged::RecordRoom(radioText);
    std::memcpy(&rec.RDSTextA, room.constData(), static_cast<size_t>(room.size()));
    for (size_t i = 0; i < sizeof(rec.RDSStat.GroupsA); ++i) {
        rec.RDSStat.GroupsA[i] = static_cast<uint8_t>(i + 1);
    }
    return RecordBytes(rec);
}

QByteArray Flip(QByteArray bytes, qsizetype at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
    return bytes;
}

std::vector<TConfirmCase> ConfirmCases() {
    const QByteArray forgedAnswer = forged::AuthorizeAnswerPayload();
    const QByteArray forgedBasic = forged::BasicPayload();
    // One spelled frame, and two back to back (the first confirmed by the
    // second, were the text believed).
    const QByteArray rds = RdsRecord(forged::RadioText(forgedAnswer));
    const QByteArray rdsTwo = RdsRecord(forged::RadioText(forgedBasic) + VantorFrame(Payload(14, 3)));
    const QByteArray rdsFrame = VantorFrame(rds);
    const QByteArray rdsTwoFrame = VantorFrame(rdsTwo);
    // Where the spelled frame begins in the record's frame, and a payload byte
    // after the text (the statistics) that the line damages.
    const qsizetype spelled = rdsFrame.indexOf(VantorFrame(forgedAnswer));
    const qsizetype afterText = 8 + static_cast<qsizetype>(offsetof(RES_RMT_PER_RDS, RDSStat)) + 3;
    const QByteArray b1 = VantorFrame(Basic(1));
    const QByteArray b2 = VantorFrame(Basic(2));
    const QByteArray b3 = VantorFrame(Basic(3));
    const QByteArray fw = VantorFrame(Payload(sizeof(RES_RMT_GET_FW_VER), 5));
    const QByteArray garbage = Hex("13 DE C0 77 00 DE 42");
    // A frame whose length the line damaged from 59 to 59 + 256 bytes.
    QByteArray longLength = b1;
    longLength[5] = 0x01;
    return {
        // In step, every frame comes with its own last byte, the record with
        // the spelled frame as the record it is.
        {"Clean", {{b1, {Basic(1)}}, {rdsFrame, {rds}}, {b2, {Basic(2)}}, {b3, {Basic(3)}}}, {}},
        // The line damages the record after the text: the spelled frame
        // inside it is dropped, and the receiver's next frame, out of step,
        // waits for the one after it.
        {"DamagedRecordEnclosingASpelledFrame",
         {{b1, {Basic(1)}}, {Flip(rdsFrame, afterText), {}}, {b2, {}}, {b3, {Basic(2), Basic(3)}}},
         {}},
        {"DamagedRecordEnclosingTwoSpelledFramesBackToBack",
         {{b1, {Basic(1)}}, {Flip(rdsTwoFrame, afterText), {}}, {b2, {}}, {b3, {Basic(2), Basic(3)}}},
         {}},
        // The damage breaks the record's head: no candidate encloses the
        // text, but the record's own bytes follow the spelled frame.
        {"RecordWithABrokenHeadAroundASpelledFrame",
         {{b1, {Basic(1)}}, {Flip(rdsFrame, 1), {}}, {b2, {}}, {b3, {Basic(2), Basic(3)}}},
         {}},
        // A serial or USB link opened in the middle of a record, before the text.
        {"OpenedMidFrame", {{rdsFrame.mid(spelled - 5), {}}, {b1, {}}, {b2, {Basic(1), Basic(2)}}}, {}},
        {"OpenedMidFrameThenTheLineGoesQuiet", {{rdsFrame.mid(spelled - 5), {}}, {b1, {}}}, {Basic(1)}},
        // An answer after garbage comes when the line goes quiet behind it
        // (nothing else will come before the next request), or with the next frame.
        {"GenuineFrameAfterGarbage", {{garbage, {}}, {fw, {}}}, {Payload(sizeof(RES_RMT_GET_FW_VER), 5)}},
        {"GenuineFrameAfterGarbageThenAnother", {{garbage, {}}, {b1, {}}, {b2, {Basic(1), Basic(2)}}}, {}},
        // A stray byte between frames costs the next one a frame of delay.
        {"StrayByteBetweenFrames",
         {{b1, {Basic(1)}}, {Hex("DE"), {}}, {b2, {}}, {b3, {Basic(2), Basic(3)}}},
         {}},
        // A frame followed by garbage is never confirmed, not even by quiet.
        {"FrameBetweenGarbage", {{garbage, {}}, {b1 + garbage, {}}, {b2, {}}}, {Basic(2)}},
        // A length damaged to a plausible size covers the frames behind it;
        // they come out when their run passes its end.
        {"DamagedLengthCoveringFrames",
         {{longLength, {}},
          {b2 + b3 + b2, {}},
          {b3, {Basic(2), Basic(3), Basic(2), Basic(3)}},
          {b1, {Basic(1)}}},
         {}},
    };
}

class ParserConfirmation : public ::testing::TestWithParam<TConfirmCase> {};

INSTANTIATE_TEST_SUITE_P(Streams, ParserConfirmation, ::testing::ValuesIn(ConfirmCases()),
                         [](const auto& info) { return info.param.Name; });

std::vector<QByteArray> Everything(const TConfirmCase& c) {
    std::vector<QByteArray> all;
    for (const TPiece& p : c.Pieces) {
        all.insert(all.end(), p.Out.begin(), p.Out.end());
    }
    all.insert(all.end(), c.OutWhenQuiet.begin(), c.OutWhenQuiet.end());
    return all;
}

QByteArray Whole(const TConfirmCase& c) {
    QByteArray s;
    for (const TPiece& p : c.Pieces) {
        s += p.Bytes;
    }
    return s;
}

TEST_P(ParserConfirmation, EachPacketComesWithItsPiece) {
    for (bool byteWise : {false, true}) {
        TpaVantor parser;
        parser.SetByteWise(byteWise);
        PacketLog log;
        log.Attach(parser);
        size_t seen = 0;
        for (size_t i = 0; i < GetParam().Pieces.size(); ++i) {
            const TPiece& p = GetParam().Pieces[i];
            parser.OnData(p.Bytes);
            const std::vector<QByteArray> out(log.Packets.begin() + static_cast<std::ptrdiff_t>(seen),
                                              log.Packets.end());
            ASSERT_EQ(out, p.Out) << "piece " << i << (byteWise ? ", byte-wise" : "");
            seen = log.Packets.size();
        }
        EXPECT_EQ(parser.AwaitsQuiet(), !GetParam().OutWhenQuiet.empty());
        parser.OnQuiet();
        const std::vector<QByteArray> out(log.Packets.begin() + static_cast<std::ptrdiff_t>(seen),
                                          log.Packets.end());
        EXPECT_EQ(out, GetParam().OutWhenQuiet) << (byteWise ? "byte-wise" : "");
        // A second quiet spell releases nothing more.
        parser.OnQuiet();
        EXPECT_EQ(log.Packets, Everything(GetParam()));
    }
}

TEST_P(ParserConfirmation, OneByteAtATimeAndWholeGiveTheSame) {
    const QByteArray s = Whole(GetParam());
    TpaVantor whole;
    TpaVantor bytes;
    PacketLog a;
    PacketLog b;
    a.Attach(whole);
    b.Attach(bytes);
    whole.OnData(s);
    for (char c : s) {
        bytes.OnData(QByteArray(1, c));
    }
    whole.OnQuiet();
    bytes.OnQuiet();
    EXPECT_EQ(a.Packets, Everything(GetParam()));
    EXPECT_EQ(b.Packets, Everything(GetParam()));
}

TEST_P(ParserConfirmation, ReferenceRuleAgrees) {
    const QByteArray s = Whole(GetParam());
    ReferenceFrameParser reference;
    reference.Push(reinterpret_cast<const uint8_t*>(s.constData()), static_cast<size_t>(s.size()));
    reference.Quiet();
    EXPECT_EQ(reference.Packets, Everything(GetParam()));
}

// No spelled record ever comes out, wherever the line breaks the record or
// wherever the link opens in it, and the receiver's frames after it all do.
TEST(ParserConfirmationSweep, NoDamageOrOpeningPointLetsASpelledFrameThrough) {
    const QByteArray forgedAnswer = forged::AuthorizeAnswerPayload();
    const QByteArray rdsFrame = VantorFrame(RdsRecord(forged::RadioText(forgedAnswer)));
    const QByteArray b1 = VantorFrame(Basic(1));
    const QByteArray b2 = VantorFrame(Basic(2));
    const QByteArray b3 = VantorFrame(Basic(3));
    // The receiver's frames after the record run on past any length the
    // damage can give it.
    QByteArray after;
    while (after.size() <= 8 + VANTOR_MAX_RECORD) {
        after += b2 + b3;
    }
    const qsizetype spelled = rdsFrame.indexOf(VantorFrame(forgedAnswer));
    const qsizetype spelledEnd = spelled + VantorFrame(forgedAnswer).size();
    const auto check = [&](const QByteArray& stream, const std::string& what) {
        TpaVantor parser;
        PacketLog log;
        log.Attach(parser);
        parser.OnData(stream);
        parser.OnQuiet();
        for (const QByteArray& p : log.Packets) {
            ASSERT_NE(p, forgedAnswer) << what;
        }
        ASSERT_GE(log.Packets.size(), 2u) << what;
        ASSERT_EQ(log.Packets.back(), Basic(3)) << what;
    };
    // Every byte outside the spelled frame, every bit (a flip inside the
    // spelled frame spoils it already).
    for (qsizetype at = 0; at < rdsFrame.size(); ++at) {
        if (at >= spelled && at < spelledEnd) {
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = rdsFrame;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            check(b1 + damaged + after, "damage at " + std::to_string(at) + " bit " + std::to_string(bit));
        }
    }
    // Every opening point before the spelled frame but its first byte (there
    // the stream begins with a frame, as a clean one does).
    for (qsizetype at = 1; at < spelled; ++at) {
        check(rdsFrame.mid(at) + b1 + after, "opened at " + std::to_string(at));
    }
}

} // namespace
