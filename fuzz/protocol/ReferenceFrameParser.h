#pragma once
// The frame parser's rule written the plain way, one byte at a time, as the
// yardstick for the real parser (fuzz target and tests):
//
//   Every signature at or after the end of the last reported packet whose
//   length is 1 up to the longest record starts a candidate frame, whatever
//   bytes lie around it. When a byte arrives, the candidates whose announced
//   payload ends with that byte are checked: a candidate whose CRC fails is
//   dropped, one whose CRC matches is complete. Then, as long as the candidate
//   that began first is complete, it is reported, every candidate that began
//   before its end is dropped, and hunting resumes after it. So a frame inside
//   another is reported only when every candidate that began before it failed.
//
// It keeps the whole stream and recomputes each CRC from scratch, so it is
// slow on purpose: nothing here is shared with the parser under test, not
// even the CRC routine.

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class ReferenceFrameParser {
public:
    // The longest record of the command set (the signal trace).
    static constexpr size_t MaxRecord = 2081;

    // Feeds one byte; returns how many packets it made reportable (they are
    // the last ones in Packets).
    int Push(uint8_t b) {
        FStream.push_back(b);
        const size_t end = FStream.size();
        if (end >= FHuntFrom + 8 && IsSignature(end - 8)) {
            const size_t len = LengthAt(end - 8);
            if (len >= 1 && len <= MaxRecord) {
                FCandidates.push_back(Candidate{end - 8, false});
            }
        }
        for (size_t i = 0; i < FCandidates.size();) {
            const size_t start = FCandidates[i].Start;
            if (FCandidates[i].Complete || start + 8 + LengthAt(start) != end) {
                ++i;
            } else if (Crc(start + 8, end) == CrcAt(start)) {
                FCandidates[i++].Complete = true;
            } else {
                FCandidates.erase(FCandidates.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        int reported = 0;
        // Candidates are kept in the order they began.
        while (!FCandidates.empty() && FCandidates.front().Complete) {
            const size_t start = FCandidates.front().Start;
            const size_t stop = start + 8 + LengthAt(start);
            Packets.push_back(QByteArray(reinterpret_cast<const char*>(FStream.data() + start + 8),
                                         static_cast<qsizetype>(stop - start - 8)));
            ++reported;
            FCandidates.erase(std::remove_if(FCandidates.begin(), FCandidates.end(),
                                             [&](const Candidate& c) { return c.Start < stop; }),
                              FCandidates.end());
            FHuntFrom = stop;
        }
        return reported;
    }

    void Push(const uint8_t* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            Push(data[i]);
        }
    }

    std::vector<QByteArray> Packets;

private:
    struct Candidate {
        size_t Start;
        bool Complete;
    };

    bool IsSignature(size_t at) const {
        return FStream[at] == 0xDE && FStream[at + 1] == 0xC0 && FStream[at + 2] == 0xAD &&
               FStream[at + 3] == 0xDE;
    }
    size_t LengthAt(size_t start) const {
        return FStream[start + 4] | static_cast<size_t>(FStream[start + 5]) << 8;
    }
    uint16_t CrcAt(size_t start) const {
        return static_cast<uint16_t>(FStream[start + 6] | FStream[start + 7] << 8);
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
    std::vector<Candidate> FCandidates; // in the order they began
    size_t FHuntFrom = 0;               // no packet may begin before this
};
