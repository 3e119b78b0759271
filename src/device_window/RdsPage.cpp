/*
 * Builds the "RDS" page as five stacked rows (station identity, two radio-text lines under
 * character rulers, flags, clock time, and a lower part with the AF column and a 16 × 2 grid of
 * group lamps), then fills them from decoded text through Show. Each Build method creates the
 * widgets it returns and stores them in the member pointers, so the constructor must run all of
 * them before it names the fields or calls Show. Show takes a whole TRdsTexts at once and writes
 * every field, AF line and lamp from it. The page keeps no state of its own beyond those widget
 * pointers.
 */
#include "RdsPage.h"

#include "PageParts.h"
#include "lang.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TRdsPage::TRdsPage(QWidget* Parent) : QWidget(Parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 8);

    outer->addLayout(BuildIdentity());
    outer->addLayout(BuildRadioText());
    outer->addLayout(BuildFlags());
    outer->addLayout(BuildClockTime());
    // Only the lower part has a stretch factor, so it takes all spare height and the four rows
    // above keep their natural size.
    outer->addLayout(BuildLowerPart(), 1);
    // The names tests and scripts find the fields by.
    FPSField->setObjectName(QStringLiteral("edPS"));
    FPICaption->setObjectName(QStringLiteral("lbPI"));
    FPIField->setObjectName(QStringLiteral("edPI"));
    FPTYField->setObjectName(QStringLiteral("edPTY"));
    FMSField->setObjectName(QStringLiteral("edMS"));
    FRadioTextA->setObjectName(QStringLiteral("edRTA"));
    FRadioTextB->setObjectName(QStringLiteral("edRTB"));
    FTPField->setObjectName(QStringLiteral("edTP"));
    FTAField->setObjectName(QStringLiteral("edTA"));
    FEONField->setObjectName(QStringLiteral("edEON"));
    FDIField->setObjectName(QStringLiteral("edDI"));
    FDIText->setObjectName(QStringLiteral("lbDIall"));
    FDayField->setObjectName(QStringLiteral("ctDAY"));
    FMonthField->setObjectName(QStringLiteral("ctMonth"));
    FYearField->setObjectName(QStringLiteral("ctYear"));
    FWeekdayField->setObjectName(QStringLiteral("ctDayWeek"));
    FHourField->setObjectName(QStringLiteral("ctHour"));
    FMinuteField->setObjectName(QStringLiteral("ctMinutes"));
    FOffsetField->setObjectName(QStringLiteral("ctOfs"));
    FAFTotal->setObjectName(QStringLiteral("lbNumAF"));
    FAFMethod->setObjectName(QStringLiteral("lbAFMethod"));
    FAFList->setObjectName(QStringLiteral("AFList"));
    FBERLabel->setObjectName(QStringLiteral("lbBer"));
    FAFList->setAccessibleName(lang::tr("AF List"));
    // Show dereferences every field and all 32 lamps, so it can only run after all five Build
    // calls above; showing the cleared texts starts the page blank.
    Show(TRdsTexts::Cleared());
}

QLayout* TRdsPage::BuildIdentity() {
    auto* top = new QGridLayout;
    top->setHorizontalSpacing(6);
    FPSField = pageparts::Field(this, 110, lang::tr("PS"), true);
    QFont psFont = pageparts::FixedFont(14);
    psFont.setBold(true);
    FPSField->setFont(psFont);
    // Eight characters of the station's name.
    FPSField->setFixedWidth(std::max(110, pageparts::FieldWidthFor(FPSField, QStringLiteral("MMMMMMMM"))));
    // Kept as a member, unlike the other captions, because Show rewrites its text from T.PICaption
    // on every call.
    FPICaption = pageparts::Caption(lang::tr("PI"), this);
    FPIField = pageparts::Field(this, 70, lang::tr("PI"), false, QStringLiteral("WWWW"));
    FPTYField = pageparts::Field(this, 150, lang::tr("PTY"), false, QStringLiteral("Classical Music"));
    FMSField = pageparts::Field(this, 70, lang::tr("MS"), false, QStringLiteral("Speech"));
    // Captions sit in the even columns 0, 2, 4 and 6 and their fields in the odd columns 1 to 7.
    // The stretch on column 8 takes the spare width, so the row stays packed to the left.
    top->addWidget(pageparts::Caption(lang::tr("PS"), this), 0, 0);
    top->addWidget(FPSField, 0, 1);
    top->addWidget(FPICaption, 0, 2);
    top->addWidget(FPIField, 0, 3);
    top->addWidget(pageparts::Caption(lang::tr("PTY"), this), 0, 4);
    top->addWidget(FPTYField, 0, 5);
    top->addWidget(pageparts::Caption(lang::tr("MS"), this), 0, 6);
    top->addWidget(FMSField, 0, 7);
    top->setColumnStretch(8, 1);
    return top;
}

QLayout* TRdsPage::BuildRadioText() {
    auto* rt = new QGridLayout;
    // Eight groups of ".......|", each 8 characters wide, give 64 characters with a bar over every
    // eighth character of the radio text below.
    const QString ruler = QStringLiteral(".......|.......|.......|.......|.......|.......|.......|.......|");
    // As wide as the ruler above: the 64 characters of a radio text.
    FRadioTextA = pageparts::Field(this, 454, lang::tr("RTA"), true, QString(64, QLatin1Char('M')));
    FRadioTextB = pageparts::Field(this, 454, lang::tr("RTB"), true, QString(64, QLatin1Char('M')));
    // i = 0 puts the RTA ruler in row 0 and its caption and field in row 1; i = 1 does the same
    // for RTB in rows 2 and 3. The rulers share column 1 with the fields, so they line up
    // character by character.
    for (int i = 0; i < 2; ++i) {
        auto* r = new QLabel(ruler, this);
        r->setFont(pageparts::FixedFont());
        rt->addWidget(r, i * 2, 1);
        rt->addWidget(pageparts::Caption(i == 0 ? lang::tr("RTA") : lang::tr("RTB"), this), i * 2 + 1, 0);
        rt->addWidget(i == 0 ? FRadioTextA : FRadioTextB, i * 2 + 1, 1);
    }
    rt->setColumnStretch(2, 1);
    // With no vertical spacing each ruler sits directly on top of the line it measures.
    rt->setVerticalSpacing(0);
    return rt;
}

QLayout* TRdsPage::BuildFlags() {
    auto* flags = new QHBoxLayout;
    FTPField = pageparts::Field(this, 45, lang::tr("TP"), false, QStringLiteral("Yes"));
    FTAField = pageparts::Field(this, 45, lang::tr("TA"), false, QStringLiteral("Yes"));
    FEONField = pageparts::Field(this, 45, lang::tr("EON"), false, QStringLiteral("Yes"));
    FDIField = pageparts::Field(this, 30, lang::tr("DI"), false, QStringLiteral("00"));
    FDIText = new QLabel(this);
    flags->addWidget(pageparts::Caption(lang::tr("TP"), this));
    flags->addWidget(FTPField);
    flags->addWidget(pageparts::Caption(lang::tr("TA"), this));
    flags->addWidget(FTAField);
    flags->addWidget(pageparts::Caption(lang::tr("EON"), this));
    flags->addWidget(FEONField);
    flags->addWidget(pageparts::Caption(lang::tr("DI"), this));
    flags->addWidget(FDIField);
    // The DI text label takes the rest of the row's width through its stretch factor.
    flags->addWidget(FDIText, 1);
    return flags;
}

QLayout* TRdsPage::BuildClockTime() {
    auto* ct = new QHBoxLayout;
    FDayField = pageparts::Field(this, 30, lang::tr("Day"), false, QStringLiteral("00"));
    FMonthField = pageparts::Field(this, 40, lang::tr("Month"), false, QStringLiteral("000"));
    FYearField = pageparts::Field(this, 45, lang::tr("Year"), false, QStringLiteral("0000"));
    FWeekdayField = pageparts::Field(this, 40, lang::tr("Day of Week"), false, QStringLiteral("Wed"));
    FHourField = pageparts::Field(this, 30, lang::tr("Hour"), false, QStringLiteral("00"));
    FMinuteField = pageparts::Field(this, 30, lang::tr("Min."), false, QStringLiteral("00"));
    FOffsetField = pageparts::Field(this, 30, lang::tr("Offset"), false, QStringLiteral("+00"));
    // The captions stay untranslated in this table and go through lang::tr in the loop. The table
    // order is the left-to-right order of the row.
    const std::array<std::pair<const char*, QLineEdit*>, 7> clock = {{{"Day", FDayField},
                                                                      {"Month", FMonthField},
                                                                      {"Year", FYearField},
                                                                      {"Day of Week", FWeekdayField},
                                                                      {"Hour", FHourField},
                                                                      {"Min.", FMinuteField},
                                                                      {"Offset", FOffsetField}}};
    for (const auto& [caption, field] : clock) {
        ct->addWidget(pageparts::Caption(lang::tr(QString::fromUtf8(caption)), this));
        ct->addWidget(field);
    }
    ct->addStretch(1);
    return ct;
}

QLayout* TRdsPage::BuildLowerPart() {
    auto* lower = new QHBoxLayout;
    auto* afCol = new QGridLayout;
    FAFTotal = new QLabel(this);
    FAFMethod = new QLabel(this);
    FAFTotal->setFont(pageparts::Bold(font()));
    FAFMethod->setFont(pageparts::Bold(font()));
    FAFList = new QPlainTextEdit(this);
    FAFList->setReadOnly(true);
    FAFList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed width of 150 keeps the AF column narrow. The list has a fixed font and a scroll bar
    // that is always shown.
    FAFList->setFixedWidth(150);
    FAFList->setFont(pageparts::FixedFont());
    FBERLabel = new QLabel(this);
    afCol->addWidget(new QLabel(lang::tr("AF Total:"), this), 0, 0);
    afCol->addWidget(FAFTotal, 0, 1);
    afCol->addWidget(new QLabel(lang::tr("AF Method:"), this), 1, 0);
    afCol->addWidget(FAFMethod, 1, 1);
    // The AF list spans both columns of row 2. The row stretch set below gives it all the spare
    // height of the column.
    afCol->addWidget(FAFList, 2, 0, 1, 2);
    afCol->addWidget(new QLabel(lang::tr("BER:"), this), 3, 0);
    afCol->addWidget(FBERLabel, 3, 1);
    afCol->setRowStretch(2, 1);
    lower->addLayout(afCol);

    auto* groups = pageparts::Frame(lang::tr("GROUP DETECTOR"), this);
    auto* grid = new QGridLayout(groups);
    grid->setHorizontalSpacing(4);
    // One image list serves all 32 lamps of the grid.
    TImageList* images = MakeStatusesImageList(this);
    // Groups 0 to 15 take columns 1 to 16, with type A in row 1 and type B in row 2. Column 0
    // holds the "Type A" and "Type B" labels added after the loop.
    for (int n = 0; n < 16; ++n) {
        auto* head = new QLabel(QString::number(n), groups);
        head->setAlignment(Qt::AlignCenter);
        grid->addWidget(head, 0, n + 1);
        for (int row = 0; row < 2; ++row) {
            auto* ind = new TDualImage1(groups);
            ind->SetImages(images);
            ind->SetStartIndex(2);
            ind->SetEnabled(false);
            ind->setFixedSize(16, 16);
            // The name joins the group number and the row letter: n = 3 in row 1 gives "g3b".
            ind->setObjectName(
                QStringLiteral("g%1%2").arg(n).arg(row == 0 ? QLatin1Char('a') : QLatin1Char('b')));
            // What a screen reader says of the lamp: the RDS group it stands for.
            ind->SetCaption(
                lang::tr("Group %1%2").arg(n).arg(row == 0 ? QLatin1Char('A') : QLatin1Char('B')));
            grid->addWidget(ind, row + 1, n + 1, Qt::AlignCenter);
            (row == 0 ? FGroupsA : FGroupsB)[static_cast<size_t>(n)] = ind;
        }
    }
    grid->addWidget(new QLabel(lang::tr("Type A"), groups), 1, 0);
    grid->addWidget(new QLabel(lang::tr("Type B"), groups), 2, 0);
    // Aligned to the top, the frame keeps its own height instead of growing with the AF column.
    lower->addWidget(groups, 0, Qt::AlignTop);
    lower->addStretch(1);
    return lower;
}

void TRdsPage::Show(const TRdsTexts& T) {
    // A line edit is only written when its text actually differs, so fields that stay the same
    // from one call to the next are left untouched.
    auto set = [](QLineEdit* e, const QString& s) {
        if (e->text() != s)
            e->setText(s);
    };
    set(FPSField, T.PS);
    FPICaption->setText(T.PICaption);
    set(FPIField, T.PI);
    set(FPTYField, T.PTY);
    set(FMSField, T.MS);
    set(FRadioTextA, T.RTA);
    set(FRadioTextB, T.RTB);
    set(FTPField, T.TP);
    set(FTAField, T.TA);
    set(FEONField, T.EON);
    set(FDIField, T.DI);
    FDIText->setText(T.DIText);
    set(FDayField, T.Day);
    set(FMonthField, T.Month);
    set(FYearField, T.Year);
    set(FWeekdayField, T.DayOfWeek);
    set(FHourField, T.Hour);
    set(FMinuteField, T.Minutes);
    set(FOffsetField, T.Offset);
    FAFTotal->setText(T.AFTotal);
    FAFMethod->setText(T.AFMethod);
    // The AF entries go into the list one per line. The list is only replaced when the joined text
    // differs, so an unchanged list is not rebuilt on every call.
    const QString af = T.AFList.join(QLatin1Char('\n'));
    if (FAFList->toPlainText() != af)
        FAFList->setPlainText(af);
    FBERLabel->setText(T.BER);
    // GroupsA and GroupsB must each hold 16 entries, one per lamp column.
    for (size_t n = 0; n < 16; ++n) {
        FGroupsA[n]->SetEnabled(T.GroupsA[n]);
        FGroupsB[n]->SetEnabled(T.GroupsB[n]);
    }
}
