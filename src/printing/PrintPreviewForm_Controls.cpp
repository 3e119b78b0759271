// The controls of "Print Preview": built, named for screen readers and
// connected. The behaviour behind them is in PrintPreviewForm.cpp.
#include "PrintPreviewForm.h"

#include "PreviewBox.h"
#include "lang.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace {

// Gives a widget its object name and the name a screen reader announces, and returns the widget so
// calls can be chained.
template <class W> W* Named(W* Widget, const char* ObjectName, const QString& AccessibleName) {
    Widget->setObjectName(QLatin1String(ObjectName));
    Widget->setAccessibleName(AccessibleName);
    return Widget;
}

// The page buttons show text such as "|<" instead of an arrow, and the spoken name is also the
// tooltip.
QToolButton* NavButton(Qt::ArrowType Arrow, const char* ObjectName, const QString& Name,
                       const QString& Text) {
    auto* b = Named(new QToolButton, ObjectName, Name);
    b->setArrowType(Arrow);
    b->setText(Text);
    b->setToolTip(Name);
    // The text-only style shows the text. Every call passes NoArrow, so no arrow is drawn either.
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// One decimal matches the rounding of the limits in ReadMargins, and the arrows step by whole
// millimetres.
QDoubleSpinBox* MarginBox(const char* ObjectName, const QString& Name) {
    auto* b = Named(new QDoubleSpinBox, ObjectName, Name);
    b->setDecimals(1);
    b->setSingleStep(1.0);
    b->setSuffix(QStringLiteral(" mm"));
    // Without keyboard tracking, valueChanged comes when typing is finished rather than on each
    // digit, so the preview is not redrawn per keystroke.
    b->setKeyboardTracking(false);
    return b;
}

} // namespace

void TPrintPreviewForm::BuildControls() {
    setObjectName(QStringLiteral("PrintPreviewForm"));
    setWindowTitle(lang::tr("Print Preview"));
    setAccessibleName(lang::tr("Print Preview"));
    // The preview sits on the left and takes all spare width; the controls sit in a fixed-width
    // column on the right.
    auto* main = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    FPreview = Named(new TPreviewBox, "pbPreview", lang::tr("Page preview"));
    left->addWidget(FPreview, 1);
    // The label's text ("Page 2 of 4") is what a screen reader reads as its name.
    FPageInfo = new QLabel;
    FPageInfo->setObjectName(QStringLiteral("lbPageInfo"));
    FPageInfo->setAccessibleDescription(lang::tr("The page on show and the page count"));
    FPageInfo->setAlignment(Qt::AlignCenter);
    left->addWidget(FPageInfo);
    main->addLayout(left, 1);

    auto* side = new QVBoxLayout;
    side->addWidget(BuildPrinterGroup());
    side->addWidget(BuildRangeGroup());
    side->addWidget(BuildGoToGroup());
    side->addWidget(BuildOrientationGroup());
    side->addWidget(BuildMarginsGroup());
    side->addWidget(BuildOutputGroup());
    // The header memo takes the column's spare height.
    side->addWidget(BuildHeaderGroup(), 1);
    FAddDayReport =
        Named(new QPushButton(lang::tr("Add day report...")), "btnAddDayReport", lang::tr("Add day report"));
    FAddDayReport->setToolTip(lang::tr("Add a receiver's day report from the monitor's statistics file"));
    FAddDayReport->setAccessibleDescription(FAddDayReport->toolTip());
    side->addWidget(FAddDayReport, 0, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    FPrint = Named(new QPushButton(lang::tr("Print")), "btnPrint", lang::tr("Print"));
    FCancel = Named(new QPushButton(lang::tr("Cancel")), "btnCancel", lang::tr("Cancel"));
    FPrint->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(FPrint);
    buttons->addWidget(FCancel);
    side->addLayout(buttons);
    auto* sideBox = new QWidget;
    sideBox->setLayout(side);
    sideBox->setFixedWidth(300);
    main->addWidget(sideBox, 0);
}

QWidget* TPrintPreviewForm::BuildPrinterGroup() {
    auto* g = Named(new QGroupBox(lang::tr("Printer")), "gbPrinter", lang::tr("Printer"));
    auto* l = new QHBoxLayout(g);
    auto* name = new QLabel(lang::tr("Name"));
    FPrinterList = Named(new QComboBox, "cbPrinters", lang::tr("Name"));
    // The buddy ties the label to the list, for focus and for screen readers.
    name->setBuddy(FPrinterList);
    FSetup = Named(new QPushButton(lang::tr("Setup")), "btnSetup", lang::tr("Setup"));
    l->addWidget(name);
    l->addWidget(FPrinterList, 1);
    l->addWidget(FSetup);
    return g;
}

QWidget* TPrintPreviewForm::BuildRangeGroup() {
    auto* g = Named(new QGroupBox(lang::tr("Print Range")), "gbRange", lang::tr("Print Range"));
    auto* l = new QGridLayout(g);
    FAll = Named(new QRadioButton(lang::tr("All")), "rbAll", lang::tr("All"));
    FCurrent = Named(new QRadioButton(lang::tr("Current Page")), "rbCurrent", lang::tr("Current Page"));
    FPagesRange = Named(new QRadioButton(lang::tr("Pages")), "rbPages", lang::tr("Pages"));
    FFrom = Named(new QSpinBox, "seFrom", lang::tr("from"));
    FTo = Named(new QSpinBox, "seTo", lang::tr("to"));
    // The button group, owned by the group box, keeps the three choices mutually exclusive.
    auto* group = new QButtonGroup(g);
    for (QRadioButton* b : {FAll, FCurrent, FPagesRange})
        group->addButton(b);
    // "All" is the starting choice; RefreshRange sets from and to to match it.
    FAll->setChecked(true);
    auto* from = new QLabel(lang::tr("from"));
    from->setBuddy(FFrom);
    auto* to = new QLabel(lang::tr("to"));
    to->setBuddy(FTo);
    l->addWidget(FAll, 0, 0);
    // Spans the four columns of the row below, which hold the from and to labels and boxes.
    l->addWidget(FCurrent, 0, 1, 1, 4);
    l->addWidget(FPagesRange, 1, 0);
    l->addWidget(from, 1, 1);
    l->addWidget(FFrom, 1, 2);
    l->addWidget(to, 1, 3);
    l->addWidget(FTo, 1, 4);
    return g;
}

QWidget* TPrintPreviewForm::BuildGoToGroup() {
    auto* g = Named(new QGroupBox(lang::tr("Go To")), "gbGoTo", lang::tr("Go To"));
    auto* l = new QHBoxLayout(g);
    FFirst = NavButton(Qt::NoArrow, "tbFirst", lang::tr("First page"), QStringLiteral("|<"));
    FPrevious = NavButton(Qt::NoArrow, "tbPrevious", lang::tr("Previous page"), QStringLiteral("<"));
    FNext = NavButton(Qt::NoArrow, "tbNext", lang::tr("Next page"), QStringLiteral(">"));
    FLast = NavButton(Qt::NoArrow, "tbLast", lang::tr("Last page"), QStringLiteral(">|"));
    auto* page = new QLabel(lang::tr("Page"));
    FGoTo = Named(new QSpinBox, "sePage", lang::tr("Page"));
    // Keyboard tracking is off, so typing "12" does not first jump to page 1.
    FGoTo->setKeyboardTracking(false);
    page->setBuddy(FGoTo);
    FPageCount = Named(new QLabel, "lbPageCount", lang::tr("Page count"));
    l->addWidget(FFirst);
    l->addWidget(FPrevious);
    l->addWidget(page);
    l->addWidget(FGoTo);
    l->addWidget(FPageCount);
    l->addWidget(FNext);
    l->addWidget(FLast);
    return g;
}

QWidget* TPrintPreviewForm::BuildOrientationGroup() {
    auto* g = Named(new QGroupBox(lang::tr("Orientation")), "gbOrientation", lang::tr("Orientation"));
    auto* l = new QHBoxLayout(g);
    FPortrait = Named(new QRadioButton(lang::tr("Portrait")), "rbPortrait", lang::tr("Portrait"));
    FLandscape = Named(new QRadioButton(lang::tr("Landscape")), "rbLandscape", lang::tr("Landscape"));
    // Landscape is the starting orientation, and ApplyOrientation reads it when the printers are
    // filled.
    FLandscape->setChecked(true);
    l->addWidget(FPortrait);
    l->addWidget(FLandscape);
    return g;
}

QWidget* TPrintPreviewForm::BuildMarginsGroup() {
    auto* g = Named(new QGroupBox(lang::tr("Margins (millimeters)")), "gbMargins",
                    lang::tr("Margins (millimeters)"));
    auto* l = new QGridLayout(g);
    FLeft = MarginBox("seLeft", lang::tr("Left"));
    FRight = MarginBox("seRight", lang::tr("Right"));
    FTop = MarginBox("seTop", lang::tr("Top"));
    FBottom = MarginBox("seBottom", lang::tr("Bottom"));
    const std::array<std::pair<QDoubleSpinBox*, QString>, 4> boxes = {{{FLeft, lang::tr("Left")},
                                                                       {FRight, lang::tr("Right")},
                                                                       {FTop, lang::tr("Top")},
                                                                       {FBottom, lang::tr("Bottom")}}};
    for (size_t i = 0; i < boxes.size(); ++i) {
        auto* label = new QLabel(boxes[i].second);
        label->setBuddy(boxes[i].first);
        // The boxes sit two to a row, each as a label and box pair. Left (i = 0) takes row 0,
        // columns 0-1; Right (i = 1) takes row 0, columns 2-3. Top (i = 2) takes row 1, columns
        // 0-1, and Bottom (i = 3) takes row 1, columns 2-3.
        const int row = static_cast<int>(i) / 2, col = (static_cast<int>(i) % 2) * 2;
        l->addWidget(label, row, col);
        l->addWidget(boxes[i].first, row, col + 1);
    }
    FMinimal = Named(new QPushButton(lang::tr("Minimal")), "btnMinimal", lang::tr("Minimal"));
    FShowMargins =
        Named(new QCheckBox(lang::tr("Show in Preview")), "cbShowMargins", lang::tr("Show in Preview"));
    // Row 2 sits under the four margins: Minimal takes the left pair of columns and the checkbox
    // the right pair.
    l->addWidget(FMinimal, 2, 0, 1, 2);
    l->addWidget(FShowMargins, 2, 2, 1, 2);
    return g;
}

QWidget* TPrintPreviewForm::BuildOutputGroup() {
    auto* g = Named(new QGroupBox(lang::tr("Output")), "gbOutput", lang::tr("Output"));
    auto* l = new QHBoxLayout(g);
    FMonochrome = Named(new QCheckBox(lang::tr("Monochrome")), "cbMonochrome", lang::tr("Monochrome"));
    l->addWidget(FMonochrome);
    return g;
}

QWidget* TPrintPreviewForm::BuildHeaderGroup() {
    auto* g = Named(new QGroupBox(lang::tr("Header")), "gbHeader", lang::tr("Header"));
    auto* l = new QVBoxLayout(g);
    FHeader = Named(new QPlainTextEdit, "memHeader", lang::tr("Header"));
    // Tab moves the focus on instead of typing a tab into the header.
    FHeader->setTabChangesFocus(true);
    FDefault = Named(new QPushButton(lang::tr("Default")), "btnDefault", lang::tr("Default"));
    l->addWidget(FHeader, 1);
    l->addWidget(FDefault, 0, Qt::AlignRight);
    return g;
}

void TPrintPreviewForm::ConnectControls() {
    // activated fires only on the operator's choice, not when the window sets the index itself.
    connect(FPrinterList, &QComboBox::activated, this,
            [this](int Index) { ApplyPrinter(FPrinterList->itemText(Index)); });
    connect(FSetup, &QPushButton::clicked, this, &TPrintPreviewForm::RunSetup);
    for (QRadioButton* b : {FAll, FCurrent, FPagesRange})
        connect(b, &QRadioButton::toggled, this, [this](bool On) {
            if (On)
                RefreshRange();
        });
    connect(FFirst, &QToolButton::clicked, this, [this] { setActivePage(0); });
    // setActivePage drops indexes outside the pages, so these buttons need no bounds checks.
    connect(FPrevious, &QToolButton::clicked, this, [this] { setActivePage(FActivePage - 1); });
    connect(FNext, &QToolButton::clicked, this, [this] { setActivePage(FActivePage + 1); });
    connect(FLast, &QToolButton::clicked, this, [this] { setActivePage(PageCount() - 1); });
    // RefreshNavigation sets this box while FFilling is set, so only the operator's value moves
    // the page.
    connect(FGoTo, &QSpinBox::valueChanged, this, [this](int Page) {
        if (!FFilling)
            setActivePage(Page - 1);
    });
    for (QRadioButton* b : {FPortrait, FLandscape})
        connect(b, &QRadioButton::toggled, this, [this](bool On) {
            // RunSetup sets the radio buttons while FFilling is set, so the orientation from the
            // setup dialog is not applied a second time.
            if (On && !FFilling)
                ApplyOrientation();
        });
    for (QDoubleSpinBox* b : {FLeft, FRight, FTop, FBottom})
        connect(b, &QDoubleSpinBox::valueChanged, this, [this] {
            if (!FFilling)
                ShowActive();
        });
    // SetMinimalMargins suppresses the four per-box redraws, so a single redraw follows.
    connect(FMinimal, &QPushButton::clicked, this, [this] {
        SetMinimalMargins();
        ShowActive();
    });
    // These two only change how the page is drawn, so they just redraw.
    connect(FShowMargins, &QCheckBox::toggled, this, [this] { ShowActive(); });
    connect(FMonochrome, &QCheckBox::toggled, this, [this] { ShowActive(); });
    // Every edit of the memo becomes the shown page's header and is redrawn. It is skipped when
    // there is no page or while setActivePage loads the memo.
    connect(FHeader, &QPlainTextEdit::textChanged, this, [this] {
        if (FFilling || FActivePage < 0)
            return;
        Page(FActivePage).Finfo = FHeader->toPlainText();
        ShowActive();
    });
    // Setting the memo fires textChanged without FFilling, so the default text also becomes the
    // page's header and is redrawn.
    connect(FDefault, &QPushButton::clicked, this, [this] {
        if (FActivePage >= 0)
            FHeader->setPlainText(Page(FActivePage).FdefInfo);
    });
    connect(FAddDayReport, &QPushButton::clicked, this, &TPrintPreviewForm::AskAndAddDayReport);
    // The outcome is dropped here, because Print reports a failure through OnPrintFailed.
    connect(FPrint, &QPushButton::clicked, this, [this] { (void)Print(); });
    // Cancel closes the window as rejected, without printing.
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}
