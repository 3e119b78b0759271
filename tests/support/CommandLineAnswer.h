#pragma once
// How every program of the project answers its command line: the help and the
// version on stdout with exit 0 and nothing on stderr; a mistake on stderr,
// ending with a hint to --help, with exit 2 and nothing on stdout.

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

inline void ExpectCommandLineAnswer(const char* program, int exit, const QByteArray& out,
                                    const QByteArray& err, const char* says) {
    if (exit == 0) {
        EXPECT_TRUE(out.contains(says)) << out.toStdString();
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    } else {
        EXPECT_TRUE(err.contains(says)) << err.toStdString();
        const QByteArray hint = QStringLiteral("Try '%1 --help'.\n").arg(QLatin1String(program)).toUtf8();
        EXPECT_TRUE(err.endsWith(hint)) << err.toStdString();
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    }
}
