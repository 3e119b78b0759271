// Arbitrary bytes into the frame parser, cut into arbitrary blocks, and every
// reported packet through the length-checked readers of every record type.
// The packets must be exactly those the plain reference parser finds in the
// whole stream, one byte at a time, and be reported by the call that delivers
// the byte that makes them reportable (their last byte, or the end of the
// last candidate that began before them): neither the block boundaries, nor the run-taking paths, nor
// the byte-at-a-time path may change what is reported or when.
//
// Input layout: byte 0 = how many block-size bytes follow (0..15); those bytes
// give the block sizes in turn (a 0 means 1), cycling; the rest is the stream.

#include "ReferenceFrameParser.h"
#include "VantorCommands.h"
#include "VantorParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <class T> void TryRead(const QByteArray& payload) {
    T rec;
    if (ReadRecord(payload, rec)) {
        // Touch the copy so the read cannot be optimised away.
        volatile uint8_t sink = reinterpret_cast<const uint8_t*>(&rec)[sizeof(T) - 1];
        (void)sink;
    }
}

void Decode(const QByteArray& payload) {
    TResponseHeader h;
    if (!ReadResponseHeader(payload, h)) {
        return;
    }
    TryRead<RES_RMT_GET_FW_VER>(payload);
    TryRead<RES_RMT_GET_AUTHORIZE>(payload);
    TryRead<RES_RMT_GET_NV>(payload);
    TryRead<RES_RMT_GET_NVC>(payload);
    TryRead<RES_RMT_SET_FREQ>(payload);
    TryRead<RES_RMT_GET_PAR_BASIC>(payload);
    TryRead<RES_RMT_PER_RDS>(payload);
    TryRead<RES_RMT_PER_SIGNAL>(payload);
    TryRead<RMT_GET_AUTHORIZE>(payload);
    TryRead<RMT_SET_SWITCHES>(payload);
    TryRead<RMT_SET_FFT>(payload);
    TryRead<RMT_SET_SCOPE>(payload);
    RES_RMT_GET_PAR_BASIC basic;
    if (ReadRecord(payload, basic)) {
        volatile int n = EnumText(ATT_NAMES, basic.ATT).size() +
                         EnumText(DMPH_NAMES, basic.Deemphasis).size() +
                         EnumText(QUALITY_NAMES, basic.dev_flags.quality).size();
        (void)n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t nSizes = std::min<size_t>(data[0] % 16, size - 1);
    const uint8_t* sizes = data + 1;
    const uint8_t* stream = data + 1 + nSizes;
    const size_t streamLen = size - 1 - nSizes;

    // Reference: the rule itself, byte by byte; which byte completes each packet.
    ReferenceFrameParser reference;
    std::vector<size_t> completedAt;
    for (size_t i = 0; i < streamLen; ++i) {
        for (int n = reference.Push(stream[i]); n > 0; --n) {
            completedAt.push_back(i);
        }
    }
    const std::vector<QByteArray>& expected = reference.Packets;

    // The parser in blocks, and the parser one DoParse per byte, in the same blocks.
    TpaVantor parser;
    TpaVantor byteWise;
    byteWise.SetByteWise(true);
    size_t packets = 0;
    size_t byteWisePackets = 0;
    size_t blockEnd = 0; // one past the last byte of the block being fed
    parser.SetOnPacket([&](const TChange* changes, int count) {
        if (count < 1) {
            std::abort();
        }
        for (int i = 0; i < count; ++i) {
            const QByteArray& p = changes[i].Data;
            if (p.isEmpty() || packets >= expected.size() || p != expected[packets]) {
                std::abort();
            }
            // Reported by the block that holds the byte that made it
            // reportable (its last byte, or the end of the last candidate
            // around it), not later.
            if (completedAt[packets] >= blockEnd) {
                std::abort();
            }
            Decode(p);
            ++packets;
        }
    });
    byteWise.SetOnPacket([&](const TChange* changes, int count) {
        for (int i = 0; i < count; ++i) {
            if (byteWisePackets >= expected.size() || changes[i].Data != expected[byteWisePackets]) {
                std::abort();
            }
            ++byteWisePackets;
        }
    });

    size_t pos = 0;
    size_t k = 0;
    while (pos < streamLen) {
        size_t block = nSizes > 0 ? sizes[k++ % nSizes] : streamLen;
        if (block == 0) {
            block = 1;
        }
        block = std::min(block, streamLen - pos);
        blockEnd = pos + block;
        parser.OnData(stream + pos, static_cast<int>(block));
        byteWise.OnData(stream + pos, static_cast<int>(block));
        // Every packet whose last byte was in this block has been reported.
        if (packets < completedAt.size() && completedAt[packets] < blockEnd) {
            std::abort();
        }
        pos += block;
    }

    if (packets != expected.size() || byteWisePackets != expected.size()) {
        std::abort();
    }

    // Whatever came before, a clean frame after Clear is always found.
    parser.Clear();
    QByteArray found;
    parser.SetOnPacket([&](const TChange* changes, int count) { found = changes[count - 1].Data; });
    parser.OnData(parser.FormatCommand(MakeRmtGetFwVer()));
    if (found != MakeRmtGetFwVer()) {
        std::abort();
    }
    return 0;
}
