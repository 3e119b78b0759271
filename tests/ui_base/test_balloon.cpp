// Balloon layout: anchor, arrow and placement of title and adopted controls.
#include "Balloon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

// Fixture with a 400 by 300 host window and a line edit 121 pixels wide at (50, 120); the odd
// width gives the field a half-pixel centre, which the anchor tests rely on.
struct BalloonTest : ::testing::Test {
    QWidget host;
    QLineEdit* field = nullptr;
    void SetUp() override {
        host.resize(400, 300);
        host.move(300, 300);
        field = new QLineEdit(&host);
        field->setGeometry(50, 120, 121, 24);
        host.show();
        // Waiting for exposure makes mapToGlobal return real screen positions before any balloon
        // is laid out; if the window never shows, the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
};

} // namespace

// Covers all nine pairs of horizontal and vertical alignment, so every row of the arrow table is
// checked.
TEST(BalloonArrow, DerivedFromTheAlignments) {
    struct Case {
        TBalloonAlignH h;
        TBalloonAlignV v;
        TBalloonArrowPos want;
    };
    const Case cases[] = {
        {blnLeft, blnTop, blnArrowTopLeft},          {blnLeft, blnMiddle, blnArrowBottomLeft},
        {blnLeft, blnBottom, blnArrowBottomLeft},    {blnCenter, blnTop, blnArrowTopLeft},
        {blnCenter, blnMiddle, blnArrowBottomRight}, {blnCenter, blnBottom, blnArrowBottomRight},
        {blnRight, blnTop, blnArrowTopRight},        {blnRight, blnMiddle, blnArrowTopRight},
        {blnRight, blnBottom, blnArrowBottomRight},
    };
    for (const auto& c : cases) {
        // The streamed pair names the failing case, because the loop alone would not show which
        // row broke.
        EXPECT_EQ(BalloonArrowFor(c.h, c.v), c.want) << c.h << "/" << c.v;
    }
}

TEST_F(BalloonTest, CentreTopOpensAboveTheFieldWithTheTipOnItsTopCentre) {
    TBalloon b(&host);
    b.SetCaption("Error");
    // If ArrowPos still read BottomRight after ShowBalloon, the layout would have kept this manual
    // setting instead of deriving the arrow from the alignments.
    b.SetArrowPos(blnArrowBottomRight); // overridden by the alignments at layout
    b.SetAlignH(blnCenter);
    b.SetAlignV(blnTop);
    b.SetAlignControl(field);
    b.ShowBalloon();
    EXPECT_EQ(b.ArrowPos(), blnArrowTopLeft);
    // The field's global top left; the anchor expected here is (fieldTop.x + 60, fieldTop.y), the
    // middle of its top edge.
    const QPoint fieldTop = field->mapToGlobal(QPoint(0, 0));
    // 121 / 2 = 60.5 rounds to the even 60.
    EXPECT_EQ(b.ControlPosX(), fieldTop.x() + 60);
    EXPECT_EQ(b.ControlPosY(), fieldTop.y());
    // The body lies above the anchor and the tip (W - d, H) is the anchor.
    const QRect g = b.geometry();
    // Geometry's last row is y + height - 1, so the body's bottom row must sit exactly on the
    // anchor's y.
    EXPECT_EQ(g.y() + g.height() - 1, fieldTop.y());
    EXPECT_EQ(g.x() + (g.width() - 1) - b.ArrowDisposition(), fieldTop.x() + 60);
}

TEST_F(BalloonTest, EmptyCaptionPlacesTheFirstControlAtThePadding) {
    // With blnBottom the arrow is drawn above the body, so the label moves down by ArrowHeight;
    // with blnTop it stays at the padding.
    for (TBalloonAlignV v : {blnTop, blnBottom}) {
        TBalloon b(&host);
        auto* label = new QLabel("Min:");
        b.Adopt(label);
        b.SetAlignH(blnCenter);
        b.SetAlignV(v);
        b.SetAlignControl(field);
        b.ShowBalloon();
        // With no caption set, both title and icon stay hidden and take no room in the layout.
        EXPECT_FALSE(b.TitleLabel()->isVisible());
        EXPECT_FALSE(b.IconLabel()->isVisible());
        const int arrowOnTop = v == blnBottom ? b.ArrowHeight() : 0;
        EXPECT_EQ(label->pos(), QPoint(b.Padding(), b.Padding() + arrowOnTop));
        // W = 2P + width, H = aH + (height + 5) + P + 5.
        EXPECT_EQ(b.width() - 1, 2 * b.Padding() + label->width());
        EXPECT_EQ(b.height() - 1, b.ArrowHeight() + label->height() + 5 + b.Padding() + 5);
    }
}

TEST_F(BalloonTest, DurationHidesAndClickHides) {
    TBalloon b(&host);
    b.SetCaption("RF");
    b.LoadIcon(":/INFO");
    // The first LoadIcon sets the pixmap; the unknown resource must leave it in place, which the
    // assert checks.
    b.LoadIcon(":/NO_SUCH_ICON"); // ignored
    ASSERT_FALSE(b.IconLabel()->pixmap().isNull());
    b.SetDuration(5000);
    b.SetAlignControl(field);
    b.ShowBalloon();
    ASSERT_TRUE(b.isVisible());
    EXPECT_TRUE(b.HideTimer()->isActive());
    EXPECT_EQ(b.HideTimer()->interval(), 5000);
    // Fire the timer instead of waiting five seconds.
    QMetaObject::invokeMethod(b.HideTimer(), "timeout");
    EXPECT_FALSE(b.isVisible());

    // A zero duration leaves the hide timer stopped after ShowBalloon, so only the click below
    // hides it.
    b.SetDuration(0);
    b.ShowBalloon();
    EXPECT_FALSE(b.HideTimer()->isActive()) << "duration 0 keeps the balloon until clicked";
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(b.width() / 2, b.height() / 2));
    EXPECT_FALSE(b.isVisible());
}

TEST_F(BalloonTest, AdoptedControlsAreListedOnceAndLeaveWhenFreed) {
    TBalloon b(&host);
    auto* keep = new QLabel("Max:");
    auto* early = new QLabel("Min:");
    b.Adopt(keep);
    b.Adopt(early);
    // Adopting keep a second time adds no entry; the list keeps first-adoption order.
    b.Adopt(keep);
    ASSERT_EQ(b.AdoptedControls(), (QList<QWidget*>{keep, early}));
    // Deleting an adopted widget drops it from the list, so the later layout measures keep alone.
    delete early;
    EXPECT_EQ(b.AdoptedControls(), QList<QWidget*>{keep});
    b.SetAlignH(blnCenter);
    b.SetAlignV(blnTop);
    b.SetAlignControl(field);
    b.ShowBalloon();
    // Centre and top put the arrow below the body and there is no caption, so keep sits at
    // (Padding, Padding).
    EXPECT_EQ(keep->pos(), QPoint(b.Padding(), b.Padding()));
    EXPECT_EQ(b.height() - 1, b.ArrowHeight() + keep->height() + 5 + b.Padding() + 5);
}

// A balloon on demand: no window until it is asked for, set up once, freed
// by whichever goes first, its holder or its owner.
TEST_F(BalloonTest, OnDemandMakesNoWindowUntilFirstAsked) {
    // Counting top-level widgets shows whether the balloon window exists yet.
    const auto topLevels = [] { return QApplication::topLevelWidgets().size(); };
    const auto before = topLevels();
    int setUps = 0;
    int ownerAsked = 0;
    {
        TBalloonOnDemand onDemand(
            [&]() -> QWidget* {
                ++ownerAsked;
                return &host;
            },
            [&](TBalloon& b) {
                ++setUps;
                b.SetCaption("Info");
            });
        EXPECT_EQ(onDemand.IfMade(), nullptr);
        EXPECT_FALSE(onDemand.IsVisible());
        onDemand.Hide(); // nothing to hide, nothing made
        EXPECT_EQ(topLevels(), before);
        EXPECT_EQ(ownerAsked, 0);

        // The first Get asks the owner once and runs the set-up once; every later Get returns the
        // same balloon.
        TBalloon* b = onDemand.Get();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(topLevels(), before + 1);
        EXPECT_EQ(b->parentWidget(), &host);
        EXPECT_EQ(b->Caption(), "Info");
        EXPECT_EQ(onDemand.Get(), b);
        EXPECT_EQ(onDemand.IfMade(), b);
        EXPECT_EQ(setUps, 1);
        EXPECT_EQ(ownerAsked, 1);
        b->SetAlignControl(field);
        b->ShowBalloon();
        EXPECT_TRUE(onDemand.IsVisible());
        onDemand.Hide();
        EXPECT_FALSE(b->isVisible());
    }
    // The holder's end frees the balloon.
    EXPECT_EQ(topLevels(), before);
}

// Deleting the owner also deletes the balloon, since it is the owner's child; the holder then
// reports nothing made.
TEST(BalloonOnDemand, AnOwnerThatGoesFirstTakesTheBalloonAlong) {
    auto owner = std::make_unique<QWidget>();
    QPointer<QWidget> ownerAlive(owner.get());
    // An empty set-up function is passed, so Get only makes the balloon.
    TBalloonOnDemand onDemand([&]() -> QWidget* { return ownerAlive.data(); }, {});
    QPointer<TBalloon> b(onDemand.Get());
    owner.reset();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(onDemand.IfMade(), nullptr);
    EXPECT_FALSE(onDemand.IsVisible());
    // Asked again, it makes a new one, freed with the holder.
    EXPECT_NE(onDemand.Get(), nullptr);
}

int main(int argc, char** argv) {
    // Widgets need the QApplication, so it is made before any test runs.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
