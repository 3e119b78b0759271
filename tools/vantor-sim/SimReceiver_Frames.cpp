// Set-up records, reception model, basic-measurement and RDS frames of the simulated receiver.
#include "SimReceiver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <utility>

namespace vsim {
namespace {

template <size_t N> void CopyText(char (&dst)[N], const std::string& src) {
    std::memset(dst, 0, N);
    std::memcpy(dst, src.data(), std::min(N - 1, src.size()));
}

// Selectivity of the receiver: how much a station at offset kHz is suppressed.
double OffsetPenaltyDb(int32_t offsetKHz) {
    const double d = std::abs(offsetKHz);
    if (d <= 50) {
        return 12.0 * d / 50.0;
    }
    if (d <= 100) {
        return 12.0 + (d - 50) * 0.36;
    }
    return 30.0 + (d - 100) * 0.3;
}

int16_t Centi(double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -327.0, 327.0) * 100));
}

// A scenario's programme-audio fault on the four levels a receiver measures after its decoder,
// in dB. `mono`: the receiver decodes the station mono (a mono station, the pilot gone or mono
// forced), so both channels carry L+R and L-R is silent. `programmeDiffDb` is the programme's
// own L-R, which reaches a mono decoder as L+R once a channel's polarity is inverted.
void ApplyProgrammeAudioFault(AudioFault fault, bool mono, double programmeDiffDb, double& left,
                              double& right, double& sum, double& diff) {
    // One channel alone summed at half amplitude: 20 log10(1/2).
    constexpr double kOneChannelOfTwoDb = -6.0206;
    switch (fault) {
    case AudioFault::Normal:
        return;
    case AudioFault::Silence:
        left = right = sum = diff = -90.0;
        return;
    case AudioFault::LeftOff:
    case AudioFault::RightOff: {
        const bool leftLost = fault == AudioFault::LeftOff;
        (leftLost ? left : right) = -90.0;
        if (!mono) {
            // L+R and L-R each carry the remaining channel alone, at half its amplitude.
            sum = diff = std::max(-90.0, (leftLost ? right : left) + kOneChannelOfTwoDb);
        }
        // In mono the channel's level goes as measured at its output; L+R is what the station
        // sends, and there is no L-R to decode.
        return;
    }
    case AudioFault::PhaseInverted:
        if (mono) {
            left = right = sum = programmeDiffDb;
        } else {
            std::swap(sum, diff);
        }
        return;
    }
}

uint32_t Crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

} // namespace

QByteArray SimReceiver::FwVerRecord() {
    RES_RMT_GET_FW_VER rec{};
    rec.Header = Header(ID_RES_RMT_GET_FW_VER, sizeof(rec));
    CopyText(rec.Ver, "2.14.3");
    CopyText(rec.Date, "Oct 21 2024");
    CopyText(rec.Time, "14:07:52");
    // Each stamp admits one authorization attempt, so no stamp is handed out twice, not even
    // to two requests within one millisecond.
    if (rec.Header.TimeStamp <= FLastStamp) {
        rec.Header.TimeStamp = FLastStamp + 1;
    }
    FLastStamp = rec.Header.TimeStamp;
    FAuthSeed = rec.Header.TimeStamp;
    FHaveSeed = true;
    return RecordBytes(rec);
}

QByteArray SimReceiver::NvRecord() const {
    RES_RMT_GET_NV rec{};
    rec.Header = Header(ID_RES_RMT_GET_NV, sizeof(rec));
    R_NV& nv = rec.NV;
    const uint32_t ip = FCfg.ipAddr;
    const uint8_t addr[4] = {static_cast<uint8_t>(ip >> 24), static_cast<uint8_t>(ip >> 16),
                             static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip)};
    std::memcpy(nv.IPAddr, addr, 4);
    const uint8_t mask[4] = {255, 255, 255, 0};
    std::memcpy(nv.MaskAddr, mask, 4);
    const uint8_t gw[4] = {addr[0], addr[1], addr[2], 1};
    std::memcpy(nv.GWAddr, gw, 4);
    std::memcpy(nv.DNSAddr, gw, 4);
    std::memcpy(nv.TFTPAddr, gw, 4);
    nv.AnalogL = nv.AnalogR = 200;
    nv.HDL = nv.HDR = 200;
    nv.PhonesL = nv.PhonesR = 160;
    nv.LCDBright = 180;
    nv.LCDContrast = 120;
    nv.LEDBrightB = 200;
    nv.LEDBrightG = 200;
    nv.LCDInvert = 0;
    nv.TimeFormat = 1;
    nv.DateFormat = 0;
    std::memcpy(nv.AccessCode, "1234\0", 5);
    nv.ProtectedMenus = 1;
    nv.RS232Baud = RS232_BPS_115200;
    nv.RS232Databits = 8;
    nv.RS232Stopbits = 1;
    nv.RS232Flow = RS232_FLOW_NONE;
    nv.RS232Parity = RS232_PARITY_NONE;
    nv.CommsActive = 1;
    nv.Frequency = FSw.frequency;
    nv.SNMP_Flags = 1;
    std::memcpy(nv.TrapsAddr, gw, 4);
    CopyText(nv.Community, "public");
    nv.AgentPort = 161;
    nv.TrapsPort = 162;
    nv.LocationID = static_cast<uint16_t>(FCfg.seed & 0xFFFF);
    nv.RemoteIPEnabled = 1;
    nv.RemoteIPPort = FCfg.port;
    return RecordBytes(rec);
}

QByteArray SimReceiver::NvcRecord() const {
    RES_RMT_GET_NVC rec{};
    rec.Header = Header(ID_RES_RMT_GET_NVC, sizeof(rec));
    R_NVC& c = rec.NVC;
    const std::string serial = "VFM" + std::to_string(100000 + FCfg.seed % 900000);
    CopyText(c.SerialNum, serial);
    const uint8_t mac[6] = {0x02,
                            0x56,
                            0x4E,
                            static_cast<uint8_t>(FCfg.seed >> 16),
                            static_cast<uint8_t>(FCfg.seed >> 8),
                            static_cast<uint8_t>(FCfg.seed)};
    std::memcpy(c.EtherAddr, mac, 6);
    c.rf_too_high = 1000; // 100.0 dBuV
    c.rf_agc_start = 60.0f;
    c.rf_equ = {0.1f, -2.5f};
    for (int i = 0; i < 48; ++i) {
        // AGC calibration: detector reading against RF level, 0 to 117.5 dBuV in 2.5 dB steps.
        c.rf_agc_points[i] = {static_cast<float>(i) * 2.5f, 410.0f + 27.3f * static_cast<float>(i)};
    }
    c.LMRGain = 1.002f;
    c.LPROffset = 0.0f;
    c.LMROffset = 0.0f;
    c.LMRGainMPX = 0.998f;
    c.LPROffsetMPX = 0.0f;
    c.LMROffsetMPX = 0.0f;
    for (int i = 0; i < 5; ++i) {
        c.mpx_points[i] = {25.0f * static_cast<float>(i), 25.0f * static_cast<float>(i) * 1.003f};
    }
    const R_LINEQU unity{1.0f, 0.0f};
    c.SEquMPXZoom = c.SEquPilot = c.SEquSCA38 = c.SEquSCA57 = unity;
    c.SEquAudioL = c.SEquAudioH = c.SEquHDAudioL = c.SEquHDAudioH = unity;
    c.AudioTP = 0.775f;
    c.HDAudioTP = 0.775f;
    c.HDLeftOffsetDB = c.HDRightOffsetDB = 0.0f;
    c.PEquMPX = c.PEquPilot = c.PEquSCA38 = c.PEquSCA57 = unity;
    c.LeftDBRef = c.RightDBRef = c.HDLeftDBRef = c.HDRightDBRef = 0.0f;
    c.HDAudioLowRect = 0;
    c.BEquMod = c.BEquAudio = c.BEquHDAudio = unity;
    c.MPXDACGain = 1.0f;
    c.AudioDACGain = 1.0f;
    // The calibration set carries its own checksum over everything after the CRC field.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&c);
    c.CRC32 = Crc32(bytes + sizeof(c.CRC32), sizeof(c) - sizeof(c.CRC32));
    return RecordBytes(rec);
}

void MpxPowerMeter::Add(int64_t nowMs, double sumSq, int64_t samples) {
    FEntries.push_back({nowMs, sumSq, samples});
    FSum += sumSq;
    FSamples += samples;
}

void MpxPowerMeter::Clear() {
    FEntries.clear();
    FSum = 0;
    FSamples = 0;
}

double MpxPowerMeter::Dbr(int64_t nowMs) {
    while (!FEntries.empty() && FEntries.front().ms <= nowMs - kWindowMs) {
        FSum -= FEntries.front().sumSq;
        FSamples -= FEntries.front().samples;
        FEntries.pop_front();
    }
    if (FEntries.empty()) {
        // Keep rounding residue from piling up over hours of sliding.
        FSum = 0;
        FSamples = 0;
    }
    const double power = FSamples > 0 ? FSum / static_cast<double>(FSamples) : 0.0;
    return power > 0 ? 10.0 * std::log10(power / kMpxPowerRefKHz2) : -99.9;
}

double SimReceiver::AmbientDbuV(int32_t freqKHz) const {
    // Receiver noise plus whatever leaks in from stations nearby.
    double power = std::pow(10.0, 4.0 / 10.0);
    for (const Station& s : BandPlan()) {
        const double leak = s.levelDbuV - OffsetPenaltyDb(s.freqKHz - freqKHz);
        power += std::pow(10.0, leak / 10.0);
    }
    return 10.0 * std::log10(power);
}

SimReceiver::Reception SimReceiver::Receive(int64_t nowMs) {
    Reception rx;
    if (FSw.input == SINPUT_MPXIN) {
        // The MPX input bypasses the whole RF stage: no RF level, no multipath.
        rx.synth = &FAir.Studio();
        rx.station = &StudioFeed();
        rx.att = AttenuationFor(FSw.swAtt, 0);
        rx.rdsOk = true;
    } else {
        const Station* st = NearestStation(FSw.frequency, 50);
        const double ant = FMis.rfDbuV >= 0
                               ? FMis.rfDbuV
                               : (st ? st->levelDbuV - OffsetPenaltyDb(st->freqKHz - FSw.frequency)
                                     : AmbientDbuV(FSw.frequency)) +
                                     FFading;
        rx.antennaDbuV = ant;
        rx.att = AttenuationFor(FSw.swAtt, ant);
        rx.levelDbuV = ant - 10.0 * static_cast<int>(rx.att);
        if (st && rx.levelDbuV >= 12.0) {
            rx.synth = &FAir.Synth(*st);
            rx.station = st;
            rx.multipath = st->multipathPct + FMpathWander + (st->freqKHz != FSw.frequency ? 20 : 0);
            rx.rdsOk = st->rds && rx.levelDbuV >= 15.0;
        } else {
            // Nothing to lock on: the demodulator produces noise.
            rx.synth = &FAir.Noise();
            rx.multipath = 55 + 3 * FMpathWander;
        }
        if (rx.levelDbuV > 95.0) {
            // Overload of the mixer: intermodulation reads as multipath.
            rx.multipath += 15;
        }
        rx.multipath = std::clamp(rx.multipath, 0.0, 100.0);
    }
    // A station whose RDS encoder is off air leaves nothing to decode, on the RF input or the MPX.
    rx.rdsOk = rx.rdsOk && !FMis.rdsOff;
    rx.synth->AdvanceTo(Air::SampleAt(nowMs));
    if (rx.synth != FTunedSynth) {
        FTunedSynth = rx.synth;
        Retune();
    }
    return rx;
}

void SimReceiver::Retune() {
    // Whatever the receiver measured and decoded belongs to what it heard before.
    FTuneMs = FNow;
    const RdsEncoder& enc = FTunedSynth->Rds();
    FGroupsAtTune = enc.GroupsA();
    FTextGroupsSeen = enc.TextGroups();
    FTextBSeen = enc.TextB();
    FPower.Clear();
    FLastBasicBlock = -1;
    FRtA.clear();
    FRtB.clear();
    FRtAShown = FRtBShown = 0;
}

QByteArray SimReceiver::BasicFrame(int64_t nowMs) {
    FFading = std::clamp(FFading * 0.97 + 0.25 * FRng.Symmetric(), -1.5, 1.5);
    FMpathWander = std::clamp(FMpathWander * 0.95 + 0.8 * FRng.Symmetric(), -4.0, 4.0);
    const Reception rx = Receive(nowMs);
    StationSynth& syn = *rx.synth;
    const int64_t last = syn.Position() / kBlockSamples - 1;
    const int64_t want = std::max<int64_t>(1, std::lround(FBasicPeriod * FCfg.slow / 10.0));
    int64_t first = FLastBasicBlock + 1;
    if (FLastBasicSynth != &syn || FLastBasicBlock < 0 || first > last || last - first >= 2 * want + 10) {
        first = last - want + 1;
    }
    FLastBasicBlock = last;
    FLastBasicSynth = &syn;

    // What the station's blocks measured is the same for every receiver tuned here at this
    // moment; what follows (fading, attenuator, power since tuning) is this receiver's own.
    const WindowStats& w = syn.Window(first, last);
    float maxPos = w.maxPos, maxNeg = w.maxNeg;
    const float rdsPeak = FMis.rdsOff ? 0.0f : w.rdsPeak, res38 = w.res38Peak;
    const double sumSq = FMis.powerDb != 0 ? w.sumSq * std::pow(10.0, FMis.powerDb / 10.0) : w.sumSq;
    double pilot = w.pilotSum;
    const int blocks = w.blocks;
    if (FMis.deviationKHz > 0 && !syn.NoiseOnly()) {
        // The station's processing lets its peaks through at the scenario's deviation, both
        // sides in the proportion the programme had.
        const float peak = std::max(maxPos, maxNeg);
        const auto dev = static_cast<float>(FMis.deviationKHz);
        maxPos = peak > 0 ? maxPos * dev / peak : dev;
        maxNeg = peak > 0 ? maxNeg * dev / peak : dev;
    }
    const std::array<float, acCount>& audio = w.audioPeak[static_cast<size_t>(FSw.deemphasis)];
    if (blocks > 0) {
        pilot /= blocks;
    }
    if (FMis.pilotKHz >= 0 && !syn.NoiseOnly()) {
        pilot = FMis.pilotKHz;
    }
    // Without a pilot a receiver has nothing to decode stereo with: it plays the station mono.
    const bool pilotGone = FMis.pilotKHz == 0;
    if (blocks > 0) {
        FPower.Add(nowMs, sumSq, static_cast<int64_t>(blocks) * kBlockSamples);
    }
    const double powerDbr = FPower.Dbr(nowMs);

    // Audio levels in dB, 0 dB = a channel deviating the full 75 kHz.
    auto db = [](float peakKHz) {
        return peakKHz > 0 ? std::max(-90.0, 20.0 * std::log10(peakKHz / 75.0)) : -90.0;
    };
    const bool monoDecode = FSw.stereo == SWSTEREO_FMONO || !syn.Info().stereo || pilotGone;
    double left, right, sum, diff;
    if (syn.NoiseOnly()) {
        left = -11.0 + FRng.Symmetric();
        right = -11.0 + FRng.Symmetric();
        sum = -13.5 + FRng.Symmetric();
        diff = FSw.stereo == SWSTEREO_STEREO ? -14.0 + FRng.Symmetric() : -90.0;
    } else {
        if (monoDecode) {
            // Forced mono (or a mono station): both channels carry L+R, nothing in L-R.
            left = right = sum = db(audio[acSum]);
            diff = -90.0;
        } else {
            left = db(audio[acLeft]);
            right = db(audio[acRight]);
            sum = db(audio[acSum]);
            diff = db(audio[acDiff]);
        }
        // The station's audio fault; the noise of an empty channel has none.
        ApplyProgrammeAudioFault(FMis.audio, monoDecode, db(audio[acDiff]), left, right, sum, diff);
    }
    const bool pilotPresent = pilot >= 1.0;

    RES_RMT_GET_PAR_BASIC rec{};
    rec.Header = Header(ID_RES_RMT_GET_PAR_BASIC, sizeof(rec));
    rec.Frequency = FSw.frequency;
    rec.Deemphasis = FSw.deemphasis;
    rec.SCA = FSw.sca;
    rec.swStereo = FSw.stereo;
    rec.Input = FSw.input;
    rec.swATT = FSw.swAtt;
    rec.ATT = rx.att;
    rec.RBDSMode = FSw.rdsMode;
    rec.rf_lvl = static_cast<uint16_t>(std::lround(std::clamp(rx.levelDbuV, 0.0, 130.0) * 10));
    rec.mpath_lvl = static_cast<uint16_t>(std::lround(rx.multipath));
    rec.mpx_lvl = static_cast<uint16_t>(std::lround(std::max(maxPos, maxNeg) * 10));
    rec.mpxp_lvl = static_cast<uint16_t>(std::lround(maxPos * 10));
    rec.mpxn_lvl = static_cast<uint16_t>(std::lround(maxNeg * 10));
    rec.mpx_power_lvl = static_cast<int16_t>(std::lround(std::clamp(powerDbr, -99.9, 99.9) * 10));
    rec.pilot_lvl = static_cast<uint16_t>(std::lround(pilot * 100));
    rec.sca_lvl = static_cast<uint16_t>(std::lround((FSw.sca == SCA_57 ? rdsPeak : res38) * 100));
    rec.left_lvl = Centi(left);
    rec.right_lvl = Centi(right);
    rec.lpr_lvl = Centi(sum);
    rec.lmr_lvl = Centi(diff);
    rec.hd_left_lvl = Centi(-90.0); // no digital audio on this receiver
    rec.hd_right_lvl = Centi(-90.0);
    const bool mpxIn = FSw.input == SINPUT_MPXIN;
    const double lvl = rx.levelDbuV;
    E_QUALITY quality = QUALITY_LOW;
    if (mpxIn || (lvl >= 50 && rx.multipath < 15)) {
        quality = QUALITY_HI;
    } else if (lvl >= 30 && rx.multipath < 40) {
        quality = QUALITY_GOOD;
    }
    rec.dev_flags.quality = quality;
    rec.dev_flags.stereo = (pilotPresent && FSw.stereo == SWSTEREO_STEREO) ? SWSTEREO_STEREO : SWSTEREO_FMONO;
    rec.dev_flags.rds = rx.rdsOk ? RDSSTATUS_YES : RDSSTATUS_NO;
    rec.dev_flags.rf_too_hi = (!mpxIn && lvl > 95.0) ? TOOHI_OVERLOAD : TOOHI_NORMAL;
    rec.dev_flags.rf_too_lo = (!mpxIn && lvl < 20.0) ? TOOLOW_BELOW : TOOLOW_NORMAL;
    rec.dev_flags.rf_agc = (!mpxIn && lvl > 60.0) ? AGC_YES : AGC_NO;
    return RecordBytes(rec);
}

QByteArray SimReceiver::RdsFrame(int64_t nowMs) {
    const Reception rx = Receive(nowMs);
    if (!rx.rdsOk || !rx.station) {
        return {};
    }
    const StationSynth& syn = *rx.synth;
    // What the station broadcasts, as the air carries it (chosen radio text included).
    const Station& st = syn.Info();
    const RdsEncoder& enc = syn.Rds();
    const bool rbds = FSw.rdsMode == RDSMODE_RBDS;
    const RdsIdentity& id = rbds ? st.us : st.eu;

    // Radio text builds up four characters per 2A group received, as a decoder fills its buffer.
    const uint64_t newGroups = enc.TextGroups() - FTextGroupsSeen;
    FTextGroupsSeen = enc.TextGroups();
    if (enc.TextB() != FTextBSeen) {
        FTextBSeen = enc.TextB();
        (FTextBSeen ? FRtBShown : FRtAShown) = 0;
    }
    size_t& shown = FTextBSeen ? FRtBShown : FRtAShown;
    const std::string& text = FTextBSeen ? id.rtB : id.rtA;
    shown = std::min(text.size(), shown + 4 * newGroups);
    (FTextBSeen ? FRtB : FRtA) = text.substr(0, shown);

    RES_RMT_PER_RDS rec{};
    rec.Header = Header(ID_RES_RMT_PER_RDS, sizeof(rec));
    LCD_RDS_BASIC& b = rec.RDSBasic;
    const int ta = syn.TrafficAnnouncement() ? 2 : 1;
    const int tp = st.tp ? 2 : 1;
    const int ms = syn.MusicNow() ? 2 : 1;
    const int eon = st.eon ? 3 : 1;
    const int di = (st.dynamicPty ? 8 : 0) | (st.stereo && FMis.pilotKHz != 0 ? 1 : 0);
    b.Flags = static_cast<uint16_t>(ta | (tp << 2) | (ms << 4) | (eon << 6) | (di << 8));
    b.PI = FMis.pi >= 0 ? static_cast<uint16_t>(FMis.pi) : id.pi;
    // Block errors grow as the signal weakens.
    const double ber =
        10000.0 * std::pow(10.0, -(rx.levelDbuV - 10.0) / 10.0) * (1.0 + 0.2 * FRng.Symmetric());
    b.BER = static_cast<uint16_t>(std::lround(std::clamp(ber, 0.0, 5000.0)));
    b.PTY = id.pty;
    CopyText(b.PS, id.ps);
    if (st.radioTextRecord.empty()) {
        CopyText(rec.RDSTextA.RT, FRtA);
        CopyText(rec.RDSTextB.RT, FRtB);
    } else {
        // Chosen bytes go into both fields as one run, terminators included, exactly and from
        // the first record on: what a client must cope with is the whole room, at once.
        static_assert(offsetof(RES_RMT_PER_RDS, RDSTextB) ==
                      offsetof(RES_RMT_PER_RDS, RDSTextA) + sizeof(LCD_RDS_RT));
        static_assert(sizeof(LCD_RDS_RT) == kRadioTextField && 2 * kRadioTextField == kRadioTextRoom);
        auto* room = reinterpret_cast<char*>(&rec) + offsetof(RES_RMT_PER_RDS, RDSTextA);
        std::memcpy(room, st.radioTextRecord.data(), std::min(kRadioTextRoom, st.radioTextRecord.size()));
    }

    LCD_RDS_AFL& af = rec.RDSAFList;
    const size_t count = std::min<size_t>(st.afKHz.size(), 30);
    for (size_t i = 0; i < count; ++i) {
        af.AFList[i].Frequency = FreqToAFCode(st.afKHz[i]);
        af.AFList[i].AFType = st.afMethodB ? AFSame : AFA;
    }
    af.DeclaredAFNumber = static_cast<uint8_t>(count);
    af.TuningFrequency = FreqToAFCode(FSw.frequency);
    af.Total = static_cast<uint8_t>(count);
    af.Flags = st.afMethodB ? 0x02 : 0x00;
    af.afPad = 0;
    af.lastf1 = count > 0 ? af.AFList[count - 1].Frequency : 0;
    af.lastf2 = count > 1 ? af.AFList[count - 2].Frequency : 0;

    // Clock time: decoded from the 4A group sent at the start of each minute.
    LCD_RDS_CT& ct = rec.RDSTime;
    const std::time_t now = std::time(nullptr);
    const std::time_t tuneWall = now - (nowMs - FTuneMs) / 1000;
    if (st.ct && now / 60 > tuneWall / 60) {
        const std::time_t minuteStart = now - now % 60;
        std::tm utc{};
        gmtime_r(&minuteStart, &utc);
        std::tm local{};
        localtime_r(&now, &local);
        const int32_t mjd = ModifiedJulianDay(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
        ct.MJD[0] = static_cast<uint16_t>(mjd & 0xFFFF);
        ct.MJD[1] = static_cast<uint16_t>(mjd >> 16);
        ct.MJD1[0] = ct.MJD[0];
        ct.MJD1[1] = ct.MJD[1];
        ct.year = static_cast<uint16_t>(local.tm_year + 1900);
        ct.month = static_cast<uint8_t>(local.tm_mon + 1);
        ct.day = static_cast<uint8_t>(local.tm_mday);
        ct.weekday = static_cast<uint8_t>(local.tm_wday == 0 ? 7 : local.tm_wday);
        ct.Hours = static_cast<uint8_t>(local.tm_hour);
        ct.Minutes = static_cast<uint8_t>(local.tm_min);
        // Local time offset as sent in 4A: half-hours in bits 0-4, bit 5 set west of Greenwich.
        const long halfHours = local.tm_gmtoff / 1800;
        ct.Offset = static_cast<uint8_t>(((halfHours < 0 ? -halfHours : halfHours) & 0x1F) |
                                         (halfHours < 0 ? 0x20 : 0));
        ct.h = static_cast<uint8_t>(utc.tm_hour);
        ct.m = static_cast<uint8_t>(utc.tm_min);
        ct.isReceived = 1;
    }

    // Group statistics since tuning: share of each group type, and which types were seen.
    LCD_RDS_STAT& stat = rec.RDSStat;
    uint64_t total = 0;
    std::array<uint64_t, 16> since{};
    for (size_t t = 0; t < 16; ++t) {
        since[t] = enc.GroupsA()[t] - FGroupsAtTune[t];
        total += since[t];
    }
    for (size_t t = 0; t < 16; ++t) {
        stat.GroupsA[t] = static_cast<uint8_t>(total ? (since[t] * 100 + total / 2) / total : 0);
        if (since[t] > 0) {
            stat.GroupsAReceived = static_cast<uint16_t>(stat.GroupsAReceived | (1u << t));
        }
    }
    return RecordBytes(rec);
}

} // namespace vsim
