// What a scenario makes a simulated receiver's station do wrong, and what becomes of the
// receiver's link meanwhile. The default is a station and a link behaving normally.
#pragma once

#include <cstdint>

namespace vsim {

enum class LinkFault {
    Up,      // clients are served as usual
    Dropped, // the client is cut off and every new one is turned away at once
    Silent,  // the connection stays open, but nothing is sent on it
};

// What is wrong with the programme audio the station puts on air; the carrier, pilot and RDS
// are as they are. It shows in the audio levels the receiver measures after its decoder.
enum class AudioFault {
    Normal,
    Silence,       // dead air: nothing in either channel
    LeftOff,       // the left channel lost, the right as it was
    RightOff,      // the right channel lost, the left as it was
    PhaseInverted, // one channel's polarity inverted: what was L+R is now L-R and the reverse
};

struct Misbehaviour {
    // > 0: the composite's deviation peaks reach this many kHz.
    double deviationKHz = 0;
    // >= 0: the pilot injection in kHz instead of the station's own; 0 takes the pilot off
    // air, and the station is heard in mono.
    double pilotKHz = -1;
    bool rdsOff = false;
    // >= 0: the PI code the station broadcasts instead of its own.
    int32_t pi = -1;
    // >= 0: the RF level at the antenna in dBuV instead of the station's (the slow wander
    // stops, so a fade reads exactly what was asked).
    double rfDbuV = -1;
    // Added to the composite's power, in dB (it shows in the MPX power over its minute).
    double powerDb = 0;
    AudioFault audio = AudioFault::Normal;
    LinkFault link = LinkFault::Up;

    bool operator==(const Misbehaviour&) const = default;
};

} // namespace vsim
