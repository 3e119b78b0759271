#pragma once
// The front-panel display of a device window: the frequency read-out and
// seven indicators (stereo, RDS, RF level, de-emphasis, input, attenuator,
// reception quality), each painted from its picture sheet. Fed with every
// basic frame: setters that receive an unchanged value do nothing, and a
// change repaints only the element concerned.

#include "PanelDisplays.h"

#include <array>
#include <cstdint>
#include <memory>

class TMultiDisplay {
public:
    // Builds the eight elements from the picture sheets :/PNG_MISC_00 ... 07.
    TMultiDisplay();
    ~TMultiDisplay();
    TMultiDisplay(const TMultiDisplay&) = delete;
    TMultiDisplay& operator=(const TMultiDisplay&) = delete;

    // Attaches every element to an image control, each at its own place
    // relative to (x, y), and paints them all.
    void AddArea(TImage* image, int32_t x, int32_t y);

    [[nodiscard]] bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);

    // Frequency in units of 10 kHz; ignored while disabled.
    [[nodiscard]] int32_t Freq() const;
    void SetFreq(int32_t v);

    [[nodiscard]] bool Stereo() const { return FStereo; }
    void SetStereo(bool v);
    [[nodiscard]] bool RDS() const { return FRDS; }
    void SetRDS(bool v);
    // Lit bars of the RF indicator, 0 ... 5.
    [[nodiscard]] int32_t RF() const { return FRF; }
    void SetRF(int32_t v);
    [[nodiscard]] int32_t Deemphasis() const { return FDMPH; }
    void SetDMPH(int32_t v);
    void SetDeemphasis(int32_t v) { SetDMPH(v); }
    [[nodiscard]] int32_t Inp() const { return FInput; }
    void SetInput(int32_t v);
    void SetInp(int32_t v) { SetInput(v); }
    // Attenuation in use, 0 ... 3.
    [[nodiscard]] int32_t ATT() const { return FATT; }
    void SetAtt(int32_t v);
    void SetATT(int32_t v) { SetAtt(v); }
    [[nodiscard]] int32_t Quality() const { return FQua; }
    void SetQuality(int32_t v);

    // Element i: 0 frequency, 1 stereo, 2 RDS, 3 RF, 4 de-emphasis, 5 input,
    // 6 attenuator, 7 quality.
    [[nodiscard]] TADisplay* Display(int i) const;
    // Where element i goes, relative to the origin given to AddArea.
    [[nodiscard]] static QPoint Place(int i);

    static constexpr int ElementCount = 8;

private:
    void SetState(int element, int32_t v);
    void NameElements();
    void SetStateTexts(int element, const QStringList& texts);

    std::array<std::unique_ptr<TADisplay>, ElementCount> FDisplays;
    bool FEnabled = false;
    bool FStereo = false;
    bool FRDS = false;
    int32_t FRF = 0;
    int32_t FDMPH = 0;
    int32_t FInput = 0;
    int32_t FATT = 0;
    int32_t FQua = 0;
};

// Loads the picture sheets of the front panel and the indicator pictures into
// the resource system; safe to call more than once.
void InitPanelResources();
