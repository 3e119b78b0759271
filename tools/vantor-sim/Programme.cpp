/*
 * Synthesises a station's programme audio at the composite rate. Render walks sample by sample and
 * switches between a music generator and a speech generator by segment. Each generator renews its
 * parameters only at event boundaries: NextMusicStep once per eighth note, NextSyllable once per
 * syllable. Oscillators are 32-bit phase accumulators read through normalised wavetables built on
 * first use. Snare, hat and fricatives are filtered noise, and every envelope decays by a
 * per-sample factor. All randomness comes from the one seeded Rng, so a given seed and kind give
 * the same audio.
 */
#include "Programme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vsim {
namespace {

// Per-sample increment of a 32-bit phase that wraps once per cycle: 440 Hz gives 440 / 192000 ×
// 2^32 ≈ 9,842,633.
uint32_t PhaseStep(double freq) {
    return static_cast<uint32_t>(freq / kMpxRate * 4294967296.0);
}

// Equal-tempered pitch with note 69 at 440 Hz; note 36 gives 440 × 2^(−33/12) ≈ 65.4 Hz.
double MidiToHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Each table is a function-local static, so it is built on the first call and shared by every
// Programme; the lists are harmonic amplitudes, and more harmonics give a brighter tone.
const WaveTable& SineTable() {
    static const WaveTable t({1.0f});
    return t;
}
const WaveTable& BassTable() {
    static const WaveTable t({1.0f, 0.5f, 0.3f, 0.2f, 0.1f, 0.05f});
    return t;
}
const WaveTable& PadTable() {
    static const WaveTable t({1.0f, 0.4f, 0.25f, 0.15f, 0.1f, 0.07f, 0.05f, 0.03f});
    return t;
}
const WaveTable& LeadTable() {
    static const WaveTable t({1.0f, 0.6f, 0.45f, 0.3f, 0.25f, 0.2f, 0.15f, 0.1f, 0.08f, 0.06f});
    return t;
}
const WaveTable& BuzzTable() {
    // Forty harmonics at 1/k give a bright, sawtooth-like buzz that serves as the glottal source
    // for the formant filters.
    static const WaveTable t = [] {
        std::vector<float> h;
        for (int k = 1; k <= 40; ++k) {
            h.push_back(1.0f / static_cast<float>(k));
        }
        return WaveTable(h);
    }();
    return t;
}

// Centre frequencies in Hz of three formant band-passes; NextSyllable picks one row per voiced
// syllable.
struct Vowel {
    double f1, f2, f3;
};
constexpr Vowel kVowels[] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240},
                             {530, 1840, 2480}, {570, 840, 2410},  {440, 1020, 2240}};

} // namespace

// Every coefficient is divided by a0, so Process can treat the leading feedback coefficient as 1;
// w is fc in radians per sample, and alpha sets the width through q.
Biquad Biquad::LowPass(double fc, double q, double fs) {
    const double w = 2 * std::numbers::pi * fc / fs, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    Biquad b;
    b.b0 = static_cast<float>((1 - c) / 2 / a0);
    b.b1 = static_cast<float>((1 - c) / a0);
    b.b2 = b.b0;
    b.a1 = static_cast<float>(-2 * c / a0);
    b.a2 = static_cast<float>((1 - alpha) / a0);
    return b;
}

Biquad Biquad::HighPass(double fc, double q, double fs) {
    const double w = 2 * std::numbers::pi * fc / fs, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    Biquad b;
    b.b0 = static_cast<float>((1 + c) / 2 / a0);
    b.b1 = static_cast<float>(-(1 + c) / a0);
    b.b2 = b.b0;
    b.a1 = static_cast<float>(-2 * c / a0);
    b.a2 = static_cast<float>((1 - alpha) / a0);
    return b;
}

Biquad Biquad::BandPass(double fc, double q, double fs) {
    const double w = 2 * std::numbers::pi * fc / fs, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    Biquad b;
    b.b0 = static_cast<float>(alpha / a0);
    b.b1 = 0;
    b.b2 = static_cast<float>(-alpha / a0);
    b.a1 = static_cast<float>(-2 * c / a0);
    b.a2 = static_cast<float>((1 - alpha) / a0);
    return b;
}

// Samples one period at 4096 points plus one: the loop runs to i = n, where every sine is back at
// zero phase, so FTable[4096] equals FTable[0] and At can read FTable[i + 1] for i = 4095 without
// wrapping. The table is then scaled so its largest magnitude is 1.
WaveTable::WaveTable(const std::vector<float>& harmonics) {
    const int n = 1 << kBits;
    float peak = 0;
    for (int i = 0; i <= n; ++i) {
        double v = 0;
        for (size_t k = 0; k < harmonics.size(); ++k) {
            v += harmonics[k] * std::sin(2 * std::numbers::pi * static_cast<double>(k + 1) * i / n);
        }
        FTable[static_cast<size_t>(i)] = static_cast<float>(v);
        peak = std::max(peak, std::fabs(static_cast<float>(v)));
    }
    for (float& v : FTable) {
        v /= peak;
    }
}

Programme::Programme(ProgrammeKind kind, uint64_t seed) : FRng(seed) {
    FKey = static_cast<int>(FRng.Next() % 12);
    // Tempo between 96 and 132 beats per minute.
    const int bpm = 96 + static_cast<int>(FRng.Next() % 37);
    // At 120 bpm this is 192000 × 60 / 120 / 2 = 48000 samples, a quarter second per eighth.
    FSamplesPerEighth = kMpxRate * 60 / bpm / 2;
    FHatFilter = Biquad::HighPass(7000, 0.7, kMpxRate);
    FSnareFilter = Biquad::BandPass(1800, 0.7, kMpxRate);
    FFricFilter = Biquad::HighPass(4500, 0.7, kMpxRate);
    FMusicNow = kind != ProgrammeKind::Speech;
    // Music and Speech programmes get a segment of a million seconds that never ends in practice,
    // so only Mixed ones alternate.
    FSegmentEnd = static_cast<int64_t>(kMpxRate) * (kind == ProgrammeKind::Mixed ? 40 : 1000000);
    FSpeaker = static_cast<int>(FRng.Next() % 2);
    FPitchBase = FSpeaker ? 195 : 115;
}

// The phase is left running so a retriggered voice does not click, and the table is not set here;
// callers assign it.
void Programme::StartNote(Voice& v, double freq, float level, double decaySeconds, float pan) {
    v.step = PhaseStep(freq);
    v.env = 0;
    // Linear attack over 384 samples, 2 ms at the composite rate.
    v.attack = 384;
    // Per-sample factor that brings the envelope down to 1/e after decaySeconds.
    v.decay = static_cast<float>(std::exp(-1.0 / (decaySeconds * kMpxRate)));
    // Constant-power pan, pan in [-1, 1].
    const double angle = (pan + 1) * std::numbers::pi / 4;
    // pan −1 gives angle 0 (all left); 0 gives π/4, 0.707 × level on each side; cos² + sin² = 1
    // keeps the power constant.
    v.gainL = level * static_cast<float>(std::cos(angle));
    v.gainR = level * static_cast<float>(std::sin(angle));
}

void Programme::NextMusicStep() {
    static constexpr int kProgression[] = {0, 7, 9, 5};
    static constexpr bool kMinor[] = {false, false, true, false};
    // Eight eighths per chord, four chords per cycle. Example: key 2 at step 16 gives chord 2,
    // root 11 and a minor third, so the pad plays MIDI 71, 74 and 78 and the bass MIDI 47.
    const int chord = (FStep / 8) % 4;
    const int root = FKey + kProgression[chord];
    const int third = kMinor[chord] ? 3 : 4;
    if (FStep % 2 == 0) {
        StartNote(FVoices[0], MidiToHz(36 + root), 0.35f, 0.6, 0.0f);
    }
    if (FStep % 8 == 0) {
        StartNote(FVoices[1], MidiToHz(60 + root), 0.13f, 2.5, -0.7f);
        StartNote(FVoices[2], MidiToHz(60 + root + third), 0.13f, 2.5, 0.0f);
        StartNote(FVoices[3], MidiToHz(60 + root + 7), 0.13f, 2.5, 0.7f);
        for (int i = 1; i <= 3; ++i) {
            FVoices[static_cast<size_t>(i)].table = &PadTable();
        }
    }
    if (FRng.Uniform() < 0.7) {
        static constexpr int kTones[] = {0, 2, 4, 7, 9, 12};
        const int tone = kTones[FRng.Next() % 6];
        StartNote(FVoices[4], MidiToHz(72 + FKey + tone), 0.22f, 0.35, 0.35f);
    }
    // Voices 5 and 6 never receive a table here, so RenderMusicSample skips them.
    FVoices[0].table = &BassTable();
    FVoices[4].table = &LeadTable();
    // Kick on steps 0 mod 4 and snare on 2 mod 4 alternate each quarter note; the hat retriggers
    // every eighth.
    if (FStep % 4 == 0) {
        FKickEnv = 0.55f;
        FKickFreq = 110;
    }
    if (FStep % 4 == 2) {
        FSnareEnv = 0.3f;
    }
    FHatEnv = 0.07f;
    ++FStep;
}

void Programme::NextSyllable() {
    // Pauses last 250 to 599 ms, syllables 120 to 279 ms.
    const bool pause = FRng.Uniform() < 0.15;
    const int ms =
        pause ? 250 + static_cast<int>(FRng.Next() % 350) : 120 + static_cast<int>(FRng.Next() % 160);
    FSyllableEnd = FSample + static_cast<int64_t>(kMpxRate) * ms / 1000;
    // FSpeakerEnd starts at 0, so the first syllable already switches speaker; each turn then
    // lasts 6 to 11 seconds.
    if (FSample >= FSpeakerEnd) {
        FSpeaker ^= 1;
        FPitchBase = FSpeaker ? 195 : 115;
        FSpeakerEnd = FSample + static_cast<int64_t>(kMpxRate) * (6 + static_cast<int>(FRng.Next() % 6));
    }
    // A pause only lowers the target; filters and pitch keep their last values while the envelope
    // glides down.
    if (pause) {
        FSpeechTarget = 0;
        return;
    }
    const Vowel& v = kVowels[FRng.Next() % std::size(kVowels)];
    FFormant1 = Biquad::BandPass(v.f1, 5, kMpxRate);
    FFormant2 = Biquad::BandPass(v.f2, 8, kMpxRate);
    FFormant3 = Biquad::BandPass(v.f3, 10, kMpxRate);
    FPitch = FPitchBase * (0.9 + 0.25 * FRng.Uniform());
    // Per-sample factor that lowers the pitch by 15% over the syllable.
    FPitchGlide = std::pow(0.85, 1.0 / (kMpxRate * ms / 1000.0));
    FSpeechTarget = 0.6f + 0.4f * static_cast<float>(FRng.Uniform());
    if (FRng.Uniform() < 0.35) {
        FFricative = 0.5f;
        FFricativeLeft = kMpxRate * 40 / 1000;
    }
}

float Programme::RenderMusicSample(float& left, float& right) {
    float l = 0, r = 0;
    for (Voice& v : FVoices) {
        if (!v.table) {
            continue;
        }
        // Linear rise during the attack, then exponential decay by the voice's factor.
        if (v.attack > 0) {
            --v.attack;
            v.env = 1.0f - static_cast<float>(v.attack) / 384.0f;
        } else {
            v.env *= v.decay;
        }
        const float s = v.table->At(v.phase) * v.env;
        v.phase += v.step;
        l += s * v.gainL;
        r += s * v.gainR;
    }
    if (FKickEnv > 1e-4f) {
        const float s = SineTable().At(static_cast<uint32_t>(FKickPhase)) * FKickEnv;
        // The kick keeps a double phase modulo 2^32 because its frequency changes every sample;
        // from 110 Hz at 0.99997 per sample it reaches the 45 Hz floor after about 30,000 samples,
        // 0.16 s.
        FKickPhase = std::fmod(FKickPhase + FKickFreq / kMpxRate * 4294967296.0, 4294967296.0);
        FKickFreq = std::max(45.0, FKickFreq * 0.99997);
        FKickEnv *= 0.99996f;
        l += s;
        r += s;
    }
    // Each noise source runs only while its envelope is above 1e-4; the unequal channel gains set
    // snare and hat slightly apart in stereo.
    if (FSnareEnv > 1e-4f) {
        const float s = FSnareFilter.Process(FRng.Symmetric()) * FSnareEnv;
        FSnareEnv *= 0.99993f;
        l += s * 0.8f;
        r += s;
    }
    if (FHatEnv > 1e-4f) {
        const float s = FHatFilter.Process(FRng.Symmetric()) * FHatEnv;
        FHatEnv *= 0.9997f;
        l += s;
        r += s * 0.5f;
    }
    left = l;
    right = r;
    return l;
}

float Programme::RenderSpeechSample() {
    if (FSample >= FSyllableEnd) {
        NextSyllable();
    }
    // Syllable envelope: fast rise, and fall towards the end of the syllable.
    const float target = (FSyllableEnd - FSample < kMpxRate / 25) ? 0.0f : FSpeechTarget;
    FSpeechEnv += (target - FSpeechEnv) * 0.0012f;
    FPitch *= FPitchGlide;
    FGlottalPhase += PhaseStep(FPitch);
    float s = 0;
    // Formant filters only run while the envelope is audible, so their state is held through
    // silences.
    if (FSpeechEnv > 1e-4f) {
        const float buzz = BuzzTable().At(FGlottalPhase);
        s = (FFormant1.Process(buzz) * 2.2f + FFormant2.Process(buzz) * 1.6f +
             FFormant3.Process(buzz) * 1.0f) *
            FSpeechEnv;
    }
    // Fricative noise is added regardless of the syllable envelope.
    if (FFricativeLeft > 0) {
        --FFricativeLeft;
        s += FFricFilter.Process(FRng.Symmetric()) * FFricative;
    }
    return s;
}

void Programme::Render(float* left, float* right, int n) {
    // FSample keeps counting across calls, so segments, steps and syllables carry on between
    // buffers.
    for (int i = 0; i < n; ++i, ++FSample) {
        if (FSample >= FSegmentEnd) {
            // Mixed programmes alternate 40 s of music with 20 s of talk.
            FMusicNow = !FMusicNow;
            FSegmentEnd = FSample + static_cast<int64_t>(kMpxRate) * (FMusicNow ? 40 : 20);
        }
        if (FMusicNow) {
            // FNextStep starts at 0 and falls behind while speech runs, so the first music sample
            // and the first one after talk each start a step at once.
            if (FSample >= FNextStep) {
                NextMusicStep();
                FNextStep = FSample + FSamplesPerEighth;
            }
            RenderMusicSample(left[i], right[i]);
        } else {
            const float s = RenderSpeechSample();
            left[i] = s;
            right[i] = s;
        }
    }
}

} // namespace vsim
