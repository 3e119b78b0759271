#pragma once
// "Print Preview": the pages of a chart report, shown one at a time, with
// the printer, range, orientation, margins, output and header controls and
// "Print". "Add day report..." appends a receiver's day report, read from the
// monitor's statistics file, as one more page. The window owns its pages and
// frees them when it goes.
//
// UI thread only.

#include "PageCanvas.h"
#include "PreviewPage.h"
#include "PrintJob.h"
#include "PrinterParams.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TPreviewBox;

class TPrintPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TPrintPreviewForm(QWidget* Parent = nullptr);
    ~TPrintPreviewForm() override;

    // --- pages ---
    // Appends an empty page (fit on) and refreshes the navigation.
    TPreviewPage& addPage();
    [[nodiscard]] int PageCount() const { return static_cast<int>(FPages.size()); }
    [[nodiscard]] TPreviewPage& Page(int Index) { return *FPages.at(static_cast<size_t>(Index)); }
    // Shows page N (0-based) and puts its header into the memo; the shown
    // page or one outside 0 .. count - 1 is ignored.
    void setActivePage(int N);
    [[nodiscard]] int ActivePage() const { return FActivePage; }
    // "Page 2 of 4", as the window shows it.
    [[nodiscard]] QString PageText() const;

    // --- printer ---
    // The entry of the PDF printer, always offered after the installed ones.
    [[nodiscard]] static QString PdfPrinterName();
    [[nodiscard]] QStringList PrinterNames() const;
    // Makes the named printer current (as choosing it in "Name" does).
    void SelectPrinter(const QString& Name);
    [[nodiscard]] QString CurrentPrinterName() const;
    [[nodiscard]] QPrinter& Printer() { return *FPrinter; }
    [[nodiscard]] const TPrinterParams& PrinterParams() const { return FParams; }
    // The file the PDF printer writes; without one the operator is asked.
    void SetPdfFileName(const QString& Path) { FPdfFileName = Path; }

    // --- printing ---
    // The range as "Print" takes it ("from" past "to" swapped).
    [[nodiscard]] TPrintRange Range() const;
    // What "Print" does: prints the range; a failure is reported with its
    // reason through OnPrintFailed and kept in LastPrintError.
    TPrintOutcome Print();
    [[nodiscard]] const QString& LastPrintError() const { return FLastPrintError; }
    // How a failed print reaches the operator (a message box by default).
    std::function<void(const QString&)> OnPrintFailed;
    // Asks for the PDF file (a save dialog by default); empty = cancelled.
    std::function<QString()> AskPdfFileName;

    // --- day reports ---
    // What "Add day report..." does: reads the file, appends its page and
    // shows it. A file that gives no report adds nothing; the reason goes
    // to OnReportFailed and LastReportError.
    bool AddDayReport(const QString& Path);
    [[nodiscard]] const QString& LastReportError() const { return FLastReportError; }
    // The folder the file dialog opens at (the monitor's data folder unless set).
    void SetStatisticsFolder(const QString& Path) { FStatisticsFolder = Path; }
    [[nodiscard]] const QString& StatisticsFolder() const { return FStatisticsFolder; }
    // The receiver whose window opened the report: a day report of that store
    // ID is named as the store names it (the folder's name has its spaces and
    // other characters replaced). ID 0: none.
    void SetKnownStation(uint32_t ID, const QString& Name) {
        FKnownStationID = ID;
        FKnownStationName = Name;
    }
    // Asks for a statistics file (an open dialog by default); empty = cancelled.
    std::function<QString()> AskStatisticsFile;
    // How a file that gave no report reaches the operator (a message box by default).
    std::function<void(const QString&)> OnReportFailed;

    // The margins entered, in millimetres, and the drawing the preview uses.
    [[nodiscard]] QMarginsF MarginsMM() const;
    [[nodiscard]] TCanvasParams PreviewParams() const;
    [[nodiscard]] TPreviewBox& Preview() const { return *FPreview; }

private:
    // PrintPreviewForm_Controls.cpp
    void BuildControls();
    QWidget* BuildPrinterGroup();
    QWidget* BuildRangeGroup();
    QWidget* BuildGoToGroup();
    QWidget* BuildOrientationGroup();
    QWidget* BuildMarginsGroup();
    QWidget* BuildOutputGroup();
    QWidget* BuildHeaderGroup();
    void ConnectControls();
    // PrintPreviewForm_Reports.cpp
    void InitDayReports();
    void AskAndAddDayReport();

    // PrintPreviewForm.cpp
    void FillPrinters();
    void ApplyPrinter(const QString& Name);
    void ApplyOrientation();
    void ReadMargins();
    void SetMinimalMargins();
    void RunSetup();
    void RefreshNavigation();
    void RefreshRange();
    void ShowActive();

    std::unique_ptr<QPrinter> FPrinter;
    TPrinterParams FParams;
    std::vector<std::unique_ptr<TPreviewPage>> FPages;
    int FActivePage = -1;
    QString FPdfFileName;
    QString FLastPrintError;
    QString FStatisticsFolder;
    uint32_t FKnownStationID = 0;
    QString FKnownStationName;
    QString FLastReportError;
    bool FFilling = false; // controls being set by the window, not the operator

    TPreviewBox* FPreview = nullptr;
    QLabel* FPageInfo = nullptr;
    QComboBox* FPrinterList = nullptr;
    QPushButton* FSetup = nullptr;
    QRadioButton* FAll = nullptr;
    QRadioButton* FCurrent = nullptr;
    QRadioButton* FPagesRange = nullptr;
    QSpinBox* FFrom = nullptr;
    QSpinBox* FTo = nullptr;
    QToolButton* FFirst = nullptr;
    QToolButton* FPrevious = nullptr;
    QSpinBox* FGoTo = nullptr;
    QLabel* FPageCount = nullptr;
    QToolButton* FNext = nullptr;
    QToolButton* FLast = nullptr;
    QRadioButton* FPortrait = nullptr;
    QRadioButton* FLandscape = nullptr;
    QDoubleSpinBox* FLeft = nullptr;
    QDoubleSpinBox* FRight = nullptr;
    QDoubleSpinBox* FTop = nullptr;
    QDoubleSpinBox* FBottom = nullptr;
    QPushButton* FMinimal = nullptr;
    QCheckBox* FShowMargins = nullptr;
    QCheckBox* FMonochrome = nullptr;
    QPlainTextEdit* FHeader = nullptr;
    QPushButton* FDefault = nullptr;
    QPushButton* FAddDayReport = nullptr;
    QPushButton* FPrint = nullptr;
    QPushButton* FCancel = nullptr;
};
