/*
 * Reads and writes the per-device expected identity file: INI-like text, parsed by hand, with one
 * section per numeric device ID. Each key is parsed into a TExpectedIdentity on its own; a line
 * that does not read is noted and skipped, keeping that field's current value. Formatting writes
 * every non-empty identity with all its keys, and storing reads the whole file, replaces or
 * removes one device, and writes all of it back safely.
 */
#include "ExpectedIdentity.h"

#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace {

// 4 << 20 is 4,194,304 bytes, the size limit of the file when it is read.
constexpr qsizetype EXPECTED_MAX_BYTES = qsizetype(4) << 20;

// NaN equals nothing, itself included, so two NaN floors are taken as the same.
bool SameNumber(double A, double B) {
    return (std::isnan(A) && std::isnan(B)) || A == B;
}

// Learn, and any value outside the enum, write "learn".
QByteArray ExpectationText(TExpectation E) {
    switch (E) {
    case TExpectation::Yes:
        return "yes";
    case TExpectation::No:
        return "no";
    case TExpectation::Learn:
        break;
    }
    return "learn";
}

bool ReadExpectation(const QByteArray& Text, TExpectation& E) {
    // Case does not matter: "Yes" reads as yes.
    const QByteArray t = Text.toLower();
    if (t == "yes")
        E = TExpectation::Yes;
    else if (t == "no")
        E = TExpectation::No;
    else if (t == "learn")
        E = TExpectation::Learn;
    else
        return false;
    return true;
}

bool ReadHex16(const QByteArray& Text, int32_t& Value) {
    bool ok = false;
    // Only "0x" or "0X" with hex digits reads: "0x54a9" gives 21673, while "54A9" and a bare "0x"
    // leave ok false.
    const uint v = Text.startsWith("0x") || Text.startsWith("0X") ? Text.mid(2).toUInt(&ok, 16) : 0;
    if (!ok || v > 0xFFFF)
        return false;
    Value = static_cast<int32_t>(v);
    return true;
}

// One key of a section; false when its value does not read.
bool ReadIdentityKey(const QByteArray& Key, const QByteArray& Value, TExpectedIdentity& Id) {
    bool ok = false;
    // -1 is allowed and, as AppliesAt shows, matches every frequency; the upper bound is 200000
    // kHz.
    if (Key == "frequency_khz") {
        const int v = Value.toInt(&ok);
        ok = ok && v >= -1 && v <= 200000;
        if (ok)
            Id.FrequencyKHz = v;
    } else if (Key == "pi") {
        int32_t v = -1;
        // "learn" keeps v at -1, which is written back as "learn"; here the word is
        // case-sensitive, unlike ReadExpectation.
        ok = Value == "learn" || ReadHex16(Value, v);
        if (ok)
            Id.PI = v;
    } else if (Key == "pi_mask") {
        int32_t v = 0;
        ok = ReadHex16(Value, v);
        if (ok)
            Id.PIMask = static_cast<uint16_t>(v);
    } else if (Key == "ps") {
        // Percent-encoded, so every byte a station may send survives the file.
        const QByteArray ps = QByteArray::fromPercentEncoding(Value);
        // The limit counts decoded bytes: "%41%42" is two; trimming comes after the check.
        ok = ps.size() <= 8;
        if (ok)
            Id.PS = QString::fromLatin1(ps).trimmed();
    } else if (Key == "stereo") {
        ok = ReadExpectation(Value, Id.Stereo);
    } else if (Key == "rds") {
        ok = ReadExpectation(Value, Id.RDS);
    } else if (Key == "accepted") {
        TExpectation e = TExpectation::Learn;
        // accepted takes only yes or no; "learn" is refused.
        ok = ReadExpectation(Value, e) && e != TExpectation::Learn;
        if (ok)
            Id.Accepted = e == TExpectation::Yes;
    } else if (Key == "validity_floor_dbuv") {
        // An empty value is NaN, no floor, which is how FormatExpectedIdentities writes one.
        if (Value.isEmpty()) {
            Id.ValidityFloorDbuv = std::nan("");
            ok = true;
        } else {
            const double v = Value.toDouble(&ok);
            ok = ok && std::isfinite(v) && v >= 0 && v <= 130;
            if (ok)
                Id.ValidityFloorDbuv = v;
        }
    }
    // An unknown key leaves ok false, so it is noted as not read.
    return ok;
}

} // namespace

bool TExpectedIdentity::Empty() const {
    // Empty means equal to a default-constructed identity, which relies on operator== comparing
    // NaN floors as the same.
    return *this == TExpectedIdentity{};
}

bool TExpectedIdentity::AppliesAt(double FrequencyHz) const {
    // The frequency is rounded to whole kHz: 98,049,600 Hz is 98049.6, so 98050 kHz.
    return FrequencyKHz < 0 || std::llround(FrequencyHz / 1000.0) == FrequencyKHz;
}

bool TExpectedIdentity::operator==(const TExpectedIdentity& O) const {
    return FrequencyKHz == O.FrequencyKHz && PI == O.PI && PIMask == O.PIMask && PS == O.PS &&
           Stereo == O.Stereo && RDS == O.RDS && SameNumber(ValidityFloorDbuv, O.ValidityFloorDbuv) &&
           Accepted == O.Accepted;
}

TExpectedIdentities ParseExpectedIdentities(const QByteArray& Text, QString* Notes) {
    TExpectedIdentities out;
    TExpectedIdentity* current = nullptr;
    int lineNo = 0;
    auto note = [&](const QString& What) {
        if (Notes != nullptr)
            *Notes += QStringLiteral("%1: line %2: %3\n")
                          .arg(QLatin1String(EXPECTED_IDENTITY_FILE))
                          .arg(lineNo)
                          .arg(What);
    };
    // Lines are trimmed below, which also drops a trailing carriage return.
    for (const QByteArray& raw : Text.split('\n')) {
        ++lineNo;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            bool ok = false;
            // The same device ID twice fills one entry; a section that is not an unsigned number
            // clears current, so its keys are noted and not given to the previous device.
            const uint id = line.mid(1, line.size() - 2).trimmed().toUInt(&ok);
            current = ok ? &out[id] : nullptr;
            if (!ok)
                note(QStringLiteral("the section is not a device ID"));
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // No equals sign, or one at the start, gives no key.
        if (current == nullptr || eq <= 0) {
            note(QStringLiteral("not a key of a device"));
            continue;
        }
        // Keys are lower-cased; values keep their case.
        const QByteArray key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (!ReadIdentityKey(key, value, *current))
            note(QStringLiteral("\"%1\" does not read; its default is kept").arg(QString::fromLatin1(key)));
    }
    return out;
}

QByteArray FormatExpectedIdentities(const TExpectedIdentities& Identities) {
    QByteArray out = "; What each receiver's station is expected to be, for its alarms.\n"
                     "; Written by the program (\"Accept as normal\"); read by vantor-monitor.\n";
    for (const auto& [id, e] : Identities) {
        // Empty identities are left out, so a device reset to the defaults leaves no section.
        if (e.Empty())
            continue;
        out += "\n[" + QByteArray::number(id) + "]\n";
        out += "frequency_khz=" + QByteArray::number(e.FrequencyKHz) + "\n";
        // Written as "0x" and four upper-case hex digits, the form ReadHex16 reads back.
        out += "pi=" +
               (e.PI < 0 ? QByteArray("learn")
                         : "0x" + QByteArray::number(e.PI, 16).rightJustified(4, '0').toUpper()) +
               "\n";
        out += "pi_mask=0x" + QByteArray::number(e.PIMask, 16).rightJustified(4, '0').toUpper() + "\n";
        // Letters, digits and the listed characters stay as they are; every other byte, '%', '='
        // and ';' among them, becomes %XX.
        out += "ps=" + e.PS.toLatin1().toPercentEncoding(" !#$&()*+,-./:?@_~") + "\n";
        out += "stereo=" + ExpectationText(e.Stereo) + "\n";
        out += "rds=" + ExpectationText(e.RDS) + "\n";
        out += QByteArray("accepted=") + (e.Accepted ? "yes" : "no") + "\n";
        // Six significant digits; empty for NaN.
        out += "validity_floor_dbuv=" +
               (std::isnan(e.ValidityFloorDbuv) ? QByteArray()
                                                : QByteArray::number(e.ValidityFloorDbuv, 'g', 6)) +
               "\n";
    }
    return out;
}

QString ReadExpectedIdentities(const QString& ConfDir, TExpectedIdentities& Identities) {
    // Cleared first, so a missing or unreadable file leaves no identities.
    Identities.clear();
    const QString path = QDir(ConfDir).filePath(QLatin1String(EXPECTED_IDENTITY_FILE));
    if (!QFile::exists(path))
        return {};
    QByteArray text;
    const QString error = ReadWholeFile(path, text, EXPECTED_MAX_BYTES);
    if (!error.isEmpty())
        return error;
    // Notes are not collected here.
    Identities = ParseExpectedIdentities(text);
    return {};
}

QString StoreExpectedIdentity(const QString& ConfDir, uint32_t DeviceID, const TExpectedIdentity& Identity) {
    TExpectedIdentities all;
    // A read error stops the store, so the other devices' entries are not overwritten.
    const QString error = ReadExpectedIdentities(ConfDir, all);
    if (!error.isEmpty())
        return error + QStringLiteral("; the expected identity was not written");
    // An empty identity removes the device's entry instead of storing it.
    if (Identity.Empty())
        all.erase(DeviceID);
    else
        all[DeviceID] = Identity;
    return WriteFileSafely(QDir(ConfDir).filePath(QLatin1String(EXPECTED_IDENTITY_FILE)),
                           FormatExpectedIdentities(all));
}
