#pragma once
// The receiver's frame and its parser.
//
// Frame on the wire (little-endian, no padding):
//   DE C0 AD DE | LEN (uint16) | CRC (uint16, CRC-16/XMODEM of the payload) | LEN payload bytes
// The header carries no sequence number, direction flag or terminator.

#include "ProtocolAutomata.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t VANTOR_SIGNATURE = 0xDEADC0DE;
inline constexpr uint8_t VANTOR_SIGNATURE_BYTES[4] = {0xDE, 0xC0, 0xAD, 0xDE};
inline constexpr int VANTOR_MAX_PAYLOAD = 0xFFFF;

#pragma pack(push, 1)
struct TPacketHeader {
    uint32_t SIG; // VANTOR_SIGNATURE
    uint16_t LEN; // payload bytes after the header
    uint16_t CRC; // CRC-16 of the payload only
};
#pragma pack(pop)
static_assert(sizeof(TPacketHeader) == 8);
static_assert(offsetof(TPacketHeader, SIG) == 0);
static_assert(offsetof(TPacketHeader, LEN) == 4);
static_assert(offsetof(TPacketHeader, CRC) == 6);

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR),
// computed byte by byte without a table. "123456789" gives 0x31C3.
[[nodiscard]] uint16_t VantorCRC16(const uint8_t* data, size_t len);

// Frames a payload: header (signature, length, CRC) followed by the payload.
// Returns an empty array when the payload is longer than a frame can announce.
[[nodiscard]] QByteArray VantorFrame(const QByteArray& payload);

enum TVantorInnerState : uint8_t {
    vntSig = 0,   // hunting for the signature
    vntLenLo = 1, // next byte: LEN low
    vntLenHi = 2, // next byte: LEN high
    vntCRCLo = 3, // next byte: CRC low
    vntCRCHi = 4, // next byte: CRC high
    vntData = 5   // collecting LEN payload bytes
};

class TpaVantor : public TProtocolAutomata {
public:
    TpaVantor();
    ~TpaVantor() override;

    using TProtocolAutomata::FormatCommand;
    [[nodiscard]] QByteArray FormatCommand(const QByteArray& Payload) const override;

    // CRC-16 of Data[First..Last], both inclusive. 0 when Data is empty or
    // Last < First; a range reaching outside Data also gives 0 rather than
    // reading past its end.
    [[nodiscard]] static uint16_t getCRC(const QByteArray& Data, int First, int Last);
    [[nodiscard]] static uint16_t getCRC(const uint8_t* Data, int Size, int First, int Last);

    // Parser state, for diagnostics and tests.
    [[nodiscard]] TVantorInnerState InnerState() const { return FInnerState; }
    [[nodiscard]] int SigIdx() const { return FSigIdx; }
    [[nodiscard]] int DataPos() const { return FDataPos; }

protected:
    void AddChange() override;
    void DoClear() override;
    void DoParse(uint8_t B) override;
    void DoParseBlock(const uint8_t* Data, int Count) override;

private:
    [[nodiscard]] int PayloadLen() const { return FLenHi * 256 + FLenLo; }
    void EnsureData(int Needed);
    void EndOfPayload();

    TVantorInnerState FInnerState = vntSig;
    uint8_t FSigIdx = 0;
    uint8_t FLenHi = 0;
    uint8_t FLenLo = 0;
    uint8_t FCRCHi = 0;
    uint8_t FCRCLo = 0;
    std::vector<uint8_t> FData;
    int FDataPos = 0;
};
