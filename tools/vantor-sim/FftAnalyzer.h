// Windowed magnitude spectra with FFTW. Plans are made once per transform length and reused.
#pragma once

#include <cstdint>
#include <vector>

namespace vsim {

enum class Window : uint8_t { Hamming = 0, Hann = 1, Blackman = 2, Rect = 3 };

class SpectrumAnalyzer {
public:
    explicit SpectrumAnalyzer(int length);
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    [[nodiscard]] int Length() const { return FLength; }

    // Amplitude per bin (length/2 + 1 bins) of `Length()` samples, corrected for the window's
    // coherent gain: a sine of amplitude A centred on a bin reads A.
    void Amplitudes(const float* samples, Window window, std::vector<double>& out);

private:
    const std::vector<double>& WindowTable(Window window);

    int FLength;
    double* FIn = nullptr;
    void* FOut = nullptr;  // fftw_complex*
    void* FPlan = nullptr; // fftw_plan
    std::vector<std::vector<double>> FWindows;
    std::vector<double> FGains;
};

} // namespace vsim
