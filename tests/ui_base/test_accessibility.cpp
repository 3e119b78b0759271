// A painted widget as assistive technology reads it, and what it is told on change.
#include "Accessibility.h"
#include "accessibility_recorder.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPainter>
#include <QWidget>

#include <optional>

namespace {

// A painted gauge, the way the device window's meters use the display.
class TGauge : public QWidget {
public:
    // The display reads Value live through callbacks and counts each text request in TextAsked. A
    // numeric gauge also reports Value within the range -20 to 10.
    explicit TGauge(bool numeric = true) {
        Display.emplace(this, QAccessible::ProgressBar, [this] {
            ++TextAsked;
            return QString::number(Value, 'f', 1) + " dB";
        });
        Display->SetName("Level");
        if (numeric)
            Display->SetRange([this] { return TAccessibleRange{Value, -20, 10}; });
    }
    // The repaint comes first, then the display is told of the change. The check is needed because
    // a test may reset Display while the widget lives.
    void SetValue(double v) {
        Value = v;
        update();
        if (Display)
            Display->Changed();
    }

    double Value = 0;
    int TextAsked = 0;
    // Held in an optional, so a test can destroy the display while the widget and its accessible
    // interface remain.
    std::optional<TAccessibleDisplay> Display;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawText(rect(), QString::number(Value)); }
};

} // namespace

// The text rounds to one decimal, so -3.26 reads "-3.3 dB", while the value interface gives the
// unrounded -3.26.
TEST(AccessibleDisplay, ReadsRoleNameTextAndRange) {
    TGauge gauge;
    gauge.SetValue(-3.26);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(iface->text(QAccessible::Name), "Level");
    EXPECT_EQ(iface->text(QAccessible::Value), "-3.3 dB");
    EXPECT_TRUE(iface->state().readOnly);

    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), -3.26);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), -20);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 10);
    // Setting the value is ignored, and the gauge keeps -3.26.
    value->setCurrentValue(5.0); // read-only: assistive technology cannot move a meter
    EXPECT_DOUBLE_EQ(gauge.Value, -3.26);

    // The text is read live, not from a copy taken when the interface was made.
    gauge.SetValue(7);
    EXPECT_EQ(iface->text(QAccessible::Value), "7.0 dB");
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 7);
}

// A gauge without a range serves only text. "12.5 dB" has 7 characters.
TEST(AccessibleDisplay, TextInterfaceServesSlicesOfTheShownText) {
    TGauge gauge(false);
    gauge.SetValue(12.5); // "12.5 dB"
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->valueInterface(), nullptr) << "a display without a range has no number to give";
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 7);
    struct Case {
        int start, end;
        const char* want;
    };
    // An end of -1 means to the end, and an end of 100 is clamped to 7. Start -3 is clamped to 0,
    // giving "12". A start after the end, or past the length, gives "".
    const Case cases[] = {
        {0, -1, "12.5 dB"}, {0, 7, "12.5 dB"}, {5, 7, "dB"}, {5, 100, "dB"},
        {-3, 2, "12"},      {6, 3, ""},        {9, 12, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text->text(c.start, c.end), c.want) << c.start << ".." << c.end;
    int start = -1, end = -1;
    // The display has no selection, so the reported start and end are equal.
    text->selection(0, &start, &end);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_EQ(start, end);
}

// A name set on the widget overrides the display's name. Clearing it brings "Level" back.
TEST(AccessibleDisplay, OwnAccessibleNameOfTheWidgetWins) {
    TGauge gauge;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(iface, nullptr);
    gauge.setAccessibleName("Left channel level");
    EXPECT_EQ(iface->text(QAccessible::Name), "Left channel level");
    gauge.setAccessibleName(QString());
    EXPECT_EQ(iface->text(QAccessible::Name), "Level");
}

// With the recorder inactive, Changed neither formats the text nor sends anything, so three
// changes leave TextAsked at 0.
TEST(AccessibleDisplay, NothingIsFormattedOrSentWhileNobodyListens) {
    TAccessibilityRecorder recorder;
    recorder.active = false;
    TGauge gauge;
    for (double v : {1.0, 2.0, 3.0})
        gauge.SetValue(v);
    EXPECT_EQ(gauge.TextAsked, 0);
    EXPECT_TRUE(recorder.events.empty());
}

// Each change that alters the shown text gives a ValueChanged and then a TextUpdated. 1.01 formats
// to "1.0 dB" like 1.0, so it sends neither, and the total is 4.
TEST(AccessibleDisplay, AnnouncesOnlyChangesOfTheShownText) {
    TAccessibilityRecorder recorder;
    TGauge gauge;
    recorder.events.clear(); // the name it was given on construction
    gauge.SetValue(1.0);
    gauge.SetValue(1.01); // shows "1.0 dB" again: nothing to tell
    gauge.SetValue(2.0);
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_EQ(recorder.events[0].Type, QAccessible::ValueChanged);
    EXPECT_DOUBLE_EQ(recorder.events[0].Value.toDouble(), 1.0);
    EXPECT_EQ(recorder.events[1].Type, QAccessible::TextUpdated);
    EXPECT_EQ(recorder.events[1].Object, &gauge);
    EXPECT_EQ(recorder.events[1].Removed, "");
    EXPECT_EQ(recorder.events[1].Inserted, "1.0 dB");
    EXPECT_EQ(recorder.events[2].Type, QAccessible::ValueChanged);
    EXPECT_DOUBLE_EQ(recorder.events[2].Value.toDouble(), 2.0);
    EXPECT_EQ(recorder.events[3].Removed, "1.0 dB");
    EXPECT_EQ(recorder.events[3].Inserted, "2.0 dB");

    // A listener that went away and came back hears the current text again,
    // even if it equals the last one it was told.
    recorder.active = false;
    // This change happens while nobody listens. The next one, with the same "2.0 dB", is still
    // announced once the recorder is active again.
    gauge.SetValue(2.0);
    recorder.active = true;
    recorder.events.clear();
    gauge.SetValue(2.0);
    EXPECT_EQ(recorder.TextsOf(&gauge), QStringList{"2.0 dB"});
}

// Without a range only the TextUpdated is sent, with no ValueChanged.
TEST(AccessibleDisplay, TextOnlyDisplayAnnouncesNoValue) {
    TAccessibilityRecorder recorder;
    TGauge gauge(false);
    recorder.events.clear();
    gauge.SetValue(4);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].Type, QAccessible::TextUpdated);
}

// Only the first SetName is announced. Once the widget has its own name, the display's name is not
// read, so switching back to "Level" sends nothing.
TEST(AccessibleDisplay, NameChangeIsAnnouncedOnce) {
    TAccessibilityRecorder recorder;
    TGauge gauge;
    recorder.events.clear();
    gauge.Display->SetName("Deviation");
    gauge.setAccessibleName("Deviation"); // the widget's own name hides the derived one
    gauge.Display->SetName("Level");
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].Type, QAccessible::NameChanged);
}

// After the display is destroyed, the surviving interface returns empty text, no value interface
// and zero characters. TAccessibleDisplay::Of no longer finds a display for the widget.
TEST(AccessibleDisplay, InterfaceOutlivingItsDisplayAnswersBlank) {
    TGauge gauge;
    gauge.SetValue(5);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&gauge);
    ASSERT_NE(iface, nullptr);
    gauge.Display.reset();
    EXPECT_EQ(iface->text(QAccessible::Value), "");
    EXPECT_EQ(iface->valueInterface(), nullptr);
    ASSERT_NE(iface->textInterface(), nullptr);
    EXPECT_EQ(iface->textInterface()->characterCount(), 0);
    EXPECT_EQ(TAccessibleDisplay::Of(&gauge), nullptr);
}
