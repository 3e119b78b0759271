// The simulated air: a fixed band plan of FM stations with what each one broadcasts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vsim {

// What the programme sounds like; drives the audio generator and the RDS music/speech flag.
enum class ProgrammeKind : uint8_t { Music, Speech, Mixed };

// One RDS identity. European stations use the RDS identity, the US identity is carried in
// RBDS mode (PI derived from the call letters).
struct RdsIdentity {
    uint16_t pi = 0;
    std::string ps;  // up to 8 characters
    uint8_t pty = 0; // 0..31, meaning depends on RDS or RBDS
    std::string rtA; // radio text A, up to 64 characters
    std::string rtB; // radio text B ("now playing"), up to 64 characters
};

struct Station {
    int32_t freqKHz = 0;     // 87000..108000; 0 for the studio feed at the MPX input
    double levelDbuV = 0;    // RF level at the antenna
    double multipathPct = 0; // typical multipath reading
    bool stereo = true;      // carries a 19 kHz pilot and the L-R subcarrier
    bool rds = true;         // carries RDS on 57 kHz
    bool tp = false;         // traffic programme
    bool eon = false;        // carries EON (14A) groups
    bool ct = true;          // sends clock time (4A) once a minute
    bool dynamicPty = false; // DI d3
    bool afMethodB = false;  // AF list sent with method B
    bool sca67 = false;      // carries an analogue SCA subcarrier at 67 kHz
    ProgrammeKind kind = ProgrammeKind::Music;
    double peakDevKHz = 75;     // processor's peak deviation target of the whole composite
    double mpxPowerDbr = 0;     // target MPX power (ITU-R BS.412, 0 dBr = +-19 kHz sine)
    double pilotKHz = 6.75;     // pilot injection
    double rdsKHz = 3.5;        // RDS injection (peak deviation of the 57 kHz subcarrier)
    double residual38KHz = 0.1; // leakage of the suppressed 38 kHz stereo subcarrier
    double scaKHz = 0;          // injection of the 67 kHz SCA when sca67
    std::vector<int32_t> afKHz; // alternative frequencies
    RdsIdentity eu;             // RDS identity
    RdsIdentity us;             // RBDS identity (call letters)
    std::string callSign;       // US call letters of the RBDS identity
    // Bytes chosen by the operator for the receiver's two radio text fields, back to back
    // (empty: the receiver decodes the texts above as it hears them). See Air.
    std::string radioTextRecord;
};

// The stations on air, ascending by frequency.
[[nodiscard]] std::span<const Station> BandPlan();

// The programme that the MPX input receives (a studio encoder's output, not on air).
[[nodiscard]] const Station& StudioFeed();

// The station whose frequency is exactly freqKHz, or nullptr.
[[nodiscard]] const Station* FindStation(int32_t freqKHz);

// The station nearest to freqKHz within maxOffsetKHz, or nullptr.
[[nodiscard]] const Station* NearestStation(int32_t freqKHz, int32_t maxOffsetKHz);

// RBDS programme identification of US call letters (K/W four-letter rule, three-letter table).
// Returns 0 when the call letters have no code.
[[nodiscard]] uint16_t CallSignToPI(const std::string& call);

// RDS alternative-frequency code of a frequency (87.6 MHz gives 1, 107.9 MHz gives 204); 0 if none.
[[nodiscard]] uint8_t FreqToAFCode(int32_t freqKHz);

// The BS.412 reference power: a sine deviating +-19 kHz, in kHz^2.
inline constexpr double kMpxPowerRefKHz2 = 19.0 * 19.0 / 2.0;

} // namespace vsim
