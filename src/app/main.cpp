// vantor: the Vantor Device Manager.

#include "AppEntry.h"
#include "OpenFileLimit.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Every open device window holds a link; a large fleet needs more descriptors than the
    // usual soft limit of 1,024. Said only when the limit could not be raised: a desktop
    // program has no log worth filling on every start.
    const TOpenFileLimit limit = RaiseOpenFileLimit();
    if (OpenFileLimitShort(limit))
        std::fprintf(stderr, "vantor: %s\n", DescribeOpenFileLimit(limit).c_str());
    if (const int answered = AnswerWithoutDisplay(argc, argv); answered >= 0)
        return answered;
    QApplication app(argc, argv);
    return RunVantor(app);
}
