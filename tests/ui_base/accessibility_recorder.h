#pragma once
// Records what assistive technology would be told. The offscreen platform has
// no accessibility bridge, so QAccessible drops every event there; this
// channel stands in for a listening screen reader while a test runs.

#include "Accessibility.h"

#include <QAccessible>
#include <QVariant>

#include <vector>

struct TRecordedAccessibleEvent {
    QAccessible::Event Type;
    QObject* Object;
    QString Removed;  // text events: the text before
    QString Inserted; // text events: the text after
    QVariant Value;   // value events: the new number
};

class TAccessibilityRecorder : public TAccessibilityChannel {
public:
    TAccessibilityRecorder() { TAccessibilityChannel::Install(this); }
    ~TAccessibilityRecorder() override { TAccessibilityChannel::Install(nullptr); }
    TAccessibilityRecorder(const TAccessibilityRecorder&) = delete;
    TAccessibilityRecorder& operator=(const TAccessibilityRecorder&) = delete;

    [[nodiscard]] bool Active() const override { return active; }
    void Send(QAccessibleEvent& event) override {
        TRecordedAccessibleEvent r{event.type(), event.object(), {}, {}, {}};
        if (event.type() == QAccessible::TextUpdated) {
            const auto& e = static_cast<QAccessibleTextUpdateEvent&>(event);
            r.Removed = e.textRemoved();
            r.Inserted = e.textInserted();
        } else if (event.type() == QAccessible::ValueChanged) {
            r.Value = static_cast<QAccessibleValueChangeEvent&>(event).value();
        }
        events.push_back(r);
    }

    // The texts announced for `object`, oldest first.
    [[nodiscard]] QStringList TextsOf(const QObject* object) const {
        QStringList texts;
        for (const auto& e : events)
            if (e.Object == object && e.Type == QAccessible::TextUpdated)
                texts << e.Inserted;
        return texts;
    }

    bool active = true;
    std::vector<TRecordedAccessibleEvent> events;
};
