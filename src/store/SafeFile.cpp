#include "SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SysError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Closes a descriptor on every path out of a function.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    [[nodiscard]] int Get() const { return FFd; }
    int Close() {
        int rc = 0;
        if (FFd >= 0) {
            rc = ::close(FFd);
            FFd = -1;
        }
        return rc;
    }

private:
    int FFd;
};

bool WriteAll(int fd, const char* data, qsizetype size, int& err) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qsizetype>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Keeps the old file under another name without a moment in which the target
// is missing: a hard link when the file system allows it, otherwise a synced
// copy.
QString KeepOld(const QByteArray& target, const QString& asPath) {
    const QByteArray aside = QFile::encodeName(asPath);
    if (::link(target.constData(), aside.constData()) == 0) {
        return {};
    }
    if (errno == EEXIST) {
        return QStringLiteral("Cannot keep the old file as \"%1\": a file of that name exists").arg(asPath);
    }
    TFd in(::open(target.constData(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) {
        return QStringLiteral("Cannot keep the old file as \"%1\": %2").arg(asPath, SysError(errno));
    }
    TFd out(::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.Get() < 0) {
        return QStringLiteral("Cannot keep the old file as \"%1\": %2").arg(asPath, SysError(errno));
    }
    char buf[65536];
    int err = 0;
    while (true) {
        const ssize_t n = ::read(in.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0 || !WriteAll(out.Get(), buf, n, err)) {
            break;
        }
    }
    if (err == 0 && ::fsync(out.Get()) != 0) {
        err = errno;
    }
    if (out.Close() != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(aside.constData());
        return QStringLiteral("Cannot keep the old file as \"%1\": %2").arg(asPath, SysError(err));
    }
    return {};
}

} // namespace

QString WriteFileSafely(const QString& path, const QByteArray& data, const TSafeWriteOptions& options) {
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QString cannot = QStringLiteral("Cannot write file \"%1\": %2");

    struct stat dirStat {};
    if (::stat(QFile::encodeName(dir).constData(), &dirStat) != 0) {
        const int e = errno;
        return cannot.arg(path, e == ENOENT ? QStringLiteral("the folder \"%1\" does not exist").arg(dir)
                                            : SysError(e));
    }

    mode_t mode = 0644;
    if (options.Mode >= 0) {
        mode = static_cast<mode_t>(options.Mode) & 07777;
    } else {
        struct stat old {};
        if (::stat(target.constData(), &old) == 0) {
            mode = old.st_mode & 07777;
        }
    }

    QByteArray tempPath = target + ".tmp-XXXXXX";
    TFd fd(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        return cannot.arg(path, SysError(errno));
    }
    const QString tempName = QFile::decodeName(tempPath);
    auto fail = [&](int err) {
        fd.Close();
        ::unlink(tempPath.constData());
        return cannot.arg(path, SysError(err));
    };
    // mkostemp creates 0600; the store keeps that, the configuration gets the
    // bits of the file it replaces.
    if (::fchmod(fd.Get(), mode) != 0) {
        return fail(errno);
    }
    int err = 0;
    if (!WriteAll(fd.Get(), data.constData(), data.size(), err)) {
        return fail(err);
    }
    if (::fsync(fd.Get()) != 0) {
        return fail(errno);
    }
    if (fd.Close() != 0) {
        err = errno;
        ::unlink(tempPath.constData());
        return cannot.arg(path, SysError(err));
    }

    if (options.BeforeRename) {
        options.BeforeRename(tempName);
    }

    if (!options.KeepOldAs.isEmpty() && ::access(target.constData(), F_OK) == 0) {
        const QString kept = KeepOld(target, options.KeepOldAs);
        if (!kept.isEmpty()) {
            ::unlink(tempPath.constData());
            return kept + QStringLiteral("; \"%1\" was not replaced").arg(path);
        }
    }

    if (::rename(tempPath.constData(), target.constData()) != 0) {
        err = errno;
        ::unlink(tempPath.constData());
        return cannot.arg(path, SysError(err));
    }

    // Make the rename itself durable.
    TFd dirFd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() < 0 || ::fsync(dirFd.Get()) != 0) {
        return QStringLiteral("File \"%1\" was written but its folder could not be synced: %2")
            .arg(path, SysError(errno));
    }
    return {};
}

QString ReadWholeFile(const QString& path, QByteArray& data) {
    data.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("Cannot open file \"%1\": %2").arg(path, file.errorString());
    }
    data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        data.clear();
        return QStringLiteral("Cannot read file \"%1\": %2").arg(path, why);
    }
    return {};
}
