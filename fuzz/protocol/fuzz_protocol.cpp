// Arbitrary bytes into the frame parser, cut into arbitrary blocks, with the
// line going quiet after some of them, and every reported packet through the
// length-checked readers of every record type. After every block the packets
// reported so far must be exactly those the plain reference rule reports over
// the same bytes and quiet spells, one byte at a time: neither the block
// boundaries, nor the run-taking paths, nor the byte-at-a-time path may change
// what is reported or when.
//
// Input layout: byte 0 = how many block-size bytes follow (0..15); those bytes
// give the block sizes in turn (the low 7 bits, a 0 means 1; the high bit: the
// line goes quiet after that block), cycling; the rest is the stream.

#include "ReferenceFrameParser.h"
#include "VantorCommands.h"
#include "VantorParser.h"

#include <algorithm>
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

    // The reference (the rule itself, byte by byte), the parser in blocks, and
    // the parser one DoParse per byte, in the same blocks and quiet spells.
    ReferenceFrameParser reference;
    TpaVantor parser;
    TpaVantor byteWise;
    byteWise.SetByteWise(true);
    std::vector<QByteArray> packets;
    std::vector<QByteArray> byteWisePackets;
    const auto collect = [](std::vector<QByteArray>& into) {
        return [&into](const TChange* changes, int count) {
            if (count < 1) {
                std::abort();
            }
            for (int i = 0; i < count; ++i) {
                if (changes[i].Data.isEmpty()) {
                    std::abort();
                }
                into.push_back(changes[i].Data);
            }
        };
    };
    parser.SetOnPacket(collect(packets));
    byteWise.SetOnPacket(collect(byteWisePackets));

    size_t pos = 0;
    size_t k = 0;
    while (pos < streamLen) {
        size_t block = streamLen;
        bool quiet = false;
        if (nSizes > 0) {
            const uint8_t code = sizes[k++ % nSizes];
            block = std::max<size_t>(code & 0x7F, 1);
            quiet = (code & 0x80) != 0;
        }
        block = std::min(block, streamLen - pos);
        reference.Push(stream + pos, block);
        parser.OnData(stream + pos, static_cast<int>(block));
        byteWise.OnData(stream + pos, static_cast<int>(block));
        if (parser.AwaitsQuiet() != byteWise.AwaitsQuiet()) {
            std::abort();
        }
        if (quiet) {
            reference.Quiet();
            parser.OnQuiet();
            byteWise.OnQuiet();
        }
        // Every packet the rule reports up to here, nothing more.
        if (packets != reference.Packets || byteWisePackets != reference.Packets) {
            std::abort();
        }
        pos += block;
    }
    for (const QByteArray& p : packets) {
        Decode(p);
    }

    // Whatever came before, a clean frame after Clear is always found at once.
    parser.Clear();
    QByteArray found;
    parser.SetOnPacket([&](const TChange* changes, int count) { found = changes[count - 1].Data; });
    parser.OnData(parser.FormatCommand(MakeRmtGetFwVer()));
    if (found != MakeRmtGetFwVer()) {
        std::abort();
    }
    return 0;
}
