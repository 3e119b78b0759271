#pragma once
// Two small days of one receiver whose report figures are worked out by hand
// in the tests: 2026-12-13 (RDS, deviation limit 75 kHz, floor 30 dBuV, MPX
// limit 0 dBr, silence below -40 dB) and 2026-12-20 (RBDS, 80 kHz, 35 dBuV,
// 1 dBr, silence below -45 dB).
#include "DayStatistics.h"

#include <QDateTime>

#include <cmath>

#include <vector>

namespace fixture {

inline const QDate DayA(2026, 12, 13);
inline const QDate DayB(2026, 12, 20);

inline int64_t MsOf(QDate Day, int H, int M, int S) {
    return QDateTime(Day, QTime(H, M, S), Qt::UTC).toMSecsSinceEpoch();
}

// AudioDb: L+R.
inline TBasicValues Frame(double DeviationHz, double RFDbuv, double MPXDbr, double PilotHz, double Mpath,
                          double AudioDb = -15) {
    TBasicValues v;
    v.AudioSumDb = AudioDb;
    v.DeviationHz = DeviationHz;
    v.RFLevelDbuv = RFDbuv;
    v.MPXPowerDbr = MPXDbr;
    v.PilotHz = PilotHz;
    v.Stereo = true;
    v.MultipathRatio = Mpath;
    return v;
}

// 10:00:00 to 10:00:04 valid frames a second apart (60, 75, 80, 50, 74.9 kHz;
// the last of minute 10:00 brings MPX +1.5 dBr), 10:00:05 and :06 below the
// floor, 11:30:00 a valid frame after a pause (40 kHz, MPX -2 dBr). Link up
// 09:00-12:00, lost 12:00-12:30; identity C201 "RADIO 1" from 10:00. Audio
// silence: 10:00:01 and :02 (2 s; :03 is at the level, not below it; :05 and
// :06 are silent too but left out).
inline TDayStatistics MakeDayA() {
    TDayStatistics d(DayA);
    const auto add = [&d](int H, int M, int S, const TBasicValues& V) {
        d.AddFrame(MsOf(DayA, H, M, S), V, 75000, 30, 0, -40);
    };
    add(10, 0, 0, Frame(60000, 50, 5, 6800, 0.05));
    add(10, 0, 1, Frame(75000, 50, 5, 6800, 0.05, -50));
    add(10, 0, 2, Frame(80000, 50, 5, 6800, 0.05, -40.1));
    add(10, 0, 3, Frame(50000, 50, 5, 6800, 0.05, -40));
    add(10, 0, 4, Frame(74900, 50, 1.5, 6800, 0.05));
    add(10, 0, 5, Frame(99000, 20, 9, 9000, 0.9, -70));
    add(10, 0, 6, Frame(99000, 20, 9, 9000, 0.9, -70));
    add(11, 30, 0, Frame(40000, 50, -2, 6800, 0.05));
    d.AddLinkTime(MsOf(DayA, 9, 0, 0), MsOf(DayA, 12, 0, 0), true);
    d.AddLinkTime(MsOf(DayA, 12, 0, 0), MsOf(DayA, 12, 30, 0), false);
    d.AddIdentity(MsOf(DayA, 10, 0, 0), 0xC201, QStringLiteral("RADIO 1"));
    return d;
}

// 00:00:00 to 00:00:02 valid frames (20, 90, 20 kHz; MPX +2 dBr in minute
// 00:00); link up 00:00-01:00; the identity of the day before at 00:00:00,
// then C201 "NEWS" from 00:00:01. The first and last frames silent: 1 s of
// silence (the first frame brings no time).
inline TDayStatistics MakeDayB() {
    TDayStatistics d(DayB);
    d.SetRBDS(true);
    const auto add = [&d](int S, double DeviationHz, double AudioDb) {
        d.AddFrame(MsOf(DayB, 0, 0, S), Frame(DeviationHz, 60, 2, 7000, 0.10, AudioDb), 80000, 35, 1, -45);
    };
    add(0, 20000, -60);
    add(1, 90000, -20);
    add(2, 20000, -60);
    d.AddLinkTime(MsOf(DayB, 0, 0, 0), MsOf(DayB, 1, 0, 0), true);
    d.AddIdentity(MsOf(DayB, 0, 0, 0), 0xC201, QStringLiteral("RADIO 1"));
    d.AddIdentity(MsOf(DayB, 0, 0, 1), 0xC201, QStringLiteral("NEWS"));
    return d;
}

// A whole day of frames a second apart, as a receiver on the air gives:
// deviation mostly 50 to 74 kHz with a few peaks over the limit, the MPX
// power swinging around -1 dBr and over 0 dBr in the evening, an hour lost at
// 03:00, five minutes of silence from 10:00, and identity changes every few
// hours.
inline TDayStatistics MakeBusyDay(QDate Day, bool RBDS) {
    TDayStatistics d(Day);
    d.SetRBDS(RBDS);
    const int64_t start = MsOf(Day, 0, 0, 0);
    uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % 1000;
    };
    for (int s = 0; s < 86400; ++s) {
        if (s >= 3 * 3600 && s < 4 * 3600) {
            continue;
        }
        const int minute = s / 60;
        const double wave = std::sin(minute / 1440.0 * 6.283 * 3);
        const double deviationHz = (50 + next() % 250 / 10.0 + (next() < 3 ? 8 : 0)) * 1000;
        const double mpx = -1.5 + wave + (minute > 1140 && minute < 1200 ? 1.8 : 0) + next() % 30 / 100.0;
        const double rf = next() < 5 ? 25 : 55 + next() % 100 / 10.0;
        const double audio = minute >= 600 && minute < 605 ? -60 : -15;
        d.AddFrame(start + s * 1000LL,
                   Frame(deviationHz, rf, mpx, 6750 + next() % 100, next() % 30 / 100.0, audio), 75000, 30, 0,
                   -40);
    }
    d.AddLinkTime(start, start + 3 * 3600000LL, true);
    d.AddLinkTime(start + 3 * 3600000LL, start + 4 * 3600000LL, false);
    d.AddLinkTime(start + 4 * 3600000LL, start + 86400000LL, true);
    for (int h = 0; h < 24; h += 5) {
        d.AddIdentity(start + h * 3600000LL, 0xD3C2,
                      h % 2 ? QStringLiteral("NEWS 24") : QStringLiteral("CITY FM"));
    }
    return d;
}

} // namespace fixture
