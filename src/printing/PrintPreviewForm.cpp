/*
 * Runs the preview window, keeping the pages, the shown page index and the printer, with the
 * controls in step with them. A change of printer, orientation or page setup rereads the printer's
 * geometry, resets the margin boxes to their minimum and redraws the preview. Navigation refreshes
 * the page controls and the print range. FFilling is set whenever the window changes a control
 * itself, so handlers that check it ignore those changes. Print resolves the printer or PDF file,
 * hands the pages to PrintPages and reports failures.
 */
#include "PrintPreviewForm.h"

#include "PreviewBox.h"
#include "lang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>

#include <array>
#include <cmath>

// The controls are built before the printers are filled, and signals are connected only after
// that, so the initial printer and orientation setup fires no handlers. RefreshNavigation then
// shows the empty state, with page index -1.
TPrintPreviewForm::TPrintPreviewForm(QWidget* Parent)
    : QDialog(Parent), FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    BuildControls();
    OnPrintFailed = [this](const QString& Reason) { QMessageBox::critical(this, lang::tr("Print"), Reason); };
    AskPdfFileName = [this] {
        const QString start = FPdfFileName.isEmpty()
                                  ? QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                        .filePath(ReportDocumentTitle() + QStringLiteral(".pdf"))
                                  : FPdfFileName;
        return QFileDialog::getSaveFileName(this, lang::tr("Print to PDF File"), start,
                                            lang::tr("PDF files (*.pdf)"));
    };
    InitDayReports();
    FillPrinters();
    ConnectControls();
    RefreshNavigation();
    resize(1040, 720);
}

TPrintPreviewForm::~TPrintPreviewForm() = default;

QString TPrintPreviewForm::PdfPrinterName() {
    return lang::tr("PDF File");
}

TPreviewPage& TPrintPreviewForm::addPage() {
    FPages.push_back(std::make_unique<TPreviewPage>());
    RefreshNavigation();
    return *FPages.back();
}

void TPrintPreviewForm::setActivePage(int N) {
    // Re-selecting the shown page does nothing, so the memo is not reloaded. The -1 from Previous
    // on the first page, or the count from Next on the last page, is dropped here.
    if (N == FActivePage || N < 0 || N >= PageCount())
        return;
    FActivePage = N;
    // FFilling stops the memo's textChanged handler from writing the loaded text back into the
    // page.
    FFilling = true;
    FHeader->setPlainText(Page(N).Finfo);
    FFilling = false;
    RefreshNavigation();
    // With "Current Page" chosen, the from and to boxes follow the newly shown page.
    if (FCurrent->isChecked())
        RefreshRange();
    ShowActive();
}

QString TPrintPreviewForm::PageText() const {
    if (FActivePage < 0)
        return lang::tr("No page");
    return lang::tr("Page %1 of %2").arg(FActivePage + 1).arg(PageCount());
}

// --- printer -------------------------------------------------------------

QStringList TPrintPreviewForm::PrinterNames() const {
    QStringList names;
    for (int i = 0; i < FPrinterList->count(); ++i)
        names << FPrinterList->itemText(i);
    return names;
}

void TPrintPreviewForm::FillPrinters() {
    FFilling = true;
    FPrinterList->clear();
    FPrinterList->addItems(QPrinterInfo::availablePrinterNames());
    FPrinterList->addItem(PdfPrinterName());
    FFilling = false;
    const QString preferred = QPrinterInfo::defaultPrinterName();
    // The system default printer is chosen if it has a name and is listed. Otherwise, as when no
    // printers are installed, the PDF entry is chosen.
    ApplyPrinter(FPrinterList->findText(preferred) >= 0 && !preferred.isEmpty() ? preferred
                                                                                : PdfPrinterName());
}

void TPrintPreviewForm::SelectPrinter(const QString& Name) {
    if (FPrinterList->findText(Name) >= 0)
        ApplyPrinter(Name);
}

QString TPrintPreviewForm::CurrentPrinterName() const {
    return FPrinterList->currentText();
}

void TPrintPreviewForm::ApplyPrinter(const QString& Name) {
    FFilling = true;
    FPrinterList->setCurrentIndex(FPrinterList->findText(Name));
    FFilling = false;
    // The PDF entry is no real printer name, so it only switches the output format. A native
    // printer also needs its name set.
    if (Name == PdfPrinterName()) {
        FPrinter->setOutputFormat(QPrinter::PdfFormat);
    } else {
        FPrinter->setOutputFormat(QPrinter::NativeFormat);
        FPrinter->setPrinterName(Name);
    }
    // Another printer may have other printable limits, so the orientation, the margin limits and
    // the preview are all redone.
    ApplyOrientation();
}

void TPrintPreviewForm::ApplyOrientation() {
    FPrinter->setPageOrientation(FPortrait->isChecked() ? QPageLayout::Portrait : QPageLayout::Landscape);
    ReadMargins();
    SetMinimalMargins();
    ShowActive();
}

void TPrintPreviewForm::ReadMargins() {
    FParams = ReadPrinterParams(*FPrinter);
    FFilling = true;
    const std::array<std::pair<QDoubleSpinBox*, TMarginSide>, 4> boxes = {{{FLeft, TMarginSide::Left},
                                                                           {FRight, TMarginSide::Right},
                                                                           {FTop, TMarginSide::Top},
                                                                           {FBottom, TMarginSide::Bottom}}};
    for (const auto& [box, side] : boxes) {
        // E.g. limits of 4.23 .. 205.97 mm become 4.3 .. 205.9.
        const TMarginLimits limits = MarginLimits(FParams, side);
        // One decimal shown: the limits are rounded inward so a shown value is a valid one.
        box->setRange(std::ceil(limits.Min * 10.0) / 10.0, std::floor(limits.Max * 10.0) / 10.0);
    }
    FFilling = false;
}

void TPrintPreviewForm::SetMinimalMargins() {
    FFilling = true;
    // Each margin goes to its lowest allowed value, the minimum that ReadMargins sets, so this
    // must run after it.
    for (QDoubleSpinBox* b : {FLeft, FRight, FTop, FBottom})
        b->setValue(b->minimum());
    FFilling = false;
}

void TPrintPreviewForm::RunSetup() {
    QPageSetupDialog dialog(FPrinter.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog may have changed the sheet and its orientation.
    FFilling = true;
    const bool portrait = FPrinter->pageLayout().orientation() == QPageLayout::Portrait;
    FPortrait->setChecked(portrait);
    FLandscape->setChecked(!portrait);
    // The PDF output has no printer name in the list, so the list is matched only for a native
    // printer.
    if (FPrinter->outputFormat() != QPrinter::PdfFormat)
        FPrinterList->setCurrentIndex(FPrinterList->findText(FPrinter->printerName()));
    FFilling = false;
    // As with a printer change, the margins are reset to the new sheet's minimum, and values
    // entered before are lost.
    ReadMargins();
    SetMinimalMargins();
    ShowActive();
}

QMarginsF TPrintPreviewForm::MarginsMM() const {
    return {FLeft->value(), FTop->value(), FRight->value(), FBottom->value()};
}

// --- navigation and range ------------------------------------------------

void TPrintPreviewForm::RefreshNavigation() {
    const int count = PageCount();
    const int shown = FActivePage;
    // Setting the controls below fires their signals. FFilling keeps the page-number box from
    // navigating.
    FFilling = true;
    FFirst->setEnabled(shown > 0);
    FPrevious->setEnabled(shown > 0);
    // With no page, shown is -1, which disables all four buttons.
    FNext->setEnabled(shown >= 0 && shown < count - 1);
    FLast->setEnabled(shown >= 0 && shown < count - 1);
    // With no pages the box spans 0 .. 0 and shows 0 (index -1 + 1).
    FGoTo->setRange(count > 0 ? 1 : 0, count);
    FGoTo->setValue(shown + 1);
    FGoTo->setEnabled(count > 1);
    FPageCount->setText(QStringLiteral("/%1").arg(count));
    FPageCount->setAccessibleDescription(count == 1 ? lang::tr("1 page") : lang::tr("%1 pages").arg(count));
    FFrom->setRange(count > 0 ? 1 : 0, count);
    FTo->setRange(count > 0 ? 1 : 0, count);
    FPagesRange->setEnabled(count >= 2);
    // With fewer than two pages the choice falls back to "All", so a disabled radio button is
    // never left checked.
    if (!FPagesRange->isEnabled() && FPagesRange->isChecked())
        FAll->setChecked(true);
    FFilling = false;
    FPageInfo->setText(PageText());
    FPreview->setAccessibleDescription(
        FActivePage >= 0 ? PageText() + QStringLiteral(": ") + Page(FActivePage).Caption() : PageText());
    RefreshRange();
}

void TPrintPreviewForm::RefreshRange() {
    const int count = PageCount();
    if (FAll->isChecked()) {
        FFrom->setValue(1);
        FTo->setValue(count);
    } else if (FCurrent->isChecked() && FActivePage >= 0) {
        FFrom->setValue(FActivePage + 1);
        FTo->setValue(FActivePage + 1);
    }
    const bool pages = FPagesRange->isChecked();
    FFrom->setEnabled(pages);
    FTo->setEnabled(pages);
}

TPrintRange TPrintPreviewForm::Range() const {
    return NormalizeRange(FFrom->value(), FTo->value(), PageCount());
}

// --- drawing and printing ------------------------------------------------

TCanvasParams TPrintPreviewForm::PreviewParams() const {
    TCanvasParams p;
    // The preview draws the whole sheet, so the page area and the physical page are both the full
    // page rectangle. Printing uses the visible area instead.
    p.PageArea = FParams.PageRect.size();
    p.PhysicalPage = FParams.PageRect.size();
    p.MarginsMM = MarginsMM();
    p.XResolution = FParams.X_resolution;
    p.YResolution = FParams.Y_resolution;
    p.Shadow = true;
    p.Outline = FShowMargins->isChecked();
    p.Monochrome = FMonochrome->isChecked();
    return p;
}

void TPrintPreviewForm::ShowActive() {
    FPreview->ShowPage(FActivePage >= 0 ? &Page(FActivePage) : nullptr, PreviewParams());
}

TPrintOutcome TPrintPreviewForm::Print() {
    RefreshRange();
    TPrintOutcome out;
    const QString name = CurrentPrinterName();
    const bool pdf = name == PdfPrinterName();
    // A printer that has gone since it was listed is not swapped for a file
    // behind the operator's back.
    if (!pdf &&
        (QPrinterInfo::printerInfo(name).isNull() || FPrinter->outputFormat() != QPrinter::NativeFormat)) {
        out.Error = lang::tr("The printer \"%1\" is not available.").arg(name);
    } else if (pdf) {
        // A file set with SetPdfFileName is used without asking. Otherwise the operator is asked
        // at each print, and an empty answer cancels.
        const QString path = FPdfFileName.isEmpty() && AskPdfFileName ? AskPdfFileName() : FPdfFileName;
        if (path.isEmpty())
            out.Error = lang::tr("Printing was cancelled: no PDF file was chosen.");
        else
            FPrinter->setOutputFileName(path);
    }
    if (out.Error.isEmpty()) {
        std::vector<const TPreviewPage*> pages;
        for (const auto& p : FPages)
            pages.push_back(p.get());
        out = PrintPages(*FPrinter, pages, Range(), TPrintSettings{MarginsMM(), FMonochrome->isChecked()});
    }
    // The error is stored even on success, so an empty LastPrintError means the last print went
    // through.
    FLastPrintError = out.Error;
    if (!out.Ok && OnPrintFailed)
        OnPrintFailed(out.Error);
    return out;
}
