// One station's transmitter chain: programme, audio processing (pre-emphasis, 15 kHz low-pass,
// loudness control towards the station's MPX power, peak limiter), stereo encoder with pilot,
// RDS on 57 kHz and an optional SCA, plus the reception noise of its RF level. It keeps the
// latest samples and per-block measurements that any number of receivers read.
#pragma once

#include "BandPlan.h"
#include "Programme.h"
#include "RdsEncoder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vsim {

inline constexpr int kBlockSamples = 1920; // 10 ms at the composite rate
inline constexpr int kAudioDecim = 4;      // audio rings run at 48 kHz
inline constexpr int kAudioRate = kMpxRate / kAudioDecim;
inline constexpr int kAudioBlock = kBlockSamples / kAudioDecim;
inline constexpr int kDeemphModes = 3;  // flat, 50 us, 75 us
inline constexpr int kIfHistHalf = 160; // instantaneous-frequency histogram covers +-160 kHz

// Audio channels measured per block.
enum AudioChannel { acLeft = 0, acRight = 1, acSum = 2, acDiff = 3, acCount = 4 };

// Measurements of one 10 ms block of the composite.
struct BlockStats {
    int64_t index = -1;  // block number: first sample / kBlockSamples
    float maxPos = 0;    // largest positive deviation, kHz
    float maxNeg = 0;    // largest negative deviation (magnitude), kHz
    double sumSq = 0;    // sum of squared deviation, kHz^2
    float pilotKHz = 0;  // pilot amplitude by synchronous detection, kHz
    float rdsPeak = 0;   // peak of the RDS subcarrier, kHz
    float res38Peak = 0; // residual 38 kHz carrier, kHz
    // Peak audio levels in kHz of deviation, per receiver de-emphasis and channel.
    std::array<std::array<float, acCount>, kDeemphModes> audioPeak{};
    bool music = true;
};

// Measurements over a run of blocks, as one basic frame reports them.
struct WindowStats {
    int64_t first = -1, last = -1; // the blocks asked for
    int blocks = 0;                // of them, the blocks still held
    float maxPos = 0, maxNeg = 0, rdsPeak = 0, res38Peak = 0;
    double sumSq = 0, pilotSum = 0;
    std::array<std::array<float, acCount>, kDeemphModes> audioPeak{};
};

class StationSynth {
public:
    // noiseOnly: the composite of an empty channel (FM noise, no programme).
    StationSynth(const Station& station, uint64_t seed, bool noiseOnly = false);

    [[nodiscard]] const Station& Info() const { return FStation; }
    [[nodiscard]] bool NoiseOnly() const { return FNoiseOnly; }

    // Synthesizes whole blocks until at least `sample` (absolute composite sample number).
    // After a long pause the station restarts shortly before `sample` (with a settling pre-roll).
    void AdvanceTo(int64_t sample);
    // Samples synthesized so far (absolute), a multiple of kBlockSamples.
    [[nodiscard]] int64_t Position() const { return FPos; }
    // > 0: once started, the station makes at most this many blocks before each `sample` asked
    // for and skips the rest, its processing carrying on as if it had made them. A simulator on
    // a virtual clock samples a day in minutes that way; 0 (the default) makes every block.
    void SetSparseBlocks(int Blocks) { FSparseBlocks = Blocks; }

    // Stats of block `index`, or nullptr when it is not held (too old or not yet made).
    [[nodiscard]] const BlockStats* Block(int64_t index) const;
    // The blocks first..last taken together. Receivers tuned here whose frames fall into the
    // same 10 ms block ask for the same run (every receiver on a 400 ms schedule asks for the
    // 40 blocks since its last frame), so the last few runs are kept and handed out again.
    [[nodiscard]] const WindowStats& Window(int64_t first, int64_t last);

    // The n latest composite samples (kHz), n <= kRingSamples.
    void LatestMpx(float* out, int n) const;
    // The n latest RDS subcarrier samples (kHz).
    void LatestRds(float* out, int n) const;
    // The n latest samples of the pilot tone alone, and of the residual 38 kHz carrier (kHz).
    void LatestPilot(float* out, int n) const;
    void LatestResidual38(float* out, int n) const;
    // The n latest audio samples at 48 kHz (kHz of deviation, pre-emphasized as transmitted).
    void LatestAudio(float* left, float* right, int n) const;

    // Instantaneous-frequency distribution over the latest blocks: fraction of time spent in
    // each 1 kHz bin from -kIfHistHalf to +kIfHistHalf. Cached per block.
    [[nodiscard]] const std::vector<float>& IfHistogram();

    // RDS state as transmitted.
    [[nodiscard]] const RdsEncoder& Rds() const { return *FRds; }
    // The wall clock the RDS clock-time groups follow (tests fix it, so the
    // groups on air do not depend on when a minute begins).
    void SetRdsClock(std::time_t (*Clock)()) { FRds->SetClock(Clock); }
    [[nodiscard]] bool MusicNow() const { return FProgramme.IsMusic(); }
    [[nodiscard]] bool TrafficAnnouncement() const { return FTA; }
    [[nodiscard]] bool TextB() const { return FTextB; }

    static constexpr int kRingSamples = 16384;
    static constexpr int kAudioRing = 4096;
    static constexpr int kBlockRing = 512;

private:
    void SynthBlock();

    const Station& FStation;
    bool FNoiseOnly;
    Programme FProgramme;
    std::unique_ptr<RdsEncoder> FRds;
    Rng FRng;
    int64_t FPos = -1; // -1: never started
    int64_t FSettleUntil = 0;
    int FSparseBlocks = 0;

    // Processing state.
    float FGain = 20.0f;
    double FPowerAvg = 0;
    float FLimiter = 1.0f;
    float FLevelerEnv = 0.0f;
    float FCeiling = 60.0f;
    Biquad FPreL, FPreR;
    std::array<Biquad, 4> FLpL, FLpR;
    float FNoiseRms = 0;
    float FNoisePrev = 0;
    int FBitAcc = 0;
    int FBit = 0;
    uint32_t FScaPhase = 0;
    uint32_t FScaModPhase = 0;
    std::array<std::array<float, 2>, kDeemphModes> FDeemph{};
    bool FTA = false;
    bool FTextB = false;

    std::vector<float> FMpxRing, FRdsRing, FAudioL, FAudioR;
    std::vector<BlockStats> FBlocks;
    std::vector<float> FLeftBuf, FRightBuf;
    std::vector<float> FHist;
    int64_t FHistBlock = -1;
    std::array<WindowStats, 8> FWindows{};
    size_t FNextWindow = 0;
};

} // namespace vsim
