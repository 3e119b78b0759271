// A device window's balloons are windows of their own, made on their first
// showing: a window nobody points at is one top-level widget, and the
// balloons it does show carry the texts given before they were made.
#include "form_test_support.h"

#include "Balloon.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace formtest;

namespace {

int TopLevels() {
    return static_cast<int>(QApplication::topLevelWidgets().size());
}

QStringList AdoptedTexts(const TBalloon& b) {
    QStringList texts;
    for (QWidget* w : b.AdoptedControls())
        if (auto* l = qobject_cast<QLabel*>(w))
            texts << l->text();
    return texts;
}

} // namespace

TEST(DeviceFormBalloons, AWindowIsOneTopLevelUntilABalloonIsShown) {
    const int before = TopLevels();
    TDeviceConfig c = BaseConfig(QStringLiteral("Lazy"));
    c.Presets[2].Caption.SetText(QStringLiteral("News"));
    auto rig = std::make_unique<Rig>(c);
    TDeviceForm& f = rig->Form();
    EXPECT_EQ(TopLevels(), before + 1);
    EXPECT_TRUE(f.findChildren<TBalloon*>().isEmpty());
    f.show();
    EXPECT_EQ(TopLevels(), before + 1);

    EXPECT_FALSE(f.MainPage().Balloon(fmcRF)->Made());
    EXPECT_FALSE(f.MainPage().BalloonShown(fmcRF));
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    auto* rf = FindOn<QLabel>(f, "MainPage", "lbRF");
    ASSERT_NE(rf, nullptr);
    QApplication::sendEvent(rf, &enter);
    EXPECT_TRUE(f.MainPage().BalloonShown(fmcRF));
    EXPECT_EQ(TopLevels(), before + 2);
    const TBalloon* rfBalloon = f.MainPage().Balloon(fmcRF)->Balloon();
    EXPECT_EQ(rfBalloon->Caption(), BalloonTitle(fmcRF));
    // It shows what the window last told it.
    const TValueBalloon& vb = *f.MainPage().Balloon(fmcRF);
    EXPECT_EQ(AdoptedTexts(*rfBalloon), (QStringList{vb.MinText(), vb.AvgText(), vb.MaxText()}));
    QApplication::sendEvent(rf, &leave);
    EXPECT_FALSE(f.MainPage().BalloonShown(fmcRF));
    // Made once: showing it again makes no other.
    QApplication::sendEvent(rf, &enter);
    QApplication::sendEvent(rf, &leave);
    EXPECT_EQ(TopLevels(), before + 2);
    // The other meters' balloons are still not made.
    for (int ch = 0; ch < 11; ++ch) { // the Main page's eleven meters
        if (ch != fmcRF) {
            EXPECT_FALSE(f.MainPage().Balloon(ch)->Made()) << ch;
        }
    }

    // The presets' balloon: made when an alias is first shown.
    f.EnableRadio(true);
    QApplication::sendEvent(Find<QToolButton>(f, "pr0"), &enter); // no alias
    EXPECT_EQ(TopLevels(), before + 2);
    QApplication::sendEvent(Find<QToolButton>(f, "pr2"), &enter);
    EXPECT_EQ(TopLevels(), before + 3);
    EXPECT_EQ(f.findChildren<TBalloon*>().size(), 2);

    // Closing the window frees everything it made.
    rig.reset();
    EXPECT_EQ(TopLevels(), before);
}

TEST(DeviceFormBalloons, TextsGivenBeforeTheFirstShowingAreShown) {
    // The balloon alone, on a label of its own: what it was told before it
    // existed is what it shows.
    QWidget window;
    auto* label = new QLabel(QStringLiteral("70.5"), &window);
    TValueBalloon vb(QStringLiteral("RF"), label);
    vb.SetValue(QStringLiteral("1.5"), QStringLiteral("2.5"), QStringLiteral("3.5"));
    EXPECT_FALSE(vb.Made());
    EXPECT_EQ(vb.MinText(), QStringLiteral("Min: 1.5"));
    window.show();
    vb.Show();
    ASSERT_TRUE(vb.Made());
    EXPECT_TRUE(vb.Shown());
    EXPECT_EQ(
        AdoptedTexts(*vb.Balloon()),
        (QStringList{QStringLiteral("Min: 1.5"), QStringLiteral("Avg: 2.5"), QStringLiteral("Max: 3.5")}));
    // Once made, new texts go straight to it.
    vb.SetValue(QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"));
    EXPECT_EQ(AdoptedTexts(*vb.Balloon()).value(2), QStringLiteral("Max: 6"));
    EXPECT_EQ(vb.Balloon()->parentWidget(), &window);
    vb.Hide();
    EXPECT_FALSE(vb.Shown());
}
