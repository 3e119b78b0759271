#pragma once
// Where tests put pictures for people to look at (screenshots, rendered
// pages): $VANTOR_TEST_OUTPUT (the build's test-output folder under ctest),
// else the current folder; an optional subfolder below it.

#include <QDir>
#include <QString>

inline QString TestOutputFile(const QString& File, const QString& Subfolder = QString()) {
    QString dir = qEnvironmentVariable("VANTOR_TEST_OUTPUT");
    if (dir.isEmpty())
        dir = QDir::currentPath();
    if (!Subfolder.isEmpty())
        dir += QLatin1Char('/') + Subfolder;
    QDir().mkpath(dir);
    return QDir(dir).filePath(File);
}
