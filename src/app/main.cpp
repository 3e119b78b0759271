// vantor: the Vantor Device Manager.

#include "AppEntry.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return RunVantor(app);
}
