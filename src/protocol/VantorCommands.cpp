#include "VantorCommands.h"

#include <QCryptographicHash>

#include <algorithm>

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
