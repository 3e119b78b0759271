// LED bar meter: value to cells, colours as painted, gutters, themes, peak
// hold, scale ticks and FillScale.

#include "LedBarMeter.h"
#include "test_support.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr TColor kGreen = RGBToTColor(0x00FF00);
constexpr TColor kRed = RGBToTColor(0xFF0000);
constexpr TColor kYellow = RGBToTColor(0xFFFF00);
constexpr TColor kBlack = RGBToTColor(0x000000);

QColor Q(uint32_t rrggbb) {
    return QColor::fromRgb(Opaque(rrggbb));
}

// A vertical meter without a scale and without a running peak timer, so what
// it shows depends only on the calls made.
std::unique_ptr<TLedMatrix> MakeMeter(int cells, double min, double max, int w = 20, int h = 100) {
    auto m = std::make_unique<TLedMatrix>();
    m->resize(w, h);
    m->SetCellW(w);
    m->SetShowScale(false);
    m->SetPeakHoldTime(0);
    m->SetNumCells(cells);
    m->SetMax(max);
    m->SetMin(min);
    return m;
}

// The centre of cell i of a vertical meter with whole-pixel cells.
QPoint VCellCentre(const TLedMatrix& m, int i) {
    const int fch = m.height() / m.NumCells();
    return {m.CellWidth() / 2, m.height() - i * fch - fch / 2 - 1};
}

QColor PixelAt(TLedMatrix& m, QPoint p) {
    return QColor(m.grab().toImage().pixel(p));
}

int LitCount(const TLedMatrix& m) {
    int n = 0;
    for (bool c : m.Cells()) {
        n += c ? 1 : 0;
    }
    return n;
}

struct ValueCase {
    int cells;
    double min;
    double max;
    double value;
    int position;
};

class MeterValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(MeterValue, LightsCellsUpToThePositionOfTheValue) {
    const ValueCase c = GetParam();
    auto m = MakeMeter(c.cells, c.min, c.max);
    // From the top down, then let go of the peak: only the value's cells stay.
    m->SetValue(c.max);
    m->SetValue(c.value);
    m->PeakOff();
    EXPECT_EQ(m->Position(), c.position);
    EXPECT_EQ(LitCount(*m), c.position + 1);
    for (int i = 0; i < c.cells; ++i) {
        EXPECT_EQ(m->Cells()[i], i <= c.position) << "cell " << i;
    }
    EXPECT_GE(m->Value(), c.min);
    EXPECT_LE(m->Value(), c.max);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeterValue,
                         ::testing::Values(ValueCase{130, 0, 100, 50, 65}, // 66 lit cells
                                           ValueCase{130, 0, 100, 0.3, 0}, // rounds to the bottom cell
                                           ValueCase{10, 0, 100, -5, 0},   // below Min: cell 0 only
                                           ValueCase{10, 0, 100, 100, 9},  // at Max: every cell
                                           ValueCase{10, 0, 100, 1e9, 9},  // far above Max: every cell
                                           ValueCase{10, 0, 10, 2.5, 2},   // halves go to the even cell
                                           ValueCase{10, 0, 10, 3.5, 4}, ValueCase{130, -60, 10, -60, 0},
                                           ValueCase{130, -60, 10, 0, 111},
                                           ValueCase{10, 0, 10, std::nan(""), 0}));

TEST(Meter, FreshMeterIsDarkUntilItsPositionFirstChanges) {
    auto m = MakeMeter(10, 0, 10);
    m->SetValue(-1);
    EXPECT_EQ(LitCount(*m), 0);
    m->SetValue(3);
    m->SetValue(0);
    m->PeakOff();
    EXPECT_EQ(LitCount(*m), 1);
    EXPECT_TRUE(m->Cells()[0]);
}

TEST(Meter, PaintsLitCellsInTheirColourAndUnlitOnesAtHalfBrightness) {
    auto m = MakeMeter(10, 0, 10);
    m->SetValue(4);
    const QImage img = m->grab().toImage();
    for (int i = 0; i < 10; ++i) {
        const QColor want = i <= 4 ? Q(0x00FF00) : Q(0x007F00);
        EXPECT_EQ(QColor(img.pixel(VCellCentre(*m, i))), want) << "cell " << i;
    }
}

TEST(Meter, ThresholdsColourBandsFromTheirCellUp) {
    auto m = MakeMeter(10, 0, 10);
    // The window's RF meter: red from the bottom up to the RF-low cell, green from it.
    ASSERT_TRUE(m->SetColorsAt({0, 3}, {kBlack, kRed, kGreen}));
    m->SetValue(10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(PixelAt(*m, VCellCentre(*m, i)), i < 3 ? Q(0xFF0000) : Q(0x00FF00)) << "cell " << i;
    }
    // Green, yellow and red bands; unlit cells keep the band colour, halved.
    ASSERT_TRUE(m->SetColorsAt({0, 5, 8}, {kBlack, kGreen, kYellow, kRed}));
    m->SetValue(0);
    EXPECT_EQ(PixelAt(*m, VCellCentre(*m, 4)), Q(0x007F00));
    EXPECT_EQ(PixelAt(*m, VCellCentre(*m, 6)), Q(0x7F7F00));
    EXPECT_EQ(PixelAt(*m, VCellCentre(*m, 8)), Q(0x7F0000));
    // CellColor answers what the picture shows.
    const QImage img = m->grab().toImage();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(QColor(img.pixel(VCellCentre(*m, i))),
                  TColorToQColor(m->CellColor(i, m->Cells()[static_cast<size_t>(i)])))
            << "cell " << i;
    }
}

TEST(Meter, RefusesColourListsOfTheWrongLength) {
    auto m = MakeMeter(10, 0, 10);
    EXPECT_FALSE(m->SetColorsAt({1, 2}, {kRed, kGreen}));
    EXPECT_EQ(m->Colors().size(), 1u);
    EXPECT_TRUE(m->ColorsAtV().empty());
}

TEST(Meter, ClearKeepsOnlyTheFirstColour) {
    auto m = MakeMeter(10, 0, 10);
    ASSERT_TRUE(m->SetColorsAt({0, 3}, {kYellow, kRed, kGreen}));
    m->SetScalesAt(5);
    m->SetValue(10);
    m->Clear();
    EXPECT_TRUE(m->ColorsAtV().empty());
    EXPECT_TRUE(m->ScalesAtV().empty());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(PixelAt(*m, VCellCentre(*m, i)), Q(0xFFFF00)) << "cell " << i;
    }
}

TEST(Meter, DisabledMeterIgnoresValuesAndIsGrey) {
    auto m = MakeMeter(10, 0, 10);
    m->SetValue(4);
    m->SetEnabled(false);
    m->SetValue(9);
    EXPECT_EQ(m->Value(), 4);
    EXPECT_EQ(m->Position(), 4);
    EXPECT_EQ(PixelAt(*m, VCellCentre(*m, 2)), Q(0xAAAAAA));
    EXPECT_EQ(PixelAt(*m, VCellCentre(*m, 7)), Q(0x555555));
    m->SetColorFader(false);
    EXPECT_EQ(PixelAt(*m, VCellCentre(*m, 7)), Q(0xFFFFFF));
    m->SetEnabled(true);
    m->SetValue(9);
    EXPECT_EQ(m->Position(), 9);
    EXPECT_EQ(PixelAt(*m, VCellCentre(*m, 9)), Q(0x00FF00));
}

struct ThemeCase {
    int theme;
    int gutter;
    bool fader;
};

class MeterTheme : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(MeterTheme, SetsGutterAndFaderAndPaintsThem) {
    const ThemeCase c = GetParam();
    auto m = MakeMeter(10, 0, 10);
    m->SetGridColor(RGBToTColor(0x0000FF));
    m->SetValue(4);
    SetLedTheme(m.get(), c.theme);
    EXPECT_EQ(m->Gutter(), c.gutter);
    EXPECT_EQ(m->ColorFader(), c.fader);

    const QImage img = m->grab().toImage();
    const QColor grid = Q(0x0000FF);
    const int mid = m->CellWidth() / 2;
    // The bottom row of every cell above the first is a gutter; the bottom
    // row and the side columns are the frame.
    for (int j = 1; j < 10; ++j) {
        const QColor at(img.pixel(mid, 100 - 10 * j - 1));
        if (c.gutter > 0) {
            EXPECT_EQ(at, grid) << "boundary " << j;
        } else {
            EXPECT_NE(at, grid) << "boundary " << j;
        }
    }
    EXPECT_EQ(QColor(img.pixel(mid, 99)) == grid, c.gutter > 0);
    EXPECT_EQ(QColor(img.pixel(0, 55)) == grid, c.gutter > 0);
    EXPECT_EQ(QColor(img.pixel(19, 55)) == grid, c.gutter > 0);
    // Unlit cells: half brightness with the fader, white without.
    EXPECT_EQ(QColor(img.pixel(VCellCentre(*m, 8))), c.fader ? Q(0x007F00) : Q(0xFFFFFF));
}

INSTANTIATE_TEST_SUITE_P(Themes, MeterTheme,
                         ::testing::Values(ThemeCase{0, 1, true}, ThemeCase{1, 0, true},
                                           ThemeCase{2, 1, false}, ThemeCase{3, 0, false},
                                           ThemeCase{4, 1, true}, ThemeCase{-1, 1, true}));

TEST(Meter, PeakStaysLitUntilTheTimerLetsGo) {
    auto m = MakeMeter(10, 0, 10);
    m->SetPeakHoldTime(20);
    m->SetValue(8);
    m->SetValue(2);
    // Right after the fall the peak cell is still lit above the value.
    EXPECT_EQ(m->Peak(), 8);
    EXPECT_TRUE(m->Cells()[8]);
    EXPECT_FALSE(m->Cells()[5]);
    EXPECT_EQ(PixelAt(*m, VCellCentre(*m, 8)), Q(0x00FF00));
    EXPECT_TRUE(m->PeakHoldTimerActive());

    EXPECT_TRUE(ServeEventsUntil([&] { return !m->Cells()[8]; }));
    EXPECT_EQ(PixelAt(*m, VCellCentre(*m, 8)), Q(0x007F00));
    EXPECT_EQ(m->Position(), 2);
    EXPECT_TRUE(m->Cells()[2]);
}

TEST(Meter, PeakOffLeavesAPeakThatTheValueStillHolds) {
    auto m = MakeMeter(10, 0, 10);
    m->SetValue(6);
    m->PeakOff();
    EXPECT_TRUE(m->Cells()[6]);
    EXPECT_EQ(m->Peak(), 0);
    // A later fall no longer has a peak to hold.
    m->SetValue(3);
    EXPECT_FALSE(m->Cells()[6]);
}

TEST(Meter, ZeroPeakHoldTimeKeepsTheHighestCellLit) {
    auto m = MakeMeter(10, 0, 10);
    m->SetValue(9);
    m->SetValue(1);
    EXPECT_FALSE(m->PeakHoldTimerActive());
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(m->Cells()[9]);
    // Giving it an interval again starts the timer.
    m->SetPeakHoldTime(5);
    EXPECT_TRUE(m->PeakHoldTimerActive());
}

TEST(Meter, ShrinkingTheCellCountKeepsPeakAndPositionInside) {
    auto m = MakeMeter(130, 0, 100);
    m->SetValue(90);
    m->SetNumCells(10);
    EXPECT_EQ(m->Cells().size(), 10u);
    EXPECT_LE(m->Peak(), 9);
    EXPECT_EQ(m->Position(), 9);
    m->SetValue(0);
    m->PeakOff();
    EXPECT_EQ(LitCount(*m), 1);
    m->SetNumCells(0);
    EXPECT_EQ(m->NumCells(), 1);
}

TEST(Meter, RangeChangeReplacesTheValue) {
    auto m = MakeMeter(10, 0, 10);
    m->SetValue(5);
    m->SetMax(20);
    EXPECT_EQ(m->Position(), 2); // 5 of 20 on ten cells: 2.5, to even
    m->SetMin(-20);
    EXPECT_EQ(m->Position(), 6); // 25 of 40: 6.25
}

TEST(Meter, HiddenMeterPaintsWhenShownAgain) {
    QWidget parent;
    parent.resize(40, 120);
    TLedMatrix m(&parent);
    m.resize(20, 100);
    parent.show();
    m.SetCellW(20);
    m.SetShowScale(false);
    m.SetPeakHoldTime(0);
    m.SetValue(2);
    ASSERT_TRUE(m.Painted());
    m.hide();
    m.SetValue(8);
    EXPECT_FALSE(m.Painted());
    m.show();
    EXPECT_EQ(PixelAt(m, VCellCentre(m, 8)), Q(0x00FF00));
    EXPECT_TRUE(m.Painted());
}

TEST(Meter, ExactSizeSpreadsTheRemainderOverTheCells) {
    // 105 rows over 10 cells: whole-pixel cells leave 5 rows at the top unused.
    auto m = MakeMeter(10, 0, 10, 20, 105);
    m->SetValue(10);
    m->SetGutter(0);
    EXPECT_NE(PixelAt(*m, {10, 2}), Q(0x00FF00));
    m->SetExactSize(true);
    EXPECT_EQ(PixelAt(*m, {10, 2}), Q(0x00FF00));
}

// The scale: a tick at y(i) beside every end cell and every cell with a mark.
TEST(Meter, VerticalScaleTicksSitBesideTheirCells) {
    auto m = MakeMeter(10, 0, 100, 60, 100);
    m->SetCellW(20);
    m->SetShowScale(true);
    m->SetUnits("dB");
    m->SetScalesAt(50);
    // The picture of a meter off screen is made when it is asked for.
    auto tickAt = [&](int i) {
        const int y = 100 - (i * 10 + 1) - 5;
        return qAlpha(m->Picture().pixel(20 + 5, y)) == 255;
    };
    const QImage& pic = m->Picture();
    EXPECT_TRUE(tickAt(0));
    EXPECT_TRUE(tickAt(9));
    EXPECT_TRUE(tickAt(5));
    EXPECT_FALSE(tickAt(3));
    // The tick spans x = CellWidth + 3 ... CellWidth + 6, short of the label.
    const int y0 = 100 - 1 - 5;
    EXPECT_EQ(qAlpha(pic.pixel(22, y0)), 0);
    EXPECT_EQ(qAlpha(pic.pixel(23, y0)), 255);
    EXPECT_EQ(qAlpha(pic.pixel(26, y0)), 255);
    EXPECT_EQ(qAlpha(pic.pixel(27, y0)), 0);
    // Without the middle marks only the ends keep their ticks.
    m->SetShowMiddle(false);
    EXPECT_FALSE(tickAt(5));
    EXPECT_TRUE(tickAt(9));
    // Without a scale nothing is drawn beside the cells.
    m->SetShowScale(false);
    EXPECT_FALSE(tickAt(0));
}

TEST(Meter, MeterOnScreenFollowsValuesAndScaleChanges) {
    QWidget window;
    window.resize(120, 120);
    TLedMatrix m(&window);
    m.setGeometry(0, 0, 100, 100);
    m.SetPeakHoldTime(0);
    m.SetMax(10);
    window.show();
    m.SetValue(6);
    EXPECT_EQ(QColor(window.grab().toImage().pixel(VCellCentre(m, 6))), Q(0x00FF00));
    m.SetValue(2);
    m.PeakOff();
    EXPECT_EQ(QColor(window.grab().toImage().pixel(VCellCentre(m, 6))), Q(0x007F00));
    // A longer unit text reaches further right; a bigger font further still.
    auto inkRight = [&] {
        const QImage& pic = m.Picture();
        int right = 0;
        for (int y = 0; y < pic.height(); ++y) {
            for (int x = 0; x < pic.width(); ++x) {
                if (qAlpha(pic.pixel(x, y)) != 0) {
                    right = std::max(right, x);
                }
            }
        }
        return right;
    };
    const int bare = inkRight();
    m.SetUnits("dBuV");
    const int withUnits = inkRight();
    EXPECT_GT(withUnits, bare);
    QFont big = m.font();
    big.setPixelSize(20);
    m.setFont(big);
    m.SetValue(5);
    EXPECT_GT(inkRight(), withUnits);
}

TEST(Meter, HorizontalMeterRunsToTheRight) {
    TLedMatrix m;
    m.resize(100, 40);
    m.SetPeakHoldTime(0);
    m.SetVertical(false);
    m.SetCellH(10);
    m.SetScalesAt(5);
    m.SetMax(10);
    m.SetValue(3);
    const QImage& pic = m.Picture();
    for (int i = 0; i < 10; ++i) {
        // Cell i covers x 10i ... 10i + 9; its first column is a gutter.
        EXPECT_EQ(QColor(pic.pixel(10 * i + 5, 5)), i <= 3 ? Q(0x00FF00) : Q(0x007F00)) << "cell " << i;
        EXPECT_EQ(QColor(pic.pixel(10 * i, 5)), Q(0x000000)) << "gutter " << i;
    }
    // Ticks: cell 0 and cell 9 at their centres, the mark half a cell left of its cell.
    EXPECT_EQ(qAlpha(pic.pixel(5, 15)), 255);
    EXPECT_EQ(qAlpha(pic.pixel(95, 15)), 255);
    EXPECT_EQ(qAlpha(pic.pixel(45, 15)), 255);
    EXPECT_EQ(qAlpha(pic.pixel(55, 15)), 0);
}

struct FillCase {
    double min;
    double max;
    int step;
    double newMax;
    std::vector<double> marks;
};

class MeterFillScale : public ::testing::TestWithParam<FillCase> {};

TEST_P(MeterFillScale, TrimsMaxAndAddsMarks) {
    const FillCase c = GetParam();
    auto m = MakeMeter(130, c.min, c.max, 20, 396);
    FillScale(m.get(), c.step);
    EXPECT_EQ(m->Max(), c.newMax);
    EXPECT_EQ(m->ScalesAtV(), c.marks);
}

std::vector<double> Marks(double from, double to, double step) {
    std::vector<double> v;
    for (double x = from; x <= to; x += step) {
        v.push_back(x);
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeterFillScale,
    ::testing::Values(FillCase{0, 100, 10, 100, Marks(10, 90, 10)},
                      FillCase{-60, 10, 5, 10, Marks(-55, 5, 5)},
                      FillCase{0, 133.33, 10, 130, Marks(10, 120, 10)},
                      FillCase{0, 12, 1, 12, Marks(1, 11, 1)},
                      // The first mark lies beyond the trimmed top: it is added all the same.
                      FillCase{0, 5, 10, 0, {10}},
                      // A step that cannot make marks changes nothing.
                      FillCase{0, 100, 0, 100, {}}, FillCase{0, 100, -5, 100, {}}));

TEST(Meter, FillScaleKeepsMarksAlreadyThere) {
    auto m = MakeMeter(10, 0, 10);
    m->SetScalesAt(2.5);
    FillScale(m.get(), 5);
    EXPECT_EQ(m->ScalesAtV(), (std::vector<double>{2.5, 5}));
}

// One meter column of the Main page in each look, for people to look at.
TEST(Meter, ScreenshotOfEachTheme) {
    QWidget page;
    page.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&page);
    const QStringList names = LedThemeNames();
    for (int theme = 0; theme < 4; ++theme) {
        auto* col = new QVBoxLayout;
        col->addWidget(new QLabel(names[theme]));
        auto* m = new TLedMatrix;
        m->setFixedSize(90, 396);
        m->SetPeakHoldTime(0);
        m->SetNumCells(130);
        m->SetCellW(20);
        m->SetMax(100);
        m->SetUnits(QStringLiteral("dBµV"));
        ASSERT_TRUE(m->SetColorsAt({0, 20}, {kBlack, kRed, kGreen}));
        FillScale(m, 10);
        SetLedTheme(m, theme);
        m->SetValue(85);
        m->SetValue(62);
        col->addWidget(m);
        row->addLayout(col);
    }
    const QImage shot = page.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(TestOutputPath("meters_themes.png")));
}

TEST(Meter, ScaleLabelsOfNegativeValuesCarryOneMinusSign) {
    struct Case {
        double v;
        bool withUnits;
        const char* want;
    };
    const Case cases[] = {{-5, false, "-5.0"},   {-5, true, "-5.0 dB"}, {-60, true, "-60.0 dB"},
                          {-0.4, false, "-0.4"}, {0, false, "0.0"},     {5, false, "5.0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(MeterMiddleLabel(c.v, c.withUnits, "dB"), c.want) << c.v;
    }
    EXPECT_EQ(MeterEndLabel(-60, "dB"), "-60.0 dB");
}

// The L-R meter of the Main page: a minus sign beside a tick mark must not
// read as a second minus ("--5.0"), so clear space parts the two.
TEST(Meter, TickMarksStandApartFromTheMinusOfTheirLabels) {
    TLedMatrix m;
    m.setFixedSize(92, 396);
    m.SetPeakHoldTime(0);
    m.SetNumCells(130);
    m.SetCellW(20);
    m.SetExactSize(true);
    m.SetMin(-60);
    m.SetMax(10);
    m.SetUnits("dB");
    FillScale(&m, 5);
    const QImage pic = m.Picture();
    ASSERT_FALSE(pic.isNull());
    EXPECT_TRUE(pic.save(TestOutputPath("meter_negative_scale.png")));
    // Column x1 beside the cells holds nothing but ticks.
    const int x1 = m.CellWidth() + 3;
    int checked = 0;
    for (int y = 0; y < pic.height(); ++y) {
        if (qAlpha(pic.pixel(x1, y)) == 0) {
            continue;
        }
        // Columns with ink in a band around the tick's row, where a minus sign sits.
        auto inked = [&](int x) {
            for (int row = std::max(0, y - 3); row <= std::min(pic.height() - 1, y + 3); ++row) {
                if (qAlpha(pic.pixel(x, row)) != 0) {
                    return true;
                }
            }
            return false;
        };
        int x = x1;
        while (x < pic.width() && inked(x)) {
            ++x;
        }
        const int tickEnd = x;
        EXPECT_EQ(tickEnd, m.CellWidth() + 7) << "tick at row " << y;
        while (x < pic.width() && !inked(x)) {
            ++x;
        }
        if (x == pic.width()) {
            continue; // an end label kept inside the control, away from its tick
        }
        EXPECT_GE(x - tickEnd, 3) << "tick and label at row " << y << " run together";
        ++checked;
    }
    // The marks -55 ... 5 and the bottom end, at least.
    EXPECT_GE(checked, 14);
}

} // namespace
