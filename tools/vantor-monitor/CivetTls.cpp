/*
 * Loads the two helper libraries once per process, crypto before ssl, and keeps the first outcome
 * in a static string that every later call returns. Load opens each library by its path with
 * RTLD_LOCAL. It then uses RTLD_NOLOAD to check that the unversioned soname now resolves to a
 * library exporting the given function.
 */
#include "CivetTls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <mutex>

#include <dlfcn.h>

namespace {

QString Load(const QString& Folder, const char* File, const char* Soname, const char* Function) {
    const QString path = QDir(Folder).absoluteFilePath(QString::fromLatin1(File));
    if (dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL) == nullptr)
        return QStringLiteral("cannot load %1: %2").arg(path, QString::fromLocal8Bit(dlerror()));
    // What civetweb will get when it asks for the library by name.
    void* taken = dlopen(Soname, RTLD_NOW | RTLD_NOLOAD);
    if (taken == nullptr || dlsym(taken, Function) == nullptr)
        return QStringLiteral("%1 is loaded but not taken as %2").arg(path, QString::fromLatin1(Soname));
    // This dlclose drops only the reference taken by the NOLOAD open. The first handle stays open,
    // so the library stays loaded.
    dlclose(taken);
    return {};
}

} // namespace

bool PrepareCivetTls(QString& Error) {
    static std::once_flag once;
    static QString problem;
    std::call_once(once, [] {
        const QString folder = QDir(QCoreApplication::applicationDirPath())
                                   .absoluteFilePath(QStringLiteral(VANTOR_CIVETWEB_TLS_DIR));
        problem = Load(folder, "libvantor-civetweb-crypto.so", "libcrypto.so", "ERR_get_error");
        if (problem.isEmpty())
            problem = Load(folder, "libvantor-civetweb-ssl.so", "libssl.so", "SSL_get_peer_certificate");
    });
    Error = problem;
    return problem.isEmpty();
}
