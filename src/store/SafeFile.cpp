#include "SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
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
// copy. Either is made 0600. The link shares the old file's inode, so this
// also narrows the old file's bits, which is harmless: it is replaced an
// instant later, and a store should have had those bits anyway.
QString KeepOld(const QByteArray& target, const QString& asPath) {
    const QByteArray aside = QFile::encodeName(asPath);
    const QString taken = QStringLiteral("Cannot keep the old file as \"%1\": a file of that name exists");
    if (::link(target.constData(), aside.constData()) == 0) {
        if (::chmod(aside.constData(), 0600) == 0) {
            return {};
        }
        ::unlink(aside.constData()); // not ours to change: make a copy instead
    } else if (errno == EEXIST) {
        return taken.arg(asPath);
    }
    TFd in(::open(target.constData(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) {
        return QStringLiteral("Cannot keep the old file as \"%1\": %2").arg(asPath, SysError(errno));
    }
    TFd out(::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.Get() < 0 && errno == EEXIST) {
        return taken.arg(asPath);
    }
    if (out.Get() < 0) {
        return QStringLiteral("Cannot keep the old file as \"%1\": %2").arg(asPath, SysError(errno));
    }
    int err = 0;
    // The umask may have taken bits away; the owner must be able to read it.
    if (::fchmod(out.Get(), 0600) != 0) {
        err = errno;
    }
    char buf[65536];
    while (err == 0) {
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

// Creates "<target>.tmp-XXXXXX" exclusively with `mode`, which the kernel
// narrows by the umask as for any new file. `path` receives the name.
int CreateTemp(const QByteArray& target, mode_t mode, QByteArray& path) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + ".tmp-";
        for (int i = 0; i < 6; ++i) {
            path += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        }
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// The file a write to `path` replaces: `path` itself, or the file at the
// end of its chain of symbolic links. Replacing the link instead would turn
// it into a file of its own and leave the file it pointed at (kept on another
// disk, or in a folder kept in step elsewhere) behind, unchanged. Paths are
// joined as bytes, never cleaned: ".." after a linked folder means what the
// kernel makes of it. Empty, with `err` set, when the chain cannot be read or
// does not end.
QByteArray FollowLinks(const QByteArray& path, int& err) {
    QByteArray current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current; // a file, or nothing yet: written where it is
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(current.constData(), buf, sizeof buf);
        if (n < 0 || n >= static_cast<ssize_t>(sizeof buf)) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        const QByteArray target(buf, n);
        if (target.startsWith('/')) {
            current = target;
        } else {
            current = current.left(current.lastIndexOf('/') + 1) + target;
        }
    }
    err = ELOOP;
    return {};
}

} // namespace

QString WriteFileSafely(const QString& path, const QByteArray& data, const TSafeWriteOptions& options) {
    const QString cannot = QStringLiteral("Cannot write file \"%1\": %2");
    int linkErr = 0;
    const QByteArray target = FollowLinks(QFile::encodeName(QFileInfo(path).absoluteFilePath()), linkErr);
    if (target.isEmpty()) {
        return cannot.arg(path, SysError(linkErr));
    }
    // The temporary file goes beside the file it replaces, so the rename stays
    // on one file system.
    const QString dir = QFile::decodeName(target.left(std::max<qsizetype>(target.lastIndexOf('/'), 1)));

    struct stat dirStat {};
    if (::stat(QFile::encodeName(dir).constData(), &dirStat) != 0) {
        const int e = errno;
        return cannot.arg(path, e == ENOENT ? QStringLiteral("the folder \"%1\" does not exist").arg(dir)
                                            : SysError(e));
    }

    // Bits set explicitly after creation; -1 leaves those of a new file.
    int setMode = -1;
    if (options.Mode >= 0) {
        setMode = options.Mode & 07777;
    } else {
        struct stat old {};
        if (::stat(target.constData(), &old) == 0) {
            setMode = static_cast<int>(old.st_mode & 07777);
        }
    }

    // A file whose bits are set afterwards starts owner-only, so no one else
    // can open it in between; a new file starts as the umask allows.
    QByteArray tempPath;
    TFd fd(CreateTemp(target, setMode >= 0 ? 0600 : 0666, tempPath));
    if (fd.Get() < 0) {
        return cannot.arg(path, SysError(errno));
    }
    const QString tempName = QFile::decodeName(tempPath);
    auto fail = [&](int err) {
        fd.Close();
        ::unlink(tempPath.constData());
        return cannot.arg(path, SysError(err));
    };
    if (setMode >= 0 && ::fchmod(fd.Get(), static_cast<mode_t>(setMode)) != 0) {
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

QString ReadWholeFile(const QString& path, QByteArray& data, qsizetype maxBytes, bool* tooLarge) {
    data.clear();
    if (tooLarge != nullptr) {
        *tooLarge = false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("Cannot open file \"%1\": %2").arg(path, file.errorString());
    }
    auto tooLong = [&] {
        data.clear();
        if (tooLarge != nullptr) {
            *tooLarge = true;
        }
        return QStringLiteral("Cannot read file \"%1\": it is longer than %2 bytes").arg(path).arg(maxBytes);
    };
    // A regular file is read into a buffer of its size (one more byte shows
    // the end); a device or pipe, which has no size to check beforehand,
    // into one that doubles up to the maximum.
    qsizetype first = 65536;
    if (!file.isSequential()) {
        if (maxBytes >= 0 && file.size() > maxBytes) {
            return tooLong();
        }
        first = static_cast<qsizetype>(file.size()) + 1;
    }
    qsizetype used = 0;
    data.resize(first);
    while (true) {
        if (used == data.size()) {
            qsizetype grown = used * 2;
            if (maxBytes >= 0) {
                grown = std::min(grown, maxBytes + 1);
            }
            data.resize(grown);
        }
        const qint64 n = file.read(data.data() + used, data.size() - used);
        if (n < 0) {
            const QString why = file.errorString();
            data.clear();
            return QStringLiteral("Cannot read file \"%1\": %2").arg(path, why);
        }
        if (n == 0) {
            break;
        }
        used += static_cast<qsizetype>(n);
        if (maxBytes >= 0 && used > maxBytes) {
            return tooLong();
        }
    }
    data.resize(used);
    return {};
}
