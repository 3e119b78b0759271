#pragma once
// The command line of the soak programs: --minutes M and --receivers N, the
// receivers at least one per fault profile so every profile is exercised.

#include <QStringList>

#include <algorithm>

struct TSoakArgs {
    int Minutes = 60;
    int Receivers = 0;
};

inline TSoakArgs ParseSoakArgs(const QStringList& args, int defaultReceivers, int profiles) {
    TSoakArgs a;
    a.Receivers = defaultReceivers;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--minutes"))
            a.Minutes = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--receivers"))
            a.Receivers = std::max(profiles, args[i + 1].toInt());
    }
    return a;
}
