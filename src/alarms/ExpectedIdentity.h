#pragma once
// What a receiver's station is expected to be: its RDS PI (with a mask, so a
// station whose regional variants differ in the second nibble stays one
// station), its PS, whether it is in stereo and carries RDS, and the RF
// level below which its readings say nothing (the validity floor).
//
// The alarms judge the identity kinds against it, so a restart changes
// nothing: an operator's "Accept as normal" and what the program learnt of
// the station are kept beside the device store, in expected.ini of the
// configuration folder, one section per device ID. The device record itself
// keeps its fixed layout.
//
// What is not set is learnt from the station while it is received (its
// first PI, stereo and RDS once seen), and stored too, so a restart or a
// reconnect does not learn a wrong PI as the new normal. An expected
// identity applies on its own frequency only (or on any, when it names
// none): on another frequency the station there is learnt, and stored in
// its place unless the operator accepted the one stored.
#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <map>

// Three-valued: not known yet (learnt from the station), expected, not expected.
enum class TExpectation : int8_t { Learn = -1, No = 0, Yes = 1 };

struct TExpectedIdentity {
    int32_t FrequencyKHz = -1; // the station's frequency; -1: any
    int32_t PI = -1;           // -1: learn the first one received
    uint16_t PIMask = 0xFFFF;  // the bits of the PI compared
    QString PS;                // empty: not compared
    TExpectation Stereo = TExpectation::Learn;
    TExpectation RDS = TExpectation::Learn;
    // dBuV; not a number: the device's RF Low.
    double ValidityFloorDbuv = std::nan("");
    // The operator's word ("Accept as normal"): kept while the receiver
    // visits another frequency; an identity only learnt from the station
    // gives way to the next station learnt.
    bool Accepted = false;

    [[nodiscard]] bool Empty() const;
    [[nodiscard]] bool AppliesAt(double FrequencyHz) const;
    [[nodiscard]] bool PIMatches(uint16_t Code) const { return ((Code ^ PI) & PIMask) == 0; }
    bool operator==(const TExpectedIdentity& Other) const;
};

// Device ID to its expected identity.
using TExpectedIdentities = std::map<uint32_t, TExpectedIdentity>;

constexpr char EXPECTED_IDENTITY_FILE[] = "expected.ini";

// Reads the file's text; sections that are not a device ID and values that
// do not read are skipped (a bad value keeps the field's default), with a
// line each in Notes when given.
[[nodiscard]] TExpectedIdentities ParseExpectedIdentities(const QByteArray& Text, QString* Notes = nullptr);
[[nodiscard]] QByteArray FormatExpectedIdentities(const TExpectedIdentities& Identities);

// expected.ini in the configuration folder. A missing file is an empty set
// and no error; the result is empty or why the file could not be read.
[[nodiscard]] QString ReadExpectedIdentities(const QString& ConfDir, TExpectedIdentities& Identities);
// Sets one device's entry (an empty identity removes it) and writes the file
// safely; an existing file that cannot be read is not replaced.
[[nodiscard]] QString StoreExpectedIdentity(const QString& ConfDir, uint32_t DeviceID,
                                            const TExpectedIdentity& Identity);
