/*
 * Builds the front panel's eight display elements from numbered picture sheets and passes the
 * receiver's state on to them. The constructor registers the resources, then builds a frequency
 * read-out in FDisplays[0] and seven enumerated indicators in slots 1 ... 7, then names them all.
 * The slot index is the element number shared by kPlaces, NameElements and the setters, which cast
 * each slot to its type by that fixed index. Nothing shows until AddArea attaches an image. Each
 * setter keeps a cached copy of its value and returns early when the value is unchanged.
 */
#include "MultiDisplay.h"

#include "VantorEnums.h"
#include "lang.h"

#include <QDebug>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace; the resources live in a
// static library, whose registration the linker would otherwise drop.
static void InitPanelResourcesOnce() {
    Q_INIT_RESOURCE(panel);
}

void InitPanelResources() {
    // call_once registers the resources exactly once, even when several panels are built, possibly
    // on different threads; every TMultiDisplay constructor goes through here.
    static std::once_flag once;
    std::call_once(once, InitPanelResourcesOnce);
}

namespace {

struct ElementPlace {
    int x;
    int y;
};

// Pixel offsets by element number from the origin given to AddArea. For example, element 5 sits at
// (142, 26), so AddArea(img, 10, 0) draws it at (152, 26) on img.
constexpr ElementPlace kPlaces[TMultiDisplay::ElementCount] = {
    {2, 2}, {143, 4}, {175, 3}, {212, 4}, {243, 2}, {142, 26}, {191, 26}, {238, 26},
};

// The index is zero-padded to two digits: 3 gives ":/PNG_MISC_03". A missing sheet gives a null
// image. The sheet built from it copies nothing when drawn, so the element keeps its black
// background.
QImage LoadSheet(int index) {
    const QString name = QStringLiteral(":/PNG_MISC_%1").arg(index, 2, 10, QLatin1Char('0'));
    QImage sheet(name);
    if (sheet.isNull()) {
        qWarning("front panel: picture sheet %s is missing", qPrintable(name));
    }
    return sheet;
}

// An indicator with one place at its canvas origin.
std::unique_ptr<TEnumDisplay> MakeIndicator(int sheetIndex, int w, int h, int offset) {
    // Every indicator uses sheet UID 1, which causes no clash because each element keeps its own
    // sheets. The caller adds the parts. The offset is how many part numbers separate a state's
    // lit picture from its grey one. The single place's part is rechosen on every paint.
    auto d = std::make_unique<TEnumDisplay>(w, h);
    d->AddSurface(LoadSheet(sheetIndex), 1);
    d->AddPosition(0, 0, 0);
    d->SetOffset(offset);
    return d;
}

} // namespace

TMultiDisplay::TMultiDisplay() {
    InitPanelResources();

    // Frequency: digits 0-9 and a blank digit, the decimal point, and grey
    // copies of all of them 20 part numbers further on.
    auto freq = std::make_unique<TFreqDisplay>(136, 39);
    // Lit pictures lie in the sheet's top row and grey ones at y = 39. Digit i starts at x = 28 *
    // i, so digit 3 spans x 84 ... 109.
    freq->AddSurface(LoadSheet(0), 1);
    for (int i = 0; i <= 10; ++i) {
        freq->AddPart(i, 28 * i, 0, 26, 39, 1);
    }
    freq->AddPart(TFreqDisplay::DecimalPointPart, 306, 0, 6, 39, 1);
    for (int i = 0; i <= 10; ++i) {
        freq->AddPart(i + TFreqDisplay::GreyOffset, 28 * i, 39, 26, 39, 1);
    }
    freq->AddPart(TFreqDisplay::DecimalPointPart + TFreqDisplay::GreyOffset, 306, 39, 6, 39, 1);
    // The decimal point must be position 0 and the five digits positions 1 ... 5 from the left,
    // because the frequency display's Paint addresses them by those indexes. With 8700 this shows
    // a blank, 8, 7, the point, 0 and 0.
    freq->AddPosition(78, 0, TFreqDisplay::DecimalPointPart);
    for (int x : {0, 26, 52, 85, 111}) {
        freq->AddPosition(x, 0, 0);
    }
    FDisplays[0] = std::move(freq);

    // With offset 2, states 0 and 1 are lit (off, on) and parts 2 and 3 are their grey copies.
    auto stereo = MakeIndicator(1, 25, 16, 2);
    for (int i = 0; i < 4; ++i) {
        stereo->AddPart(i, 0, 16 * i, 25, 16, 1);
    }
    FDisplays[1] = std::move(stereo);

    auto rds = MakeIndicator(2, 30, 20, 2);
    const int rdsY[4] = {0, 21, 41, 61};
    for (int i = 0; i < 4; ++i) {
        rds->AddPart(i, 0, rdsY[i], 30, 20, 1);
    }
    FDisplays[2] = std::move(rds);

    // Six lit states fill the left column. Their grey copies sit in the right column as parts 6
    // ... 11, matching offset 6.
    auto rf = MakeIndicator(3, 23, 17, 6);
    for (int i = 0; i < 6; ++i) {
        rf->AddPart(i, 0, 17 * i, 23, 17, 1);
        rf->AddPart(i + 6, 23, 17 * i, 23, 17, 1);
    }
    FDisplays[3] = std::move(rf);

    auto dmph = MakeIndicator(4, 35, 20, 3);
    for (int i = 0; i < 3; ++i) {
        dmph->AddPart(i, 0, 20 * i, 35, 20, 1);
        dmph->AddPart(i + 3, 35, 20 * i, 35, 20, 1);
    }
    FDisplays[4] = std::move(dmph);

    auto input = MakeIndicator(5, 47, 14, 2);
    for (int i = 0; i < 4; ++i) {
        input->AddPart(i, 0, 14 * i, 47, 14, 1);
    }
    FDisplays[5] = std::move(input);

    auto att = MakeIndicator(6, 45, 14, 4);
    for (int i = 0; i < 8; ++i) {
        att->AddPart(i, 0, 14 * i, 45, 14, 1);
    }
    FDisplays[6] = std::move(att);

    auto quality = MakeIndicator(7, 49, 14, 3);
    for (int i = 0; i < 3; ++i) {
        quality->AddPart(i, 0, 14 * i, 49, 14, 1);
        quality->AddPart(i + 3, 49, 14 * i, 49, 14, 1);
    }
    FDisplays[7] = std::move(quality);
    // This must run last: NameElements dereferences all eight slots.
    NameElements();
}

void TMultiDisplay::NameElements() {
    // Element names and state texts as assistive technology reads them; the
    // switch states use the receiver's own texts for them.
    const QString names[ElementCount] = {
        lang::tr("Frequency"),   lang::tr("Stereo"), lang::tr("RDS"),        lang::tr("RF level"),
        lang::tr("De-emphasis"), lang::tr("Input"),  lang::tr("Attenuator"), lang::tr("Reception quality"),
    };
    for (int i = 0; i < ElementCount; ++i) {
        FDisplays[i]->SetAccessibleName(names[i]);
    }
    const QStringList onOff{lang::tr("off"), lang::tr("on")};
    QStringList bars;
    for (int n = 0; n <= 5; ++n) {
        // Only a count of exactly 1 takes the singular text, so 0 reads "0 bars".
        bars << lang::tr(n == 1 ? "%1 bar" : "%1 bars").arg(n);
    }
    // The attenuator shows the attenuation in use, never "Auto".
    const auto texts = [](const auto& table, int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) {
            list << lang::tr(EnumText(table, unsigned(i)));
        }
        return list;
    };
    SetStateTexts(1, onOff);
    SetStateTexts(2, onOff);
    SetStateTexts(3, bars);
    SetStateTexts(4, texts(DMPH_NAMES, DMPH_COUNT));
    SetStateTexts(5, texts(SINPUT_NAMES, SINPUT_COUNT));
    SetStateTexts(6, texts(ATT_NAMES, ATT_AUTO));
    SetStateTexts(7, texts(QUALITY_NAMES, QUALITY_COUNT));
}

void TMultiDisplay::SetStateTexts(int element, const QStringList& texts) {
    // The cast holds only for elements 1 ... 7. Slot 0 holds a TFreqDisplay.
    static_cast<TEnumDisplay*>(FDisplays[element].get())->SetStateTexts(texts);
}

TMultiDisplay::~TMultiDisplay() = default;

// An index outside 0 ... 7 yields (0, 0).
QPoint TMultiDisplay::Place(int i) {
    if (i < 0 || i >= ElementCount) {
        return {};
    }
    return {kPlaces[i].x, kPlaces[i].y};
}

TADisplay* TMultiDisplay::Display(int i) const {
    if (i < 0 || i >= ElementCount) {
        return nullptr;
    }
    return FDisplays[i].get();
}

void TMultiDisplay::AddArea(TImage* image, int32_t x, int32_t y) {
    // A name the caller already gave the image is kept.
    if (image != nullptr && image->accessibleName().isEmpty()) {
        image->setAccessibleName(lang::tr("Front panel"));
    }
    // TADisplay::AddArea only attaches, so every element is then repainted. This copies each
    // canvas onto all of its areas, including earlier ones.
    for (int i = 0; i < ElementCount; ++i) {
        FDisplays[i]->AddArea(image, x + kPlaces[i].x, y + kPlaces[i].y);
    }
    for (auto& d : FDisplays) {
        d->Invalidate();
    }
}

void TMultiDisplay::SetEnabled(bool v) {
    // Both the panel and its elements start disabled. Until SetEnabled(true) everything is drawn
    // grey and SetFreq is ignored.
    if (v == FEnabled) {
        return;
    }
    for (auto& d : FDisplays) {
        d->SetEnabled(v);
    }
    FEnabled = v;
}

int32_t TMultiDisplay::Freq() const {
    // Unlike the other values, the frequency has no cache here. The read-out's own value, after
    // snapping and clamping, is the one reported.
    return static_cast<TFreqDisplay*>(FDisplays[0].get())->Freq();
}

void TMultiDisplay::SetFreq(int32_t v) {
    static_cast<TFreqDisplay*>(FDisplays[0].get())->SetFreq(v);
}

void TMultiDisplay::SetState(int element, int32_t v) {
    static_cast<TEnumDisplay*>(FDisplays[element].get())->SetValue(v);
}

void TMultiDisplay::SetStereo(bool v) {
    // Stereo on shows state 1, the lit "on" picture. Off shows state 0.
    if (v == FStereo) {
        return;
    }
    FStereo = v;
    SetState(1, v ? 1 : 0);
}

void TMultiDisplay::SetRDS(bool v) {
    if (v == FRDS) {
        return;
    }
    FRDS = v;
    SetState(2, v ? 1 : 0);
}

void TMultiDisplay::SetRF(int32_t v) {
    if (v == FRF) {
        return;
    }
    FRF = v;
    SetState(3, v);
}

void TMultiDisplay::SetDMPH(int32_t v) {
    if (v == FDMPH) {
        return;
    }
    FDMPH = v;
    SetState(4, v);
}

void TMultiDisplay::SetInput(int32_t v) {
    if (v == FInput) {
        return;
    }
    FInput = v;
    SetState(5, v);
}

void TMultiDisplay::SetAtt(int32_t v) {
    if (v == FATT) {
        return;
    }
    FATT = v;
    SetState(6, v);
}

void TMultiDisplay::SetQuality(int32_t v) {
    if (v == FQua) {
        return;
    }
    FQua = v;
    SetState(7, v);
}
