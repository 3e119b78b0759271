// A receiver's alarm on its marker: the centre keeps the link's colour and a
// ring around it says the alarm, by shape as well as colour (single, double,
// dashed once acknowledged), so it reads in monochrome; assistive technology
// hears the link state and the alarm.
#include "MapTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>

using namespace maptest;

namespace {

constexpr QRgb RING_RED = 0xFFE00000;
constexpr QRgb RING_AMBER = 0xFFFFBF00;

// The share of the square path Inset pixels inside the marker's 20 x 20
// square whose pixels pass Test.
template <typename TTest> double ShareOnRing(const QImage& Picture, int Inset, TTest Test) {
    int hits = 0;
    int total = 0;
    const int far = 19 - Inset;
    for (int t = Inset; t <= far; ++t) {
        for (const QPoint p : {QPoint(t, Inset), QPoint(t, far), QPoint(Inset, t), QPoint(far, t)}) {
            ++total;
            hits += Test(Picture.pixel(p)) ? 1 : 0;
        }
    }
    return static_cast<double>(hits) / total;
}

enum class RingFill { Empty, Full, Dashed };

struct MarkerRingCase {
    const char* name;
    TMarkerRing ring;
    QRgb colour;
    bool acknowledged;
    TColor link;
    bool flash;
    // What each inset of the white margin (1 to 4) holds.
    std::array<RingFill, 4> margin;
};

void PrintTo(const MarkerRingCase& Case, std::ostream* Out) {
    *Out << Case.name;
}

class MarkerAlarmRing : public ::testing::TestWithParam<MarkerRingCase> {};

TEST_P(MarkerAlarmRing, CentreKeepsTheLinkAndTheRingReadsWithoutColour) {
    const MarkerRingCase& c = GetParam();
    TNamedMapItem item;
    item.SetName(QStringLiteral("Tower"));
    item.SetColor(c.link);
    item.SetAlarm(RGBToTColor(c.colour & 0xFFFFFF),
                  c.ring == TMarkerRing::None ? QString() : QStringLiteral("x"), c.ring, c.acknowledged);
    const QImage picture = item.Picture(c.flash);
    ASSERT_EQ(picture.size(), QSize(20, 20));

    // The link's colour fills the centre, the flash aside; the frame stays.
    const QRgb centre = c.flash ? 0xFFFFFFFFu : Opaque(TColorToQColor(c.link).rgb());
    for (const QPoint p : {QPoint(5, 5), QPoint(10, 10), QPoint(14, 14)})
        EXPECT_EQ(picture.pixel(p), centre) << p.x() << "," << p.y();
    EXPECT_EQ(picture.pixel(10, 0), 0xFF000000u);

    // In colour: the ring's pixels are the alarm's colour, the rest white.
    // In grey: the same pixels are dark enough to see against the white, so
    // single, double and dashed tell apart by shape alone.
    const QImage grey =
        picture.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    for (int inset = 1; inset <= 4; ++inset) {
        SCOPED_TRACE(inset);
        const double coloured = ShareOnRing(picture, inset, [&](QRgb p) { return p == c.colour; });
        const double white = ShareOnRing(picture, inset, [](QRgb p) { return p == 0xFFFFFFFFu; });
        const double marked = ShareOnRing(grey, inset, [](QRgb p) { return qGray(p) < 225; });
        switch (c.margin[static_cast<size_t>(inset - 1)]) {
        case RingFill::Empty:
            EXPECT_EQ(white, 1.0);
            EXPECT_EQ(marked, 0.0);
            break;
        case RingFill::Full:
            EXPECT_EQ(coloured, 1.0);
            EXPECT_EQ(marked, 1.0);
            break;
        case RingFill::Dashed:
            EXPECT_GT(coloured, 0.35);
            EXPECT_LT(coloured, 0.65);
            EXPECT_DOUBLE_EQ(coloured + white, 1.0);
            EXPECT_DOUBLE_EQ(marked, coloured);
            break;
        }
    }
    picture.scaled(picture.size() * 8)
        .save(TestOutputPath(QStringLiteral("marker-alarm-%1.png").arg(QString::fromLatin1(c.name))));
}

constexpr auto E = RingFill::Empty;
constexpr auto F = RingFill::Full;
constexpr auto D = RingFill::Dashed;

INSTANTIATE_TEST_SUITE_P(
    Rings, MarkerAlarmRing,
    ::testing::Values(
        MarkerRingCase{"None", TMarkerRing::None, RING_RED, false, MARKER_LIME, false, {E, E, E, E}},
        MarkerRingCase{"Warning", TMarkerRing::Single, RING_AMBER, false, MARKER_LIME, false, {E, F, F, E}},
        MarkerRingCase{
            "WarningAcknowledged", TMarkerRing::Single, RING_AMBER, true, MARKER_LIME, false, {E, D, D, E}},
        MarkerRingCase{"Critical", TMarkerRing::Double, RING_RED, false, MARKER_LIME, false, {F, E, F, E}},
        MarkerRingCase{
            "CriticalAcknowledged", TMarkerRing::Double, RING_RED, true, MARKER_LIME, false, {D, E, D, E}},
        // A lost link keeps its red inside the alarm's ring.
        MarkerRingCase{
            "CriticalLinkLost", TMarkerRing::Double, RING_RED, false, MARKER_RED, false, {F, E, F, E}},
        MarkerRingCase{
            "CriticalFlash", TMarkerRing::Double, RING_RED, false, MARKER_LIME, true, {F, E, F, E}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkerAlarm, MarkersThatDifferOnlyByAcknowledgementHaveTheirOwnPictures) {
    // Pictures of markers that look alike are shared: the acknowledgement
    // and the ring's shape are part of the look.
    TNamedMapItem fresh;
    fresh.SetColor(MARKER_LIME);
    fresh.SetAlarm(RGBToTColor(RING_RED & 0xFFFFFF), QStringLiteral("Link lost (critical)"),
                   TMarkerRing::Double);
    TNamedMapItem seen;
    seen.SetColor(MARKER_LIME);
    seen.SetAlarm(RGBToTColor(RING_RED & 0xFFFFFF), QStringLiteral("Link lost (critical, acknowledged)"),
                  TMarkerRing::Double, true);
    TNamedMapItem warned;
    warned.SetColor(MARKER_LIME);
    warned.SetAlarm(RGBToTColor(RING_RED & 0xFFFFFF), QStringLiteral("x"), TMarkerRing::Single);
    EXPECT_NE(fresh.Picture(false), seen.Picture(false));
    EXPECT_NE(fresh.Picture(false), warned.Picture(false));

    // Acknowledging repaints; clearing takes the ring away.
    const qint64 before = fresh.Picture(false).cacheKey();
    fresh.SetAlarm(RGBToTColor(RING_RED & 0xFFFFFF), QStringLiteral("Link lost (critical, acknowledged)"),
                   TMarkerRing::Double, true);
    EXPECT_NE(fresh.Picture(false).cacheKey(), before);
    EXPECT_EQ(fresh.Picture(false), seen.Picture(false));
    fresh.SetAlarm(RGBToTColor(RING_RED & 0xFFFFFF), QString(), TMarkerRing::Double, true);
    EXPECT_EQ(fresh.AlarmRing(), TMarkerRing::None);
    EXPECT_FALSE(fresh.AlarmAcknowledged());
    TNamedMapItem plain;
    plain.SetColor(MARKER_LIME);
    EXPECT_EQ(fresh.Picture(false), plain.Picture(false));
}

TEST(MarkerAlarm, AScreenReaderHearsTheLinkStateAndTheAlarm) {
    TDevManager manager;
    manager.SetSilent(false);
    auto map = MakeView(400, 300);
    map->LoadFromStream(BmpOf(Solid(800, 600, 0xFFFFFFFF)));
    auto owned = std::make_unique<TDeviceManagerAdaptor>(&manager);
    owned->SetOnCreateItem(CreateNamedItem);
    TDeviceManagerAdaptor* adaptor = owned.get();
    map->SetItemIterator(std::move(owned));
    auto device = MakeDevice(QStringLiteral("Tower Hill"), 100, 100);
    TDev* tower = device.get();
    manager.AddDevice(std::move(device));
    ReportStatus(*tower, stConnected);
    auto* marker = dynamic_cast<TNamedMapItem*>(adaptor->ItemOf(tower));
    ASSERT_NE(marker, nullptr);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(map.get());
    ASSERT_NE(iface, nullptr);
    ASSERT_EQ(iface->childCount(), 1);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Description), QStringLiteral("Connected"));
    marker->SetAlarm(RGBToTColor(RING_AMBER & 0xFFFFFF),
                     QStringLiteral("RF level low (critical, acknowledged)"), TMarkerRing::Double, true);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QStringLiteral("Tower Hill"));
    EXPECT_EQ(iface->child(0)->text(QAccessible::Description),
              QStringLiteral("Connected; alarm: RF level low (critical, acknowledged)"));

    // On the map: the ring around the connected marker, lime inside it.
    const QImage shown = Shown(*map);
    const QRect square = map->ItemViewRect(marker);
    EXPECT_EQ(shown.pixel(square.center()), Opaque(0x00FF00));
    // The outer ring's first dash, and the white between the two rings.
    EXPECT_EQ(shown.pixel(square.left() + 5, square.top() + 1), Opaque(RING_AMBER));
    EXPECT_EQ(shown.pixel(square.left() + 5, square.top() + 2), 0xFFFFFFFFu);
    map.reset();
}

} // namespace
