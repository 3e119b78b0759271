/*
 * Builds a row of eleven LED bar meters, each under a bold title and a sunken value label, from a
 * per-channel table laid out in a separate left-to-right order. Arrays indexed by channel hold
 * each column's meter, title, label and balloon, so every later call finds a column by its
 * channel. Levels that arrive while the page is off screen are kept in FPending and applied by
 * showEvent; otherwise they go straight to PutLevels. Hovering a value label, caught by the page's
 * event filter, shows or hides that channel's balloon.
 */
#include "MainPage.h"

#include "DeviceConfig.h"
#include "Freq.h"
#include "PageParts.h"
#include "TColor.h"
#include "WindowHelpers.h"
#include "lang.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// One row of the channel table. Its texts pass through lang::tr when used, and Step 0 leaves the
// meter without a scale and only 25 pixels wide.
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

} // namespace

// A channel outside 0..10 yields an empty string instead of reading past the table; -1 or 11 gives
// an empty title.
QString MeterTitle(int Channel) {
    return (Channel >= 0 && Channel < 11)
               ? lang::tr(QString::fromUtf8(METERS[static_cast<size_t>(Channel)].Title))
               : QString();
}

QString BalloonTitle(int Channel) {
    return (Channel >= 0 && Channel < 11)
               ? lang::tr(QString::fromUtf8(METERS[static_cast<size_t>(Channel)].Balloon))
               : QString();
}

// Columns are built in METER_PLACE order but stored by channel, so FMeters[8] is the MULTIPATH
// meter even though it is the second column. Scales and balloons are made after the loop, once
// every meter and label exists.
TMainPage::TMainPage(QWidget* Parent) : QWidget(Parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(2);
    const QFont titleFont = pageparts::Bold(font());
    for (size_t k = 0; k < METER_PLACE.size(); ++k) {
        const int ch = METER_PLACE[k];
        const TMeterSpec& m = METERS[static_cast<size_t>(ch)];
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        auto* title = new QLabel(MeterTitle(ch), this);
        title->setFont(titleFont);
        title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* value = new QLabel(this);
        // The label is named "lb" plus the channel title, e.g. "lbL+R"; the meter below gets the
        // "led" prefix, which it strips to form its accessible name until a caption is set.
        value->setObjectName(QStringLiteral("lb") + QString::fromUtf8(m.Title));
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFont(pageparts::FixedFont());
        value->setAutoFillBackground(true);
        QPalette pal = value->palette();
        pal.setColor(QPalette::Window, Qt::black);
        pal.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
        value->setPalette(pal);
        value->setAccessibleName(BalloonTitle(ch));
        // The page filters this label's Enter and Leave events to drive the channel's balloon.
        value->installEventFilter(this);
        auto* meter = new TLedMatrix(this);
        meter->setObjectName(QStringLiteral("led") + QString::fromUtf8(m.Title));
        // With Min 0 and Max 100, 130 cells make one cell worth about 0.77 units.
        meter->SetNumCells(130);
        meter->SetCellW(20);
        meter->SetGridColor(RGBToTColor(0x000000));
        meter->SetExactSize(true);
        meter->SetMin(m.Min);
        meter->SetMax(m.Max);
        meter->SetUnits(lang::tr(QString::fromUtf8(m.Units)));
        meter->setAccessibleName(BalloonTitle(ch));
        // Only a spec with a positive step shows a scale; an unscaled meter sits in a group that
        // ends with a scaled one.
        const bool scale = m.Step > 0;
        meter->SetShowScale(scale);
        // A meter with a scale needs room for "100.0 dBµV" beside its cells.
        meter->setFixedWidth(scale ? pageparts::FitWidth(meter, {QStringLiteral("100.0 dB\u00B5V")}, 32, 92)
                                   : 25);
        meter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // A fixed size keeps a new text from asking the whole page for a new
        // layout on every frame.
        value->setFixedSize(pageparts::FitWidth(value, {QStringLiteral("-100.0")}, 8, scale ? 62 : 46),
                            value->sizeHint().height());
        col->addWidget(title);
        col->addWidget(value);
        col->addWidget(meter, 1);
        row->addLayout(col);
        // A group of meters ends with the one that carries the group's scale.
        if (scale)
            row->addSpacing(8);
        FMeters[static_cast<size_t>(ch)] = meter;
        FTitles[static_cast<size_t>(ch)] = title;
        FValues[static_cast<size_t>(ch)] = value;
    }
    row->addStretch(1);
    // FillScale runs after SetMin and SetMax, so the marks span the final range: RF with step 10
    // gets marks 0, 10, ..., 100.
    for (size_t ch = 0; ch < METERS.size(); ++ch) {
        if (METERS[ch].Step > 0)
            FillScale(FMeters[ch], METERS[ch].Step);
        FBalloons[ch] = std::make_unique<TValueBalloon>(BalloonTitle(static_cast<int>(ch)), FValues[ch]);
    }
}

TMainPage::~TMainPage() = default;

// Hover is matched to a channel by comparing the watched object with each label, and a channel
// whose balloon was freed is skipped. Every event is passed on to QWidget's filter, so none is
// consumed here.
bool TMainPage::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Enter || Event->type() == QEvent::Leave) {
        for (size_t ch = 0; ch < FValues.size(); ++ch) {
            if (Watched != FValues[ch] || !FBalloons[ch])
                continue;
            if (Event->type() == QEvent::Enter) {
                // The handler runs before Show, so whatever it sets on the balloon is in place
                // when the balloon appears.
                if (OnBalloonShow)
                    OnBalloonShow(static_cast<int>(ch));
                FBalloons[ch]->Show();
            } else {
                FBalloons[ch]->Hide();
            }
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Clear drops old marks and colour thresholds before the new maximum, then marks are rebuilt:
// Factor 2 makes MPX 0..50 and the pilot 0..6. Only MPX and the pilot take the unit text. Because
// the thresholds are gone, ApplyConfig has to run again afterwards to bring them back.
void TMainPage::SetDeviationUnits(const QString& Units, double Factor) {
    for (int ch : {fmcMPX, fmcMPXNeg, fmcMPXPos}) {
        TLedMatrix* m = FMeters[static_cast<size_t>(ch)];
        m->Clear();
        if (ch == fmcMPX)
            m->SetUnits(Units);
        m->SetMax(100 / Factor);
        FillScale(m, 10);
    }
    TLedMatrix* pilot = FMeters[fmcPilot];
    pilot->Clear();
    pilot->SetUnits(Units);
    pilot->SetMax(12 / Factor);
    FillScale(pilot, 1);
}

void TMainPage::ApplyConfig(const TDeviceConfig& C, double UnitFactor) {
    for (TLedMatrix* m : FMeters)
        SetLedTheme(m, C.LEDTheme);
    // A zero or negative factor is taken as 1, so thresholds are never divided by zero or flipped
    // in sign.
    const double uf = UnitFactor > 0 ? UnitFactor : 1.0;
    const TColor black = RGBToTColor(0x000000);
    const TColor red = RGBToTColor(0xFF0000);
    const TColor green = RGBToTColor(0x00FF00);
    const TColor yellow = RGBToTColor(0xFFFF00);
    const double rfLow = C.RFLow;
    (void)FMeters[fmcRF]->SetColorsAt({0, rfLow}, {black, red, green});
    // Thresholds in kHz are divided by the unit factor. Equal low and high give a single
    // green-to-red step: lo = hi = 75 with factor 1 is green below 75 and red from 75.
    auto band = [&](TLedMatrix* m, double lo, double hi) {
        if (lo == hi)
            (void)m->SetColorsAt({0, lo / uf}, {black, green, red});
        else
            (void)m->SetColorsAt({0, lo / uf, hi / uf}, {black, green, yellow, red});
    };
    const double pMin = C.PILOTMin;
    const double pMax = C.PILOTMax;
    const double mMin = C.MPXMin;
    const double mMax = C.MPXMax;
    band(FMeters[fmcPilot], pMin, pMax);
    for (int ch : {fmcMPX, fmcMPXNeg, fmcMPXPos})
        band(FMeters[static_cast<size_t>(ch)], mMin, mMax);
}

// While hidden, only the latest record is kept; each new one replaces the last.
void TMainPage::ShowLevels(const RES_RMT_GET_PAR_BASIC& Record, double UnitFactor) {
    if (!isVisible()) {
        FPending = TPendingLevels{Record, UnitFactor};
        return;
    }
    FPending.reset();
    PutLevels(Record, UnitFactor);
}

// The pending levels are copied out and cleared first, so a later show does not apply them again.
void TMainPage::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (FPending) {
        const TPendingLevels pending = *FPending;
        FPending.reset();
        PutLevels(pending.Record, pending.UnitFactor);
    }
}

void TMainPage::PutLevels(const RES_RMT_GET_PAR_BASIC& Record, double UnitFactor) {
    const TBasicLevels L = ScaleBasic(Record, UnitFactor);
    for (int ch : FMC_METER_ORDER) {
        TLedMatrix* m = FMeters[static_cast<size_t>(ch)];
        m->SetValue(L.Values[static_cast<size_t>(ch)]);
        // What was received, not where the bar stops (a disabled meter took
        // nothing, and its label keeps what it said).
        const QString text = LevelLabel(ch, m->Reading());
        QLabel* label = FValues[static_cast<size_t>(ch)];
        // The text is set only when it differs, sparing the label a repaint each frame.
        if (label->text() != text)
            label->setText(text);
    }
}

// Pending levels are dropped too, so a later show does not bring back the cleared values; the
// meters keep their bars.
void TMainPage::ClearValues() {
    FPending.reset();
    for (QLabel* l : FValues)
        l->clear();
}

void TMainPage::SetControlsEnabled(bool Enabled) {
    // The widgets first, so a meter that repaints on its own switch already
    // draws with the palette of its new state.
    EnableControl(this, Enabled);
    for (TLedMatrix* m : FMeters)
        m->SetEnabled(Enabled);
}

void TMainPage::ShowStatistics(int Channel, const QString& Min, const QString& Avg, const QString& Max) {
    if (Channel < 0 || Channel >= static_cast<int>(FBalloons.size()))
        return;
    if (TValueBalloon* b = FBalloons[static_cast<size_t>(Channel)].get())
        b->SetValue(Min, Avg, Max);
}

bool TMainPage::BalloonShown(int Channel) const {
    if (Channel < 0 || Channel >= static_cast<int>(FBalloons.size()))
        return false;
    const TValueBalloon* b = FBalloons[static_cast<size_t>(Channel)].get();
    return b != nullptr && b->Shown();
}

// After this, hover, ShowStatistics and BalloonShown treat every channel as having no balloon.
void TMainPage::CloseBalloons() {
    for (auto& b : FBalloons)
        b.reset();
}

// No range check here: Channel must lie in 0..10.
QString TMainPage::ValueText(int Channel) const {
    return FValues[static_cast<size_t>(Channel)]->text();
}
