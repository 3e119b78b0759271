#pragma once
// Printing a range of report pages as one job, on a printer or into a PDF
// file. A job that cannot be done says why: nothing is dropped silently.

#include "PreviewPage.h"

#include <QMarginsF>
#include <QString>

#include <vector>

class QPrinter;

// Pages from .. to, counted from 1, both included.
struct TPrintRange {
    int From = 1;
    int To = 1;
};
// A "from" past the "to" is swapped; both are held to 1 .. Count.
[[nodiscard]] TPrintRange NormalizeRange(int From, int To, int Count);

struct TPrintSettings {
    QMarginsF MarginsMM; // as entered, from the sheet's edges
    bool Monochrome = false;
};

struct TPrintOutcome {
    bool Ok = false;
    int PagesPrinted = 0;
    QString Error; // why the job failed, for the operator
};

// The print job's document title.
[[nodiscard]] QString ReportDocumentTitle();

// Prints the range of Pages. For a PDF printer the output file is checked
// for writing first, so the reason names the file and the system's answer.
[[nodiscard]] TPrintOutcome PrintPages(QPrinter& Printer, const std::vector<const TPreviewPage*>& Pages,
                                       TPrintRange Range, const TPrintSettings& Settings);
