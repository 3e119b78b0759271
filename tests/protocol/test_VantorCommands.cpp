// Command payloads, display texts, the length-checked record readers and the
// authorization digest.

#include "ProtocolTestUtil.h"
#include "VantorCommands.h"

#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <cstring>

namespace {

// Fields of packed records sit at odd addresses: copy them out before gtest
// binds them to a reference.
template <class T> T Val(T v) {
    return v;
}

// ---------------------------------------------------------------------------
// Command payloads
// ---------------------------------------------------------------------------

struct CommandCase {
    // Used as the gtest name suffix for the row, so it may hold only letters, digits and
    // underscores.
    const char* Name;
    // Builds the payload afresh for each run, either as a capture-less lambda or as a plain
    // function.
    QByteArray (*Make)();
    // The expected payload as upper-case hex with single spaces, the form BytesOnTheWire builds
    // with toHex(' ').toUpper().
    const char* Bytes;
};

// The digest holds bytes 0 to 15, so each expected byte in the row also shows its position in the
// payload.
QByteArray Authorize0to15() {
    QByteArray digest;
    for (int i = 0; i < 16; ++i) {
        digest += static_cast<char>(i);
    }
    return MakeRmtGetAuthorize(digest);
}

// Each row starts with the two-byte little-endian command ID, then the two-byte Len, then two zero
// bytes, then the arguments. For example, 98500 is 0x000180C4 and goes out as C4 80 01 00. The
// ParBasic rows pin the period byte: 100 and 149 both give 02, 60000 gives FF and -100 gives 00.
const CommandCase kCommands[] = {
    {"GetFwVer", [] { return MakeRmtGetFwVer(); }, "01 00 06 00 00 00"},
    {"GetNV", [] { return MakeRmtGetNV(); }, "02 00 06 00 00 00"},
    {"GetNVC", [] { return MakeRmtGetNVC(); }, "03 00 06 00 00 00"},
    {"GetForbid", [] { return MakeRmtGetForbid(); }, "07 00 06 00 00 00"},
    {"ParBasic100ms", [] { return MakeRmtSetParBasic(100); }, "04 00 07 00 00 00 02"},
    {"ParBasicStop", [] { return MakeRmtSetParBasic(0); }, "04 00 07 00 00 00 00"},
    {"ParBasicRoundsDown", [] { return MakeRmtSetParBasic(149); }, "04 00 07 00 00 00 02"},
    {"ParBasicLongestPeriod", [] { return MakeRmtSetParBasic(60000); }, "04 00 07 00 00 00 FF"},
    {"ParBasicNegative", [] { return MakeRmtSetParBasic(-100); }, "04 00 07 00 00 00 00"},
    {"Authorize", &Authorize0to15, "05 00 16 00 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
    {"AuthorizeShortDigest", [] { return MakeRmtGetAuthorize(QByteArray("\xAA\xBB", 2)); },
     "05 00 16 00 00 00 AA BB 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"SetFreq98500", [] { return MakeRmtSetFreq(98500); }, "81 00 0A 00 00 00 C4 80 01 00"},
    {"SetFreq87000", [] { return MakeRmtSetFreq(87000); }, "81 00 0A 00 00 00 D8 53 01 00"},
    {"SetFFT", [] { return MakeRmtSetFFT(ATT_20DB, SCA_57, FFTWIN_BLACK, SRC_MPX, REFRESH_500); },
     "82 00 0B 00 00 00 02 01 02 01 05"},
    {"SetFFTOff", [] { return MakeRmtSetFFT(ATT_OFF, SCA_38, FFTWIN_HAMM, SRC_IF, REFRESH_OFF); },
     "82 00 0B 00 00 00 00 00 00 00 00"},
    {"SetScope", [] { return MakeRmtSetScope(ATT_AUTO, SCA_57, SRC_LRMEASURE, REFRESH_1000); },
     "83 00 0A 00 00 00 04 01 08 0A"},
    {"SetSwitches",
     [] {
         // The frequency takes four bytes and each following argument takes one byte, in call
         // order, so Len is 0x10 = 6 + 4 + 6.
         return MakeRmtSetSwitches(98500, DMPH_75, SCA_57, SWSTEREO_STEREO, SINPUT_MPXIN, ATT_AUTO,
                                   RDSMODE_RBDS);
     },
     "84 00 10 00 00 00 C4 80 01 00 02 01 01 01 04 01"},
};

class CommandPayload : public ::testing::TestWithParam<CommandCase> {};

INSTANTIATE_TEST_SUITE_P(All, CommandPayload, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_P(CommandPayload, BytesOnTheWire) {
    const QByteArray bytes = GetParam().Make();
    EXPECT_EQ(bytes.toHex(' ').toUpper(), QByteArray(GetParam().Bytes));
    // The header's Len always states the record's full length.
    ASSERT_GE(bytes.size(), 6);
    // Len is read little-endian from bytes 2 and 3; for SetFreq, "0A 00" must equal the payload's
    // 10 bytes.
    EXPECT_EQ(static_cast<uint8_t>(bytes[2]) | static_cast<uint8_t>(bytes[3]) << 8, bytes.size());
}

// ---------------------------------------------------------------------------
// Display texts
// ---------------------------------------------------------------------------

struct NamesCase {
    const char* Name;
    const char* const* Table;
    // The real element count of the names array, which includes the closing "cnt" entry.
    size_t Size;
    // Read from the enumeration, kept separate from Size so the test can compare the two.
    int Count; // the enumeration's closing member
};

// N is deduced from the array reference, so Size cannot drift from the table the way a
// hand-written count could.
template <size_t N> NamesCase Names(const char* name, const char* const (&table)[N], int count) {
    return {name, table, N, count};
}

// The TOOHI row takes its count from TOOHU_COUNT, which SpotChecks pins to 2.
const NamesCase kNames[] = {
    Names("RS232_BPS", RS232_BPS_NAMES, RS232_BPS_COUNT),
    Names("RS232_PARITY", RS232_PARITY_NAMES, RS232_PARITY_COUNT),
    Names("RS232_FLOW", RS232_FLOW_NAMES, RS232_FLOW_COUNT),
    Names("DMPH", DMPH_NAMES, DMPH_COUNT),
    Names("SWSTEREO", SWSTEREO_NAMES, SWSTEREO_COUNT),
    Names("SINPUT", SINPUT_NAMES, SINPUT_COUNT),
    Names("RDSMODE", RDSMODE_NAMES, RDSMODE_COUNT),
    Names("RDSSTATUS", RDSSTATUS_NAMES, RDSSTATUS_COUNT),
    Names("ATT", ATT_NAMES, ATT_COUNT),
    Names("SCA", SCA_NAMES, SCA_COUNT),
    Names("FFTWIN", FFTWIN_NAMES, FFTWIN_COUNT),
    Names("SRC", SRC_NAMES, SRC_COUNT),
    Names("REFRESH", REFRESH_NAMES, REFRESH_COUNT),
    Names("QUALITY", QUALITY_NAMES, QUALITY_COUNT),
    Names("TOOHI", TOOHI_NAMES, TOOHU_COUNT),
    Names("TOOLOW", TOOLOW_NAMES, TOOLOW_COUNT),
    Names("AGC", AGC_NAMES, AGC_COUNT),
};

class NamesTable : public ::testing::TestWithParam<NamesCase> {};

INSTANTIATE_TEST_SUITE_P(All, NamesTable, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_P(NamesTable, CntStandsAtTheClosingMemberOnly) {
    const NamesCase& c = GetParam();
    // An ASSERT, not an EXPECT, so that the Table[c.Count] read below stays inside the array when
    // the sizes disagree.
    ASSERT_EQ(c.Size, static_cast<size_t>(c.Count) + 1);
    EXPECT_STREQ(c.Table[c.Count], "cnt");
    for (int i = 0; i < c.Count; ++i) {
        EXPECT_STRNE(c.Table[i], "cnt") << i;
        EXPECT_STRNE(c.Table[i], "") << i;
    }
}

TEST(NamesTexts, SpotChecks) {
    EXPECT_EQ(TOOHU_COUNT, 2);
    EXPECT_EQ(EnumText(DMPH_NAMES, DMPH_50), QStringLiteral("50 ") + QChar(0x00B5) + QStringLiteral("s"));
    // Five characters, as "50 µs" has, so the micro sign counts as one character here too.
    EXPECT_EQ(EnumText(DMPH_NAMES, DMPH_75).size(), 5);
    EXPECT_EQ(EnumText(SRC_NAMES, SRC_LRMEASURE), QStringLiteral("STEREO MEASURE"));
    EXPECT_EQ(EnumText(SRC_NAMES, SRC_LMR), QStringLiteral("L - R"));
    EXPECT_EQ(EnumText(REFRESH_NAMES, REFRESH_1000), QStringLiteral("1 sec"));
    EXPECT_EQ(EnumText(ATT_NAMES, ATT_AUTO), QStringLiteral("Auto"));
    EXPECT_EQ(EnumText(QUALITY_NAMES, QUALITY_HI), QStringLiteral("High"));
    // An ordinal a newer firmware might send is no crash, just no text.
    EXPECT_TRUE(EnumText(ATT_NAMES, 200).isEmpty());
}

// ---------------------------------------------------------------------------
// Length-checked readers
// ---------------------------------------------------------------------------

template <class T> class RecordReader : public ::testing::Test {};

using ReceivedRecords = ::testing::Types<TResponseHeader, RES_RMT_GET_FW_VER, RES_RMT_GET_AUTHORIZE,
                                         RES_RMT_GET_NV, RES_RMT_GET_NVC, RES_RMT_SET_FREQ,
                                         RES_RMT_GET_PAR_BASIC, RES_RMT_PER_RDS, RES_RMT_PER_SIGNAL>;
// Runs the typed test once for each record type in the list.
TYPED_TEST_SUITE(RecordReader, ReceivedRecords);

TYPED_TEST(RecordReader, RefusesShortPayloadsAndReadsThePrefixOfLongerOnes) {
    // Seeding with the record size gives each type different but repeatable bytes.
    std::mt19937 rng(sizeof(TypeParam));
    // Three spare bytes check that a longer payload is accepted and only its prefix is copied.
    const QByteArray full = RandomBytes(rng, sizeof(TypeParam) + 3);

    TypeParam rec;
    // Filling with 0x5A and keeping a copy lets the memcmp below prove that refused reads write
    // nothing.
    std::memset(&rec, 0x5A, sizeof(rec));
    TypeParam untouched = rec;
    EXPECT_FALSE(ReadRecord(full.left(sizeof(TypeParam) - 1), rec));
    EXPECT_FALSE(ReadRecord(QByteArray(), rec));
    EXPECT_EQ(std::memcmp(&rec, &untouched, sizeof(rec)), 0);

    ASSERT_TRUE(ReadRecord(full.left(sizeof(TypeParam)), rec));
    EXPECT_EQ(std::memcmp(&rec, full.constData(), sizeof(rec)), 0);
    ASSERT_TRUE(ReadRecord(full, rec));
    EXPECT_EQ(std::memcmp(&rec, full.constData(), sizeof(rec)), 0);
}

// The header is 2 + 2 + 2 + 8 bytes, so 13 bytes are refused and 14 are accepted.
TEST(RecordReader, ResponseHeaderNeedsFourteenBytes) {
    TResponseHeader h{};
    EXPECT_FALSE(ReadResponseHeader(Hex("42 00 3B 00 00 00 01 02 03 04 05 06 07"), h));
    ASSERT_TRUE(ReadResponseHeader(Hex("42 00 3B 00 00 00 01 02 03 04 05 06 07 88"), h));
    EXPECT_EQ(Val(h.CommandID), ID_RES_RMT_GET_PAR_BASIC);
    EXPECT_EQ(Val(h.Len), 59);
    // The stamp is the last eight bytes, little-endian, so 01 to 07 followed by 88 give
    // 0x8807060504030201. The cast compares it against the unsigned literal.
    EXPECT_EQ(static_cast<uint64_t>(h.TimeStamp), 0x8807060504030201ull);
}

TEST(RecordReader, BasicFrameFieldsAreLittleEndianAtTheirOffsets) {
    QByteArray p(sizeof(RES_RMT_GET_PAR_BASIC), '\0');
    auto put16 = [&](int at, uint16_t v) {
        p[at] = static_cast<char>(v & 0xFF);
        p[at + 1] = static_cast<char>(v >> 8);
    };
    put16(0, ID_RES_RMT_GET_PAR_BASIC);
    // The frequency follows the 14-byte header at offset 14; C4 80 01 00 is 98500.
    p.replace(14, 4, Hex("C4 80 01 00"));
    p[22] = ATT_AUTO;
    p[23] = ATT_20DB;
    put16(25, 1234);
    // -321 is stored as its two's-complement bit pattern, and the field must read it back as
    // signed.
    put16(35, static_cast<uint16_t>(-321));
    put16(51, static_cast<uint16_t>(-7));
    // Offset 58 is the last byte of the 59-byte record.
    p[58] = AGC_YES;
    RES_RMT_GET_PAR_BASIC rec;
    ASSERT_TRUE(ReadRecord(p, rec));
    EXPECT_EQ(Val(rec.Frequency), 98500);
    EXPECT_EQ(Val(rec.swATT), ATT_AUTO);
    EXPECT_EQ(Val(rec.ATT), ATT_20DB);
    EXPECT_EQ(Val(rec.rf_lvl), 1234);
    EXPECT_EQ(Val(rec.mpx_power_lvl), -321);
    EXPECT_EQ(Val(rec.hd_right_lvl), -7);
    EXPECT_EQ(Val(rec.dev_flags.rf_agc), AGC_YES);
}

TEST(RecordReader, SignalSamplesReadUnsignedOrSigned) {
    QByteArray p(sizeof(RES_RMT_PER_SIGNAL), '\0');
    p[33] = '\x34';
    p[34] = '\x12';
    // Sample 1023 sits at 33 + 2 * 1023 = 2079. SignalU and SignalS read the same bytes, so FE FF
    // gives 0xFFFE unsigned and -2 signed.
    p[2079] = '\xFE';
    p[2080] = '\xFF';
    RES_RMT_PER_SIGNAL rec;
    ASSERT_TRUE(ReadRecord(p, rec));
    EXPECT_EQ(Val(rec.SignalU[0]), 0x1234);
    EXPECT_EQ(Val(rec.SignalU[1023]), 0xFFFE);
    EXPECT_EQ(Val(rec.SignalS[1023]), -2);
}

// ---------------------------------------------------------------------------
// Authorization digest, checked against an MD5 written out here from the
// published algorithm.
// ---------------------------------------------------------------------------

std::array<uint8_t, 16> ReferenceMd5(const QByteArray& message) {
    // The per-step additive constants for the 64 steps.
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // The left-rotation amounts, four per round repeated four times.
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    QByteArray m = message;
    const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    // Padding adds 0x80, then zeros until the length is 56 mod 64, then the 64-bit little-endian
    // bit count. For "abc" that is 3 + 1 + 52 + 8 = 64 bytes, one block with count 24.
    m += '\x80';
    while (m.size() % 64 != 56) {
        m += '\0';
    }
    for (int i = 0; i < 8; ++i) {
        m += static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (qsizetype off = 0; off < m.size(); off += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(m.constData() + off + 4 * i);
            // Message words are little-endian; b[3] is widened before the 24-bit shift so no
            // signed int overflows.
            w[i] = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // Four rounds of 16 steps, each with its own mixing function and word order. For
            // example, step 17 uses word (5 * 17 + 1) % 16 = 6.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The registers rotate: a takes the old d, d takes c, c takes b, and b takes the new
            // value.
            const uint32_t t = d;
            d = c;
            c = b;
            const uint32_t x = a + f + K[i] + w[g];
            // R[i] is never 0, so the right shift by 32 - R[i] stays within 1..25 and is defined.
            b = b + ((x << R[i]) | (x >> (32 - R[i])));
            a = t;
        }
        // Each block's result is added into the chaining state that the next block starts from.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    std::array<uint8_t, 16> out{};
    for (int i = 0; i < 16; ++i) {
        // Output byte i is byte i % 4 of word i / 4, so each word is written little-endian.
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(h[i / 4] >> (8 * (i % 4)));
    }
    return out;
}

QByteArray Bytes(const std::array<uint8_t, 16>& a) {
    return QByteArray(reinterpret_cast<const char*>(a.data()), 16);
}

// Checks the reference against two well-known test vectors before it is used to judge AuthDigest.
TEST(AuthDigest, ReferenceMd5IsTheRealOne) {
    EXPECT_EQ(Bytes(ReferenceMd5("")).toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(Bytes(ReferenceMd5("abc")).toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(AuthDigest, StampLittleEndianFirstThenPasswordBytes) {
    struct Case {
        int64_t Stamp;
        QByteArray Password;
    };
    // -1 makes all eight stamp bytes FF. The 64-byte password makes a 72-byte message, which
    // padding stretches to 128 bytes, two blocks.
    const Case cases[] = {
        {0x0102030405060708LL, "pass"},
        {-1, "secret"},
        {0, ""},
        {1734050000123LL, QByteArray("caf\xE9 \x80", 6)}, // 8-bit characters go in as stored
        {42, QByteArray(64, 'p')},
    };
    for (const Case& c : cases) {
        QByteArray message;
        for (int i = 0; i < 8; ++i) {
            // The shift runs on a uint64_t copy, so negative stamps shift in a well-defined way.
            message += static_cast<char>((static_cast<uint64_t>(c.Stamp) >> (8 * i)) & 0xFF);
        }
        message += c.Password;
        const QByteArray digest = AuthDigest(c.Stamp, c.Password);
        ASSERT_EQ(digest.size(), 16);
        EXPECT_EQ(digest, Bytes(ReferenceMd5(message))) << c.Stamp;
    }
    // Changing only the password, or only which stamp byte is set (1 versus 256), must change the
    // digest.
    EXPECT_NE(AuthDigest(1, "a"), AuthDigest(1, "b"));
    EXPECT_NE(AuthDigest(1, "a"), AuthDigest(256, "a"));
}

} // namespace
