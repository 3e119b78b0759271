#pragma once
// The writes at the end of a run: the configuration, then the device store.
//
// Everything the operator set up since the start lives only in memory until
// these writes. A write that fails (disk full, folder gone, no permission)
// leaves the old file as it was, and the operator is asked whether to try
// again (after freeing space or putting the folder back) before the program
// ends; giving up keeps the old file.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct TShutdownWrite {
    QString File;                   // the file the write replaces, shown to the operator
    std::function<QString()> Write; // empty text on success, otherwise the reason
};

enum class TWriteFailureChoice { Retry, GiveUp };

// Asked after each failed write, with the file and the reason.
using TWriteFailurePrompt = std::function<TWriteFailureChoice(const QString& file, const QString& reason)>;

// Runs the writes in order; each failed one is offered again until it
// succeeds or the operator gives up, then the next one runs. Returns the
// files that were not written.
[[nodiscard]] QStringList RunShutdownWrites(const std::vector<TShutdownWrite>& writes,
                                            const TWriteFailurePrompt& prompt);

// The text of the question shown after a failed write.
[[nodiscard]] QString WriteFailureText(const QString& file, const QString& reason);
