#pragma once
// Crash-safe replacement of a whole file.
//
// The store and the configuration are written once, at shut-down, over the
// only copy the operator has. A power cut or a killed process during that
// write must leave either the old file or the new one, never a torn mix:
// the new content goes to a temporary file in the same folder, is flushed and
// fsynced, renamed over the old file, and then the folder itself is fsynced so
// the rename is durable.

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

struct TSafeWriteOptions {
    // Permission bits of the new file. -1 keeps the bits of the file being
    // replaced; when there is none, the file is created as any program
    // creates one: 0666 less the process's umask.
    int Mode = -1;
    // When set and the target exists, the old file is kept under this path
    // (same folder) before the new one replaces it, readable and writable by
    // its owner only (0600) whatever the old file's bits were: what is kept
    // aside is usually a damaged store, which still holds passwords. (It is a
    // hard link where possible, so the old file, about to be replaced, takes
    // the same bits.) If that fails, nothing is replaced and the write fails.
    QString KeepOldAs;
    // Called after the temporary file is complete and synced, just before the
    // rename. Only crash tests use it.
    std::function<void(const QString& tempPath)> BeforeRename;
};

// Replaces `path` with `data`. Returns an empty text on success, otherwise the
// reason, naming the file; on failure the old file is untouched and no
// temporary file is left behind. The folder is never created.
[[nodiscard]] QString WriteFileSafely(const QString& path, const QByteArray& data,
                                      const TSafeWriteOptions& options = {});

// Reads a whole file. Returns an empty text on success, otherwise the reason.
// With `maxBytes` of 0 or more, a file longer than that (also a device or pipe
// that never ends) is not read: `data` stays empty, `*tooLarge` (when given)
// is set and the reason says so.
[[nodiscard]] QString ReadWholeFile(const QString& path, QByteArray& data, qsizetype maxBytes = -1,
                                    bool* tooLarge = nullptr);
