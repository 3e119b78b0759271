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
    // replaced (0644 when there is none).
    int Mode = -1;
    // When set and the target exists, the old file is kept under this path
    // (same folder) before the new one replaces it; if that fails, nothing is
    // replaced and the write fails.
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
[[nodiscard]] QString ReadWholeFile(const QString& path, QByteArray& data);
