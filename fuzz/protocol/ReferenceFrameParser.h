#pragma once
// The frame parser's rule written the plain way, one byte at a time, as the
// yardstick for the real parser (fuzz target and tests):
//
//   Every signature at or after the hunting position whose length is 1 up to
//   the longest record starts a candidate frame, whatever bytes lie around
//   it. When a byte arrives, the candidates whose announced payload ends with
//   that byte are checked, in the order they began: a candidate whose CRC
//   fails is dropped (and the furthest end of a failed candidate is noted);
//   one whose CRC matches is complete, every candidate that began inside it
//   is dropped, and hunting resumes at its end.
//
//   The stream is in step at an anchor: where it began (or was cleared), and
//   the end of every frame reported. The anchor is lost when its candidate
//   fails, or when its header is in and no candidate began there.
//
//   Then, as long as the candidate that began first is complete:
//    - if it begins at the anchor, it is reported and its end is the anchor;
//    - else (out of step) the complete candidates that follow it back to back
//      form a chain. A chain of two or more whose last frame ends at or after
//      the furthest failed end is reported whole, and its end is the anchor;
//    - else, if a candidate is open at the chain's end, or that position's
//      header is not in yet, everything waits;
//    - else the chain is dropped unreported.
//
//   Quiet: a chain of complete candidates that covers every candidate, after
//   which fewer than a header's bytes came and those begin a signature, is
//   reported whole, and its end is the anchor.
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
        std::vector<size_t> ending; // starts of the candidates that end here, in order
        for (const Candidate& c : FCandidates) {
            if (!c.Complete && EndOf(c.Start) == end) {
                ending.push_back(c.Start);
            }
        }
        for (size_t start : ending) {
            const auto it = Find(start);
            if (it == FCandidates.end()) {
                continue; // dropped inside a frame that matched just now
            }
            if (Crc(start + 8, end) == CrcAt(start)) {
                it->Complete = true;
                FCandidates.erase(
                    std::remove_if(FCandidates.begin(), FCandidates.end(),
                                   [&](const Candidate& c) { return c.Start > start && c.Start < end; }),
                    FCandidates.end());
                FHuntFrom = std::max(FHuntFrom, end);
            } else {
                FCandidates.erase(it);
                FBound = std::max(FBound, end);
                if (start == FAnchor) {
                    FAnchor = None;
                }
            }
        }
        return Settle();
    }

    void Push(const uint8_t* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            Push(data[i]);
        }
    }

    // The line has gone quiet; returns how many packets that reported.
    int Quiet() {
        if (FCandidates.empty()) {
            return 0;
        }
        for (size_t i = 0; i < FCandidates.size(); ++i) {
            if (!FCandidates[i].Complete ||
                (i > 0 && FCandidates[i].Start != EndOf(FCandidates[i - 1].Start))) {
                return 0;
            }
        }
        const size_t last = EndOf(FCandidates.back().Start);
        const size_t after = FStream.size() - last;
        static const uint8_t sig[4] = {0xDE, 0xC0, 0xAD, 0xDE};
        if (after >= 8 ||
            !std::equal(FStream.begin() + static_cast<std::ptrdiff_t>(last),
                        FStream.begin() + static_cast<std::ptrdiff_t>(last + std::min<size_t>(after, 4)),
                        sig)) {
            return 0;
        }
        return ReportFront(FCandidates.size());
    }

    // Forgets everything; the stream starts afresh at the next byte.
    void Clear() {
        FCandidates.clear();
        FHuntFrom = FStream.size();
        FAnchor = FStream.size();
        FBound = FStream.size();
    }

    std::vector<QByteArray> Packets;

private:
    static constexpr size_t None = SIZE_MAX;

    struct Candidate {
        size_t Start;
        bool Complete;
    };

    int Settle() {
        const size_t end = FStream.size();
        if (FAnchor != None && end >= FAnchor + 8 && Find(FAnchor) == FCandidates.end()) {
            FAnchor = None;
        }
        int reported = 0;
        // Candidates are kept in the order they began.
        while (!FCandidates.empty() && FCandidates.front().Complete) {
            if (FCandidates.front().Start == FAnchor) {
                reported += ReportFront(1);
                continue;
            }
            FAnchor = None;
            size_t n = 1; // the chain's length
            while (n < FCandidates.size() && FCandidates[n].Complete &&
                   FCandidates[n].Start == EndOf(FCandidates[n - 1].Start)) {
                ++n;
            }
            const size_t next = EndOf(FCandidates[n - 1].Start);
            if (n >= 2 && next >= FBound) {
                reported += ReportFront(n);
                continue;
            }
            if (Find(next) != FCandidates.end() || end < next + 8) {
                break;
            }
            FCandidates.erase(FCandidates.begin(), FCandidates.begin() + static_cast<std::ptrdiff_t>(n));
        }
        return reported;
    }

    int ReportFront(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const size_t start = FCandidates[i].Start;
            Packets.push_back(QByteArray(reinterpret_cast<const char*>(FStream.data() + start + 8),
                                         static_cast<qsizetype>(LengthAt(start))));
        }
        FAnchor = EndOf(FCandidates[n - 1].Start);
        FCandidates.erase(FCandidates.begin(), FCandidates.begin() + static_cast<std::ptrdiff_t>(n));
        // A candidate may have begun at the new anchor already; anything else
        // there means the stream is out of step again.
        if (FStream.size() >= FAnchor + 8 && Find(FAnchor) == FCandidates.end()) {
            FAnchor = None;
        }
        return static_cast<int>(n);
    }

    std::vector<Candidate>::iterator Find(size_t start) {
        return std::find_if(FCandidates.begin(), FCandidates.end(),
                            [start](const Candidate& c) { return c.Start == start; });
    }

    bool IsSignature(size_t at) const {
        return FStream[at] == 0xDE && FStream[at + 1] == 0xC0 && FStream[at + 2] == 0xAD &&
               FStream[at + 3] == 0xDE;
    }
    size_t LengthAt(size_t start) const {
        return FStream[start + 4] | static_cast<size_t>(FStream[start + 5]) << 8;
    }
    size_t EndOf(size_t start) const { return start + 8 + LengthAt(start); }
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
    size_t FHuntFrom = 0;               // no candidate may begin before this
    size_t FAnchor = 0;                 // where the stream is in step; None while out of step
    size_t FBound = 0;                  // the furthest end of a candidate that failed
};
