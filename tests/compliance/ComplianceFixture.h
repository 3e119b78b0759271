#pragma once
// Two small days of one receiver whose report figures are worked out by hand
// in the tests: 2026-12-13 (RDS, deviation limit 75 kHz, floor 30 dBuV, MPX
// limit 0 dBr) and 2026-12-20 (RBDS, 80 kHz, 35 dBuV, 1 dBr).
#include "DayStatistics.h"

#include <QDateTime>

#include <vector>

namespace fixture {

inline const QDate DayA(2026, 12, 13);
inline const QDate DayB(2026, 12, 20);

inline int64_t MsOf(QDate Day, int H, int M, int S) {
    return QDateTime(Day, QTime(H, M, S), Qt::UTC).toMSecsSinceEpoch();
}

inline TBasicValues Frame(double DeviationHz, double RFDbuv, double MPXDbr, double PilotHz, double Mpath) {
    TBasicValues v;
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
// 09:00-12:00, lost 12:00-12:30; identity C201 "RADIO 1" from 10:00.
inline TDayStatistics MakeDayA() {
    TDayStatistics d(DayA);
    const auto add = [&d](int H, int M, int S, const TBasicValues& V) {
        d.AddFrame(MsOf(DayA, H, M, S), V, 75000, 30, 0);
    };
    add(10, 0, 0, Frame(60000, 50, 5, 6800, 0.05));
    add(10, 0, 1, Frame(75000, 50, 5, 6800, 0.05));
    add(10, 0, 2, Frame(80000, 50, 5, 6800, 0.05));
    add(10, 0, 3, Frame(50000, 50, 5, 6800, 0.05));
    add(10, 0, 4, Frame(74900, 50, 1.5, 6800, 0.05));
    add(10, 0, 5, Frame(99000, 20, 9, 9000, 0.9));
    add(10, 0, 6, Frame(99000, 20, 9, 9000, 0.9));
    add(11, 30, 0, Frame(40000, 50, -2, 6800, 0.05));
    d.AddLinkTime(MsOf(DayA, 9, 0, 0), MsOf(DayA, 12, 0, 0), true);
    d.AddLinkTime(MsOf(DayA, 12, 0, 0), MsOf(DayA, 12, 30, 0), false);
    d.AddIdentity(MsOf(DayA, 10, 0, 0), 0xC201, QStringLiteral("RADIO 1"));
    return d;
}

// 00:00:00 to 00:00:02 valid frames (20, 90, 20 kHz; MPX +2 dBr in minute
// 00:00); link up 00:00-01:00; the identity of the day before at 00:00:00,
// then C201 "NEWS" from 00:00:01.
inline TDayStatistics MakeDayB() {
    TDayStatistics d(DayB);
    d.SetRBDS(true);
    const auto add = [&d](int S, double DeviationHz) {
        d.AddFrame(MsOf(DayB, 0, 0, S), Frame(DeviationHz, 60, 2, 7000, 0.10), 80000, 35, 1);
    };
    add(0, 20000);
    add(1, 90000);
    add(2, 20000);
    d.AddLinkTime(MsOf(DayB, 0, 0, 0), MsOf(DayB, 1, 0, 0), true);
    d.AddIdentity(MsOf(DayB, 0, 0, 0), 0xC201, QStringLiteral("RADIO 1"));
    d.AddIdentity(MsOf(DayB, 0, 0, 1), 0xC201, QStringLiteral("NEWS"));
    return d;
}

} // namespace fixture
