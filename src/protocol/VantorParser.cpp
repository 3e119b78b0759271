#include "VantorParser.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int GrowStep = 256;
} // namespace

uint16_t VantorCRC16(const uint8_t* data, size_t len) {
    // Per byte: swap the CRC's bytes, xor in the data byte, then
    // crc ^= (crc & 0xFF) >> 4; crc ^= crc << 12; crc ^= (crc & 0xFF) << 5.
    // After the swap and xor only the low byte x takes part in the three steps,
    // so they fold into one expression over x, which keeps the dependency
    // chain per byte short.
    uint32_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        uint32_t x = (crc >> 8) ^ data[i];
        x ^= x >> 4;
        crc = ((crc << 8) ^ (x << 12) ^ (x << 5) ^ x) & 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

QByteArray VantorFrame(const QByteArray& payload) {
    if (payload.size() > VANTOR_MAX_PAYLOAD) {
        return QByteArray();
    }
    const auto len = static_cast<uint16_t>(payload.size());
    const uint16_t crc = VantorCRC16(reinterpret_cast<const uint8_t*>(payload.constData()), len);
    QByteArray frame(static_cast<qsizetype>(sizeof(TPacketHeader)) + len, Qt::Uninitialized);
    char* p = frame.data();
    std::memcpy(p, VANTOR_SIGNATURE_BYTES, 4);
    p[4] = static_cast<char>(len & 0xFF);
    p[5] = static_cast<char>(len >> 8);
    p[6] = static_cast<char>(crc & 0xFF);
    p[7] = static_cast<char>(crc >> 8);
    if (len > 0) {
        std::memcpy(p + sizeof(TPacketHeader), payload.constData(), len);
    }
    return frame;
}

TpaVantor::TpaVantor() : FData(GrowStep) {}

TpaVantor::~TpaVantor() = default;

QByteArray TpaVantor::FormatCommand(const QByteArray& Payload) const {
    return VantorFrame(Payload);
}

uint16_t TpaVantor::getCRC(const QByteArray& Data, int First, int Last) {
    return getCRC(reinterpret_cast<const uint8_t*>(Data.constData()), static_cast<int>(Data.size()), First,
                  Last);
}

uint16_t TpaVantor::getCRC(const uint8_t* Data, int Size, int First, int Last) {
    if (Data == nullptr || Size <= 0 || Last < First || First < 0 || Last >= Size) {
        return 0;
    }
    return VantorCRC16(Data + First, static_cast<size_t>(Last - First + 1));
}

void TpaVantor::AddChange() {
    TProtocolAutomata::AddChange();
    TChange& c = LastChange();
    c.Data.resize(FDataPos);
    if (FDataPos > 0) {
        std::memcpy(c.Data.data(), FData.data(), static_cast<size_t>(FDataPos));
    }
}

void TpaVantor::DoClear() {
    TProtocolAutomata::DoClear();
    FInnerState = vntSig;
    FDataPos = 0;
    FSigIdx = 0;
}

void TpaVantor::EnsureData(int Needed) {
    size_t size = FData.size();
    while (size < static_cast<size_t>(Needed)) {
        size += GrowStep;
    }
    if (size != FData.size()) {
        FData.resize(size);
    }
}

void TpaVantor::EndOfPayload() {
    if (getCRC(FData.data(), FDataPos, 0, FDataPos - 1) == FCRCHi * 256 + FCRCLo) {
        AddChange();
    }
    FDataPos = 0;
    FSigIdx = 0;
    FInnerState = vntSig;
}

void TpaVantor::DoParse(uint8_t B) {
    switch (FInnerState) {
    case vntSig:
        // A byte that breaks a partial match is not itself re-tested as the
        // first signature byte: a stray DE right before a frame hides that frame.
        if (B == VANTOR_SIGNATURE_BYTES[FSigIdx]) {
            ++FSigIdx;
        } else {
            FSigIdx = 0;
        }
        if (FSigIdx == 4) {
            FSigIdx = 0;
            FInnerState = vntLenLo;
        }
        break;
    case vntLenLo:
        FLenLo = B;
        FInnerState = vntLenHi;
        break;
    case vntLenHi:
        FLenHi = B;
        FInnerState = vntCRCLo;
        break;
    case vntCRCLo:
        FCRCLo = B;
        FInnerState = vntCRCHi;
        break;
    case vntCRCHi:
        FCRCHi = B;
        FDataPos = 0;
        // A zero length could never complete and would swallow the stream:
        // drop the header and hunt for the next signature.
        FInnerState = PayloadLen() == 0 ? vntSig : vntData;
        break;
    case vntData:
        EnsureData(FDataPos + 1);
        FData[static_cast<size_t>(FDataPos++)] = B;
        if (FDataPos == PayloadLen()) {
            EndOfPayload();
        }
        break;
    }
}

// Same automaton as DoParse, but the two states that see most bytes take runs
// at once: signature hunting with nothing matched skips straight to the next
// DE (every other byte leaves the match count at 0), and the data state copies
// up to the rest of the payload in one go.
void TpaVantor::DoParseBlock(const uint8_t* Data, int Count) {
    const uint8_t* p = Data;
    const uint8_t* const end = Data + Count;
    while (p < end) {
        if (FInnerState == vntData) {
            const int want = PayloadLen() - FDataPos;
            const int take = static_cast<int>(std::min<std::ptrdiff_t>(want, end - p));
            EnsureData(FDataPos + take);
            std::memcpy(FData.data() + FDataPos, p, static_cast<size_t>(take));
            FDataPos += take;
            p += take;
            if (FDataPos == PayloadLen()) {
                EndOfPayload();
            }
        } else if (FInnerState == vntSig && FSigIdx == 0) {
            const void* hit = std::memchr(p, VANTOR_SIGNATURE_BYTES[0], static_cast<size_t>(end - p));
            if (hit == nullptr) {
                return;
            }
            p = static_cast<const uint8_t*>(hit);
            TpaVantor::DoParse(*p++);
        } else {
            TpaVantor::DoParse(*p++);
        }
    }
}
