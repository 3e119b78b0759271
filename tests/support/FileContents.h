#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole of a file, or nothing when it cannot be read: tests compare what
// the program wrote byte for byte.
inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
