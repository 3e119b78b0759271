// Front-panel display: the picture sheets, the frequency read-out, the
// indicators in lit and grey states, and the two-state picture.

#include "MultiDisplay.h"
#include "TwoStateIndicator.h"
#include "test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// The device window's display image: 291 x 52, painted black, attached at (1, 4).
struct Panel {
    // Canvas standing in for the device window's display image; every element paints onto it.
    TImage image;
    TMultiDisplay md;
    // Offset at which the display is attached. Every expected pixel position adds it.
    static constexpr QPoint kOrigin{1, 4};

    Panel() {
        image.resize(291, 52);
        image.Canvas().fill(Qt::black);
        // Attaching after the black fill means everything not black on the image was painted by
        // the display.
        md.AddArea(&image, kOrigin.x(), kOrigin.y());
    }

    // Whether element e shows, at its place index, part `part` of its sheet.
    ::testing::AssertionResult Shows(int e, int index, int part) {
        // Looks up the part's rectangle on the element's sheet and the place's position on the
        // element, then clips to the element and to the sheet. It compares that crop of the sheet
        // with the same-sized crop of the image at origin plus Place(e) plus position. Both are
        // converted to RGB32, so only pixel values count. Element 3 loads ":/PNG_MISC_03".
        TADisplay* d = md.Display(e);
        const TitPart p = d->FindPart(part);
        // FindPart signals an unknown part with ID -1.
        if (p.ID == -1) {
            return ::testing::AssertionFailure() << "no part " << part;
        }
        const TitPosition* pos = d->GetPosition(index);
        const QImage sheet(QStringLiteral(":/PNG_MISC_%1").arg(e, 2, 10, QLatin1Char('0')));
        // Parts reaching past the sheet show only the rows the sheet has, and
        // a place near the canvas edge only the columns the canvas has.
        const QRect onCanvas =
            QRect(pos->X, pos->Y, p.W, p.H).intersected(QRect(0, 0, d->Width(), d->Height()));
        // For example, part 11 of element 0 is 6 wide at x 306, reaching the sheet's right edge at
        // 312.
        const QRect src = QRect(QPoint(p.X, p.Y), onCanvas.size()).intersected(sheet.rect());
        const QImage want = sheet.copy(src).convertToFormat(QImage::Format_RGB32);
        const QPoint at = kOrigin + TMultiDisplay::Place(e) + QPoint(pos->X, pos->Y);
        const QImage got =
            image.grab().toImage().copy(QRect(at, src.size())).convertToFormat(QImage::Format_RGB32);
        if (got != want) {
            return ::testing::AssertionFailure()
                   << "element " << e << " place " << index << " is not part " << part;
        }
        return ::testing::AssertionSuccess();
    }

    // Parts of the five digit places, hundreds first.
    ::testing::AssertionResult ShowsDigits(std::array<int, 5> parts) {
        // The digits sit at places 1 to 5. Place 0 holds the element's own picture, checked
        // separately as part 11 or 31.
        for (int i = 0; i < 5; ++i) {
            auto r = Shows(0, i + 1, parts[i]);
            if (!r) {
                return r;
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// Expected pixel size of sheet ":/PNG_MISC_<index>", with the index zero-padded to two digits.
struct SheetCase {
    int index;
    int w;
    int h;
};

class PanelSheet : public ::testing::TestWithParam<SheetCase> {};

TEST_P(PanelSheet, HasItsSize) {
    InitPanelResources();
    const SheetCase c = GetParam();
    const QImage sheet(QStringLiteral(":/PNG_MISC_%1").arg(c.index, 2, 10, QLatin1Char('0')));
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet.size(), QSize(c.w, c.h));
}

// One sheet per element, 0 to 7.
INSTANTIATE_TEST_SUITE_P(Sheets, PanelSheet,
                         ::testing::Values(SheetCase{0, 312, 78}, SheetCase{1, 25, 64}, SheetCase{2, 30, 80},
                                           SheetCase{3, 46, 102}, SheetCase{4, 70, 60}, SheetCase{5, 47, 56},
                                           SheetCase{6, 45, 112}, SheetCase{7, 98, 42}));

// A part of an element's sheet and its expected rectangle on that sheet: x, y, width, height.
struct PartCase {
    int element;
    int id;
    QRect rect;
};

class PanelPart : public ::testing::TestWithParam<PartCase> {};

TEST_P(PanelPart, LiesWhereTheLayoutPutsIt) {
    TMultiDisplay md;
    const PartCase c = GetParam();
    const TitPart p = md.Display(c.element)->FindPart(c.id);
    ASSERT_EQ(p.ID, c.id);
    EXPECT_EQ(QRect(p.X, p.Y, p.W, p.H), c.rect);
    // Every part checked here refers to sheet 1 through SID.
    EXPECT_EQ(p.SID, 1);
}

// Element 0's digit parts step 28 pixels and are 26 wide: part 9 at 252, part 10 at 280. Parts 11
// and 31 fill the last 6 columns up to 312. The second row starts at y 39 with part 20, so part 27
// lies at 7 × 28 = 196.
INSTANTIATE_TEST_SUITE_P(Parts, PanelPart,
                         ::testing::Values(PartCase{0, 0, {0, 0, 26, 39}}, PartCase{0, 9, {252, 0, 26, 39}},
                                           PartCase{0, 10, {280, 0, 26, 39}},
                                           PartCase{0, 11, {306, 0, 6, 39}},
                                           PartCase{0, 27, {196, 39, 26, 39}},
                                           PartCase{0, 31, {306, 39, 6, 39}}, PartCase{1, 3, {0, 48, 25, 16}},
                                           PartCase{2, 2, {0, 41, 30, 20}}, PartCase{2, 3, {0, 61, 30, 20}},
                                           PartCase{3, 5, {0, 85, 23, 17}}, PartCase{3, 8, {23, 34, 23, 17}},
                                           PartCase{4, 2, {0, 40, 35, 20}}, PartCase{4, 5, {35, 40, 35, 20}},
                                           PartCase{5, 3, {0, 42, 47, 14}}, PartCase{6, 7, {0, 98, 45, 14}},
                                           PartCase{7, 4, {49, 14, 49, 14}}));

// A new display is disabled at 8700. Its digits use the grey parts: 30 in the hundreds place, then
// grey 8, 7, 0, 0.
TEST(FrontPanel, StartsGreyShowing8700) {
    Panel p;
    EXPECT_FALSE(p.md.Enabled());
    EXPECT_EQ(p.md.Freq(), 8700);
    EXPECT_TRUE(p.Shows(0, 0, 31));
    EXPECT_TRUE(p.ShowsDigits({30, 28, 27, 20, 20}));
    EXPECT_TRUE(p.Shows(1, 0, 2));
    EXPECT_TRUE(p.Shows(3, 0, 6));
    EXPECT_TRUE(p.Shows(7, 0, 3));
}

// Frequency passed to SetFreq, the value Freq returns afterwards, and the five digit parts
// expected, hundreds place first.
struct FreqCase {
    int set;
    int shown;
    std::array<int, 5> digits;
};

class PanelFreq : public ::testing::TestWithParam<FreqCase> {};

TEST_P(PanelFreq, ShowsTheFrequencyOnTheGrid) {
    const FreqCase c = GetParam();
    Panel p;
    // Enabled first, because SetFreq on a disabled display keeps 8700, as
    // DisabledDisplayKeepsItsFrequency shows.
    p.md.SetEnabled(true);
    p.md.SetFreq(c.set);
    EXPECT_EQ(p.md.Freq(), c.shown);
    EXPECT_TRUE(p.Shows(0, 0, 11));
    EXPECT_TRUE(p.ShowsDigits(c.digits));
}

// Values are clamped to 8700–10800 and snapped down to a multiple of 5: 10799 becomes 10795 and -5
// becomes 8700. The hundreds place shows part 10 below 10000 and part 1 from 10000 up.
INSTANTIATE_TEST_SUITE_P(Cases, PanelFreq,
                         ::testing::Values(FreqCase{9993, 9990, {10, 9, 9, 9, 0}},  // snapped down to 50 kHz
                                           FreqCase{8000, 8700, {10, 8, 7, 0, 0}},  // below the band
                                           FreqCase{20000, 10800, {1, 0, 8, 0, 0}}, // above the band
                                           FreqCase{10000, 10000, {1, 0, 0, 0, 0}},
                                           FreqCase{8705, 8705, {10, 8, 7, 0, 5}},
                                           FreqCase{10799, 10795, {1, 0, 7, 9, 5}},
                                           FreqCase{-5, 8700, {10, 8, 7, 0, 0}}));

TEST(FrontPanel, DisabledDisplayKeepsItsFrequency) {
    Panel p;
    p.md.SetFreq(9990);
    // SetFreq on a disabled display is not taken: Freq stays 8700.
    EXPECT_EQ(p.md.Freq(), 8700);
    EXPECT_TRUE(p.ShowsDigits({30, 28, 27, 20, 20}));
    // Enabled, it shows the frequency it kept, in green.
    p.md.SetEnabled(true);
    // The kept frequency is 8700, not the 9990 set while disabled.
    EXPECT_TRUE(p.ShowsDigits({10, 8, 7, 0, 0}));
    EXPECT_TRUE(p.Shows(0, 0, 11));
    p.md.SetFreq(9990);
    EXPECT_TRUE(p.ShowsDigits({10, 9, 9, 9, 0}));
    // Disabled again: grey, same frequency.
    p.md.SetEnabled(false);
    // Grey digit parts here are the lit ones plus 20: 10, 9, 9, 9, 0 become 30, 29, 29, 29, 20.
    EXPECT_TRUE(p.ShowsDigits({30, 29, 29, 29, 20}));
    EXPECT_TRUE(p.Shows(0, 0, 31));
}

struct IndicatorCase {
    const char* what;
    bool enabled;
    int element;
    int value;
    int part;
};

// Routes a value to the setter of its element, 1 to 6. Any other element number goes to
// SetQuality, which element 7 uses in the cases.
void Apply(TMultiDisplay& md, int element, int v) {
    switch (element) {
    case 1:
        md.SetStereo(v != 0);
        break;
    case 2:
        md.SetRDS(v != 0);
        break;
    case 3:
        md.SetRF(v);
        break;
    case 4:
        md.SetDMPH(v);
        break;
    case 5:
        md.SetInput(v);
        break;
    case 6:
        md.SetAtt(v);
        break;
    default:
        md.SetQuality(v);
        break;
    }
}

class PanelIndicator : public ::testing::TestWithParam<IndicatorCase> {};

TEST_P(PanelIndicator, ShowsTheStateLitOrGrey) {
    const IndicatorCase c = GetParam();
    Panel p;
    p.md.SetEnabled(c.enabled);
    // The state is set after enabling or disabling, so the case checks the picture chosen for that
    // state in that mode.
    Apply(p.md, c.element, c.value);
    EXPECT_TRUE(p.Shows(c.element, 0, c.part)) << c.what;
}

// Grey parts are chosen per element: RF 4 bars shows part 4 lit and part 10 grey, de-emphasis 2
// shows part 2 lit and part 5 grey.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelIndicator,
    ::testing::Values(
        IndicatorCase{"stereo", true, 1, 1, 1}, IndicatorCase{"stereo grey", false, 1, 1, 3},
        IndicatorCase{"mono", true, 1, 0, 0}, IndicatorCase{"RDS", true, 2, 1, 1},
        IndicatorCase{"RDS grey", false, 2, 1, 3}, IndicatorCase{"RF 4 bars", true, 3, 4, 4},
        IndicatorCase{"RF 4 bars grey", false, 3, 4, 10},
        IndicatorCase{"RF 6 is the grey picture without bars", true, 3, 6, 6},
        IndicatorCase{"de-emphasis 75", true, 4, 2, 2}, IndicatorCase{"de-emphasis 75 grey", false, 4, 2, 5},
        IndicatorCase{"input MPX", true, 5, 1, 1}, IndicatorCase{"input MPX grey", false, 5, 1, 3},
        IndicatorCase{"attenuator -20", true, 6, 2, 2},
        IndicatorCase{"attenuator Auto is grey with nothing lit", true, 6, 4, 4},
        IndicatorCase{"attenuator -30 grey", false, 6, 3, 7}, IndicatorCase{"quality high", true, 7, 2, 2},
        IndicatorCase{"quality good grey", false, 7, 1, 4}));

TEST(FrontPanel, StateWithoutAPictureKeepsThePreviousOne) {
    Panel p;
    p.md.SetEnabled(true);
    p.md.SetRF(3);
    ASSERT_TRUE(p.Shows(3, 0, 3));
    // RF 12 has no picture. The value is stored, since RF() returns 12, but the display keeps
    // showing part 3.
    p.md.SetRF(12);
    EXPECT_EQ(p.md.RF(), 12);
    EXPECT_TRUE(p.Shows(3, 0, 3));
}

TEST(FrontPanel, ChangeRepaintsOnlyItsElementAndRepeatsDoNothing) {
    Panel p;
    p.md.SetEnabled(true);
    // Marks inside the stereo and the RDS places of the image.
    const QPoint stereo = Panel::kOrigin + TMultiDisplay::Place(1) + QPoint(1, 1);
    const QPoint rds = Panel::kOrigin + TMultiDisplay::Place(2) + QPoint(1, 1);
    // Magenta marks inside the stereo and RDS places show which areas get repainted.
    p.image.Canvas().setPixel(stereo, qRgb(255, 0, 255));
    p.image.Canvas().setPixel(rds, qRgb(255, 0, 255));
    // RDS starts off, so this repeats the current state; the RDS mark survives because nothing is
    // painted.
    p.md.SetRDS(false); // unchanged
    p.md.SetStereo(true);
    const QImage img = p.image.grab().toImage();
    EXPECT_NE(img.pixel(stereo), qRgb(255, 0, 255));
    EXPECT_EQ(img.pixel(rds), qRgb(255, 0, 255));
}

// While disabled, quality 2 and attenuator 1 both show part 5. Enabling later shows their lit
// parts 2 and 1, so the states were stored while disabled.
TEST(FrontPanel, IndicatorStatesAreTakenWhileDisabled) {
    Panel p;
    p.md.SetQuality(2);
    p.md.SetAtt(1);
    EXPECT_TRUE(p.Shows(7, 0, 5));
    EXPECT_TRUE(p.Shows(6, 0, 5));
    p.md.SetEnabled(true);
    EXPECT_TRUE(p.Shows(7, 0, 2));
    EXPECT_TRUE(p.Shows(6, 0, 1));
}

TEST(FrontPanel, DisplayOutlivingItsImageDoesNotTouchIt) {
    auto image = std::make_unique<TImage>();
    image->resize(291, 52);
    TMultiDisplay md;
    md.AddArea(image.get(), 1, 4);
    // The image is destroyed before the display changes state. The setters must still work and
    // keep the stereo state.
    image.reset();
    md.SetEnabled(true);
    md.SetStereo(true);
    EXPECT_TRUE(md.Stereo());
}

// Without an image list the control keeps its default 30 × 30 size and shows the picture it was
// given, whatever its enabled state or start index.
TEST(DualImage, WithoutAListShowsOnlyItsOwnPicture) {
    TDualImage1 d;
    EXPECT_EQ(d.size(), QSize(30, 30));
    QImage own(30, 30, QImage::Format_RGB32);
    own.fill(Qt::blue);
    d.SetPicture(own);
    d.SetEnabled(false);
    d.SetStartIndex(2);
    EXPECT_EQ(d.grab().toImage().pixel(15, 15), qRgb(0, 0, 255));
}

// The list holds four 16 × 16 images. With start index 2, enabled shows image 2 and disabled shows
// image 3, the one after the start. Attaching the list resizes the control to 16 × 16.
TEST(DualImage, ShowsTheLitOrUnlitImageOfItsList) {
    std::unique_ptr<TImageList> statuses(MakeStatusesImageList(nullptr));
    ASSERT_EQ(statuses->Count(), 4);
    EXPECT_EQ(statuses->Width(), 16);
    EXPECT_EQ(statuses->Height(), 16);

    QWidget host;
    host.resize(40, 40);
    auto* d = new TDualImage1(&host);
    d->SetImages(statuses.get());
    d->SetStartIndex(2);
    d->SetEnabled(false);
    EXPECT_EQ(d->size(), QSize(16, 16));
    EXPECT_EQ(d->Picture(), statuses->Image(3));
    d->SetEnabled(true);
    EXPECT_EQ(d->Picture(), statuses->Image(2));
    // Lit green and unlit green differ where it counts: the middle of the LED.
    const QColor lit(statuses->Image(2).pixel(8, 9));
    const QColor unlit(statuses->Image(3).pixel(8, 9));
    EXPECT_GT(lit.green(), unlit.green() + 60);

    // A list released elsewhere is forgotten.
    statuses.reset();
    // Destroying the list elsewhere clears the control's reference to it. The last picture stays
    // at 16 × 16.
    EXPECT_EQ(d->States(), nullptr);
    d->SetEnabled(false);
    EXPECT_EQ(d->Picture().size(), QSize(16, 16));

    // Taking the list away sizes the control back to 30 x 30.
    std::unique_ptr<TImageList> other(MakeStatusesImageList(nullptr));
    d->SetImages(other.get());
    EXPECT_EQ(d->size(), QSize(16, 16));
    // Removing the list returns the control to 30 × 30.
    d->SetImages(nullptr);
    EXPECT_EQ(d->size(), QSize(30, 30));
}

// The display in a few states, for people to look at.
TEST(FrontPanel, Screenshots) {
    // Each shot builds a fresh Panel, applies its settings and saves a 291 × 52 grab under
    // TestOutputPath. The last shot sets indicators while disabled, so it shows their grey
    // pictures.
    struct Shot {
        const char* name;
        std::function<void(TMultiDisplay&)> set;
    };
    const Shot shots[] = {
        {"front_panel_disabled.png", [](TMultiDisplay&) {}},
        {"front_panel_tuned.png",
         [](TMultiDisplay& md) {
             md.SetEnabled(true);
             md.SetFreq(9993);
             md.SetStereo(true);
             md.SetRDS(true);
             md.SetRF(4);
             md.SetDMPH(1);
             md.SetInput(0);
             md.SetAtt(0);
             md.SetQuality(1);
         }},
        {"front_panel_108.png",
         [](TMultiDisplay& md) {
             md.SetEnabled(true);
             md.SetFreq(10800);
             md.SetRF(5);
             md.SetDMPH(2);
             md.SetInput(1);
             md.SetAtt(2);
             md.SetQuality(2);
         }},
        {"front_panel_grey_states.png",
         [](TMultiDisplay& md) {
             md.SetStereo(true);
             md.SetRDS(true);
             md.SetRF(2);
             md.SetAtt(3);
         }},
    };
    for (const Shot& s : shots) {
        Panel p;
        s.set(p.md);
        const QImage img = p.image.grab().toImage();
        ASSERT_EQ(img.size(), QSize(291, 52));
        EXPECT_TRUE(img.save(TestOutputPath(s.name))) << s.name;
    }
}

} // namespace
