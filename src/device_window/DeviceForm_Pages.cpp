/*
 * Builds the tab pages of the device window and the small widgets they use: a status line painted
 * from shared state, chart placeholders that repaint when a caption changes, and hover balloons
 * showing minimum, average and maximum values. The main page lays its meters out in display order
 * but stores them by channel index, so METERS, METER_PLACE and the per-channel arrays must stay in
 * step. The RDS page is filled through Show. The history pages hold the span sliders and legend
 * controls that the form sets from the configuration. The trace pages turn combo-box positions
 * back into source and window values.
 */
#include "DeviceForm_Pages.h"

#include "DeviceForm.h"
#include "lang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns the system's fixed-pitch font, at the given point size when that size is above zero; 0
// keeps the system size.
QFont FixedFont(int pointSize = 0) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    return f;
}

QFont Bold(QFont f) {
    f.setBold(true);
    return f;
}

// A read-only borderless text field.
QLineEdit* Field(QWidget* parent, int width, bool fixed = false) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setFrame(false);
    e->setFocusPolicy(Qt::NoFocus);
    if (fixed)
        e->setFont(FixedFont());
    if (width > 0)
        e->setFixedWidth(width);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, Qt::white);
    e->setPalette(pal);
    return e;
}

// Right-aligned, so each caption sits against the field that follows it.
QLabel* Caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// Fixed description of one meter: caption, balloon title, value range, units and scale step. A
// step above zero also marks a meter that draws a scale and needs a wider column.
struct TMeterSpec {
    const char* Title;
    const char* Balloon;
    double Min;
    double Max;
    const char* Units;
    int Step; // FillScale step, 0: no scale
};

// By channel (collector index) 0..10.
constexpr std::array<TMeterSpec, 11> METERS = {{
    {"RF", "RF", 0, 100, "dBµV", 10},
    {"MPX", "MPX", 0, 100, "kHz", 10},
    {"MPXP", "MPX Pos", 0, 100, "", 0},
    {"MPXN", "MPX Neg", 0, 100, "", 0},
    {"L", "LEFT", -60, 10, "dB", 0},
    {"R", "RIGHT", -60, 10, "dB", 0},
    {"L+R", "L + R", -60, 10, "dB", 0},
    {"L-R", "L - R", -60, 10, "dB", 5},
    {"MULTIPATH", "MULTIPATH", 0, 100, "%", 10},
    {"PILOT", "PILOT", 0, 12, "kHz", 1},
    {"SCA", "SCA", 0, 7, "kHz", 1},
}};

// Left to right on the page: RF, MULTIPATH, MPXN, MPXP, MPX, L, R, L+R, L-R, PILOT, SCA.
constexpr std::array<int, 11> METER_PLACE = {0, 8, 3, 2, 1, 4, 5, 6, 7, 9, 10};

QGroupBox* Frame(const QString& title, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    return g;
}

} // namespace

// A channel outside 0..10 yields an empty string instead of reading past the table; a valid
// channel's title is translated.
QString MeterTitle(int Channel) {
    return (Channel >= 0 && Channel < 11)
               ? lang::tr(QString::fromUtf8(METERS[static_cast<size_t>(Channel)].Title))
               : QString();
}

// Uses the same bounds rule as MeterTitle, but returns the balloon text.
QString BalloonTitle(int Channel) {
    return (Channel >= 0 && Channel < 11)
               ? lang::tr(QString::fromUtf8(METERS[static_cast<size_t>(Channel)].Balloon))
               : QString();
}

// ---------------------------------------------------------------------------
// Status line and chart area
// ---------------------------------------------------------------------------

TStatusLine::TStatusLine(const TStatusState* State, QWidget* Parent) : QWidget(Parent), FState(State) {
    // Fixed at 23 pixels high. paintEvent fills the whole rect, which lets Qt skip erasing the
    // background first.
    setFixedHeight(23);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStatusLine::paintEvent(QPaintEvent* /*Event*/) {
    QPainter p(this);
    // The shared state is read on every paint, and Inverse swaps the background and foreground
    // colours.
    QColor bg = FState->BgColor;
    QColor fg = FState->FgColor;
    if (FState->Inverse)
        std::swap(bg, fg);
    p.fillRect(rect(), bg);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    const QFontMetrics fm(f);
    // Centres the text vertically: with the 23-pixel height and a font 15 pixels high, top is 4
    // and the baseline is at 4 plus the ascent.
    const int top = (height() - fm.height()) / 2;
    p.setPen(fg);
    p.drawText(10, top + fm.ascent(), FState->StatusText);
    p.setPen(QPen(fg, 1));
    p.setBrush(Qt::NoBrush);
    // The border rect is shrunk by one pixel so its right and bottom edges fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TChartPlaceholder::TChartPlaceholder(const QString& Caption, QWidget* Parent)
    : QWidget(Parent), FCaption(Caption) {
    // Expands in both directions so the chart takes its layout's spare room, but never shrinks
    // below 120x60.
    setMinimumSize(120, 60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TChartPlaceholder::SetLeftAxisTitle(const QString& Title) {
    // Repaints only on a real change, so repeated calls with the same text cost nothing.
    if (Title != FLeftTitle) {
        FLeftTitle = Title;
        update();
    }
}

void TChartPlaceholder::SetBottomFormat(const QString& Format) {
    if (Format != FBottomFormat) {
        FBottomFormat = Format;
        update();
    }
}

void TChartPlaceholder::SetBanner(const QString& Text, bool Inverse) {
    // A change in either the text or the inverse flag is enough to trigger a repaint.
    if (Text != FBanner || Inverse != FBannerInverse) {
        FBanner = Text;
        FBannerInverse = Inverse;
        update();
    }
}

void TChartPlaceholder::paintEvent(QPaintEvent* /*Event*/) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(0x20, 0x20, 0x20));
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1, Qt::DotLine));
    // Nine dotted lines in each direction divide the chart into tenths. With a rect 200 pixels
    // wide, x runs 20, 40, ..., 180.
    for (int i = 1; i < 10; ++i) {
        const int x = r.left() + r.width() * i / 10;
        const int y = r.top() + r.height() * i / 10;
        p.drawLine(x, r.top(), x, r.bottom());
        p.drawLine(r.left(), y, r.right(), y);
    }
    p.setPen(QColor(0x90, 0x90, 0x90));
    p.drawRect(r);
    QString note = FCaption;
    // When a left-axis title is set, it is appended in brackets to the caption in the top-left
    // corner.
    if (!FLeftTitle.isEmpty())
        note += QStringLiteral("  [") + FLeftTitle + QStringLiteral("]");
    p.drawText(r.adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignTop, note);
    // A banner is drawn only when its text is non-empty.
    if (!FBanner.isEmpty())
        OutCenterText(p, r, FBannerInverse, FBanner);
}

// ---------------------------------------------------------------------------
// Value balloons
// ---------------------------------------------------------------------------

TValueBalloon::TValueBalloon(const QString& Title, QWidget* Control)
    : Fbln(new TBalloon(Control->window())), FlbMin(new QLabel), FlbCur(new QLabel), FlbMax(new QLabel) {
    // The balloon is parented to the control's top-level window, centred below the control, and
    // stays visible when focus leaves.
    Fbln->SetAlignControl(Control);
    Fbln->SetAlignH(blnCenter);
    Fbln->SetAlignV(blnBottom);
    Fbln->SetCaption(Title);
    Fbln->LoadIcon(QStringLiteral(":/INFO"));
    Fbln->SetHideNoFocus(false);
    FlbMin->setText(lang::tr("Min:"));
    FlbCur->setText(lang::tr("Avg:"));
    FlbMax->setText(lang::tr("Max:"));
    // Min text is red and Max text is blue; Avg keeps the palette's colour.
    QPalette red = FlbMin->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    FlbMin->setPalette(red);
    QPalette blue = FlbMax->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    FlbMax->setPalette(blue);
    for (QLabel* l : {FlbMin, FlbCur, FlbMax}) {
        l->setMinimumWidth(110);
        // The three labels, each at least 110 pixels wide, are handed to the balloon through
        // Adopt.
        Fbln->Adopt(l);
    }
}

TValueBalloon::~TValueBalloon() {
    // Fbln is owned by this object; deleting it also detaches it from its parent window.
    delete Fbln;
}

void TValueBalloon::SetValue(const QString& Min, const QString& Avg, const QString& Max) {
    // Each label is rewritten with its translated prefix, so it reads, for example, "Min: 3.2",
    // and MinText returns that whole string.
    FlbMin->setText(lang::tr("Min:") + QLatin1Char(' ') + Min);
    FlbCur->setText(lang::tr("Avg:") + QLatin1Char(' ') + Avg);
    FlbMax->setText(lang::tr("Max:") + QLatin1Char(' ') + Max);
}

void TValueBalloon::Show() {
    Fbln->ShowBalloon();
}

void TValueBalloon::Hide() {
    Fbln->hide();
}

// Returns the label texts as shown, prefixes included.
QString TValueBalloon::MinText() const {
    return FlbMin->text();
}
QString TValueBalloon::AvgText() const {
    return FlbCur->text();
}
QString TValueBalloon::MaxText() const {
    return FlbMax->text();
}

// ---------------------------------------------------------------------------
// Main page
// ---------------------------------------------------------------------------

TMainPage::TMainPage(QWidget* Parent) : QWidget(Parent) {
    // One horizontal row of columns; each column holds a title, a value label and a meter that
    // takes the column's spare height.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(2);
    const QFont titleFont = Bold(font());
    // Columns are created in METER_PLACE order, but every widget is stored under its channel, so
    // Meters, Titles and Values are indexed by channel, not by position on the page.
    for (size_t k = 0; k < METER_PLACE.size(); ++k) {
        const int ch = METER_PLACE[k];
        const TMeterSpec& m = METERS[static_cast<size_t>(ch)];
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        auto* title = new QLabel(MeterTitle(ch), this);
        title->setFont(titleFont);
        title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* value = new QLabel(this);
        // Object names are "lb" or "led" plus the untranslated title, for example lbRF and ledRF.
        value->setObjectName(QStringLiteral("lb") + QString::fromUtf8(m.Title));
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFont(FixedFont());
        value->setAutoFillBackground(true);
        QPalette pal = value->palette();
        pal.setColor(QPalette::Window, Qt::black);
        pal.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
        value->setPalette(pal);
        // The page filters the value label's Enter and Leave events to show and hide that
        // channel's balloon.
        value->installEventFilter(this);
        auto* meter = new TLedMatrix(this);
        meter->setObjectName(QStringLiteral("led") + QString::fromUtf8(m.Title));
        meter->SetNumCells(130);
        meter->SetCellW(20);
        meter->SetGridColor(RGBToTColor(0x000000));
        meter->SetExactSize(true);
        meter->SetMin(m.Min);
        meter->SetMax(m.Max);
        meter->SetUnits(lang::tr(QString::fromUtf8(m.Units)));
        // Scaled meters close their groups, which gives, in display order: RF | MULTIPATH | MPXN,
        // MPXP, MPX | L, R, L+R, L-R | PILOT | SCA.
        const bool scale = m.Step > 0;
        meter->SetShowScale(scale);
        // A meter with a scale needs room for "100.0 dBµV" beside its cells.
        meter->setFixedWidth(scale ? 92 : 25);
        meter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // A fixed size keeps a new text from asking the whole page for a new
        // layout on every frame.
        value->setFixedSize(scale ? 62 : 46, value->sizeHint().height());
        col->addWidget(title);
        col->addWidget(value);
        col->addWidget(meter, 1);
        row->addLayout(col);
        // A group of meters ends with the one that carries the group's scale.
        if (scale)
            row->addSpacing(8);
        Meters[static_cast<size_t>(ch)] = meter;
        Titles[static_cast<size_t>(ch)] = title;
        Values[static_cast<size_t>(ch)] = value;
    }
    row->addStretch(1);
    // Scales are filled in by channel only after all meters exist, and meters with Step 0 get
    // none. Every channel gets a balloon anchored to its value label.
    for (size_t ch = 0; ch < METERS.size(); ++ch) {
        if (METERS[ch].Step > 0)
            FillScale(Meters[ch], METERS[ch].Step);
        Balloons[ch] = std::make_unique<TValueBalloon>(BalloonTitle(static_cast<int>(ch)), Values[ch]);
    }
}

TMainPage::~TMainPage() = default;

bool TMainPage::eventFilter(QObject* Watched, QEvent* Event) {
    // Only Enter and Leave are handled, and the event is still passed on to the base class.
    if (Event->type() == QEvent::Enter || Event->type() == QEvent::Leave) {
        for (size_t ch = 0; ch < Values.size(); ++ch) {
            if (Watched == Values[ch]) {
                if (Event->type() == QEvent::Enter) {
                    // OnBalloonShow runs before the balloon appears, so a handler can write the
                    // current values into it first; the callback may be unset.
                    if (OnBalloonShow)
                        OnBalloonShow(static_cast<int>(ch));
                    Balloons[ch]->Show();
                } else
                    Balloons[ch]->Hide();
            }
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// RDS page
// ---------------------------------------------------------------------------

TRdsPage::TRdsPage(QWidget* Parent) : QWidget(Parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 8);

    auto* top = new QGridLayout;
    top->setHorizontalSpacing(6);
    // PS is shown in a bold 14-point fixed font inside a 110-pixel field.
    edPS = Field(this, 110, true);
    QFont psFont = FixedFont(14);
    psFont.setBold(true);
    edPS->setFont(psFont);
    lbPI = Caption(lang::tr("PI"), this);
    edPI = Field(this, 70);
    edPTY = Field(this, 150);
    edMS = Field(this, 70);
    top->addWidget(Caption(lang::tr("PS"), this), 0, 0);
    top->addWidget(edPS, 0, 1);
    top->addWidget(lbPI, 0, 2);
    top->addWidget(edPI, 0, 3);
    top->addWidget(Caption(lang::tr("PTY"), this), 0, 4);
    top->addWidget(edPTY, 0, 5);
    top->addWidget(Caption(lang::tr("MS"), this), 0, 6);
    top->addWidget(edMS, 0, 7);
    // The column after the last field stretches, keeping the fields packed to the left.
    top->setColumnStretch(8, 1);
    outer->addLayout(top);

    auto* rt = new QGridLayout;
    // Eight segments of eight characters form a 64-character guide with a mark every eighth
    // character. It uses the same fixed font as the radio text fields below it.
    const QString ruler = QStringLiteral(".......|.......|.......|.......|.......|.......|.......|.......|");
    edRTA = Field(this, 454, true);
    edRTB = Field(this, 454, true);
    // Rows alternate: a ruler in row 0, RTA in row 1, a ruler in row 2 and RTB in row 3, with each
    // ruler in column 1 above its field.
    for (int i = 0; i < 2; ++i) {
        auto* r = new QLabel(ruler, this);
        r->setFont(FixedFont());
        rt->addWidget(r, i * 2, 1);
        rt->addWidget(Caption(i == 0 ? lang::tr("RTA") : lang::tr("RTB"), this), i * 2 + 1, 0);
        rt->addWidget(i == 0 ? edRTA : edRTB, i * 2 + 1, 1);
    }
    rt->setColumnStretch(2, 1);
    rt->setVerticalSpacing(0);
    outer->addLayout(rt);

    auto* flags = new QHBoxLayout;
    edTP = Field(this, 45);
    edTA = Field(this, 45);
    edEON = Field(this, 45);
    edDI = Field(this, 30);
    lbDIall = new QLabel(this);
    flags->addWidget(Caption(lang::tr("TP"), this));
    flags->addWidget(edTP);
    flags->addWidget(Caption(lang::tr("TA"), this));
    flags->addWidget(edTA);
    flags->addWidget(Caption(lang::tr("EON"), this));
    flags->addWidget(edEON);
    flags->addWidget(Caption(lang::tr("DI"), this));
    flags->addWidget(edDI);
    flags->addWidget(lbDIall, 1);
    outer->addLayout(flags);

    auto* ct = new QHBoxLayout;
    ctDAY = Field(this, 30);
    ctMonth = Field(this, 40);
    ctYear = Field(this, 45);
    ctDayWeek = Field(this, 40);
    ctHour = Field(this, 30);
    ctMinutes = Field(this, 30);
    ctOfs = Field(this, 30);
    // Caption and field pairs for the transmitted clock time, laid out left to right in this
    // order.
    const std::array<std::pair<const char*, QLineEdit*>, 7> clock = {{{"Day", ctDAY},
                                                                      {"Month", ctMonth},
                                                                      {"Year", ctYear},
                                                                      {"Day of Week", ctDayWeek},
                                                                      {"Hour", ctHour},
                                                                      {"Min.", ctMinutes},
                                                                      {"Offset", ctOfs}}};
    for (const auto& [caption, field] : clock) {
        ct->addWidget(Caption(lang::tr(QString::fromUtf8(caption)), this));
        ct->addWidget(field);
    }
    ct->addStretch(1);
    outer->addLayout(ct);

    auto* lower = new QHBoxLayout;
    auto* afCol = new QGridLayout;
    lbNumAF = new QLabel(this);
    lbAFMethod = new QLabel(this);
    lbNumAF->setFont(Bold(font()));
    lbAFMethod->setFont(Bold(font()));
    AFList = new QPlainTextEdit(this);
    AFList->setReadOnly(true);
    AFList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    AFList->setFixedWidth(150);
    AFList->setFont(FixedFont());
    lbBer = new QLabel(this);
    // AF total and method sit on top, the list spans both columns in row 2 and takes all spare
    // height, and BER goes below.
    afCol->addWidget(new QLabel(lang::tr("AF Total:"), this), 0, 0);
    afCol->addWidget(lbNumAF, 0, 1);
    afCol->addWidget(new QLabel(lang::tr("AF Method:"), this), 1, 0);
    afCol->addWidget(lbAFMethod, 1, 1);
    afCol->addWidget(AFList, 2, 0, 1, 2);
    afCol->addWidget(new QLabel(lang::tr("BER:"), this), 3, 0);
    afCol->addWidget(lbBer, 3, 1);
    afCol->setRowStretch(2, 1);
    lower->addLayout(afCol);

    auto* groups = Frame(lang::tr("GROUP DETECTOR"), this);
    auto* grid = new QGridLayout(groups);
    grid->setHorizontalSpacing(4);
    // One image list is shared by all 32 indicators.
    TImageList* images = MakeStatusesImageList(this);
    // For each group number 0..15, a header goes in row 0 with the type A indicator in row 1 and
    // type B in row 2, all in column n+1. Column 0 holds the row captions, and the names run g0a,
    // g0b up to g15b.
    for (int n = 0; n < 16; ++n) {
        auto* head = new QLabel(QString::number(n), groups);
        head->setAlignment(Qt::AlignCenter);
        grid->addWidget(head, 0, n + 1);
        for (int row = 0; row < 2; ++row) {
            auto* ind = new TDualImage1(groups);
            ind->SetImages(images);
            ind->SetStartIndex(2);
            // Indicators start disabled; Show switches them from the received flags.
            ind->SetEnabled(false);
            ind->setFixedSize(16, 16);
            ind->setObjectName(
                QStringLiteral("g%1%2").arg(n).arg(row == 0 ? QLatin1Char('a') : QLatin1Char('b')));
            grid->addWidget(ind, row + 1, n + 1, Qt::AlignCenter);
            (row == 0 ? GroupsA : GroupsB)[static_cast<size_t>(n)] = ind;
        }
    }
    grid->addWidget(new QLabel(lang::tr("Type A"), groups), 1, 0);
    grid->addWidget(new QLabel(lang::tr("Type B"), groups), 2, 0);
    lower->addWidget(groups, 0, Qt::AlignTop);
    lower->addStretch(1);
    outer->addLayout(lower, 1);
    // Every field starts with the same content that Show writes for the cleared texts.
    Show(TRdsTexts::Cleared());
}

void TRdsPage::Show(const TRdsTexts& T) {
    // Text fields are rewritten only when their text differs, which avoids a redraw on every
    // refresh; labels are set every time.
    auto set = [](QLineEdit* e, const QString& s) {
        if (e->text() != s)
            e->setText(s);
    };
    set(edPS, T.PS);
    lbPI->setText(T.PICaption);
    set(edPI, T.PI);
    set(edPTY, T.PTY);
    set(edMS, T.MS);
    set(edRTA, T.RTA);
    set(edRTB, T.RTB);
    set(edTP, T.TP);
    set(edTA, T.TA);
    set(edEON, T.EON);
    set(edDI, T.DI);
    lbDIall->setText(T.DIText);
    set(ctDAY, T.Day);
    set(ctMonth, T.Month);
    set(ctYear, T.Year);
    set(ctDayWeek, T.DayOfWeek);
    set(ctHour, T.Hour);
    set(ctMinutes, T.Minutes);
    set(ctOfs, T.Offset);
    lbNumAF->setText(T.AFTotal);
    lbAFMethod->setText(T.AFMethod);
    // The AF list is compared as one newline-joined text, so it is replaced only when some entry
    // changed.
    const QString af = T.AFList.join(QLatin1Char('\n'));
    if (AFList->toPlainText() != af)
        AFList->setPlainText(af);
    lbBer->setText(T.BER);
    // Each of the 16 group numbers sets its A and B indicators from the matching flags.
    for (size_t n = 0; n < 16; ++n) {
        GroupsA[n]->SetEnabled(T.GroupsA[n]);
        GroupsB[n]->SetEnabled(T.GroupsB[n]);
    }
}

// ---------------------------------------------------------------------------
// History pages
// ---------------------------------------------------------------------------

TFMGraphPage::TFMGraphPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    chSpectrum = new TChartPlaceholder(lang::tr("FM Graph"), this);
    v->addWidget(chSpectrum, 1);
    auto* legend = new QGridLayout;
    // Values order 0..10.
    static constexpr std::array<const char*, 11> CAPTIONS = {
        "MPX [kHz]",  "MPX Pos [kHz]", "MPX Neg [kHz]", "RF Level [dBµV]", "MULTIPATH [%]", "LEFT [dB]",
        "RIGHT [dB]", "L+R [dB]",      "L-R [dB]",      "PILOT [kHz]",     "SCA [kHz]"};
    // Shown in the order of the legend: MPX Neg, MPX Pos, MPX, RF, MULTIPATH, ...
    static constexpr std::array<int, 11> ORDER = {2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10};
    // ORDER maps legend position k to value index i, and buttons and check boxes are stored by i
    // so AlterDeviceConfig can index them by value. With six columns, position k goes to row k/6
    // and column k%6, which fills row 0 and columns 0 to 4 of row 1.
    for (size_t k = 0; k < ORDER.size(); ++k) {
        const auto i = static_cast<size_t>(ORDER[k]);
        auto* sb = new QToolButton(this);
        sb->setFixedSize(18, 18);
        auto* cb = new QCheckBox(lang::tr(QString::fromUtf8(CAPTIONS[i])), this);
        cb->setChecked(true);
        auto* cell = new QHBoxLayout;
        cell->addWidget(sb);
        cell->addWidget(cb);
        cell->addStretch(1);
        legend->addLayout(cell, static_cast<int>(k / 6), static_cast<int>(k % 6));
        ColourButtons[i] = sb;
        CheckBoxes[i] = cb;
    }
    auto* span = new QHBoxLayout;
    tbWindowSpan = new QSlider(Qt::Horizontal, this);
    // Range 1 to 3, which AlterDeviceConfig reads as minutes.
    tbWindowSpan->setRange(1, 3);
    tbWindowSpan->setFixedWidth(120);
    lbTimeSpan = new QLabel(lang::tr("1 min"), this);
    span->addWidget(new QLabel(lang::tr("Window Span"), this));
    span->addWidget(tbWindowSpan);
    span->addWidget(lbTimeSpan);
    span->addStretch(1);
    // The span controls take row 1, column 5, the twelfth cell, which the eleven legend entries
    // leave free.
    legend->addLayout(span, 1, 5, 1, 1);
    v->addLayout(legend);
}

TDeviationPage::TDeviationPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    chMPXDev = new TChartPlaceholder(lang::tr("MPX Deviation"), this);
    v->addWidget(chMPXDev, 1);
    auto* h = new QHBoxLayout;
    rbTotal = new QRadioButton(lang::tr("Total"), this);
    rbPosNeg = new QRadioButton(lang::tr("Pos/Neg"), this);
    // Total starts selected; the two radio buttons share a parent and so exclude each other.
    rbTotal->setChecked(true);
    lbDeviationInfo = new QLabel(lang::tr("Total:"), this);
    h->addWidget(rbTotal);
    h->addWidget(rbPosNeg);
    h->addSpacing(20);
    h->addWidget(lbDeviationInfo, 1);
    v->addLayout(h);
}

TPowerPage::TPowerPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    chMPXPower = new TChartPlaceholder(lang::tr("MPX Power"), this);
    chMPXPower->SetLeftAxisTitle(QStringLiteral("dBr"));
    v->addWidget(chMPXPower, 1);
    auto* h = new QHBoxLayout;
    tbMPXPowerWindowSpan = new QSlider(Qt::Horizontal, this);
    // Range 1 to 2, each step being 15 minutes, so the span is 15 or 30 minutes.
    tbMPXPowerWindowSpan->setRange(1, 2);
    tbMPXPowerWindowSpan->setFixedWidth(80);
    lbPowerTimeSpan = new QLabel(lang::tr("15 min"), this);
    lbMPXPower = new QLabel(lang::tr("Current:"), this);
    h->addWidget(new QLabel(lang::tr("Window Span"), this));
    h->addWidget(tbMPXPowerWindowSpan);
    h->addWidget(lbPowerTimeSpan);
    h->addSpacing(20);
    h->addWidget(lbMPXPower, 1);
    v->addLayout(h);
}

// ---------------------------------------------------------------------------
// Trace pages
// ---------------------------------------------------------------------------

namespace {

// Builds a frame with Auto Zoom, checked at start, above three zoom buttons, all returned through
// the reference parameters. It then adds rows of minus and plus buttons for the X and Y spans,
// which are not returned.
QGroupBox* ZoomFrame(QWidget* parent, QCheckBox*& autoZoom, QPushButton*& in, QPushButton*& center,
                     QPushButton*& out) {
    auto* g = Frame(lang::tr("Zoom Control"), parent);
    auto* grid = new QGridLayout(g);
    autoZoom = new QCheckBox(lang::tr("Auto Zoom"), g);
    autoZoom->setChecked(true);
    in = new QPushButton(lang::tr("Zoom In"), g);
    center = new QPushButton(lang::tr("Center"), g);
    out = new QPushButton(lang::tr("Zoom Out"), g);
    grid->addWidget(autoZoom, 0, 0, 1, 3);
    grid->addWidget(in, 1, 0);
    grid->addWidget(center, 1, 1);
    grid->addWidget(out, 1, 2);
    int row = 2;
    for (const char* span : {"X Span", "Y Span"}) {
        grid->addWidget(new QLabel(lang::tr(QString::fromUtf8(span)), g), row, 0);
        grid->addWidget(new QPushButton(QStringLiteral("-"), g), row, 1);
        grid->addWidget(new QPushButton(QStringLiteral("+"), g), row, 2);
        ++row;
    }
    return g;
}

// Fills the combo box and selects the first item, index 0, when there are items.
QComboBox* Combo(QWidget* parent, const QStringList& items) {
    auto* c = new QComboBox(parent);
    c->addItems(items);
    c->setCurrentIndex(0);
    return c;
}

} // namespace

TTracePage::TTracePage(TTraceKind Kind, QWidget* Parent) : QWidget(Parent), FKind(Kind) {
    auto* h = new QHBoxLayout(this);
    // The caption follows the kind; any kind other than the first two gets the RF Spectrum
    // caption.
    const char* caption = Kind == TTraceKind::Oscilloscope  ? "Oscilloscope"
                          : Kind == TTraceKind::MPXSpectrum ? "MPX Spectrum"
                                                            : "RF Spectrum";
    Chart = new TChartPlaceholder(lang::tr(QString::fromUtf8(caption)), this);
    h->addWidget(Chart, 1);
    auto* side = new QVBoxLayout;

    auto* sig = Frame(lang::tr("Signal"), this);
    auto* sg = new QGridLayout(sig);
    cbSource = new QCheckBox(lang::tr("Source"), sig);
    cbSource->setChecked(true);
    QStringList sources;
    // Sources SRC_IF through SRC_LMR are listed in enum order, except that IF is left out of the
    // MPX spectrum and MPX out of the RF spectrum. SourceOf undoes this skipping.
    for (int s = SRC_IF; s <= SRC_LMR; ++s) {
        if ((Kind == TTraceKind::MPXSpectrum && s == SRC_IF) ||
            (Kind == TTraceKind::RFSpectrum && s == SRC_MPX))
            continue;
        sources << lang::tr(EnumText(SRC_NAMES, static_cast<unsigned>(s)));
    }
    cbSRC = Combo(sig, sources);
    sg->addWidget(cbSource, 0, 0);
    sg->addWidget(cbSRC, 0, 1);
    int row = 1;
    if (Kind == TTraceKind::Oscilloscope) {
        // The oscilloscope gets a trigger direction selector in row 1, and the spectra get a
        // window selector listing FFTWIN_COUNT entries. row then moves past whichever one was
        // added.
        cbTrigDir = Combo(sig, {lang::tr("Off"), lang::tr("Rise"), lang::tr("Fall")});
        sg->addWidget(new QLabel(lang::tr("Trigger"), sig), row, 0);
        sg->addWidget(cbTrigDir, row++, 1);
    } else {
        QStringList windows;
        for (int w = 0; w < FFTWIN_COUNT; ++w)
            windows << lang::tr(EnumText(FFTWIN_NAMES, static_cast<unsigned>(w)));
        cbWIN = Combo(sig, windows);
        sg->addWidget(new QLabel(lang::tr("Window"), sig), row, 0);
        sg->addWidget(cbWIN, row++, 1);
    }
    cbAverage = new QCheckBox(lang::tr("Average"), sig);
    cbxAvg = Combo(sig, {lang::tr("Off"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20"),
                         QStringLiteral("50"), lang::tr("Infinity")});
    // Averaging controls are shown on the oscilloscope but disabled.
    if (Kind == TTraceKind::Oscilloscope) {
        cbAverage->setEnabled(false);
        cbxAvg->setEnabled(false);
    }
    sg->addWidget(cbAverage, row, 0);
    sg->addWidget(cbxAvg, row++, 1);
    cbMax = new QCheckBox(lang::tr("Max"), sig);
    cbMin = new QCheckBox(lang::tr("Min"), sig);
    sg->addWidget(cbMax, row, 0);
    sg->addWidget(cbMin, row, 1);
    side->addWidget(sig);

    auto* mk = Frame(lang::tr("Markers"), this);
    auto* mg = new QGridLayout(mk);
    QStringList snaps = {lang::tr("Source"), lang::tr("Minimum"), lang::tr("Maximum"), lang::tr("Average")};
    // Only on the oscilloscope can markers snap to the trigger.
    if (Kind == TTraceKind::Oscilloscope)
        snaps << lang::tr("Trigger");
    // Two markers, each a numbered check box with its own snap selector on its own row.
    for (size_t i = 0; i < 2; ++i) {
        Markers[i] = new QCheckBox(QString::number(i + 1), mk);
        MarkerSnap[i] = Combo(mk, snaps);
        mg->addWidget(Markers[i], static_cast<int>(i), 0);
        mg->addWidget(MarkerSnap[i], static_cast<int>(i), 1);
    }
    side->addWidget(mk);
    side->addWidget(ZoomFrame(this, cbAutoZoom, btnZoomIn, btnCenter, btnZoomOut));
    side->addStretch(1);
    h->addLayout(side);
}

// Turns a position in cbSRC back into a source by undoing the skips made when the list was built.
// A negative index, as an empty combo box reports, counts as 0. On the MPX spectrum index 0 gives
// enum value 1. On the RF spectrum index 0 is SRC_IF and index 1 gives value 2, stepping over the
// skipped source.
E_SRC TTracePage::SourceOf(int Index) const {
    if (Index < 0)
        Index = 0;
    switch (FKind) {
    case TTraceKind::Oscilloscope:
        return static_cast<E_SRC>(Index);
    case TTraceKind::MPXSpectrum:
        return static_cast<E_SRC>(Index + 1);
    case TTraceKind::RFSpectrum:
        return Index == 0 ? SRC_IF : static_cast<E_SRC>(Index + 1);
    }
    // Reached only when FKind holds a value outside the three kinds.
    return SRC_IF;
}

E_SRC TTracePage::SelectedSource() const {
    return SourceOf(cbSRC->currentIndex());
}

E_FFTWIN TTracePage::SelectedWindow() const {
    // A page without cbWIN, or with nothing selected, gives window 0.
    const int i = cbWIN != nullptr ? cbWIN->currentIndex() : 0;
    return static_cast<E_FFTWIN>(i < 0 ? 0 : i);
}

TStereoPage::TStereoPage(QWidget* Parent) : QWidget(Parent) {
    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    chLR = new TChartPlaceholder(lang::tr("Stereo Measure"), this);
    chLR->SetLeftAxisTitle(QStringLiteral("%"));
    h->addWidget(chLR, 1);
    auto* side = new QVBoxLayout;
    auto* sig = Frame(lang::tr("Signal"), this);
    auto* sg = new QGridLayout(sig);
    // The draw style selector takes the first row, with the Max box and the Reset button side by
    // side on the second.
    cbxLRDraw = Combo(sig, {lang::tr("Cloud"), lang::tr("Path"), lang::tr("Star")});
    cbMax = new QCheckBox(lang::tr("Max"), sig);
    btnReset = new QPushButton(lang::tr("Reset"), sig);
    sg->addWidget(new QLabel(lang::tr("Draw"), sig), 0, 0);
    sg->addWidget(cbxLRDraw, 0, 1);
    sg->addWidget(cbMax, 1, 0);
    sg->addWidget(btnReset, 1, 1);
    side->addWidget(sig);
    // The zoom buttons are kept only in these locals; only Auto Zoom is stored in a member.
    QPushButton* in = nullptr;
    QPushButton* center = nullptr;
    QPushButton* out = nullptr;
    side->addWidget(ZoomFrame(this, cbAutoZoom, in, center, out));
    side->addStretch(1);
    h->addLayout(side);
    // The chart row takes three parts of the height and the channels chart one part.
    v->addLayout(h, 3);
    chLRch = new TChartPlaceholder(lang::tr("Channels"), this);
    v->addWidget(chLRch, 1);
}
