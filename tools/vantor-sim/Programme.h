// Programme audio of a simulated station: music-like and speech-like test signals, stereo,
// generated directly at the composite sample rate so that no resampling is needed.
#pragma once

#include "BandPlan.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vsim {

inline constexpr int kMpxRate = 192000; // composite sample rate, Hz

// Small fast generator; every station owns its own, seeded from its frequency.
class Rng {
public:
    explicit Rng(uint64_t seed) : FState(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t Next() {
        FState ^= FState << 13;
        FState ^= FState >> 7;
        FState ^= FState << 17;
        return FState;
    }
    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [-1, 1), float precision.
    float Symmetric() {
        return static_cast<float>(static_cast<int32_t>(Next() >> 32)) * (1.0f / 2147483648.0f);
    }

private:
    uint64_t FState;
};

// Direct-form biquad section (transposed form II).
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
    float Process(float x) {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    static Biquad LowPass(double fc, double q, double fs);
    static Biquad HighPass(double fc, double q, double fs);
    static Biquad BandPass(double fc, double q, double fs);
};

// Band-limited periodic waveform read with a 32-bit phase accumulator.
class WaveTable {
public:
    // harmonics[k] is the amplitude of harmonic k + 1.
    explicit WaveTable(const std::vector<float>& harmonics);
    float At(uint32_t phase) const {
        const uint32_t i = phase >> kShift;
        const float frac = static_cast<float>(phase & kMask) * (1.0f / static_cast<float>(kMask + 1));
        return FTable[i] + (FTable[i + 1] - FTable[i]) * frac;
    }

private:
    static constexpr int kBits = 12;
    static constexpr uint32_t kShift = 32 - kBits;
    static constexpr uint32_t kMask = (1u << kShift) - 1;
    std::array<float, (1 << kBits) + 1> FTable{};
};

class Programme {
public:
    Programme(ProgrammeKind kind, uint64_t seed);

    // Renders n samples of left and right audio, nominal peak about 1.
    void Render(float* left, float* right, int n);
    // Whether music (rather than speech) is on air right now.
    [[nodiscard]] bool IsMusic() const { return FMusicNow; }

private:
    struct Voice {
        const WaveTable* table = nullptr;
        uint32_t phase = 0;
        uint32_t step = 0;
        float env = 0;
        float decay = 0.9999f;
        float gainL = 0, gainR = 0;
        int attack = 0;
    };
    void NextMusicStep();
    void NextSyllable();
    void StartNote(Voice& v, double freq, float level, double decaySeconds, float pan);
    float RenderMusicSample(float& left, float& right);
    float RenderSpeechSample();

    Rng FRng;
    bool FMusicNow = true;
    int64_t FSample = 0;
    int64_t FSegmentEnd = 0;

    // Music.
    std::array<Voice, 7> FVoices{}; // bass, three pad notes, lead, two spare
    int FStep = 0;                  // eighth notes since start
    int64_t FNextStep = 0;
    int FKey = 0;
    int FSamplesPerEighth = kMpxRate / 4;
    float FKickEnv = 0;
    double FKickPhase = 0;
    double FKickFreq = 0;
    float FHatEnv = 0;
    float FSnareEnv = 0;
    Biquad FHatFilter;
    Biquad FSnareFilter;

    // Speech.
    int64_t FSyllableEnd = 0;
    uint32_t FGlottalPhase = 0;
    double FPitch = 120;
    double FPitchBase = 120;
    double FPitchGlide = 0;
    float FSpeechEnv = 0;
    float FSpeechTarget = 0;
    float FFricative = 0;
    int FFricativeLeft = 0;
    Biquad FFormant1, FFormant2, FFormant3, FFricFilter;
    int FSpeaker = 0;
    int64_t FSpeakerEnd = 0;
};

} // namespace vsim
