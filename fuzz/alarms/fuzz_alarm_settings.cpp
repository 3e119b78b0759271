// The alarm settings reader on arbitrary text (a vantor.ini written by hand,
// or by anyone): every value read lies in its range, and what the writer
// merges over the text reads back as the settings that were written.
#include "AlarmSettingsFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

bool InRange(const TAlarmSettings& S) {
    for (const TAlarmTiming& t : S.Timing)
        if (t.RaiseMs < 0 || t.RaiseMs > 86400000 || t.ClearMs < 0 || t.ClearMs > 86400000)
            return false;
    return std::isfinite(S.OvershootShare) && S.OvershootShare >= 0 && S.OvershootShare <= 1 &&
           S.OvershootWindowMs >= 1000 && S.OvershootWindowMs <= 3600000 &&
           std::isfinite(S.MPXPowerLimitDbr) && S.MPXPowerLimitDbr >= -30 && S.MPXPowerLimitDbr <= 30 &&
           S.NotifyIntervalMs >= 0 && S.NotifyIntervalMs <= 86400000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TAlarmSettings settings;
    ReadAlarmSettingsData(text, settings);
    if (!InRange(settings))
        __builtin_trap();
    TAlarmSettings back;
    ReadAlarmSettingsData(MergeAlarmSettings(text, settings), back);
    if (!(back == settings))
        __builtin_trap();
    return 0;
}
