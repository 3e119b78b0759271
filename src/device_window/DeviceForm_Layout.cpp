// Layout of the device window and the application of the device's
// configuration to it.
#include "DeviceForm.h"

#include "Freq.h"
#include "TColor.h"
#include "lang.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

namespace {

// One captioned group of mutually exclusive switch buttons. Buttons holds the untranslated
// captions in the order they appear on screen.
struct TSwitchGroupDef {
    const char* Caption;
    std::vector<const char*> Buttons;
};

// Six switch groups in window order. BuildBottomArea numbers their buttons one after another
// across all groups (2+5+2+3+2+2 = 16). Each number is cast to TSwitchButton, so adding, removing
// or reordering an entry shifts the meaning of every later button and changes how much room
// SwitchButtons needs.
const std::array<TSwitchGroupDef, 6>& SwitchGroupDefs() {
    // A function-local static is built once, on the first call, and the returned reference stays
    // valid for the rest of the program.
    static const std::array<TSwitchGroupDef, 6> defs = {{
        {"Input", {"ANT", "MPX"}},
        {"Attenuation", {"OFF", "-10dB", "-20dB", "-30dB", "Auto"}},
        {"Stereo", {"Mono", "Stereo"}},
        {"Deemphasis", {"OFF", "50µs", "75µs"}},
        {"SCA", {"38kHz", "57kHz"}},
        {"RDS Mode", {"RDS", "RBDS"}},
    }};
    return defs;
}

// The picture of a store-preset button: an arrow into a memory slot.
QIcon StoreIcon() {
    // Draws on a transparent 16x16 canvas: a blue slot along the bottom and a red arrow whose tip,
    // at (8, 9), points down into the slot.
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(QColor(0x30, 0x60, 0xC0));
    p.drawRect(QRectF(1.5, 10.5, 13, 4));
    QPainterPath arrow;
    arrow.moveTo(8, 9);
    arrow.lineTo(3.5, 4.5);
    arrow.lineTo(6.5, 4.5);
    arrow.lineTo(6.5, 1);
    arrow.lineTo(9.5, 1);
    arrow.lineTo(9.5, 4.5);
    arrow.lineTo(12.5, 4.5);
    arrow.closeSubpath();
    p.setBrush(QColor(0xE0, 0x30, 0x30));
    p.drawPath(arrow);
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

QColor ColorOf(TColor c) {
    return TColorToQColor(c);
}

} // namespace

// ---------------------------------------------------------------------------
// Free helpers
// ---------------------------------------------------------------------------

QImage MakeGlyph(int Width, int Height) {
    // Builds a strip of four Width x Height cells side by side, coloured red, grey, cyan and green
    // in that order, each outlined in black. GlyphIcon cuts the strip back into cells using the
    // same Width. With Width 5 and Height 7 the strip is 20x7 and cell i starts at x = 5*i.
    QImage bmp(4 * Width, Height, QImage::Format_ARGB32);
    bmp.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&bmp);
    const std::array<QColor, 4> cells = {QColor(0xFF, 0, 0), QColor(0x80, 0x80, 0x80), QColor(0, 0xFF, 0xFF),
                                         QColor(0, 0xFF, 0)};
    for (int i = 0; i < 4; ++i) {
        const QRect r(i * Width, 0, Width, Height);
        p.fillRect(r, cells[static_cast<size_t>(i)]);
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // Shrinking the rect by one pixel keeps the outline inside its own cell, so a cell's
        // border never spills into its neighbour.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    p.end();
    return bmp;
}

QIcon GlyphIcon(const QImage& Glyph, int Width) {
    // Copies cell i, the Width-wide slice starting at x = i*Width, and converts it to ARGB32 so
    // single pixels can be made transparent.
    auto cell = [&](int i) {
        QImage c = Glyph.copy(i * Width, 0, Width, Glyph.height()).convertToFormat(QImage::Format_ARGB32);
        // Fuchsia is the glyph's transparent colour.
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x)
                if (c.pixelColor(x, y) == QColor(0xFF, 0x00, 0xFF))
                    c.setPixelColor(x, y, Qt::transparent);
        return QPixmap::fromImage(c);
    };
    // Maps the strip's cells to button states. Red shows when unchecked, green when checked in any
    // enabled state, grey when disabled whether checked or not, and cyan for an unchecked button
    // that is hovered (Active) or selected.
    QIcon icon;
    icon.addPixmap(cell(0), QIcon::Normal, QIcon::Off);
    icon.addPixmap(cell(3), QIcon::Normal, QIcon::On);
    icon.addPixmap(cell(1), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(cell(1), QIcon::Disabled, QIcon::On);
    icon.addPixmap(cell(2), QIcon::Active, QIcon::Off);
    icon.addPixmap(cell(3), QIcon::Active, QIcon::On);
    icon.addPixmap(cell(2), QIcon::Selected, QIcon::Off);
    icon.addPixmap(cell(3), QIcon::Selected, QIcon::On);
    return icon;
}

void ColorizeButton(QAbstractButton* Button, const QColor& Colour) {
    // The swatch is 8 pixels smaller than the button in each direction, so an 18x18 legend button
    // gets a 10x10 swatch. A button narrower or shorter than 9 pixels still gets a swatch of at
    // least 1 pixel.
    const QSize s(std::max(1, Button->width() - 8), std::max(1, Button->height() - 8));
    QPixmap swatch(s);
    swatch.fill(Colour);
    Button->setIcon(QIcon(swatch));
    // Setting the icon size to the swatch size makes the icon draw at the swatch's full size.
    Button->setIconSize(s);
}

void EnableControl(QWidget* Container, bool Enabled) {
    // Takes the direct children and recurses into each one, so every descendant of Container is
    // set, but not Container itself.
    for (QWidget* w : Container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->setEnabled(Enabled);
        EnableControl(w, Enabled);
    }
}

QString PresetCaption(int32_t FreqKHz) {
    // Converts kHz to MHz with two decimals, then pads on the left to six characters so captions
    // line up in the fixed-width font. For example, 98500 gives " 98.50" and 104300 gives
    // "104.30"; longer text is not cut.
    const QString f = QString::asprintf("%3.2f", FreqKHz / 1000.0);
    return f.rightJustified(6, QLatin1Char(' '));
}

// ---------------------------------------------------------------------------
// Building the window
// ---------------------------------------------------------------------------

void TDeviceForm::BuildLayout() {
    // Vertical stack: the tab pages take all spare height (stretch 1), while the bottom control
    // area and the status line keep their own heights. There is no bottom margin, so the status
    // line meets the window's lower edge.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 0);
    v->setSpacing(4);
    pcMain = new QTabWidget(this);
    MainPage = new TMainPage;
    RdsPage = new TRdsPage;
    FMGraphPage = new TFMGraphPage;
    DeviationPage = new TDeviationPage;
    PowerPage = new TPowerPage;
    OscPage = new TTracePage(TTraceKind::Oscilloscope);
    MpxPage = new TTracePage(TTraceKind::MPXSpectrum);
    FFTPage = new TTracePage(TTraceKind::RFSpectrum);
    StereoPage = new TStereoPage;
    // Tabs are added in this order, so tab indices follow it.
    pcMain->addTab(MainPage, lang::tr("Main"));
    pcMain->addTab(RdsPage, lang::tr("RDS"));
    pcMain->addTab(FMGraphPage, lang::tr("FM Graph"));
    pcMain->addTab(DeviationPage, lang::tr("MPX Deviation"));
    pcMain->addTab(PowerPage, lang::tr("MPX Power"));
    pcMain->addTab(OscPage, lang::tr("Oscilloscope"));
    pcMain->addTab(MpxPage, lang::tr("MPX Spectrum"));
    pcMain->addTab(FFTPage, lang::tr("RF Spectrum"));
    pcMain->addTab(StereoPage, lang::tr("Stereo Measure"));
    // The Debug tab holds an empty widget.
    pcMain->addTab(new QWidget, lang::tr("Debug"));
    v->addWidget(pcMain, 1);
    v->addWidget(BuildBottomArea(), 0);
    // The status line keeps a pointer to FStatusState and reads it each time it paints. That
    // member must therefore outlive the widget, and a change to it shows only after a repaint.
    StatusImage = new TStatusLine(&FStatusState, this);
    v->addWidget(StatusImage, 0);

    // Selector changes send the page's request anew.
    for (TTracePage* page : {OscPage, MpxPage, FFTPage}) {
        // QComboBox::activated fires only for choices made by the user, so setting the index from
        // code does not resend the request.
        connect(page->cbSRC, &QComboBox::activated, this, [this, page](int) { ResendTraceRequest(page); });
        // cbWIN is created only on the two spectrum pages; the oscilloscope page has a trigger
        // selector instead.
        if (page->cbWIN != nullptr)
            connect(page->cbWIN, &QComboBox::activated, this,
                    [this, page](int) { ResendTraceRequest(page); });
    }
}

QWidget* TDeviceForm::BuildBottomArea() {
    auto* area = new QWidget(this);
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 2);
    v->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);

    imgDisplay = new TImage(area);
    imgDisplay->setFixedSize(291, 52);
    top->addWidget(imgDisplay, 0, Qt::AlignTop);

    auto* tune = new QVBoxLayout;
    tune->setSpacing(2);
    edFreq = new QDoubleSpinBox(area);
    edFreq->setDecimals(2);
    edFreq->setSingleStep(0.05);
    // The spin box accepts 87.00 to 108.00 in steps of 0.05, the same MHz figures PresetCaption
    // produces. The form's event filter also watches it.
    edFreq->setRange(87, 108);
    edFreq->setValue(87);
    edFreq->setFixedWidth(90);
    edFreq->setSuffix(QString());
    edFreq->installEventFilter(this);
    btnSetFreq = new QPushButton(lang::tr("SET"), area);
    btnSetFreq->setFixedWidth(90);
    connect(btnSetFreq, &QPushButton::clicked, this, [this] { SetFrequency(); });
    tune->addWidget(edFreq);
    tune->addWidget(btnSetFreq);
    top->addLayout(tune);

    auto* presets = new QGridLayout;
    presets->setHorizontalSpacing(1);
    presets->setVerticalSpacing(2);
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    const QIcon store = StoreIcon();
    // Four presets, each made of a store button (prs) next to a recall button (pr). Index i goes
    // to row i/2 and column pair (i%2)*2, so presets 0 and 1 share the first row and preset 3 sits
    // in row 1, columns 2 and 3.
    for (size_t i = 0; i < 4; ++i) {
        prs[i] = new QToolButton(area);
        prs[i]->setFixedSize(24, 25);
        prs[i]->setIcon(store);
        prs[i]->setToolTip(lang::tr("Store the tuned frequency into this preset"));
        pr[i] = new QToolButton(area);
        pr[i]->setFixedSize(50, 25);
        pr[i]->setFont(fixed);
        // This caption stands until AlterDeviceConfig writes the PresetCaption of the stored
        // frequency.
        pr[i]->setText(QStringLiteral(" 108.0"));
        pr[i]->installEventFilter(this);
        const int index = static_cast<int>(i);
        // Each lambda captures its own index by value, so every button reports its own slot.
        connect(pr[i], &QToolButton::clicked, this, [this, index] { SelectPreset(index); });
        connect(prs[i], &QToolButton::clicked, this, [this, index] { StorePreset(index); });
        const int row = index / 2;
        const int col = (index % 2) * 2;
        presets->addWidget(prs[i], row, col);
        presets->addWidget(pr[i], row, col + 1);
        if (col == 0)
            presets->setColumnMinimumWidth(2, 0);
    }
    top->addLayout(presets);

    // Builds a column of two 80-pixel buttons, stores them in the form's members through the
    // reference parameters, and appends the column to the top row.
    auto pair = [&](QPushButton*& a, const QString& ta, QPushButton*& b, const QString& tb) {
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        a = new QPushButton(ta, area);
        b = new QPushButton(tb, area);
        a->setFixedWidth(80);
        b->setFixedWidth(80);
        col->addWidget(a);
        col->addWidget(b);
        top->addLayout(col);
    };
    pair(btnFreeze, lang::tr("Freeze"), btnPrint, lang::tr("Print"));
    pair(btnSettings, lang::tr("Settings"), btnViewMap, lang::tr("View Map"));
    connect(btnFreeze, &QPushButton::clicked, this, [this] { ToggleFreeze(); });
    connect(btnViewMap, &QPushButton::clicked, this, [this] { Request(dfrShowOnMap); });

    auto* conn = new QVBoxLayout;
    conn->setSpacing(2);
    cbConnection = new QComboBox(area);
    // "Select" is always entry 0. FillConnectionSelector rebuilds the list from the configuration
    // and falls back to this entry.
    cbConnection->addItem(lang::tr("Select"));
    cbConnection->setFixedWidth(90);
    btnConnect = new QPushButton(lang::tr("Connect"), area);
    btnConnect->setFixedWidth(90);
    connect(btnConnect, &QPushButton::clicked, this, [this] { ConnectClick(); });
    conn->addWidget(cbConnection);
    conn->addWidget(btnConnect);
    top->addLayout(conn);
    // The stretch takes the spare width and keeps the controls packed to the left.
    top->addStretch(1);
    v->addLayout(top);

    auto* switches = new QHBoxLayout;
    switches->setSpacing(4);
    // A 5x7 cell strip is turned into one icon that all switch buttons share. The icon's state
    // images show whether a button is off, on, disabled or hovered.
    const QImage glyph = MakeGlyph(5, 7);
    const QIcon icon = GlyphIcon(glyph, 5);
    int n = 0;
    // n counts buttons across all groups: the first group's buttons are 0 and 1, the second
    // group's are 2 to 6, and so on. n becomes both the button's TSwitchButton value and its index
    // into SwitchButtons.
    for (size_t g = 0; g < SwitchGroupDefs().size(); ++g) {
        const TSwitchGroupDef& group = SwitchGroupDefs()[g];
        auto* box = new QGroupBox(lang::tr(group.Caption), area);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(3, 2, 3, 3);
        row->setSpacing(1);
        for (const char* caption : group.Buttons) {
            auto* b = new QToolButton(box);
            b->setText(lang::tr(caption));
            b->setCheckable(true);
            // Auto-exclusive buttons with the same parent act as radio buttons, so each group box
            // allows one checked button at a time.
            b->setAutoExclusive(true);
            b->setIcon(icon);
            b->setIconSize(QSize(5, 7));
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setAutoRaise(false);
            // Never squeezed into "...": the window grows instead.
            b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
            // The minimum width is the size hint measured after the text and icon are set;
            // measuring earlier would size an empty button.
            b->setMinimumWidth(b->sizeHint().width());
            const auto which = static_cast<TSwitchButton>(n);
            connect(b, &QToolButton::clicked, this, [this, which] {
                // The buttons show what the receiver reports: put them back
                // and let the echo of the command move them.
                PressSwitchButtons();
                SetSwitches(which);
            });
            row->addWidget(b);
            SwitchButtons[static_cast<size_t>(n++)] = b;
        }
        SwitchGroups[g] = box;
        switches->addWidget(box);
    }
    v->addLayout(switches);
    return area;
}

// ---------------------------------------------------------------------------
// Applying the configuration
// ---------------------------------------------------------------------------

void TDeviceForm::FillConnectionSelector(const TDeviceConfig& C) {
    // The current choice is remembered by text, not by index, because the rebuilt list may hold
    // fewer or different entries.
    const QString remembered = cbConnection->currentText();
    cbConnection->clear();
    cbConnection->addItem(lang::tr("Select"));
    // A transport is listed only when it is enabled and its setting is filled in: a non-empty USB
    // serial, a non-empty COM name, or a non-zero TCP address.
    if (C.USBEnabled != 0 && C.USBSerial.Len > 0)
        cbConnection->addItem(QStringLiteral("USB"));
    if (C.COMEnabled != 0 && C.COMName.Len > 0)
        cbConnection->addItem(QStringLiteral("COM"));
    if (C.TCPEnabled != 0 && C.TCPIP != 0)
        cbConnection->addItem(QStringLiteral("TCP"));
    const int i = cbConnection->findText(remembered);
    // If the remembered entry is gone, the selector falls back to "Select" at index 0.
    cbConnection->setCurrentIndex(i >= 0 ? i : 0);
}

void TDeviceForm::ApplyMeterThresholds(const TDeviceConfig& C) {
    // A unit factor of zero or below counts as 1, so the divisions below never divide by zero.
    const double uf = C.UnitFactor > 0 ? C.UnitFactor : 1.0;
    const TColor black = RGBToTColor(0x000000);
    const TColor red = RGBToTColor(0xFF0000);
    const TColor green = RGBToTColor(0x00FF00);
    const TColor yellow = RGBToTColor(0xFFFF00);
    const double rfLow = C.RFLow;
    (void)MainPage->Meters[fmcRF]->SetColorsAt({0, rfLow}, {black, red, green});
    // With equal limits the middle band would be empty, so only one upper boundary is passed, with
    // green then red. For example, PILOTMin 6, PILOTMax 8 and factor 1 give thresholds 0, 6, 8
    // paired with black, green, yellow and red.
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
    band(MainPage->Meters[fmcPilot], pMin, pMax);
    // All three MPX meters share the MPX limits.
    for (int ch : {fmcMPX, fmcMPXNeg, fmcMPXPos})
        band(MainPage->Meters[static_cast<size_t>(ch)], mMin, mMax);
    // The MPX collectors take the same MPX limits, divided by the same factor, as their deviation
    // minimum and maximum.
    for (int ch : {fmcMPX, fmcMPXPos, fmcMPXNeg}) {
        FMCA[static_cast<size_t>(ch)]->SetDevMin(mMin / uf);
        FMCA[static_cast<size_t>(ch)]->SetDevMax(mMax / uf);
    }
}

void TDeviceForm::AlterDeviceConfig() {
    // Nothing is applied unless there is a device and it has a configuration.
    TDev* dev = Device();
    if (dev == nullptr || dev->Config() == nullptr)
        return;
    // Works on a copy, so the rest of the method reads one consistent set of values.
    const TDeviceConfig C = *dev->Config();
    setWindowTitle(C.Name.Text());
    FillConnectionSelector(C);

    // Window spans.
    const int span = C.WindowSpan;
    const int powerSpan = C.MPXPowerWindowSpan;
    {
        // Signals are blocked so that writing the sliders from the configuration emits no
        // valueChanged.
        const QSignalBlocker b1(FMGraphPage->tbWindowSpan);
        const QSignalBlocker b2(PowerPage->tbMPXPowerWindowSpan);
        FMGraphPage->tbWindowSpan->setValue(span);
        PowerPage->tbMPXPowerWindowSpan->setValue(powerSpan);
    }
    // The values are read back because the sliders clamp to their ranges (1..3 and 1..2). For
    // example, a WindowSpan of 5 shows as "3 min" and gives a span of 180000.
    const int p = FMGraphPage->tbWindowSpan->value();
    const int pp = PowerPage->tbMPXPowerWindowSpan->value();
    FMGraphPage->lbTimeSpan->setText(QString::asprintf("%d min", p));
    // The power slider counts 15-minute steps, so a value of 2 shows "30 min".
    PowerPage->lbPowerTimeSpan->setText(QString::asprintf("%d min", pp * 15));
    // Every collector below fmcMPXPower gets the FM Graph span at 60000 per minute. The power
    // collector uses 900000 per step, which is the same 60000 per minute over 15 minutes.
    for (int ch = 0; ch < fmcMPXPower; ++ch)
        FMCA[static_cast<size_t>(ch)]->SetWindowSpan(p * 60000);
    FMCA[fmcMPXPower]->SetWindowSpan(pp * 900000);

    // FM Graph legend.
    for (size_t i = 0; i < 11; ++i) {
        // Values[i], ColourButtons[i] and CheckBoxes[i] share the 0..10 value order, not the order
        // the legend shows them in.
        const TVisualValue& vv = C.Values[i];
        const TColor colour = vv.Color;
        ColorizeButton(FMGraphPage->ColourButtons[i], ColorOf(colour));
        // Blocking stops the check box's toggled signal while the stored visibility is applied.
        const QSignalBlocker b(FMGraphPage->CheckBoxes[i]);
        FMGraphPage->CheckBoxes[i]->setChecked(vv.Visible != 0);
    }

    // Presets.
    for (size_t k = 0; k < 4; ++k) {
        // The caption is built from the stored kHz value, and the preset's own caption goes into
        // the tooltip.
        const int32_t f = C.Presets[k].Freq;
        pr[k]->setText(PresetCaption(f));
        pr[k]->setToolTip(C.Presets[k].Caption.Text());
    }

    for (TLedMatrix* m : MainPage->Meters)
        SetLedTheme(m, C.LEDTheme);
    ApplyMeterThresholds(C);

    // Signal refresh rate.
    const int rateS = RefreshCode(C.RefreshRateS) * 100;
    if (rateS != TBSignal->FrameRate()) {
        TBSignal->SetFrameRate(rateS);
        // The new signal rate is sent as a request, then the buffered frames are cleared.
        ResendSignalRequest(static_cast<E_REFRESH>(RefreshCode(C.RefreshRateS)));
        TBSignal->Clear();
    }
    // Basic refresh rate.
    const int rateB = RefreshCode(C.RefreshRateB) * 100;
    if (rateB != TBBasic->FrameRate()) {
        TBBasic->SetFrameRate(rateB);
        TBBasic->Clear();
        // Basic data is requested again only while connected and authenticated. Once the rate
        // differs, the form is reset and cleared either way.
        if (dev->Connected() && FAuthenticated == asAuth)
            GetBasic(rateB);
        Reset();
        Clear();
    }
}
