#pragma once
// Shared helpers of the protocol tests: packet collection, hex, random frames.

#include "VantorParser.h"

#include <QByteArray>

#include <cstdint>
#include <random>
#include <vector>

// Records what a parser reports.
struct PacketLog {
    std::vector<QByteArray> Packets; // every payload, in report order
    std::vector<int> Calls;          // Count of each OnPacket call
    std::vector<double> Stamps;
    int InfoNotNull = 0;

    void Attach(TProtocolAutomata& parser);
};

// "DE C0 AD DE" -> bytes.
QByteArray Hex(const char* spaced);

// len payload bytes counting up from first, kept below 0x80 so they never
// hold a signature byte.
QByteArray Payload(int len, int first = 1);

// Bytes from a generator.
QByteArray RandomBytes(std::mt19937& rng, int len);

// Bytes that contain no signature and leave the signature matcher at rest
// (no partial match at their end), so they can sit in front of any frame.
QByteArray RandomGarbage(std::mt19937& rng, int len);

// Signature-matcher count after bytes, starting at rest; 4 if a full signature occurs.
int SignatureMatchAfter(const QByteArray& bytes);

// CRC-16/XMODEM computed bit by bit, the textbook way, independently of the
// byte-wise routine under test.
uint16_t BitwiseCrc16Xmodem(const QByteArray& data);

// Feeds a stream in the given block sizes (the last block takes the rest).
void FeedInBlocks(TProtocolAutomata& parser, const QByteArray& stream, const std::vector<int>& sizes);

// Random block sizes in [1, maxBlock] covering len bytes.
std::vector<int> RandomSplit(std::mt19937& rng, int len, int maxBlock);
