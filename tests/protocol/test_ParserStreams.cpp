// Long random streams: frames of random sizes with garbage and corrupted frames
// between them, fed in every split and in random block sizes. Also proves that
// the run-taking parse path and the byte-at-a-time path give exactly what the
// plain reference rule gives.

#include "ProtocolTestUtil.h"
#include "ReferenceFrameParser.h"
#include "VantorParser.h"

#include <gtest/gtest.h>

namespace {

struct Stream {
    QByteArray Bytes;
    std::vector<QByteArray> Expected; // payloads a parser must report, in order, once the line is quiet
};

// count frames with random payloads (1..maxLen bytes); when dirty, random
// garbage and corrupted frames (one flipped bit in payload or CRC) sit between
// some of them. A frame comes out when it begins where the last one reported
// ended (the stream is in step), when the next frame begins right at its end
// (that confirms it), or when it is the last and the line goes quiet; a frame
// with dirt on both sides is lost.
Stream MakeStream(std::mt19937& rng, int count, int maxLen, bool dirty) {
    Stream s;
    std::uniform_int_distribution<int> len(1, maxLen);
    std::uniform_int_distribution<int> garbageLen(0, 40);
    std::uniform_int_distribution<int> coin(0, 3);
    std::vector<QByteArray> payloads;
    std::vector<bool> dirtBefore;
    for (int i = 0; i < count; ++i) {
        const qsizetype before = s.Bytes.size();
        if (dirty) {
            s.Bytes += RandomGarbage(rng, garbageLen(rng));
            if (coin(rng) == 0) {
                QByteArray bad = VantorFrame(RandomBytes(rng, len(rng)));
                std::uniform_int_distribution<int> pos(6, static_cast<int>(bad.size()) - 1);
                std::uniform_int_distribution<int> bit(0, 7);
                const int p = pos(rng);
                bad[p] = static_cast<char>(bad[p] ^ (1 << bit(rng)));
                s.Bytes += bad;
            }
        }
        dirtBefore.push_back(s.Bytes.size() != before);
        payloads.push_back(RandomBytes(rng, len(rng)));
        s.Bytes += VantorFrame(payloads.back());
    }
    bool lastReported = true; // the stream begins in step
    for (size_t i = 0; i < payloads.size(); ++i) {
        const bool inStep = !dirtBefore[i] && lastReported;
        const bool confirmed = i + 1 == payloads.size() || !dirtBefore[i + 1];
        lastReported = inStep || confirmed;
        if (lastReported) {
            s.Expected.push_back(payloads[i]);
        }
    }
    return s;
}

class StreamTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {
protected:
    void SetUp() override {
        parser.SetByteWise(std::get<0>(GetParam()));
        log.Attach(parser);
    }
    bool Dirty() const { return std::get<1>(GetParam()); }

    TpaVantor parser;
    PacketLog log;
};

INSTANTIATE_TEST_SUITE_P(Modes, StreamTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "ByteWise" : "Runs") +
                                    (std::get<1>(info.param) ? "Dirty" : "Clean");
                         });

TEST_P(StreamTest, EveryTwoWaySplitYieldsExactlyTheFrames) {
    std::mt19937 rng(11);
    const Stream s = MakeStream(rng, 8, 40, Dirty());
    for (int cut = 0; cut <= s.Bytes.size(); ++cut) {
        log = PacketLog();
        log.Attach(parser);
        parser.OnData(s.Bytes.left(cut));
        parser.OnData(s.Bytes.mid(cut));
        parser.OnQuiet();
        ASSERT_EQ(log.Packets, s.Expected) << "cut at " << cut;
        ASSERT_EQ(parser.InnerState(), vntSig);
    }
}

TEST_P(StreamTest, RandomBlockSizesYieldExactlyTheFrames) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        const Stream s = MakeStream(rng, 150, seed % 2 ? 300 : VANTOR_MAX_RECORD, Dirty());
        log = PacketLog();
        log.Attach(parser);
        FeedInBlocks(parser, s.Bytes,
                     RandomSplit(rng, static_cast<int>(s.Bytes.size()), seed % 3 ? 4096 : 7));
        parser.OnQuiet();
        ASSERT_EQ(log.Packets, s.Expected) << "seed " << seed;
        if (!Dirty()) {
            ASSERT_EQ(s.Expected.size(), 150u);
        }
    }
}

// Byte soup rich in signatures, short and zero lengths, valid and broken frames,
// frames open inside other open frames: whatever it is, both parse paths give
// the packets of the reference rule in the same reports and end in the same
// state, for any block split.
TEST(ParserEquivalence, BothPathsFollowTheReferenceRule) {
    int seedsWithPackets = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> kind(0, 7);
        std::uniform_int_distribution<int> small(0, 12);
        QByteArray soup;
        while (soup.size() < 3000) {
            switch (kind(rng)) {
            case 0:
                soup += RandomBytes(rng, small(rng));
                break;
            case 1:
                soup += QByteArray::fromHex("DEC0ADDE").left(1 + small(rng) % 4);
                break;
            case 2: { // header with a small, possibly zero, length and a random CRC
                soup += QByteArray::fromHex("DEC0ADDE");
                soup += static_cast<char>(small(rng));
                soup += '\0';
                soup += RandomBytes(rng, 2);
                break;
            }
            case 3:
                soup += VantorFrame(RandomBytes(rng, small(rng)));
                break;
            case 4: {
                QByteArray f = VantorFrame(RandomBytes(rng, 1 + small(rng)));
                std::uniform_int_distribution<int> pos(0, static_cast<int>(f.size()) - 1);
                const int p = pos(rng);
                f[p] = static_cast<char>(f[p] ^ 0x10);
                soup += f;
                break;
            }
            default:
                soup += VantorFrame(RandomBytes(rng, 1 + small(rng) * 20));
                break;
            }
        }
        const std::vector<int> split = RandomSplit(rng, static_cast<int>(soup.size()), 1 + seed % 64);

        TpaVantor byteWise;
        TpaVantor runs;
        byteWise.SetByteWise(true);
        PacketLog a;
        PacketLog b;
        a.Attach(byteWise);
        b.Attach(runs);
        FeedInBlocks(byteWise, soup, split);
        FeedInBlocks(runs, soup, split);
        ReferenceFrameParser reference;
        reference.Push(reinterpret_cast<const uint8_t*>(soup.constData()), static_cast<size_t>(soup.size()));
        ASSERT_EQ(byteWise.AwaitsQuiet(), runs.AwaitsQuiet()) << "seed " << seed;
        byteWise.OnQuiet();
        runs.OnQuiet();
        reference.Quiet();
        ASSERT_EQ(a.Packets, reference.Packets) << "seed " << seed;
        ASSERT_EQ(a.Packets, b.Packets) << "seed " << seed;
        ASSERT_EQ(a.Calls, b.Calls) << "seed " << seed;
        ASSERT_EQ(byteWise.InnerState(), runs.InnerState()) << "seed " << seed;
        ASSERT_EQ(byteWise.SigIdx(), runs.SigIdx()) << "seed " << seed;
        ASSERT_EQ(byteWise.DataPos(), runs.DataPos()) << "seed " << seed;
        seedsWithPackets += a.Packets.empty() ? 0 : 1;
    }
    // The soup really exercises the parser.
    EXPECT_GT(seedsWithPackets, 190);
}

} // namespace
