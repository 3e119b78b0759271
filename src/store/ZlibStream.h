#pragma once
// Whole-buffer zlib (RFC 1950) compression of the device store.
//
// The store file comes from disk and may have been damaged or crafted: a few
// kilobytes of deflate data can stand for gigabytes. Inflating therefore
// always runs against a stated maximum, and tells a stream that goes past it
// apart from one that is merely damaged.

#include <QByteArray>
#include <QString>

// Deflates `plain` at the default level into one zlib stream. Inputs of 4 MB
// and more are deflated in 1 MB slices on all cores (each primed with the
// preceding 32 KB, joined with sync flushes): still one ordinary stream, the
// same bytes whatever the number of cores. Fails only when zlib cannot
// allocate.
[[nodiscard]] bool ZCompress(const QByteArray& plain, QByteArray& packed, QString* error = nullptr);

enum class TInflateStatus {
    Ok,          // one complete stream, at most the maximum
    Damaged,     // header, deflate data or Adler-32 trailer wrong, or cut short
    TooLarge,    // the stream holds more than the maximum
    OutOfMemory, // the output could not be allocated
};

struct TInflateResult {
    TInflateStatus Status = TInflateStatus::Damaged;
    // zlib's own reason when the stream is damaged; empty otherwise.
    QString Error;
    // Bytes after the end of the stream (only counted when Status is Ok);
    // one-shot decompression ignores them, the caller decides.
    qsizetype Trailing = 0;

    [[nodiscard]] bool Ok() const { return Status == TInflateStatus::Ok; }
};

// Inflates one zlib stream at the start of `packed` into `plain`, never
// holding more than `maxPlain` output bytes. The output grows as the stream
// needs it, so a stream that stops early costs no more than its size. On any
// status but Ok `plain` is left empty.
[[nodiscard]] TInflateResult ZDecompress(const QByteArray& packed, QByteArray& plain, qsizetype maxPlain);
