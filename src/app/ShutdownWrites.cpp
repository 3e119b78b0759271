/*
 * Runs the end-of-run writes in order, retrying each failed one while the prompt answers Retry,
 * and words the question that the prompt shows.
 */
#include "ShutdownWrites.h"

#include "lang.h"

QStringList RunShutdownWrites(const std::vector<TShutdownWrite>& writes, const TWriteFailurePrompt& prompt) {
    QStringList notWritten;
    for (const TShutdownWrite& w : writes) {
        for (;;) {
            const QString reason = w.Write();
            if (reason.isEmpty()) {
                break;
            }
            // An empty prompt counts as giving up, so a failure without one never loops; each file
            // given up is listed once.
            if (!prompt || prompt(w.File, reason) == TWriteFailureChoice::GiveUp) {
                notWritten << w.File;
                break;
            }
        }
    }
    return notWritten;
}

QString WriteFailureText(const QString& file, const QString& reason) {
    return lang::tr("%1 could not be saved:\n%2\n\nThe file on disk was left as it was. Try again, or end "
                    "without saving the changes of this session?")
        .arg(file, reason);
}
