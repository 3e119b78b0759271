#pragma once
// Shared helpers of the meter and front-panel tests.

#include "TestOutput.h"
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTest>

#include <functional>

// Where screenshots go: $VANTOR_TEST_OUTPUT, else the current folder.
inline QString TestOutputPath(const QString& name) {
    return TestOutputFile(name);
}

// Serves events until the condition holds or a generous bound passes; the
// caller asserts the condition afterwards, so nothing here measures time.
inline bool ServeEventsUntil(const std::function<bool()>& done, int boundMs = 20000) {
    for (int waited = 0; waited < boundMs && !done(); waited += 5) {
        QTest::qWait(5);
    }
    return done();
}

inline QRgb Opaque(QRgb c) {
    return c | 0xFF000000u;
}
