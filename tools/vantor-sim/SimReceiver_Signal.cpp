// Signal frames of the simulated receiver: oscilloscope traces, MPX/audio spectra, the IF
// spectrum of the tuned channel and its neighbours, and the stereo measure's L/R pairs.
#include "SimReceiver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vsim {
namespace {

constexpr float kFullDevKHz = 75.0f;     // 0 dBr of the MPX and audio spectra, 100 % of the audio traces
constexpr float kSpectrumRef = 16384.0f; // spectrum sample of a full-deviation sine
// Full scale of a signed scope sample. ScopeSample clamps to plus or minus this value, so -32768
// never occurs.
constexpr float kScopeFull = 32767.0f;
constexpr float kMpxScopeKHz = 150.0f;   // MPX and pilot traces span +-150 kHz
constexpr float kScaScopeKHz = 15.0f;    // subcarrier traces span +-15 kHz
constexpr float kAudioScopePct = 200.0f; // audio traces span +-200 %
constexpr double kIfFloorDbuV = -8.0;    // noise per 1 kHz bin behind the attenuator
// Reference level of the IF spectrum in dB. It is sent as ScaleRef and also subtracted before the
// dB-to-linear step, so a bin at att + agc - 30 dB maps to 0.
constexpr double kIfScaleRef = -30.0;

// Maps an amplitude in kHz of deviation linearly onto an unsigned spectrum sample: 75 kHz gives
// 16384 and 37.5 kHz gives 8192. Negative values clamp to 0, and anything above about 300 kHz
// saturates at 65535.
uint16_t SpectrumSample(double amplitudeKHz) {
    return static_cast<uint16_t>(
        std::clamp(std::lround(amplitudeKHz / kFullDevKHz * kSpectrumRef), 0L, 65535L));
}

// Scales a value against a symmetric full scale into a signed scope sample, clamped to plus or
// minus 32767. Example: 75 kHz on the 150 kHz MPX scale is 0.5 x 32767 = 16383.5, which lround
// takes to 16384.
int16_t ScopeSample(double value, double fullScale) {
    return static_cast<int16_t>(std::clamp(std::lround(value / fullScale * kScopeFull), -32767L, 32767L));
}

} // namespace

// Produces n de-emphasised audio samples per channel from the station's latest audio, or from
// noise when the station is noise-only. It reads 256 extra samples before the requested span and
// runs the one-pole filter over all of them, but writes only the last n, so the filter has settled
// before output starts. When mono is forced or the station is not stereo, both outputs carry the
// mean of the two channels.
void SimReceiver::Audio(const Reception& rx, int n, float* left, float* right) {
    constexpr int kSettle = 256;
    std::vector<float> l(static_cast<size_t>(n + kSettle)), r(static_cast<size_t>(n + kSettle));
    const StationSynth& syn = *rx.synth;
    if (syn.NoiseOnly()) {
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = 20.0f * FRng.Symmetric();
            r[i] = 20.0f * FRng.Symmetric();
        }
    } else {
        syn.LatestAudio(l.data(), r.data(), n + kSettle);
    }
    static constexpr float kDeemphCoef[] = {1.0f, 0.340759f, 0.242372f};
    // A deemphasis setting outside the table falls back to index 0, whose coefficient 1 passes the
    // input through unchanged. The other two are the same per-sample smoothing factors that
    // StationSynth uses for its peak measurement.
    const float a = kDeemphCoef[FSw.deemphasis < DMPH_COUNT ? FSw.deemphasis : 0];
    // Starting the filter state at the first input avoids a step from zero at the head of the
    // settle span.
    float dl = l[0], dr = r[0];
    const bool mono = FSw.stereo == SWSTEREO_FMONO || !syn.Info().stereo;
    for (int i = 0; i < n + kSettle; ++i) {
        dl += (l[static_cast<size_t>(i)] - dl) * a;
        dr += (r[static_cast<size_t>(i)] - dr) * a;
        // Only samples after the settle span are written, so the output index k = i - 256 runs
        // from 0 to n-1.
        if (i >= kSettle) {
            const int k = i - kSettle;
            left[k] = mono ? 0.5f * (dl + dr) : dl;
            right[k] = mono ? 0.5f * (dl + dr) : dr;
        }
    }
}

// Builds one signal record for time nowMs. The reception at that moment is taken once and handed
// to either the spectrum or the scope builder, chosen by FSignal; that builder fills the samples,
// rate and scale fields.
QByteArray SimReceiver::SignalFrame(int64_t nowMs) {
    const Reception rx = Receive(nowMs);
    RES_RMT_PER_SIGNAL rec{};
    rec.Header = Header(ID_RES_RMT_PER_SIGNAL, sizeof(rec));
    rec.InterfaceCode = 1;
    rec.Source = FSignalSource;
    if (FSignal == SignalKind::Fft) {
        rec.IsFFT = 1;
        SpectrumFrame(rec, rx);
    } else {
        rec.IsFFT = 0;
        ScopeFrame(rec, rx);
    }
    return RecordBytes(rec);
}

// Fills an FFT record for the selected source. SrcRef, ScaleRef and AGCGain get defaults here that
// only the IF branch overrides. MPX and pilot use a 1024-point FFT of the latest MPX, the
// subcarrier band a 2048-point one, and audio sources a 2048-point FFT of de-emphasised audio;
// only the lower half of the bins is sent.
void SimReceiver::SpectrumFrame(RES_RMT_PER_SIGNAL& rec, const Reception& rx) {
    const Window window = static_cast<Window>(FSignalWindow);
    std::vector<double> amp;
    rec.SrcRef = kSpectrumRef;
    rec.ScaleRef = 0.0f;
    rec.AGCGain = 0.0f;
    switch (FSignalSource) {
    case SRC_IF:
        IfSpectrum(rec, rx);
        return;
    case SRC_MPX:
    case SRC_PILOT: {
        // 0..96 kHz in 512 bins of 187.5 Hz.
        std::vector<float> x(1024);
        rx.synth->LatestMpx(x.data(), 1024);
        FAir.Fft1024().Amplitudes(x.data(), window, amp);
        // SRate is carried in kHz.
        rec.SRate = kMpxRate / 1000;
        rec.SigLength = 1024;
        for (int i = 0; i < 512; ++i) {
            const double f = 0.1875 * i;
            // For the pilot source only bins within 1 kHz of 19 kHz pass. 18.0 kHz is bin 96 and
            // 20.0625 kHz (bin 107) is already out, so bins 96 to 106 survive and every other bin
            // is 0.
            const bool pass = FSignalSource == SRC_MPX || std::fabs(f - 19.0) <= 1.0;
            rec.SignalU[i] = pass ? SpectrumSample(amp[static_cast<size_t>(i)]) : 0;
        }
        return;
    }
    case SRC_SCA: {
        // The subcarrier band around 57 kHz (RDS) or 38 kHz, 1024 bins of 93.75 Hz.
        std::vector<float> x(2048);
        rx.synth->LatestMpx(x.data(), 2048);
        FAir.Fft2048().Amplitudes(x.data(), window, amp);
        rec.SRate = kMpxRate / 1000;
        rec.SigLength = 2048;
        const double centre = FSw.sca == SCA_57 ? 57.0 : 38.0;
        for (int i = 0; i < 1024; ++i) {
            const double f = 0.09375 * i;
            // Only plus or minus 6 kHz around the centre is kept; for 57 kHz that is 51 to 63 kHz,
            // bins 544 to 672.
            rec.SignalU[i] = std::fabs(f - centre) <= 6.0 ? SpectrumSample(amp[static_cast<size_t>(i)]) : 0;
        }
        return;
    }
    default: {
        // Demodulated audio, 0..24 kHz in 1024 bins of 23.4 Hz.
        std::vector<float> l(2048), r(2048), x(2048);
        // Audio applies the receiver's de-emphasis and mono setting before the FFT.
        Audio(rx, 2048, l.data(), r.data());
        for (size_t i = 0; i < x.size(); ++i) {
            switch (FSignalSource) {
            case SRC_LEFT:
                x[i] = l[i];
                break;
            case SRC_RIGHT:
                x[i] = r[i];
                break;
            case SRC_LMR:
                x[i] = 0.5f * (l[i] - r[i]);
                break;
            // Any other audio source shows the mono sum.
            default:
                x[i] = 0.5f * (l[i] + r[i]);
                break;
            }
        }
        FAir.Fft2048().Amplitudes(x.data(), window, amp);
        rec.SRate = kAudioRate / 1000;
        rec.SigLength = 2048;
        for (int i = 0; i < 1024; ++i) {
            rec.SignalU[i] = SpectrumSample(amp[static_cast<size_t>(i)]);
        }
        return;
    }
    }
}

// Every bin starts with an exponentially distributed noise power around the floor. On RF input,
// each band-plan station near enough adds its instantaneous-frequency histogram scaled by its
// linear power. The bins are then converted to dB, an AGC value is taken from the peak, and each
// bin is mapped back to a linear sample.
void SimReceiver::IfSpectrum(RES_RMT_PER_SIGNAL& rec, const Reception& rx) {
    // 1024 bins of 1 kHz centred on the tuned frequency. The spectrum of each FM signal follows
    // the distribution of its instantaneous frequency (wideband FM), spread over its RF power.
    constexpr int kBins = 1024;
    constexpr int kHalf = kBins / 2;
    // Each attenuator step counts 10 dB. The floor is raised by att here and att is subtracted
    // again on output, so the displayed floor stays put while stations drop by att.
    const double att = 10.0 * static_cast<int>(rx.att);
    std::vector<double> power(kBins);
    const double floorLin = std::pow(10.0, (kIfFloorDbuV + att) / 10.0);
    for (double& p : power) {
        // Minus the log of a uniform value is exponential with mean 1; the 1e-12 lower bound keeps
        // the log away from zero.
        p = floorLin * -std::log(std::max(1e-12, FRng.Uniform()));
    }
    if (FSw.input == SINPUT_RF) {
        const int64_t sample = Air::SampleAt(FNow);
        for (const Station& s : BandPlan()) {
            const int32_t offset = s.freqKHz - FSw.frequency;
            // A station whose histogram cannot reach any of the 1024 bins is skipped.
            if (std::abs(offset) > kHalf + kIfHistHalf) {
                continue;
            }
            StationSynth& syn = FAir.Synth(s);
            syn.AdvanceTo(sample);
            const std::vector<float>& hist = syn.IfHistogram();
            // Only the tuned station, recognised by address, gets the current fading added.
            const double level = s.levelDbuV + (&s == rx.station ? FFading : 0.0);
            const double total = std::pow(10.0, level / 10.0);
            for (int b = -kIfHistHalf; b <= kIfHistHalf; ++b) {
                // The tuned frequency sits at bin 512, so a station 100 kHz above it lands with b
                // = 0 in bin 612.
                const int j = offset + b + kHalf;
                if (j < 0 || j >= kBins) {
                    continue;
                }
                // Resolution bandwidth: a little of each bin spills into its neighbours.
                const size_t h = static_cast<size_t>(b + kIfHistHalf);
                const double centre = hist[h];
                const double side =
                    0.5 * ((h > 0 ? hist[h - 1] : 0.0) + (h + 1 < hist.size() ? hist[h + 1] : 0.0));
                // Each histogram cell gives 0.6 to its own bin and 0.2 to each neighbour through
                // the side terms. Its power is therefore kept, except at the histogram's two ends.
                power[static_cast<size_t>(j)] += total * (0.6 * centre + 0.4 * side);
            }
        }
    }
    double peak = -200;
    std::vector<double> db(kBins);
    for (int i = 0; i < kBins; ++i) {
        db[static_cast<size_t>(i)] = 10.0 * std::log10(power[static_cast<size_t>(i)]);
        peak = std::max(peak, db[static_cast<size_t>(i)]);
    }
    // The IF gain control backs off so that the strongest bin stays inside the converter's range.
    const double agc = std::max(0.0, std::round(peak - att - 60.0));
    rec.SRate = kBins;
    rec.SigLength = kBins;
    rec.SrcRef = 1.0f;
    rec.ScaleRef = static_cast<float>(kIfScaleRef);
    rec.AGCGain = static_cast<float>(agc);
    for (int i = 0; i < kBins; ++i) {
        // The -1 maps a bin at att + agc - 30 dB to 0. The -8 dB floor with att and agc at 0 gives
        // 10^(22/20) - 1, about 11.6, sent as 12.
        const double u = std::pow(10.0, (db[static_cast<size_t>(i)] - att - agc - kIfScaleRef) / 20.0) - 1.0;
        rec.SignalU[i] = static_cast<uint16_t>(std::clamp(std::lround(u), 0L, 65535L));
    }
}

// Fills a time-domain record of 1024 samples at the MPX rate, or at the audio rate for audio
// sources. SrcRef is the int16 full scale, and ScaleRef is set per branch.
void SimReceiver::ScopeFrame(RES_RMT_PER_SIGNAL& rec, const Reception& rx) {
    constexpr int n = 1024;
    std::vector<float> x(n);
    rec.SrcRef = kScopeFull;
    rec.AGCGain = 0.0f;
    rec.SRate = kMpxRate / 1000;
    rec.SigLength = n;
    switch (FSignalSource) {
    case SRC_IF: {
        // The IF carrier swinging with the deviation; amplitude follows the antenna level.
        rx.synth->LatestMpx(x.data(), n);
        constexpr float kFill = 0.7f;
        const bool rf = FSw.input == SINPUT_RF;
        rec.ScaleRef = static_cast<float>(std::sqrt(2.0) / (10.0 * kFill));
        // On RF input AGCGain carries the antenna level in dBuV. Otherwise the trace is faint
        // noise and AGCGain is 0.
        rec.AGCGain = static_cast<float>(rf ? rx.levelDbuV : 0.0);
        for (int i = 0; i < n; ++i) {
            // The MPX value is the instantaneous frequency in kHz. Dividing it by samples per
            // millisecond gives cycles per sample, which times 2 pi is the phase step.
            FIfPhase += 2 * std::numbers::pi * x[static_cast<size_t>(i)] / (kMpxRate / 1000.0);
            const double v = rf ? kFill * std::cos(FIfPhase) : 0.002 * FRng.Symmetric();
            rec.SignalS[i] = static_cast<int16_t>(std::lround(v * kScopeFull));
        }
        // FIfPhase persists between frames so the trace continues. Reducing it modulo 2 pi keeps
        // it small enough for double precision.
        FIfPhase = std::fmod(FIfPhase, 2 * std::numbers::pi);
        return;
    }
    case SRC_MPX:
    case SRC_PILOT:
        if (FSignalSource == SRC_MPX) {
            rx.synth->LatestMpx(x.data(), n);
        } else {
            rx.synth->LatestPilot(x.data(), n);
        }
        rec.ScaleRef = kMpxScopeKHz;
        for (int i = 0; i < n; ++i) {
            rec.SignalS[i] = ScopeSample(x[static_cast<size_t>(i)], kMpxScopeKHz);
        }
        return;
    case SRC_SCA:
        // SCA_57 shows the RDS signal alone; any other setting shows the residual 38 kHz carrier.
        if (FSw.sca == SCA_57) {
            rx.synth->LatestRds(x.data(), n);
        } else {
            rx.synth->LatestResidual38(x.data(), n);
        }
        rec.ScaleRef = kScaScopeKHz;
        for (int i = 0; i < n; ++i) {
            rec.SignalS[i] = ScopeSample(x[static_cast<size_t>(i)], kScaScopeKHz);
        }
        return;
    case SRC_LRMEASURE: {
        // 512 simultaneous left/right pairs, interleaved, in percent of full deviation.
        std::vector<float> l(n / 2), r(n / 2);
        Audio(rx, n / 2, l.data(), r.data());
        rec.ScaleRef = kAudioScopePct;
        // Interleaving doubles the sample count per second, so the rate is twice the audio rate.
        rec.SRate = 2 * kAudioRate / 1000;
        for (int j = 0; j < n / 2; ++j) {
            // Percent of full deviation: 75 kHz is 100 %, which on the plus or minus 200 % scale
            // becomes 16384.
            rec.SignalS[2 * j] = ScopeSample(l[static_cast<size_t>(j)] / kFullDevKHz * 100.0, kAudioScopePct);
            rec.SignalS[2 * j + 1] =
                ScopeSample(r[static_cast<size_t>(j)] / kFullDevKHz * 100.0, kAudioScopePct);
        }
        return;
    }
    default: {
        std::vector<float> l(n), r(n);
        Audio(rx, n, l.data(), r.data());
        rec.ScaleRef = kAudioScopePct;
        rec.SRate = kAudioRate / 1000;
        for (int i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(i);
            // Mono sum unless left, right or half the difference is selected.
            float v = 0.5f * (l[k] + r[k]);
            if (FSignalSource == SRC_LEFT) {
                v = l[k];
            } else if (FSignalSource == SRC_RIGHT) {
                v = r[k];
            } else if (FSignalSource == SRC_LMR) {
                v = 0.5f * (l[k] - r[k]);
            }
            rec.SignalS[i] = ScopeSample(v / kFullDevKHz * 100.0, kAudioScopePct);
        }
        return;
    }
    }
}

} // namespace vsim
