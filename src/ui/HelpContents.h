#pragma once
// "Help > Contents": the user's guide, the README installed with the package
// (<prefix>/share/doc/vantor-device-manager/README.md, the guides in docs/
// beside it), opened in the desktop's own viewer for Markdown or text.
//
// UI thread only.
#include <QString>

class QWidget;

// The README to open: the installed one below the program's folder's parent,
// else the one of the source tree the program was built from (a program run
// from its build folder), else empty.
[[nodiscard]] QString HelpReadmePath(const QString& ProgramDir, const QString& SourceDir);

// The README HelpReadmePath chooses for this program, or empty.
[[nodiscard]] QString InstalledHelpReadme();

// Opens the README through the desktop (QDesktopServices::openUrl); when
// there is none, or the desktop cannot open it, tells the operator in a
// message over Parent. True when the desktop took the file.
bool OpenHelpContents(QWidget* Parent);
