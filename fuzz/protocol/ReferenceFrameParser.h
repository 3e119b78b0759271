#pragma once
// The frame parser's rule written the plain way, one byte at a time, as the
// yardstick for the real parser (fuzz target and tests):
//
//   Every signature at or after the end of the last reported packet starts a
//   candidate frame, whatever bytes lie around it. When a byte arrives, the
//   candidates whose announced payload (LEN >= 1) ends with that byte are
//   checked in the order they began; the first whose CRC matches is reported,
//   and hunting resumes after it.
//
// It keeps the whole stream and recomputes each CRC from scratch, so it is
// slow on purpose: nothing here is shared with the parser under test, not
// even the CRC routine.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

class ReferenceFrameParser {
public:
    // Feeds one byte; returns true when it completed a packet (then in Packets.back()).
    bool Push(uint8_t b) {
        FStream.push_back(b);
        const size_t end = FStream.size();
        if (end >= FHuntFrom + 8 && IsSignature(end - 8)) {
            FStarts.push_back(end - 8);
        }
        for (size_t start : FStarts) {
            const size_t len = FStream[start + 4] | static_cast<size_t>(FStream[start + 5]) << 8;
            const uint16_t crc = static_cast<uint16_t>(FStream[start + 6] | FStream[start + 7] << 8);
            if (len == 0 || start + 8 + len != end || Crc(start + 8, end) != crc) {
                continue;
            }
            Packets.push_back(QByteArray(reinterpret_cast<const char*>(FStream.data() + start + 8),
                                         static_cast<qsizetype>(len)));
            FStarts.clear();
            FHuntFrom = end;
            return true;
        }
        return false;
    }

    void Push(const uint8_t* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            Push(data[i]);
        }
    }

    std::vector<QByteArray> Packets;

private:
    bool IsSignature(size_t at) const {
        return FStream[at] == 0xDE && FStream[at + 1] == 0xC0 && FStream[at + 2] == 0xAD &&
               FStream[at + 3] == 0xDE;
    }

    // CRC-16/XMODEM bit by bit: polynomial 0x1021, initial 0, MSB first.
    uint16_t Crc(size_t from, size_t to) const {
        uint16_t crc = 0;
        for (size_t i = from; i < to; ++i) {
            crc ^= static_cast<uint16_t>(FStream[i] << 8);
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                          : static_cast<uint16_t>(crc << 1);
            }
        }
        return crc;
    }

    std::vector<uint8_t> FStream;
    std::vector<size_t> FStarts; // signatures whose header has arrived, in stream order
    size_t FHuntFrom = 0;        // no packet may begin before this
};
