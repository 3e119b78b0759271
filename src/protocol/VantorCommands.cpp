/*
 * Builds the client-to-receiver command payloads and the authorization digest. Each Make function
 * copies its constant template, which already carries the identifier, length and zero flags, then
 * sets the fields the caller supplies and returns the record's raw bytes through RecordBytes. The
 * result still has to be framed before it is sent. A compile-time check ties the parser's
 * frame-length limit to the largest listed command or response record. AuthDigest hashes a
 * response time stamp together with the password, and its 16 bytes are what MakeRmtGetAuthorize
 * carries.
 */
#include "VantorCommands.h"

#include "VantorParser.h"

#include <QCryptographicHash>

#include <algorithm>

// The parser refuses frames longer than VANTOR_MAX_RECORD: it must be the
// longest record of the command set, whichever side sends it.
template <class... Records> constexpr size_t LongestRecord() {
    // std::max over the initializer list of sizes; with the records listed below it yields
    // RES_RMT_PER_SIGNAL's 2081 bytes.
    return std::max({sizeof(Records)...});
}
static_assert(LongestRecord<RMT_GET_FW_VER, RMT_GET_NV, RMT_GET_NVC, RMT_SET_PAR_BASIC, RMT_GET_AUTHORIZE,
                            RMT_GET_FORBID, RMT_SET_FREQ, RMT_SET_FFT, RMT_SET_SCOPE, RMT_SET_SWITCHES,
                            RES_RMT_GET_FW_VER, RES_RMT_GET_AUTHORIZE, RES_RMT_GET_NV, RES_RMT_GET_NVC,
                            RES_RMT_SET_FREQ, RES_RMT_GET_PAR_BASIC, RES_RMT_PER_RDS, RES_RMT_PER_SIGNAL>() ==
              VANTOR_MAX_RECORD);

QByteArray MakeRmtGetFwVer() {
    return RecordBytes(RMT_GET_FW_VER_TEMPLATE);
}

QByteArray MakeRmtGetNV() {
    return RecordBytes(RMT_GET_NV_TEMPLATE);
}

QByteArray MakeRmtGetNVC() {
    return RecordBytes(RMT_GET_NVC_TEMPLATE);
}

QByteArray MakeRmtGetForbid() {
    return RecordBytes(RMT_GET_FORBID_TEMPLATE);
}

QByteArray MakeRmtSetParBasic(int periodMs) {
    RMT_SET_PAR_BASIC rec = RMT_SET_PAR_BASIC_TEMPLATE;
    // A negative or overlong period must not wrap into an arbitrary byte.
    rec.Loop = static_cast<uint8_t>(std::clamp(periodMs / 50, 0, 255));
    return RecordBytes(rec);
}

QByteArray MakeRmtGetAuthorize(const QByteArray& digest) {
    RMT_GET_AUTHORIZE rec = RMT_GET_AUTHORIZE_TEMPLATE;
    // At most 16 bytes are copied. The template's digest starts zeroed, so the bytes past a short
    // input stay 0.
    const auto n = std::min<qsizetype>(digest.size(), sizeof(rec.digest));
    std::memcpy(rec.digest, digest.constData(), static_cast<size_t>(n));
    return RecordBytes(rec);
}

QByteArray MakeRmtSetFreq(int32_t frequencyKHz) {
    RMT_SET_FREQ rec = RMT_SET_FREQ_TEMPLATE;
    rec.Frequency = frequencyKHz;
    return RecordBytes(rec);
}

QByteArray MakeRmtSetFFT(E_ATT att, E_SCA sca, E_FFTWIN window, E_SRC source, E_REFRESH refresh) {
    RMT_SET_FFT rec = RMT_SET_FFT_TEMPLATE;
    rec.ATT = att;
    rec.SCA = sca;
    rec.FFTWindow = window;
    rec.Source = source;
    rec.RefreshRate = refresh;
    return RecordBytes(rec);
}

QByteArray MakeRmtSetScope(E_ATT swAtt, E_SCA sca, E_SRC source, E_REFRESH refresh) {
    RMT_SET_SCOPE rec = RMT_SET_SCOPE_TEMPLATE;
    rec.swATT = swAtt;
    rec.SCA = sca;
    rec.Source = source;
    rec.RefreshRate = refresh;
    return RecordBytes(rec);
}

QByteArray MakeRmtSetSwitches(int32_t frequencyKHz, E_DMPH deemphasis, E_SCA sca, E_SWSTEREO stereo,
                              E_SINPUT input, E_ATT swAtt, E_RDSMODE rdsMode) {
    RMT_SET_SWITCHES rec = RMT_SET_SWITCHES_TEMPLATE;
    rec.Frequency = frequencyKHz;
    rec.Deemphasis = deemphasis;
    rec.SCA = sca;
    rec.swStereo = stereo;
    rec.Input = input;
    rec.swATT = swAtt;
    rec.RBDSMode = rdsMode;
    return RecordBytes(rec);
}

QByteArray AuthDigest(int64_t timeStamp, const QByteArray& passwordBytes) {
    char stamp[8];
    // Shifting writes the stamp least significant byte first whatever the host byte order is. For
    // example, 0x0102 becomes 02 01 00 00 00 00 00 00. The unsigned cast shifts a negative stamp
    // as its two's-complement bits.
    auto v = static_cast<uint64_t>(timeStamp);
    for (char& c : stamp) {
        c = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(QByteArrayView(stamp, sizeof(stamp)));
    md5.addData(passwordBytes);
    return md5.result();
}
