/*
 * Helpers the protocol tests use to build input and watch what a parser reports. PacketLog hooks
 * the parser's packet callback and flattens each report into parallel payload and time-stamp
 * vectors, while also keeping the count of each call. The byte builders make hex, counting
 * payloads, random bytes and random garbage. RandomGarbage loops on SignatureMatchAfter until its
 * output ends with the matcher at rest. BitwiseCrc16Xmodem gives a reference CRC, and FeedInBlocks
 * with RandomSplit drives a parser in chosen or random block sizes.
 */
#include "ProtocolTestUtil.h"

#include <QList>

void PacketLog::Attach(TProtocolAutomata& parser) {
    // Calls gets one entry per report, but Packets and Stamps get one per change, so the entries
    // of Calls add up to Packets.size(); the lambda captures this, so the log must outlive any
    // report the parser makes.
    parser.SetOnPacket([this](const TChange* changes, int count) {
        Calls.push_back(count);
        for (int i = 0; i < count; ++i) {
            Packets.push_back(changes[i].Data);
            Stamps.push_back(changes[i].TimeStamp);
            if (changes[i].Info != nullptr) {
                ++InfoNotNull;
            }
        }
    });
}

QByteArray Hex(const char* spaced) {
    // Spaces are removed before decoding, so "DE C0" turns into two bytes.
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

QByteArray Payload(int len, int first) {
    QByteArray p(len, Qt::Uninitialized);
    for (int i = 0; i < len; ++i) {
        // The mask wraps the count below 0x80: first 125 with len 5 gives 125, 126, 127, 0, 1.
        p[i] = static_cast<char>((first + i) & 0x7F);
    }
    return p;
}

QByteArray RandomBytes(std::mt19937& rng, int len) {
    QByteArray out(len, Qt::Uninitialized);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < len; ++i) {
        out[i] = static_cast<char>(byte(rng));
    }
    return out;
}

int SignatureMatchAfter(const QByteArray& bytes) {
    int idx = 0;
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        // Each byte either extends the match or resets the count to 0; the byte that broke a match
        // is not tested again as a first signature byte.
        idx = (b == VANTOR_SIGNATURE_BYTES[idx]) ? idx + 1 : 0;
        // Stopping at a full match keeps idx from indexing past the four signature bytes.
        if (idx == 4) {
            return 4;
        }
    }
    return idx;
}

QByteArray RandomGarbage(std::mt19937& rng, int len) {
    // Rich in signature bytes so partial matches really happen inside it.
    static const uint8_t alphabet[] = {0xDE, 0xC0, 0xAD, 0x00, 0xFF, 0x12};
    // k in 0..5 takes an alphabet byte and k in 6..11 a uniform random byte, so about half the
    // bytes come from the alphabet.
    std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(sizeof(alphabet)) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    // The whole block is drawn again until it holds no full signature and ends with no partial
    // match; len 0 returns an empty array on the first try.
    for (;;) {
        QByteArray out(len, Qt::Uninitialized);
        for (int i = 0; i < len; ++i) {
            const int k = pick(rng);
            out[i] = static_cast<char>(k < static_cast<int>(sizeof(alphabet)) ? alphabet[k] : byte(rng));
        }
        if (SignatureMatchAfter(out) == 0) {
            return out;
        }
    }
}

uint16_t BitwiseCrc16Xmodem(const QByteArray& data) {
    uint16_t crc = 0;
    for (char c : data) {
        // Initial value 0, polynomial 0x1021, most significant bit first, no reflection and no
        // final XOR.
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

void FeedInBlocks(TProtocolAutomata& parser, const QByteArray& stream, const std::vector<int>& sizes) {
    qsizetype pos = 0;
    for (int n : sizes) {
        // Sizes past the end of the stream are ignored, and take clamps the block that reaches the
        // end.
        if (pos >= stream.size()) {
            break;
        }
        const qsizetype take = std::min<qsizetype>(n, stream.size() - pos);
        parser.OnData(reinterpret_cast<const uint8_t*>(stream.constData()) + pos, static_cast<int>(take));
        pos += take;
    }
    // Whatever the sizes leave is fed as one final call, so an empty sizes vector feeds the whole
    // stream at once.
    if (pos < stream.size()) {
        parser.OnData(reinterpret_cast<const uint8_t*>(stream.constData()) + pos,
                      static_cast<int>(stream.size() - pos));
    }
}

std::vector<int> RandomSplit(std::mt19937& rng, int len, int maxBlock) {
    std::vector<int> sizes;
    std::uniform_int_distribution<int> size(1, maxBlock);
    // len 0 or less gives an empty vector; the last draw is trimmed so the sizes add up to len,
    // for example len 10 with draws 4, 4, 5 gives 4, 4, 2.
    for (int left = len; left > 0;) {
        const int n = std::min(left, size(rng));
        sizes.push_back(n);
        left -= n;
    }
    return sizes;
}
