/*
 * Finds the README for Help > Contents and opens it through the desktop. HelpReadmePath prefers
 * the copy installed relative to the program's folder and falls back to the README of the source
 * tree. InstalledHelpReadme feeds it the running program's folder and the compiled-in source
 * folder, if there is one. OpenHelpContents opens that file, and when none is found or the desktop
 * refuses it, it shows a message without waiting.
 */
#include "HelpContents.h"

#include "lang.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace {
// Where the package installs the documentation, relative to the program's folder.
constexpr const char* HELP_INSTALLED_README = "../share/doc/vantor-device-manager/README.md";

// An empty result means "no regular file here": a folder at Path counts as missing. A found file
// comes back absolute, with "." and ".." segments removed.
QString HelpExistingFile(const QString& Path) {
    const QFileInfo info(Path);
    return info.isFile() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}
} // namespace

QString HelpReadmePath(const QString& ProgramDir, const QString& SourceDir) {
    if (!ProgramDir.isEmpty()) {
        const QString installed =
            HelpExistingFile(QDir(ProgramDir).filePath(QLatin1String(HELP_INSTALLED_README)));
        if (!installed.isEmpty())
            return installed;
    }
    // The source-tree copy is tried only when the installed one is missing, so an installed
    // program ignores the tree it was built from.
    if (!SourceDir.isEmpty())
        return HelpExistingFile(QDir(SourceDir).filePath(QStringLiteral("README.md")));
    return {};
}

QString InstalledHelpReadme() {
#ifdef VANTOR_HELP_SOURCE_DIR
    const QString source = QStringLiteral(VANTOR_HELP_SOURCE_DIR);
#else
    // Without the build definition the source folder is empty, so only the installed copy can be
    // found.
    const QString source;
#endif
    return HelpReadmePath(QCoreApplication::applicationDirPath(), source);
}

bool OpenHelpContents(QWidget* Parent) {
    const QString readme = InstalledHelpReadme();
    QString problem;
    if (readme.isEmpty()) {
        // The message names the installed location, where a packaged program expects the file.
        problem = lang::tr("The documentation is not installed. It belongs in %1.")
                      .arg(QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                                               .filePath(QLatin1String(HELP_INSTALLED_README))));
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(readme))) {
        problem = lang::tr("The desktop found no program to show the documentation, %1.").arg(readme);
    }
    if (problem.isEmpty())
        return true;
    // open() shows the box without blocking and returns at once. WA_DeleteOnClose frees the box
    // when it closes, so no pointer to it is kept.
    auto* box = new QMessageBox(QMessageBox::Information, lang::tr("Help"), problem, QMessageBox::Ok, Parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(lang::tr("Help"));
    box->open();
    return false;
}
