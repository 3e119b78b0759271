// Accessible role, name, text and value of custom-painted widgets.
#include "Accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHash>
#include <QWidget>

#include <algorithm>

namespace {

// Widget -> its display. A plain registry rather than a property on the
// widget: an entry goes with the display, so a widget half-way through its
// destructor is never answered from a display that no longer exists.
QHash<const QObject*, TAccessibleDisplay*>& Registry() {
    static QHash<const QObject*, TAccessibleDisplay*> registry;
    return registry;
}

// What assistive technology sees of a widget with a display. Read-only: the
// text interface serves screen readers that read the shown value as text,
// the value interface those that read a meter's number and range. Every call
// looks the display up again, so an interface that outlives its display (Qt
// frees interfaces only when the object is gone) answers blank instead of
// reading freed memory.
class TDisplayInterface : public QAccessibleWidget,
                          public QAccessibleValueInterface,
                          public QAccessibleTextInterface {
public:
    TDisplayInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ValueInterface) {
            const TAccessibleDisplay* d = Display();
            return d && d->Numeric() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        const TAccessibleDisplay* d = Display();
        if (!d)
            return QAccessibleWidget::text(t);
        switch (t) {
        case QAccessible::Name:
            return d->Name();
        case QAccessible::Value:
            return d->Text();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    // Value interface.
    QVariant currentValue() const override { return RangeValue(&TAccessibleRange::Value); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return RangeValue(&TAccessibleRange::Max); }
    QVariant minimumValue() const override { return RangeValue(&TAccessibleRange::Min); }
    QVariant minimumStepSize() const override { return 0.0; }

    // Text interface: the shown text, without selection or caret.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString all = Shown();
        const auto size = int(all.size());
        startOffset = std::clamp(startOffset, 0, size);
        endOffset = endOffset < 0 ? size : std::clamp(endOffset, startOffset, size);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    [[nodiscard]] TAccessibleDisplay* Display() const { return TAccessibleDisplay::Of(object()); }
    [[nodiscard]] QString Shown() const {
        const TAccessibleDisplay* d = Display();
        return d ? d->Text() : QString();
    }
    [[nodiscard]] QVariant RangeValue(double TAccessibleRange::*field) const {
        const TAccessibleDisplay* d = Display();
        if (!d || !d->Numeric())
            return {};
        return d->Range().*field;
    }
};

QAccessibleInterface* DisplayFactory(const QString&, QObject* object) {
    TAccessibleDisplay* d = TAccessibleDisplay::Of(object);
    return d ? new TDisplayInterface(d->Widget(), d->Role()) : nullptr;
}

// Marks a list named by SetListAccessibleName.
constexpr char kNamedListProperty[] = "vantorNamedList";

// A drop-down list as assistive technology sees it: its role, its name (what
// it holds), its value (the entry shown), the popup list as its one child,
// and the action that opens that list, as for any other list.
class TNamedListInterface : public QAccessibleWidget {
public:
    explicit TNamedListInterface(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return widget()->accessibleName();
        case QAccessible::Value:
            return List()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = List()->view() != nullptr && List()->view()->isVisible();
        return s;
    }

    int childCount() const override { return List()->view() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && List()->view() != nullptr ? QAccessible::queryAccessibleInterface(List()->view())
                                                       : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == List()->view() ? 0 : -1;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (List()->view() != nullptr && List()->view()->isVisible())
            List()->hidePopup();
        else
            List()->showPopup();
    }

private:
    [[nodiscard]] QComboBox* List() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* NamedListFactory(const QString&, QObject* object) {
    auto* list = qobject_cast<QComboBox*>(object);
    return list != nullptr && list->property(kNamedListProperty).toBool() ? new TNamedListInterface(list)
                                                                          : nullptr;
}

class TQtChannel : public TAccessibilityChannel {
public:
    bool Active() const override { return QAccessible::isActive(); }
    void Send(QAccessibleEvent& event) override { QAccessible::updateAccessibility(&event); }
};

TQtChannel QtChannel;
TAccessibilityChannel* CurrentChannel = &QtChannel;

} // namespace

TAccessibleDisplay::TAccessibleDisplay(QWidget* widget, QAccessible::Role role, TTextSource text)
    : FWidget(widget), FRole(role), FText(std::move(text)) {
    static const bool installed = (QAccessible::installFactory(&DisplayFactory), true);
    (void)installed;
    Registry().insert(widget, this);
}

TAccessibleDisplay::~TAccessibleDisplay() {
    Registry().remove(FWidget);
}

TAccessibleDisplay* TAccessibleDisplay::Of(const QObject* object) {
    return Registry().value(object, nullptr);
}

QString TAccessibleDisplay::Name() const {
    const QString own = FWidget->accessibleName();
    return own.isEmpty() ? FName : own;
}

void TAccessibleDisplay::SetName(const QString& name) {
    const QString before = Name();
    FName = name;
    TAccessibilityChannel& channel = TAccessibilityChannel::Current();
    if (!channel.Active() || Name() == before)
        return;
    QAccessibleEvent event(FWidget, QAccessible::NameChanged);
    channel.Send(event);
}

void TAccessibleDisplay::SetRange(TRangeSource range) {
    FRange = std::move(range);
}

void TAccessibleDisplay::Changed() {
    TAccessibilityChannel& channel = TAccessibilityChannel::Current();
    if (!channel.Active()) {
        FAnnouncedText.reset();
        return;
    }
    QString now = FText();
    if (FAnnouncedText == now)
        return;
    const QString before = FAnnouncedText.value_or(QString());
    FAnnouncedText = now;
    if (FRange) {
        QAccessibleValueChangeEvent event(FWidget, FRange().Value);
        channel.Send(event);
    }
    QAccessibleTextUpdateEvent event(FWidget, 0, before, now);
    channel.Send(event);
}

TAccessibilityChannel& TAccessibilityChannel::Current() {
    return *CurrentChannel;
}

void TAccessibilityChannel::Install(TAccessibilityChannel* channel) {
    CurrentChannel = channel ? channel : &QtChannel;
}

void SetListAccessibleName(QComboBox* list, const QString& name) {
    static const bool installed = (QAccessible::installFactory(&NamedListFactory), true);
    (void)installed;
    list->setProperty(kNamedListProperty, true);
    list->setAccessibleName(name);
}
