#pragma once
// One receiver under TFleetAlarms on a fake clock: frames every 100 ms (the
// receiver's fastest rate), a Tick after each, and helpers to read the log.
#include "DeviceConfig.h"
#include "FleetAlarms.h"
#include "VantorCommands.h"

#include <cstdint>
#include <functional>

constexpr uint32_t RIG_ID = 7;
constexpr int FRAME_MS = 100;
// Somewhere on 2026-12-13, UTC.
constexpr int64_t RIG_START_MS = 1'797'000'000'000;

// A sound stereo station with RDS: every reading well within the defaults of
// a device (RF Low 20 dBuV, deviation limit 75 kHz, pilot 7.5 kHz).
inline RES_RMT_GET_PAR_BASIC SoundFrame() {
    RES_RMT_GET_PAR_BASIC f{};
    f.Frequency = 98500;   // kHz
    f.rf_lvl = 450;        // 45 dBuV
    f.mpx_lvl = 700;       // 70 kHz
    f.pilot_lvl = 675;     // 6.75 kHz
    f.mpx_power_lvl = -50; // -5 dBr
    f.dev_flags.stereo = SWSTEREO_STEREO;
    f.dev_flags.rds = RDSSTATUS_YES;
    f.left_lvl = -1100; // programme audio, dB: L, R, L+R, L-R
    f.right_lvl = -1100;
    f.lpr_lvl = -1350;
    f.lmr_lvl = -1400;
    return f;
}

constexpr uint16_t SOUND_PI = 0x1234;
constexpr char SOUND_PS[] = "SOUND FM";

// An RDS record carrying a PI and a PS.
inline RES_RMT_PER_RDS RdsFrame(uint16_t PI, const char* PS) {
    RES_RMT_PER_RDS r{};
    r.RDSBasic.PI = PI;
    for (size_t i = 0; i < 8 && PS[i] != 0; ++i)
        r.RDSBasic.PS[i] = PS[i];
    return r;
}

struct TAlarmRig {
    TAlarmRig() : Alarms(DefaultAlarmSettings(), [this] { return Now; }) {
        GetDefaultDeviceConfig(Config);
        Config.PILOTMin = 7.0; // a warning band of 7 to 7.5 kHz
    }

    // Frames (and an RDS record each) for Ms, a Tick after each frame.
    void Feed(int64_t Ms, const RES_RMT_GET_PAR_BASIC& Frame, uint16_t PI = SOUND_PI,
              const char* PS = SOUND_PS) {
        const RES_RMT_PER_RDS rds = RdsFrame(PI, PS);
        for (int64_t t = 0; t < Ms; t += FRAME_MS) {
            Now += FRAME_MS;
            Alarms.OnBasic(RIG_ID, Frame, Config);
            Alarms.OnRDS(RIG_ID, rds);
            Alarms.Tick();
        }
    }
    // The link's state, as its owner tells it.
    void Link(TLinkSense Sense) { Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), Sense); }
    // No frames, a Tick every 100 ms.
    void Idle(int64_t Ms) {
        for (int64_t t = 0; t < Ms; t += FRAME_MS) {
            Now += FRAME_MS;
            Alarms.Tick();
        }
    }
    [[nodiscard]] bool IsActive(TAlarmKind Kind) const {
        for (const TAlarmKind k : Alarms.Active(RIG_ID))
            if (k == Kind)
                return true;
        return false;
    }
    // Log lines of the kind and change.
    [[nodiscard]] int Count(TAlarmKind Kind, TAlarmChange Change) const {
        int n = 0;
        for (const TFleetAlarmEvent& e : Alarms.Log())
            n += e.Event.Kind == Kind && e.Event.Change == Change ? 1 : 0;
        return n;
    }
    [[nodiscard]] int Count(TAlarmChange Change) const {
        int n = 0;
        for (const TFleetAlarmEvent& e : Alarms.Log())
            n += e.Event.Change == Change ? 1 : 0;
        return n;
    }

    int64_t Now = RIG_START_MS;
    TDeviceConfig Config{};
    TFleetAlarms Alarms;
};
