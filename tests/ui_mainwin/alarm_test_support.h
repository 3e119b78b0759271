#pragma once
// The fleet's alarms on a fake clock for the main window's tests: raise and
// clear times of zero, so a condition told is an alarm at once, and helpers
// that bring a receiver into a critical or a warning alarm.
#include "DeviceConfig.h"
#include "FleetAlarms.h"
#include "VantorCommands.h"

#include <cstdint>

namespace mwtest {

// 2026-12-10 10:00:00 UTC.
constexpr int64_t ALARM_START_MS = 1'796'896'800'000;

inline TAlarmSettings ImmediateAlarmSettings() {
    TAlarmSettings s = DefaultAlarmSettings();
    for (TAlarmTiming& t : s.Timing)
        t = TAlarmTiming{0, 0};
    s.NotifyIntervalMs = 600000;
    return s;
}

// A sound stereo station with RDS, well within a device's default limits.
inline RES_RMT_GET_PAR_BASIC StationFrame(bool Rds = true) {
    RES_RMT_GET_PAR_BASIC f{};
    f.Frequency = 98500;
    f.rf_lvl = 450;
    f.mpx_lvl = 700;
    f.pilot_lvl = 675;
    f.mpx_power_lvl = -50;
    f.dev_flags.stereo = SWSTEREO_STEREO;
    f.dev_flags.rds = Rds ? RDSSTATUS_YES : RDSSTATUS_NO;
    return f;
}

struct TFakeAlarms {
    TFakeAlarms() : Alarms(ImmediateAlarmSettings(), [this] { return Now; }) {
        GetDefaultDeviceConfig(Config);
    }
    void Advance(int64_t Ms) {
        Now += Ms;
        Alarms.Tick();
    }
    // The link came up and then went: "Link lost", critical.
    void LoseLink(uint32_t ID, const QString& Name) {
        Alarms.OnLink(ID, Name, TLinkSense::Receiving);
        Advance(100);
        Alarms.OnLink(ID, Name, TLinkSense::Lost);
        Advance(100);
    }
    // A station that had RDS has none now: "RDS lost", a warning.
    void LoseRds(uint32_t ID, const QString& Name) {
        Alarms.OnLink(ID, Name, TLinkSense::Receiving);
        Alarms.OnBasic(ID, StationFrame(true), Config);
        Advance(100);
        Alarms.OnBasic(ID, StationFrame(false), Config);
        Advance(100);
    }
    // RDS gone, then the carrier below the device's RF Low: "RF level low",
    // critical, and "RDS lost", a warning, at once. RDS lost is raised while
    // the carrier still carries a reading; below RF Low it is held (stale).
    void FadeOut(uint32_t ID, const QString& Name) {
        Alarms.OnLink(ID, Name, TLinkSense::Receiving);
        Alarms.OnBasic(ID, StationFrame(true), Config);
        Advance(100);
        Alarms.OnBasic(ID, StationFrame(false), Config);
        Advance(100);
        RES_RMT_GET_PAR_BASIC weak = StationFrame(false);
        weak.rf_lvl = 100; // 10 dBuV
        Alarms.OnBasic(ID, weak, Config);
        Advance(100);
    }
    // The link is back (Link lost clears).
    void Receive(uint32_t ID, const QString& Name) {
        Alarms.OnLink(ID, Name, TLinkSense::Receiving);
        Advance(100);
    }
    // A receiving station's basic frame and RDS frame with this PI code
    // (and PS): the first PI is learnt, another one raises "RDS PI changed".
    void SendPI(uint32_t ID, const QString& Name, uint16_t PI, const char* PS = "STATION") {
        Alarms.OnLink(ID, Name, TLinkSense::Receiving);
        Alarms.OnBasic(ID, StationFrame(true), Config);
        RES_RMT_PER_RDS rds{};
        rds.RDSBasic.PI = PI;
        qstrncpy(rds.RDSBasic.PS, PS, sizeof(rds.RDSBasic.PS));
        Alarms.OnRDS(ID, rds);
        Advance(100);
    }

    int64_t Now = ALARM_START_MS;
    TDeviceConfig Config{};
    TFleetAlarms Alarms;
};

// One desktop notification, as the console's notifier was given it.
struct TNote {
    QString Title;
    QString Text;
    TAlarmSeverity Severity;
};

} // namespace mwtest
