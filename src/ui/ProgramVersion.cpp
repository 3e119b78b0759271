#include "ProgramVersion.h"

#include <QStringList>

QString GetProgVer(bool AllParts) {
    QStringList parts = QStringLiteral(VANTOR_VERSION).split(QLatin1Char('.'));
    // The build gives at least major.minor; missing parts read as 0.
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return (AllParts ? parts.mid(0, 4) : parts.mid(0, 2)).join(QLatin1Char('.'));
}
