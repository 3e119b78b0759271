#include "MonitorLog.h"

#include <QDateTime>

#include <cstdio>

void LogToStderr(const QString& Line) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QByteArray text = (stamp + QStringLiteral(" vantor-monitor: ") + Line + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}
