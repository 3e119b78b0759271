#pragma once
// The program's version number: the four parts major.minor.release.build set
// by the build, joined by ".".

#include <QString>

// All four parts ("1.0.0.0") or only major.minor ("1.0"). The splash and the
// About box show all four.
[[nodiscard]] QString GetProgVer(bool AllParts);
