// The meters, the front panel and the two-state lamps as assistive
// technology reads them: found by role and name, read by value and text.

#include "LedBarMeter.h"
#include "MultiDisplay.h"
#include "TwoStateIndicator.h"
#include "VantorEnums.h"
#include "accessibility_recorder.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The accessible object named `name` below `root`, depth first; null if none.
QAccessibleInterface* FindByName(QAccessibleInterface* root, const QString& name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->text(QAccessible::Name) == name) {
        return root;
    }
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* hit = FindByName(root->child(i), name)) {
            return hit;
        }
    }
    return nullptr;
}

QAccessibleInterface* Iface(QObject* o) {
    return QAccessible::queryAccessibleInterface(o);
}

std::unique_ptr<TLedMatrix> MakeAccessibleMeter(const char* objectName, double min, double max,
                                                const char* units) {
    auto m = std::make_unique<TLedMatrix>();
    m->setObjectName(QString::fromUtf8(objectName));
    m->SetPeakHoldTime(0);
    m->SetMin(min);
    m->SetMax(max);
    m->SetUnits(QString::fromUtf8(units));
    return m;
}

} // namespace

TEST(MeterAccessibility, IsAProgressBarNamedAfterItsQuantity) {
    auto m = MakeAccessibleMeter("ledL+R", -60, 10, "dB");
    QAccessibleInterface* iface = Iface(m.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(iface->text(QAccessible::Name), "L+R");
    m->SetCaption("L + R");
    EXPECT_EQ(iface->text(QAccessible::Name), "L + R");
    // The window may still name the meter after its place on the page.
    m->setAccessibleName("Sum channel");
    EXPECT_EQ(iface->text(QAccessible::Name), "Sum channel");
}

TEST(MeterAccessibility, ReadsTheValueReceivedWithItsUnit) {
    struct Case {
        const char* units;
        double min, max, value;
        const char* text;
        double number;
        double bar; // where the bar stops
    };
    const Case cases[] = {
        {"dB", -60, 10, -12.46, "-12.5 dB", -12.46, -12.46},
        {"dBµV", 0, 100, 45, "45.0 dBµV", 45, 45},
        {"", 0, 100, 7.26, "7.3", 7.26, 7.26},
        // The bar stops at the end of its scale; the reading does not: a
        // full bar must not hide how far over the scale the value is.
        {"kHz", 0, 12, 20, "20.0 kHz", 20, 12},
        {"kHz", 0, 100, 112, "112.0 kHz", 112, 100},
        {"dB", -60, 10, -99, "-99.0 dB", -99, -60},
        // Not a number at all: the bottom of the scale, read as such.
        {"dB", -60, 10, std::nan(""), "-60.0 dB", -60, -60},
    };
    for (const auto& c : cases) {
        auto m = MakeAccessibleMeter("ledX", c.min, c.max, c.units);
        m->SetValue(c.value);
        EXPECT_DOUBLE_EQ(m->Value(), c.bar) << c.value;
        QAccessibleInterface* iface = Iface(m.get());
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Value), QString::fromUtf8(c.text)) << c.value;
        ASSERT_NE(iface->textInterface(), nullptr);
        EXPECT_EQ(iface->textInterface()->text(0, -1), QString::fromUtf8(c.text));
        QAccessibleValueInterface* value = iface->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), c.number);
        EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), c.min);
        EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), c.max);
    }
}

TEST(MeterAccessibility, AnnouncesEachNewShownValueOnce) {
    TAccessibilityRecorder recorder;
    auto m = MakeAccessibleMeter("ledRF", 0, 100, "dBµV");
    recorder.events.clear();
    m->SetValue(40);
    m->SetValue(40.01); // the same text: nothing to tell
    m->SetValue(41);
    m->SetUnits("%");
    // Over the top the bar stands still, but each new reading is told.
    m->SetValue(120);
    m->SetValue(125);
    EXPECT_EQ(recorder.TextsOf(m.get()),
              (QStringList{"40.0 dBµV", "41.0 dBµV", "41.0 %", "120.0 %", "125.0 %"}));
    // A disabled meter ignores values, so it has nothing new to tell either.
    m->SetEnabled(false);
    recorder.events.clear();
    m->SetValue(80);
    EXPECT_TRUE(recorder.events.empty());
}

namespace {

// The device window's display image with the front panel attached.
struct AccessiblePanel {
    TImage image;
    TMultiDisplay md;
    static constexpr QPoint kOrigin{1, 4};

    AccessiblePanel() {
        image.resize(291, 52);
        image.Canvas().fill(Qt::black);
        md.AddArea(&image, kOrigin.x(), kOrigin.y());
    }
    QAccessibleInterface* Element(const QString& name) { return FindByName(Iface(&image), name); }
};

} // namespace

TEST(PanelAccessibility, FrequencyReadsAsShownAndGreyReadsUnavailable) {
    AccessiblePanel panel;
    EXPECT_EQ(Iface(&panel.image)->text(QAccessible::Name), "Front panel");
    QAccessibleInterface* freq = panel.Element("Frequency");
    ASSERT_NE(freq, nullptr);
    EXPECT_EQ(freq->role(), QAccessible::StaticText);
    EXPECT_EQ(freq->text(QAccessible::Value), "87.00 MHz");
    EXPECT_TRUE(freq->state().disabled);
    // The stand-in covers the digits, so a screen reader's focus box does too.
    panel.image.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.image));
    const QRect want(AccessiblePanel::kOrigin + TMultiDisplay::Place(0), QSize(136, 39));
    EXPECT_EQ(freq->rect().size(), want.size());
    EXPECT_EQ(freq->rect().topLeft() - Iface(&panel.image)->rect().topLeft(), want.topLeft());

    panel.md.SetEnabled(true);
    EXPECT_FALSE(freq->state().disabled);
    struct Case {
        int32_t set;
        const char* text;
    };
    const Case cases[] = {
        {9850, "98.50 MHz"}, {9993, "99.90 MHz"}, {10800, "108.00 MHz"}, {8000, "87.00 MHz"}};
    for (const auto& c : cases) {
        panel.md.SetFreq(c.set);
        EXPECT_EQ(freq->text(QAccessible::Value), c.text) << c.set;
        EXPECT_EQ(freq->textInterface()->text(0, -1), c.text) << c.set;
    }
}

TEST(PanelAccessibility, IndicatorsReadTheirState) {
    struct Case {
        const char* name;
        std::function<void(TMultiDisplay&)> set;
        const char* text;
    };
    const Case cases[] = {
        {"Stereo", [](TMultiDisplay& md) { md.SetStereo(true); }, "on"},
        {"Stereo", [](TMultiDisplay&) {}, "off"},
        {"RDS", [](TMultiDisplay& md) { md.SetRDS(true); }, "on"},
        {"RF level", [](TMultiDisplay& md) { md.SetRF(1); }, "1 bar"},
        {"RF level", [](TMultiDisplay& md) { md.SetRF(4); }, "4 bars"},
        // Past the last bar the panel shows no lit picture, and reads so.
        {"RF level", [](TMultiDisplay& md) { md.SetRF(7); }, ""},
        {"De-emphasis", [](TMultiDisplay& md) { md.SetDMPH(DMPH_75); }, "75 µs"},
        {"Input", [](TMultiDisplay& md) { md.SetInput(SINPUT_MPXIN); }, "MPX IN"},
        {"Attenuator", [](TMultiDisplay&) {}, "Off"},
        {"Attenuator", [](TMultiDisplay& md) { md.SetAtt(2); }, "20 dB"},
        {"Attenuator", [](TMultiDisplay& md) { md.SetAtt(ATT_AUTO); }, ""},
        {"Reception quality", [](TMultiDisplay& md) { md.SetQuality(QUALITY_HI); }, "High"},
    };
    for (const auto& c : cases) {
        AccessiblePanel panel;
        panel.md.SetEnabled(true);
        c.set(panel.md);
        QAccessibleInterface* e = panel.Element(QString::fromUtf8(c.name));
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->text(QAccessible::Value), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(PanelAccessibility, AnnouncesChangesOfWhatIsShown) {
    TAccessibilityRecorder recorder;
    AccessiblePanel panel;
    panel.md.SetEnabled(true);
    QAccessibleInterface* freq = panel.Element("Frequency");
    QAccessibleInterface* stereo = panel.Element("Stereo");
    ASSERT_NE(freq, nullptr);
    ASSERT_NE(stereo, nullptr);
    recorder.events.clear();
    panel.md.SetFreq(9850);
    panel.md.SetFreq(9851); // the same on the 50 kHz grid
    panel.md.SetStereo(true);
    EXPECT_EQ(recorder.TextsOf(freq->object()), QStringList{"98.50 MHz"});
    EXPECT_EQ(recorder.TextsOf(stereo->object()), QStringList{"on"});
}

TEST(PanelAccessibility, StandInsGoWithTheDisplayAndLeaveThePictureAlone) {
    TImage image;
    image.resize(291, 52);
    image.Canvas().fill(Qt::black);
    QImage before;
    {
        TMultiDisplay md;
        md.AddArea(&image, 1, 4);
        EXPECT_EQ(image.findChildren<QWidget*>().size(), TMultiDisplay::ElementCount);
        before = image.Picture();
        // The stand-ins paint nothing over the panel.
        EXPECT_EQ(image.grab().toImage().convertToFormat(QImage::Format_RGB32),
                  before.convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_TRUE(image.findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(FindByName(Iface(&image), "Frequency"), nullptr);
}

TEST(LampAccessibility, ReadsOnOrOffUnderItsCaption) {
    TAccessibilityRecorder recorder;
    TDualImage1 lamp;
    lamp.setObjectName("g3b");
    QAccessibleInterface* iface = Iface(&lamp);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name), "g3b");
    lamp.SetCaption("Group 3B");
    EXPECT_EQ(iface->text(QAccessible::Name), "Group 3B");
    EXPECT_EQ(iface->text(QAccessible::Value), "on");
    recorder.events.clear();
    lamp.SetEnabled(false);
    lamp.SetEnabled(false);
    EXPECT_EQ(iface->text(QAccessible::Value), "off");
    EXPECT_EQ(recorder.TextsOf(&lamp), QStringList{"off"});
}
