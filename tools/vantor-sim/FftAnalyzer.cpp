/*
 * Computes per-bin amplitude spectra of fixed-length sample blocks with one FFTW real-to-complex
 * plan. The constructor allocates the input and output buffers and builds the plan over them, so
 * every transform reuses the same memory and plan, and the destructor releases all three. Window
 * tables and their sums are built on first use and cached per window, and Amplitudes divides each
 * bin by that sum.
 */
#include "FftAnalyzer.h"

#include <cmath>
#include <fftw3.h>
#include <numbers>

namespace vsim {
namespace {}

SpectrumAnalyzer::SpectrumAnalyzer(int length) : FLength(length), FWindows(4), FGains(4, 1.0) {
    FIn = fftw_alloc_real(static_cast<size_t>(length));
    // A real input of length N yields N/2 + 1 complex bins; the rest are the conjugates of these
    // and are not stored.
    auto* out = fftw_alloc_complex(static_cast<size_t>(length / 2 + 1));
    FOut = out;
    // Estimated plans: made in microseconds at start-up, and fast enough for 1-2k points.
    FPlan = fftw_plan_dft_r2c_1d(length, FIn, out, FFTW_ESTIMATE);
}

// The plan is destroyed first, then the two buffers it was made over.
SpectrumAnalyzer::~SpectrumAnalyzer() {
    fftw_destroy_plan(static_cast<fftw_plan>(FPlan));
    fftw_free(static_cast<fftw_complex*>(FOut));
    fftw_free(FIn);
}

const std::vector<double>& SpectrumAnalyzer::WindowTable(Window window) {
    // A value outside the four windows falls back to Rect.
    const size_t w = static_cast<size_t>(window) < 4 ? static_cast<size_t>(window) : 3;
    std::vector<double>& t = FWindows[w];
    // Built once per window; FGains[w] is filled in the same pass, so it is valid whenever the
    // table is non-empty.
    if (t.empty()) {
        t.resize(static_cast<size_t>(FLength));
        double sum = 0;
        for (int i = 0; i < FLength; ++i) {
            const double x = 2 * std::numbers::pi * i / (FLength - 1);
            double v = 1.0;
            switch (static_cast<Window>(w)) {
            case Window::Hamming:
                v = 0.54 - 0.46 * std::cos(x);
                break;
            case Window::Hann:
                v = 0.5 - 0.5 * std::cos(x);
                break;
            case Window::Blackman:
                v = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
                break;
            case Window::Rect:
                v = 1.0;
                break;
            }
            t[static_cast<size_t>(i)] = v;
            sum += v;
        }
        FGains[w] = sum;
    }
    return t;
}

void SpectrumAnalyzer::Amplitudes(const float* samples, Window window, std::vector<double>& out) {
    const std::vector<double>& win = WindowTable(window);
    // Uses the same clamp as WindowTable, so it reads the gain that call has just made sure
    // exists.
    const double gain = FGains[static_cast<size_t>(window) < 4 ? static_cast<size_t>(window) : 3];
    for (int i = 0; i < FLength; ++i) {
        // samples must hold at least Length() values.
        FIn[i] = samples[i] * win[static_cast<size_t>(i)];
    }
    fftw_execute(static_cast<fftw_plan>(FPlan));
    const auto* X = static_cast<const fftw_complex*>(FOut);
    const int bins = FLength / 2 + 1;
    out.resize(static_cast<size_t>(bins));
    // Example with Rect and N = 1024: gain is 1024, and a sine of amplitude A centred on bin k
    // gives |X[k]| = A * 512, which times 2/1024 reads A.
    const double scale = 2.0 / gain;
    for (int k = 0; k < bins; ++k) {
        out[static_cast<size_t>(k)] = std::sqrt(X[k][0] * X[k][0] + X[k][1] * X[k][1]) * scale;
    }
}

} // namespace vsim
