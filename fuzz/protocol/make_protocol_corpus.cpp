// Writes the seed corpus of fuzz_protocol: valid frames of every command and
// response record, plus a few mixed and noisy streams, in the fuzzer's input layout
// (byte 0 = number of block-size bytes, then the sizes, then the stream).
//
//   make_protocol_corpus <corpus dir>

#include "VantorCommands.h"
#include "VantorParser.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

template <class T> QByteArray Response(uint16_t id, uint8_t fill) {
    T rec;
    std::memset(&rec, fill, sizeof(rec));
    rec.Header.CommandID = id;
    rec.Header.Len = sizeof(T);
    rec.Header.Flags = 0;
    rec.Header.TimeStamp = 0x0000019300001234LL;
    return RecordBytes(rec);
}

QByteArray HeaderOnly(uint16_t id) {
    TResponseHeader h{id, sizeof(TResponseHeader), 0, 1234567};
    return RecordBytes(h);
}

bool Write(const QString& dir, const QString& name, const QByteArray& sizes, const QByteArray& stream) {
    QFile f(dir + "/" + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        return false;
    }
    QByteArray input;
    input += static_cast<char>(sizes.size());
    input += sizes;
    input += stream;
    return f.write(input) == input.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    struct Seed {
        const char* Name;
        QByteArray Payload;
    };
    const Seed seeds[] = {
        {"cmd_get_fw_ver", MakeRmtGetFwVer()},
        {"cmd_get_nv", MakeRmtGetNV()},
        {"cmd_get_nvc", MakeRmtGetNVC()},
        {"cmd_get_forbid", MakeRmtGetForbid()},
        {"cmd_set_par_basic", MakeRmtSetParBasic(100)},
        {"cmd_get_authorize", MakeRmtGetAuthorize(AuthDigest(1234567, "password"))},
        {"cmd_set_freq", MakeRmtSetFreq(98500)},
        {"cmd_set_fft", MakeRmtSetFFT(ATT_AUTO, SCA_57, FFTWIN_HANN, SRC_MPX, REFRESH_200)},
        {"cmd_set_scope", MakeRmtSetScope(ATT_OFF, SCA_38, SRC_LRMEASURE, REFRESH_100)},
        {"cmd_set_switches",
         MakeRmtSetSwitches(87600, DMPH_50, SCA_57, SWSTEREO_STEREO, SINPUT_RF, ATT_10DB, RDSMODE_RBDS)},
        {"res_get_fw_ver", Response<RES_RMT_GET_FW_VER>(ID_RES_RMT_GET_FW_VER, 0x31)},
        {"res_get_authorize", Response<RES_RMT_GET_AUTHORIZE>(ID_RES_RMT_GET_AUTHORIZE, 0xA5)},
        {"res_get_nv", Response<RES_RMT_GET_NV>(ID_RES_RMT_GET_NV, 0x01)},
        {"res_get_nvc", Response<RES_RMT_GET_NVC>(ID_RES_RMT_GET_NVC, 0x3F)},
        {"res_set_freq", Response<RES_RMT_SET_FREQ>(ID_RES_RMT_SET_FREQ, 0x00)},
        {"res_get_par_basic", Response<RES_RMT_GET_PAR_BASIC>(ID_RES_RMT_GET_PAR_BASIC, 0x02)},
        {"res_per_rds", Response<RES_RMT_PER_RDS>(ID_RES_RMT_PER_RDS, 0x41)},
        {"res_per_signal", Response<RES_RMT_PER_SIGNAL>(ID_RES_RMT_PER_SIGNAL, 0x7F)},
        {"res_ack_fft", HeaderOnly(ID_RES_RMT_SET_FFT)},
        {"res_ack_scope", HeaderOnly(ID_RES_RMT_SET_SCOPE)},
        {"res_discard_fd", HeaderOnly(ID_RES_RMT_DISCARD_FD)},
        {"res_discard_fe", HeaderOnly(ID_RES_RMT_DISCARD_FE)},
    };
    bool ok = true;
    QByteArray all;
    for (const Seed& s : seeds) {
        const QByteArray frame = VantorFrame(s.Payload);
        ok = Write(dir, QString::fromLatin1(s.Name), QByteArray(), frame) && ok;
        all += frame;
    }
    // Every frame back to back, cut into small odd blocks.
    ok = Write(dir, "stream_all_split", QByteArray("\x07\x01\x0d\x40\x03", 5), all) && ok;
    // Garbage, a stray DE, a zero-length header and a broken frame between valid ones.
    QByteArray mixed = QByteArray("\x00\x11\xDE\xC0\x55", 5) + VantorFrame(MakeRmtGetFwVer());
    mixed += QByteArray("\xDE", 1) + VantorFrame(MakeRmtGetNV());
    mixed += QByteArray("\xDE\xC0\xAD\xDE\x00\x00\x00\x00", 8) + VantorFrame(MakeRmtSetFreq(100000));
    QByteArray broken = VantorFrame(Response<RES_RMT_GET_PAR_BASIC>(ID_RES_RMT_GET_PAR_BASIC, 0x10));
    broken[20] = static_cast<char>(broken[20] ^ 0x04);
    mixed += broken + VantorFrame(Response<RES_RMT_PER_RDS>(ID_RES_RMT_PER_RDS, 0x20));
    ok = Write(dir, "stream_mixed", QByteArray(), mixed) && ok;
    ok = Write(dir, "stream_mixed_bytewise", QByteArray("\x01", 1), mixed) && ok;
    // Damage that used to hide the frames behind it: a header announcing 64 KiB,
    // a frame cut short, a broken frame with a whole frame at its end.
    QByteArray noisy = QByteArray("\xDE\xC0\xAD\xDE\xFF\xFF\x00\x00", 8) + VantorFrame(MakeRmtGetNV());
    noisy += VantorFrame(MakeRmtGetForbid()).left(11) + VantorFrame(MakeRmtSetFreq(87600));
    QByteArray carrier = VantorFrame(HeaderOnly(ID_RES_RMT_SET_FFT) + VantorFrame(MakeRmtGetFwVer()));
    carrier[7] = static_cast<char>(carrier[7] ^ 0x01);
    noisy += carrier + QByteArray("\xDE\xC0\xAD", 3) + VantorFrame(MakeRmtGetNVC());
    ok = Write(dir, "stream_noisy", QByteArray("\x05\x03\x11", 3), noisy) && ok;
    // A station's radio text that spells a whole frame (a forged answer)
    // inside a valid RDS record, and the same record with a broken CRC, so the
    // inner frame is the one to report; then a damaged length of plausible
    // size that holds back the frames behind it until it fails.
    QByteArray rds = Response<RES_RMT_PER_RDS>(ID_RES_RMT_PER_RDS, 0x20);
    const QByteArray forged = VantorFrame(Response<RES_RMT_GET_AUTHORIZE>(ID_RES_RMT_GET_AUTHORIZE, 0x00));
    rds.replace(40, static_cast<int>(forged.size()), forged);
    QByteArray nested = VantorFrame(rds);
    QByteArray brokenOuter = VantorFrame(rds);
    brokenOuter[6] = static_cast<char>(brokenOuter[6] ^ 0x01);
    nested += brokenOuter + QByteArray("\xDE\xC0\xAD\xDE\x00\x02\x12\x34", 8) + VantorFrame(MakeRmtGetNV());
    nested += QByteArray(520, '\0');
    ok = Write(dir, "stream_nested", QByteArray("\x03\x40\x07\x01", 4), nested) && ok;
    return ok ? 0 : 1;
}
