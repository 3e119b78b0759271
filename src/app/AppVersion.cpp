#include "AppVersion.h"

#include "lang.h"

QString AppVersion4() {
    QStringList parts = QStringLiteral(VANTOR_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4) {
        parts << QStringLiteral("0");
    }
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

QString VersionLine() {
    return lang::tr("Software Version") + QLatin1String(": ") + AppVersion4();
}
