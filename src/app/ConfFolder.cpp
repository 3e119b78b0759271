#include "ConfFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kConfFolderName[] = "conf";
constexpr char kUserFolderName[] = "vantor";

QString Clean(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

} // namespace

TConfDirChoice ChooseConfDir(const TConfDirFacts& facts) {
    if (!facts.Override.isEmpty()) {
        return {Clean(facts.Override), TConfDirSource::CommandLine};
    }
    const bool portable = facts.ExeDirWritable && !facts.ExeDirInstalled;
    if (!facts.ExeDir.isEmpty() && (facts.ExeDirHoldsConf || portable)) {
        return {Clean(facts.ExeDir + QLatin1Char('/') + QLatin1String(kConfFolderName)),
                TConfDirSource::BesideExecutable};
    }
    // A relative $XDG_CONFIG_HOME is not a valid base folder: fall back to ~/.config as desktop tools do.
    QString base = facts.XdgConfigHome;
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = facts.Home + QLatin1String("/.config");
    }
    return {Clean(base + QLatin1Char('/') + QLatin1String(kUserFolderName)), TConfDirSource::UserConfig};
}

TConfDirChoice FindConfDir(const QString& override) {
    TConfDirFacts facts;
    facts.Override = override;
    facts.ExeDir = QCoreApplication::applicationDirPath();
    if (!facts.ExeDir.isEmpty()) {
        const QFileInfo conf(facts.ExeDir + QLatin1Char('/') + QLatin1String(kConfFolderName));
        facts.ExeDirHoldsConf = conf.isDir();
        const QFileInfo exeDir(facts.ExeDir);
        // The superuser can write every folder, the system's program folders
        // included: for it, only a conf/ that is already there counts, so a
        // copy installed under /usr started with sudo does not write /usr/bin/conf.
        facts.ExeDirWritable = exeDir.isDir() && exeDir.isWritable() && ::geteuid() != 0;
        // An installation lays the desktop entry out beside bin/, in share/applications;
        // a build tree and a portable copy have none.
        facts.ExeDirInstalled =
            QFileInfo::exists(facts.ExeDir + QStringLiteral("/../share/applications/vantor.desktop"));
    }
    facts.XdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    facts.Home = QDir::homePath();
    return ChooseConfDir(facts);
}

QString MakeConfDir(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        return {};
    }
    if (info.exists()) {
        return QStringLiteral("%1 is not a folder").arg(path);
    }
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent)) {
        return QStringLiteral("the folder %1 could not be made").arg(parent);
    }
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return QFileInfo(path).isDir() ? QString() : QStringLiteral("%1 is not a folder").arg(path);
}

QString CheckConfDirWritable(const QString& path) {
    if (!QFileInfo(path).isDir()) {
        return QStringLiteral("the folder %1 does not exist").arg(path);
    }
    // The shut-down writes make a temporary file beside the target and
    // rename it; a probe file made and removed the same way answers for them.
    QTemporaryFile probe(path + QLatin1String("/.vantor-write-check-XXXXXX"));
    if (!probe.open()) {
        return QStringLiteral("files cannot be made in the folder %1: %2").arg(path, probe.errorString());
    }
    if (probe.write("\n", 1) != 1 || !probe.flush()) {
        return QStringLiteral("files cannot be written in the folder %1: %2").arg(path, probe.errorString());
    }
    probe.close();
    if (!probe.remove()) {
        return QStringLiteral("files cannot be removed from the folder %1: %2")
            .arg(path, probe.errorString());
    }
    return {};
}
