#pragma once
// What a custom-painted widget shows, told to assistive technology.
//
// A widget that paints its value (a meter, a seven-segment frequency, a lit
// lamp) is a blank rectangle to a screen reader or a test robot unless it
// says what it shows. TAccessibleDisplay, held as a member of such a widget,
// gives it an accessible role, a name (the quantity it shows) and a text (the
// value as shown, unit included); a meter also gives its number and range.
// A screen reader reads them as it reads a label or a progress bar.
//
// The text is asked for only when someone reads it: the widget hands over a
// function, so a window that nobody listens to formats nothing. Changed() is
// the one call a widget makes when what it shows may have changed; it does
// nothing while no assistive technology is active, and announces a change
// only when the text as read differs from the one announced last.
//
// UI thread only. Build the member in the widget's constructor, before any
// assistive technology can ask for the widget; it stops answering when the
// member is destroyed, that is before the QWidget part of the widget goes.

#include <QAccessible>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QWidget;

// A number shown by a meter, and the range of its scale.
struct TAccessibleRange {
    double Value = 0;
    double Min = 0;
    double Max = 0;
};

class TAccessibleDisplay {
public:
    using TTextSource = std::function<QString()>;
    using TRangeSource = std::function<TAccessibleRange()>;

    // `text` gives the value as the widget shows it (e.g. "98.50 MHz").
    TAccessibleDisplay(QWidget* widget, QAccessible::Role role, TTextSource text);
    ~TAccessibleDisplay();

    TAccessibleDisplay(const TAccessibleDisplay&) = delete;
    TAccessibleDisplay& operator=(const TAccessibleDisplay&) = delete;

    // The name the widget derives from what it shows (its quantity or
    // caption). An accessible name set on the widget itself takes precedence,
    // so a window can still name the widget after its place on the page.
    void SetName(const QString& name);
    // Makes the display a numeric one: assistive technology reads the number
    // and the scale's range besides the text.
    void SetRange(TRangeSource range);

    // To be called whenever what the widget shows may have changed.
    void Changed();

    [[nodiscard]] QWidget* Widget() const { return FWidget; }
    [[nodiscard]] QAccessible::Role Role() const { return FRole; }
    // The name assistive technology reads: the widget's own, else the derived one.
    [[nodiscard]] QString Name() const;
    [[nodiscard]] QString Text() const { return FText(); }
    [[nodiscard]] bool Numeric() const { return static_cast<bool>(FRange); }
    [[nodiscard]] TAccessibleRange Range() const { return FRange ? FRange() : TAccessibleRange{}; }

    // The display that `object` carries, or null.
    [[nodiscard]] static TAccessibleDisplay* Of(const QObject* object);

private:
    QWidget* FWidget;
    QAccessible::Role FRole;
    TTextSource FText;
    TRangeSource FRange;
    QString FName;
    // What assistive technology was last told; empty while none is active,
    // so the first change after one starts listening is always announced.
    std::optional<QString> FAnnouncedText;
};

// Names a drop-down list for assistive technology by what it holds ("COM
// Port"). On this platform Qt names a list by the entry it shows, so a screen
// reader announces "N/A" or "ttyUSB0" with no word of what is being chosen, and
// a test robot cannot find the list at all. The entry shown stays the list's
// value. Call before anything has asked for the list's accessible interface
// (in the constructor of the window that builds it).
void SetListAccessibleName(QComboBox* list, const QString& name);

// The way to assistive technology. By default QAccessible: active when a
// screen reader or another client listens, events go to the platform's
// bridge. The offscreen platform that tests run on has no bridge, so
// QAccessible never becomes active there and drops every event; a test
// installs a channel of its own to see what would be announced.
class TAccessibilityChannel {
public:
    virtual ~TAccessibilityChannel() = default;
    [[nodiscard]] virtual bool Active() const = 0;
    virtual void Send(QAccessibleEvent& event) = 0;

    // The channel in use; never null.
    [[nodiscard]] static TAccessibilityChannel& Current();
    // Uses `channel` from now on (null restores QAccessible). The caller keeps
    // ownership and restores the default before the channel goes.
    static void Install(TAccessibilityChannel* channel);
};
