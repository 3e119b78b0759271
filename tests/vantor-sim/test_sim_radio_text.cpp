// Radio text chosen on the command line: the bytes every station broadcasts, as the receiver's
// RDS record carries them and as the RDS groups send them.
#include "Air.h"
#include "BandPlan.h"
#include "RdsEncoder.h"
#include "Server.h"
#include "SimHarness.h"
#include "SimReceiver.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace vsim;
using namespace simtest;

namespace {

// Bytes of every kind a station could put on air: high and control bytes, zeros (which end a
// text for whoever reads it as one), and a frame header whose CRC does not match, so that no
// reader may take the text for a frame of its own.
std::string HostileText(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    }
    const char head[] = "RT \r\n%s%n";
    std::memcpy(s.data(), head, std::min(n, sizeof(head) - 1));
    if (n >= 44) {
        s[12] = '\0';
        // A 16-byte frame at byte 20, announced with a CRC one off its payload's.
        const auto* payload = reinterpret_cast<const uint8_t*>(s.data() + 28);
        const uint16_t wrong = VantorCRC16(payload, 16) ^ 0x0001;
        const char header[8] = {'\xDE',
                                '\xC0',
                                '\xAD',
                                '\xDE',
                                16,
                                0,
                                static_cast<char>(wrong & 0xFF),
                                static_cast<char>(wrong >> 8)};
        std::memcpy(s.data() + 20, header, 8);
    }
    return s;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// The two radio text fields of an RDS record, back to back.
std::string RecordText(const QByteArray& packet) {
    if (packet.size() < static_cast<qsizetype>(sizeof(RES_RMT_PER_RDS))) {
        return {};
    }
    return std::string(packet.constData() + offsetof(RES_RMT_PER_RDS, RDSTextA), kRadioTextRoom);
}

// What the record must carry for chosen bytes: the bytes, and zeros after them.
std::string Padded(const std::string& bytes) {
    return bytes + std::string(kRadioTextRoom - bytes.size(), '\0');
}

struct TParse {
    bool Ok = false;
    ServerOptions Options;
    std::string Message;
};

TParse Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vantor-sim");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    TParse r;
    int exitCode = 0;
    r.Ok = ParseOptions(static_cast<int>(argv.size()), argv.data(), r.Options, r.Message, exitCode);
    if (!r.Ok) {
        EXPECT_EQ(exitCode, 2) << r.Message;
    }
    return r;
}

} // namespace

TEST(RadioTextOptions, TakeHexOrAFileAndRefuseWhatDoesNotFit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto file = [&](const char* name, const std::string& bytes) {
        const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string full = HostileText(kRadioTextRoom);
    EXPECT_EQ(Parse({"--radio-text-hex", Hex(full)}).Options.radioText, full);
    EXPECT_EQ(Parse({"--radio-text-hex", "00DEc0Ff"}).Options.radioText, std::string("\x00\xDE\xC0\xFF", 4));
    EXPECT_EQ(Parse({"--radio-text-file", file("full", full)}).Options.radioText, full);
    EXPECT_EQ(Parse({"--radio-text-file", file("one", "\n")}).Options.radioText, "\n");
    EXPECT_TRUE(Parse({}).Options.radioText.empty()) << "the stations' own texts by default";

    struct TCase {
        const char* What;
        std::vector<std::string> Args;
        const char* Names;
    };
    const TCase refused[] = {
        {"odd digits", {"--radio-text-hex", "abc"}, "even number"},
        {"not hexadecimal", {"--radio-text-hex", "41zz"}, "\"zz\""},
        {"empty", {"--radio-text-hex", ""}, "even number"},
        {"one byte too many", {"--radio-text-hex", Hex(full + "x")}, "131 bytes"},
        {"no value", {"--radio-text-hex"}, "--radio-text-hex needs"},
        {"file one byte too long", {"--radio-text-file", file("long", full + "x")}, "1 to 130 bytes"},
        {"empty file", {"--radio-text-file", file("empty", "")}, "it is empty"},
        {"missing file", {"--radio-text-file", dir.filePath("none").toStdString()}, "cannot read"},
        {"no file name", {"--radio-text-file"}, "--radio-text-file needs"},
    };
    for (const TCase& c : refused) {
        const TParse r = Parse(c.Args);
        EXPECT_FALSE(r.Ok) << c.What;
        EXPECT_NE(r.Message.find(c.Names), std::string::npos) << c.What << ": " << r.Message;
    }
}

// The receiver in process, on a test clock: every RDS record carries the chosen bytes exactly,
// the first one included, whatever the text being sent on air at that moment, and the rest of
// the record stays the station's.
TEST(RadioTextReceiver, EveryRecordCarriesTheBytesExactlyAndTheGroupsSendThem) {
    for (const size_t n : {kRadioTextRoom, size_t{70}, size_t{3}}) {
        const std::string bytes = HostileText(n);
        Air air(9, bytes);
        int64_t now = 1000;
        SimReceiver rx(air, ReceiverConfig{}, now);
        TpaVantor parser;
        std::vector<QByteArray> packets;
        parser.SetOnPacket([&](const TChange* c, int count) {
            for (int i = 0; i < count; ++i) {
                packets.push_back(c[i].Data);
            }
        });
        rx.SetFrameSink([&](const QByteArray& frame, bool) { parser.OnData(frame); });
        auto command = [&](const QByteArray& payload) {
            const QByteArray f = VantorFrame(payload);
            rx.Feed(reinterpret_cast<const uint8_t*>(f.constData()), static_cast<int>(f.size()), now);
        };
        rx.StartSession(now);
        command(MakeRmtGetFwVer());
        ASSERT_FALSE(packets.empty());
        command(MakeRmtGetAuthorize(AuthDigest(StampOf(packets.back()), "0000")));
        ASSERT_TRUE(rx.Authorized());
        command(MakeRmtSetParBasic(100));
        for (const int64_t end = now + 4500; now < end;) {
            now = std::min(end, std::max(now + 1, rx.NextDue()));
            rx.Tick(now);
        }

        const Station& st = *FindStation(rx.Switches().frequency);
        int records = 0;
        for (const QByteArray& p : packets) {
            if (IdOf(p) != ID_RES_RMT_PER_RDS) {
                continue;
            }
            ++records;
            EXPECT_EQ(Hex(RecordText(p)), Hex(Padded(bytes))) << n << " bytes, record " << records;
            const auto rec = Rec<RES_RMT_PER_RDS>(p);
            EXPECT_EQ(+rec.RDSBasic.PI, st.eu.pi);
            EXPECT_EQ(rec.RDSAFList.Total, st.afKHz.size()) << "the AF list stays the station's";
        }
        EXPECT_GE(records, 3) << n << " bytes";

        // On air: text A is the first 64 bytes, text B the 64 after the first field's last byte.
        const Station& sent = air.Synth(st).Info();
        EXPECT_EQ(sent.radioTextRecord, bytes);
        for (const bool textB : {false, true}) {
            const std::string expected =
                textB ? (n > kRadioTextField ? bytes.substr(kRadioTextField, 64) : "") : bytes.substr(0, 64);
            RdsEncoder enc(sent);
            enc.SetTextB(textB);
            std::string heard(64, '?');
            for (int i = 0; i < 200; ++i) {
                const auto g = enc.BuildGroup();
                if ((g[1] >> 12) == 2) {
                    const size_t seg = g[1] & 0xF;
                    EXPECT_EQ((g[1] >> 4) & 1, textB ? 1 : 0);
                    heard[4 * seg] = static_cast<char>(g[2] >> 8);
                    heard[4 * seg + 1] = static_cast<char>(g[2] & 0xFF);
                    heard[4 * seg + 2] = static_cast<char>(g[3] >> 8);
                    heard[4 * seg + 3] = static_cast<char>(g[3] & 0xFF);
                }
            }
            // A text shorter than 64 characters ends with a carriage return on air.
            const std::string onAir = expected.size() < 64 ? expected + "\r" : expected;
            EXPECT_EQ(Hex(heard.substr(0, onAir.size())), Hex(onAir)) << n << " bytes, text B " << textB;
        }
    }
}

// The program itself, both ways of giving the bytes: what a client reads off the line.
TEST(RadioTextProgram, TheRecordOnTheLineCarriesTheBytesExactly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string bytes = HostileText(kRadioTextRoom);
    const std::string path = dir.filePath(QStringLiteral("rt.bin")).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    const std::vector<std::string> ways[] = {{"--radio-text-hex", Hex(bytes)}, {"--radio-text-file", path}};
    for (const auto& way : ways) {
        std::vector<std::string> args{"--listen", "127.0.0.1:0"};
        args.insert(args.end(), way.begin(), way.end());
        SimProcess sim(args);
        ASSERT_NE(sim.Port(), 0) << way[0];
        SimClient client(sim.Port());
        ASSERT_TRUE(client.Authorize("0000")) << way[0];
        client.Send(MakeRmtSetParBasic(100));
        std::vector<QByteArray> records;
        ASSERT_TRUE(client.Collect(ID_RES_RMT_PER_RDS, 2, records)) << way[0];
        for (const QByteArray& r : records) {
            EXPECT_EQ(Hex(RecordText(r)), Hex(bytes)) << way[0];
        }
    }
}
