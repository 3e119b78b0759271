/*
 * Synthesises one FM station's multiplex signal block by block and keeps recent history for
 * readers. SynthBlock renders programme audio, levels it, pre-emphasises it, low-passes it at 15
 * kHz and limits it to a ceiling. It then adds the 38 kHz difference, pilot, residual carrier,
 * RDS, a 67 kHz subcarrier and reception noise, filling MPX, RDS and audio rings and a block-stats
 * ring. AdvanceTo drives SynthBlock until FPos reaches a requested sample, and the Latest readers,
 * IfHistogram and Window read state ending at FPos. A loudness loop after each block steers FGain
 * towards the station's MPX power.
 */
#include "StationSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vsim {
namespace {

// Every carrier table repeats after kPilotPeriod samples, and the running index k is FPos modulo
// it. Pilot, 38 kHz and 57 kHz therefore stay phase-locked across blocks and readers.
constexpr int kPilotPeriod = 192; // 19 pilot cycles in 192 samples at 192 kHz
// FBitAcc grows by 19 per sample, so a bit lasts 3072/19, about 161.7 samples, and bit edges fall
// between samples without drift.
constexpr int kBitUnits = 3072;   // one RDS bit in units of 1/19 sample (16 pilot cycles)
// Number of most recent blocks that IfHistogram covers.
constexpr int kHistBlocks = 8;

// Lookup tables: sin1/cos1 at the pilot frequency (19 cycles per 192 samples), sin2/cos2 and cos3
// at its second and third harmonics, biphase as one sine cycle per RDS bit, and sine as a
// 4096-entry cycle for the 32-bit phase accumulators.
struct Tables {
    std::array<float, kPilotPeriod> sin1{}, cos1{}, sin2{}, cos2{}, cos3{};
    std::array<float, kBitUnits> biphase{};
    std::array<float, 4096> sine{};
    Tables() {
        for (int k = 0; k < kPilotPeriod; ++k) {
            const double th = 2 * std::numbers::pi * 19.0 * k / kPilotPeriod;
            sin1[k] = static_cast<float>(std::sin(th));
            cos1[k] = static_cast<float>(std::cos(th));
            sin2[k] = static_cast<float>(std::sin(2 * th));
            cos2[k] = static_cast<float>(std::cos(2 * th));
            cos3[k] = static_cast<float>(std::cos(3 * th));
        }
        for (int j = 0; j < kBitUnits; ++j) {
            biphase[j] = static_cast<float>(std::sin(2 * std::numbers::pi * j / kBitUnits));
        }
        for (int j = 0; j < 4096; ++j) {
            sine[j] = static_cast<float>(std::sin(2 * std::numbers::pi * j / 4096));
        }
    }
};

// Function-local static, so the tables are built once, on the first call, with thread-safe
// initialisation.
const Tables& T() {
    static const Tables t;
    return t;
}

// First-order pre-emphasis shelf (1 + s*t1) / (1 + s*t2) by the bilinear transform.
Biquad PreEmphasis(double t1, double t2, double fs) {
    // k = 2 x fs, with no prewarping. Gain is 1 at DC because b0 + b1 = 1 + a1, and t1/t2 at
    // Nyquist: with 50 us and a 25 kHz corner that is about 7.85, near 18 dB.
    const double k = 2 * fs;
    Biquad b;
    b.b0 = static_cast<float>((1 + k * t1) / (1 + k * t2));
    b.b1 = static_cast<float>((1 - k * t1) / (1 + k * t2));
    b.a1 = static_cast<float>((1 - k * t2) / (1 + k * t2));
    return b;
}

} // namespace

StationSynth::StationSynth(const Station& station, uint64_t seed, bool noiseOnly)
    : FStation(station), FNoiseOnly(noiseOnly), FProgramme(station.kind, seed * 7919 + 17),
      FRds(std::make_unique<RdsEncoder>(station)), FRng(seed * 104729 + 3), FMpxRing(kRingSamples),
      FRdsRing(kRingSamples), FAudioL(kAudioRing), FAudioR(kAudioRing), FBlocks(kBlockRing),
      FLeftBuf(kBlockSamples), FRightBuf(kBlockSamples), FHist(2 * kIfHistHalf + 1) {
    // 50 us pre-emphasis whose boost levels off at 25 kHz.
    FPreL = FPreR = PreEmphasis(50e-6, 1.0 / (2 * std::numbers::pi * 25000), kMpxRate);
    // Eighth-order Butterworth at 15 kHz, as in a stereo encoder's input filter: it keeps the
    // programme out of the pilot's neighbourhood.
    static constexpr double kQ[] = {0.5098, 0.6013, 0.9000, 2.5629};
    // Four cascaded biquads with the Q values of an eighth-order Butterworth, one cascade per
    // channel.
    for (size_t k = 0; k < 4; ++k) {
        FLpL[k] = FLpR[k] = Biquad::LowPass(15000, kQ[k], kMpxRate);
    }
    // The programme ceiling is the peak deviation minus the subcarrier amplitudes, but never below
    // 10 kHz. Example: a 75 kHz peak, stereo with a 6.75 kHz pilot and no residual, 2 kHz RDS and
    // no SCA gives 66.25 kHz.
    const double subcarriers = (station.stereo ? station.pilotKHz + station.residual38KHz : 0) +
                               (station.rds ? station.rdsKHz : 0) + (station.sca67 ? station.scaKHz : 0);
    FCeiling = static_cast<float>(std::max(10.0, station.peakDevKHz - subcarriers));
    // Noise-only synths get 25 kHz RMS. A weak station gets 75 x 10^(-(L+10)/20), for example 0.75
    // kHz at 30 dBuV. At 70 dBuV and above, or at frequency 0, FNoiseRms keeps its initial value.
    if (noiseOnly) {
        FNoiseRms = 25.0f;
    } else if (station.freqKHz != 0 && station.levelDbuV < 70) {
        // Reception noise of the station's field strength: weak stations hiss.
        FNoiseRms = static_cast<float>(75.0 * std::pow(10.0, -(station.levelDbuV + 10) / 20));
    }
}

// Works a block at a time, so FPos may end up to one block past the sample; a sample behind FPos
// does nothing. In sparse mode a long gap shrinks to the last FSparseBlocks blocks first. Because
// that step runs first, the one-second restart below only fires if the sparse span itself exceeds
// a second, or on the first call.
void StationSynth::AdvanceTo(int64_t sample) {
    const int64_t sparse = static_cast<int64_t>(FSparseBlocks) * kBlockSamples;
    if (sparse > 0 && FPos >= 0 && sample - FPos > sparse) {
        // Sampling: the blocks in between are skipped, the processing state is kept.
        const int64_t start = sample - sparse;
        // Block-aligned jump; the max keeps FPos from moving backwards.
        FPos = std::max(FPos, start - start % kBlockSamples);
    }
    if (FPos < 0 || sample - FPos > kMpxRate) {
        // First use, or nobody listened for a while: restart with 3 s of settling pre-roll so
        // that the loudness control has found its level when the first receiver looks.
        const int64_t start = std::max<int64_t>(0, sample - 3 * kMpxRate);
        // Aligning down to a block start keeps block indices whole; the pre-roll start is clamped
        // at sample 0.
        FPos = start - start % kBlockSamples;
        FSettleUntil = FPos + 3 * kMpxRate;
        // The blocks are made anew, possibly under numbers handed out before.
        FWindows.fill(WindowStats{});
    }
    while (FPos < sample) {
        SynthBlock();
    }
}

// Returns a block's stats only while its ring slot still holds that index. Overwritten blocks,
// blocks not yet made and negative indices all give null.
const BlockStats* StationSynth::Block(int64_t index) const {
    if (index < 0) {
        return nullptr;
    }
    const BlockStats& b = FBlocks[static_cast<size_t>(index % kBlockRing)];
    return b.index == index ? &b : nullptr;
}

// Aggregates block stats over the inclusive range first to last, counting only blocks still in the
// ring. Results are cached by exact range in a small round-robin set. The returned reference may
// be overwritten by a later call with a new range.
const WindowStats& StationSynth::Window(int64_t first, int64_t last) {
    for (const WindowStats& w : FWindows) {
        if (w.first == first && w.last == last) {
            return w;
        }
    }
    WindowStats& w = FWindows[FNextWindow];
    FNextWindow = (FNextWindow + 1) % FWindows.size();
    w = WindowStats{};
    w.first = first;
    w.last = last;
    for (int64_t b = first; b <= last; ++b) {
        const BlockStats* st = Block(b);
        if (!st) {
            continue;
        }
        ++w.blocks;
        w.maxPos = std::max(w.maxPos, st->maxPos);
        // maxNeg holds the magnitude of the most negative sample, so max is right here too.
        w.maxNeg = std::max(w.maxNeg, st->maxNeg);
        w.sumSq += st->sumSq;
        // Pilot amplitudes are summed; dividing by blocks gives their mean.
        w.pilotSum += st->pilotKHz;
        w.rdsPeak = std::max(w.rdsPeak, st->rdsPeak);
        w.res38Peak = std::max(w.res38Peak, st->res38Peak);
        for (size_t m = 0; m < kDeemphModes; ++m) {
            for (size_t c = 0; c < acCount; ++c) {
                w.audioPeak[m][c] = std::max(w.audioPeak[m][c], st->audioPeak[m][c]);
            }
        }
    }
    return w;
}

// Copies the last n MPX samples, ending just before FPos. n must not exceed kRingSamples, and FPos
// must be at least n for the ring index to stay non-negative.
void StationSynth::LatestMpx(float* out, int n) const {
    for (int i = 0; i < n; ++i) {
        out[i] = FMpxRing[static_cast<size_t>((FPos - n + i) % kRingSamples)];
    }
}

void StationSynth::LatestRds(float* out, int n) const {
    for (int i = 0; i < n; ++i) {
        out[i] = FRdsRing[static_cast<size_t>((FPos - n + i) % kRingSamples)];
    }
}

void StationSynth::LatestPilot(float* out, int n) const {
    // The pilot is recomputed from the table with the same phase index, FPos mod 192, that
    // SynthBlock used, so it lines up with the MPX. Mono or noise-only stations return zeros.
    const float a = (FStation.stereo && !FNoiseOnly) ? static_cast<float>(FStation.pilotKHz) : 0.0f;
    for (int i = 0; i < n; ++i) {
        out[i] = a * T().sin1[static_cast<size_t>((FPos - n + i) % kPilotPeriod)];
    }
}

void StationSynth::LatestResidual38(float* out, int n) const {
    const float a = (FStation.stereo && !FNoiseOnly) ? static_cast<float>(FStation.residual38KHz) : 0.0f;
    for (int i = 0; i < n; ++i) {
        out[i] = a * T().cos2[static_cast<size_t>((FPos - n + i) % kPilotPeriod)];
    }
}

void StationSynth::LatestAudio(float* left, float* right, int n) const {
    // Audio ring positions are FPos / kAudioDecim, the same indices SynthBlock writes.
    const int64_t end = FPos / kAudioDecim;
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>((end - n + i) % kAudioRing);
        left[i] = FAudioL[k];
        right[i] = FAudioR[k];
    }
}

// Histogram of the MPX value, read as instantaneous frequency in kHz, over the last eight blocks.
// It is recomputed only after a new block. Every second sample counts with weight 2/n, so the
// cells sum to 1, and values beyond plus or minus kIfHistHalf pile into the end cells.
const std::vector<float>& StationSynth::IfHistogram() {
    const int64_t last = FPos / kBlockSamples - 1;
    if (last == FHistBlock) {
        return FHist;
    }
    FHistBlock = last;
    std::fill(FHist.begin(), FHist.end(), 0.0f);
    const int n = kHistBlocks * kBlockSamples;
    const float w = 2.0f / static_cast<float>(n);
    for (int i = 0; i < n; i += 2) {
        const float f = FMpxRing[static_cast<size_t>((FPos - n + i) % kRingSamples)];
        const int bin = std::clamp(static_cast<int>(std::lround(f)), -kIfHistHalf, kIfHistHalf) + kIfHistHalf;
        FHist[static_cast<size_t>(bin)] += w;
    }
    return FHist;
}

namespace {

// Decaying envelopes and filter states end in denormal floats, which cost a hundred times a
// normal operation on x86; audio never needs them, so they are flushed to zero while a block is
// made (and the caller's setting restored afterwards).
class FlushDenormals {
public:
#if defined(__SSE__)
    // Saves the caller's MXCSR before setting the flush bits. Without SSE the class is empty and
    // does nothing.
    FlushDenormals() : FSaved(_mm_getcsr()) {
        _mm_setcsr(FSaved | 0x8040);
    } // FTZ | DAZ
    // Restores the caller's MXCSR when the block is done.
    ~FlushDenormals() {
        _mm_setcsr(FSaved);
    }

private:
    unsigned FSaved;
#endif
};

} // namespace

// Makes one block of kBlockSamples samples at FPos, stores its stats at index FPos / n and
// advances FPos by n. Callers reach it through AdvanceTo.
void StationSynth::SynthBlock() {
    const FlushDenormals flush;
    const Tables& t = T();
    const int n = kBlockSamples;
    BlockStats st;
    st.index = FPos / n;
    // Settling lasts until FSettleUntil, set by a restart in AdvanceTo, and speeds up the loudness
    // loop.
    const bool settling = FPos < FSettleUntil;

    const double seconds = static_cast<double>(FPos) / kMpxRate;
    // TA is on for the first 12 s of every 180 s on TP stations. Text B is selected in the second
    // half of each minute.
    FTA = FStation.tp && std::fmod(seconds, 180.0) < 12.0;
    FTextB = std::fmod(seconds, 60.0) >= 30.0;
    if (!FNoiseOnly) {
        FProgramme.Render(FLeftBuf.data(), FRightBuf.data(), n);
        FRds->SetMusic(FProgramme.IsMusic());
        FRds->SetTA(FTA);
        FRds->SetTextB(FTextB);
    }
    st.music = !FNoiseOnly && FProgramme.IsMusic();

    const bool stereo = FStation.stereo && !FNoiseOnly;
    const bool rds = FStation.rds && !FNoiseOnly;
    const float pilot = stereo ? static_cast<float>(FStation.pilotKHz) : 0.0f;
    const float res38 = stereo ? static_cast<float>(FStation.residual38KHz) : 0.0f;
    const float rdsAmp = rds ? static_cast<float>(FStation.rdsKHz) : 0.0f;
    const float scaAmp = (FStation.sca67 && !FNoiseOnly) ? static_cast<float>(FStation.scaKHz) : 0.0f;
    const float noiseScale = FNoiseRms / std::sqrt(2.0f / 3.0f);
    // Each sample, the limiter gain recovers 1/(0.05 x rate) of its distance to 1, about a 50 ms
    // time constant. The leveler envelope decays with 0.4 s.
    const float release = 1.0f / (0.05f * kMpxRate);
    constexpr float kLevelerThreshold = 0.5f;
    const float levelerRelease = std::exp(-1.0f / (0.4f * kMpxRate));
    static constexpr float kDeemphCoef[kDeemphModes] = {1.0f, 0.340759f, 0.242372f}; // 1 - exp(-1/(tau*48k))

    double sumI = 0, sumQ = 0;
    // The carrier phase index continues from the previous block through FPos.
    int k = static_cast<int>(FPos % kPilotPeriod);
    for (int i = 0; i < n; ++i) {
        float l = 0, r = 0;
        if (!FNoiseOnly) {
            // Leveler: holds the programme's short-term peaks near one level, as broadcast
            // processing does, so that the limiter below is reached in almost every frame.
            const float in = std::max(std::fabs(FLeftBuf[static_cast<size_t>(i)]),
                                      std::fabs(FRightBuf[static_cast<size_t>(i)]));
            // Peak envelope: instant attack, exponential release.
            FLevelerEnv = in > FLevelerEnv ? in : FLevelerEnv * levelerRelease;
            // Above the 0.5 threshold the input is scaled so the envelope sits at 0.5; an envelope
            // of 1.0 halves it.
            const float level =
                FGain * (FLevelerEnv > kLevelerThreshold ? kLevelerThreshold / FLevelerEnv : 1.0f);
            l = FPreL.Process(FLeftBuf[static_cast<size_t>(i)] * level);
            r = FPreR.Process(FRightBuf[static_cast<size_t>(i)] * level);
            l = FLpL[3].Process(FLpL[2].Process(FLpL[1].Process(FLpL[0].Process(l))));
            r = FLpR[3].Process(FLpR[2].Process(FLpR[1].Process(FLpR[0].Process(r))));
            const float e = std::max(std::fabs(l), std::fabs(r));
            // Instant reduction puts the louder channel exactly at the ceiling; otherwise the
            // limiter gain drifts back towards 1.
            if (e * FLimiter > FCeiling) {
                FLimiter = FCeiling / e;
            } else {
                FLimiter += (1.0f - FLimiter) * release;
            }
            l *= FLimiter;
            r *= FLimiter;
        }
        const float m = 0.5f * (l + r);
        // Mono stations carry no difference signal.
        const float s = stereo ? 0.5f * (l - r) : 0.0f;
        float rdsv = 0;
        if (rds) {
            // A new RDS bit starts whenever the accumulator wraps. The accumulator, used as the
            // biphase index, shapes one sine cycle per bit, which is multiplied onto the 57 kHz
            // carrier cos3.
            FBitAcc += 19;
            if (FBitAcc >= kBitUnits) {
                FBitAcc -= kBitUnits;
                FBit = FRds->NextBit();
            }
            rdsv = rdsAmp * t.biphase[static_cast<size_t>(FBitAcc)] * (FBit ? 1.0f : -1.0f) * t.cos3[k];
        }
        float sca = 0;
        if (scaAmp > 0) {
            // Narrow FM subcarrier at 67 kHz carrying a 300 Hz tone with +-4 kHz deviation.
            FScaModPhase += static_cast<uint32_t>(300.0 / kMpxRate * 4294967296.0);
            const float dev = 4000.0f * t.sine[FScaModPhase >> 20];
            // The 32-bit phase accumulators wrap naturally, and their top 12 bits (>> 20) index
            // the 4096-entry sine.
            FScaPhase += static_cast<uint32_t>((67000.0f + dev) / kMpxRate * 4294967296.0f);
            sca = scaAmp * t.sine[FScaPhase >> 20];
        }
        float noise = 0;
        if (FNoiseRms > 0) {
            // Differentiated white noise: the rising (triangular) noise spectrum of FM reception.
            const float w = FRng.Symmetric();
            // Differencing makes the noise spectrum rise with frequency.
            noise = (w - FNoisePrev) * noiseScale;
            FNoisePrev = w;
        }
        // The difference rides on the 38 kHz sine, the pilot on the 19 kHz sine, and the residual
        // carrier on the 38 kHz cosine.
        const float mpx = m + s * t.sin2[k] + pilot * t.sin1[k] + res38 * t.cos2[k] + rdsv + sca + noise;
        // Correlating with the 19 kHz sine and cosine measures the pilot: a pilot of amplitude a
        // gives sumI of about a x n/2, so 2 x |sum| / n is about a.
        sumI += mpx * t.sin1[k];
        sumQ += mpx * t.cos1[k];
        st.maxPos = std::max(st.maxPos, mpx);
        st.maxNeg = std::max(st.maxNeg, -mpx);
        st.sumSq += static_cast<double>(mpx) * mpx;
        st.rdsPeak = std::max(st.rdsPeak, std::fabs(rdsv));
        const size_t ring = static_cast<size_t>((FPos + i) % kRingSamples);
        FMpxRing[ring] = mpx;
        FRdsRing[ring] = rdsv;
        // Every kAudioDecim-th sample feeds the audio ring; the mask requires kAudioDecim to be a
        // power of two.
        if ((i & (kAudioDecim - 1)) == 0) {
            const size_t a = static_cast<size_t>(((FPos + i) / kAudioDecim) % kAudioRing);
            FAudioL[a] = l;
            FAudioR[a] = r;
            // All de-emphasis modes run side by side, so the block holds the audio peaks each
            // receiver setting would see. Sum and difference are halved like the receiver's mono
            // and L-R.
            for (int mode = 0; mode < kDeemphModes; ++mode) {
                float& dl = FDeemph[static_cast<size_t>(mode)][0];
                float& dr = FDeemph[static_cast<size_t>(mode)][1];
                dl += (l - dl) * kDeemphCoef[mode];
                dr += (r - dr) * kDeemphCoef[mode];
                auto& pk = st.audioPeak[static_cast<size_t>(mode)];
                pk[acLeft] = std::max(pk[acLeft], std::fabs(dl));
                pk[acRight] = std::max(pk[acRight], std::fabs(dr));
                pk[acSum] = std::max(pk[acSum], 0.5f * std::fabs(dl + dr));
                pk[acDiff] = std::max(pk[acDiff], 0.5f * std::fabs(dl - dr));
            }
        }
        k = (k + 1 == kPilotPeriod) ? 0 : k + 1;
    }
    st.pilotKHz = static_cast<float>(2.0 * std::sqrt(sumI * sumI + sumQ * sumQ) / n);
    // The residual 38 kHz peak is the configured amplitude, not a measurement.
    st.res38Peak = res38;

    if (!FNoiseOnly) {
        // Loudness control towards the station's MPX power; it holds still in pauses.
        const double blockPower = st.sumSq / n;
        const double target = kMpxPowerRefKHz2 * std::pow(10.0, FStation.mpxPowerDbr / 10.0);
        if (blockPower > target * 0.05) {
            if (FPowerAvg <= 0) {
                FPowerAvg = blockPower;
            }
            FPowerAvg += (blockPower - FPowerAvg) * (settling ? 0.1 : 0.03);
            const double errDb = 10.0 * std::log10(target / FPowerAvg);
            FGain *= static_cast<float>(std::pow(10.0, (settling ? 0.04 : 0.01) * errDb / 20.0));
            // The gain stays within 0.5 to 400.
            FGain = std::clamp(FGain, 0.5f, 400.0f);
        }
    }
    // The ring slot is overwritten; Block recognises stale slots by their index.
    FBlocks[static_cast<size_t>(st.index % kBlockRing)] = st;
    FPos += n;
}

} // namespace vsim
