#pragma once
// Helpers of the dialog tests: screenshots, and what assistive technology
// reads of a dialog's controls.

#include "TestOutput.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSlider>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

// Where screenshots go: $VANTOR_TEST_OUTPUT, else the current folder.
inline QString ShotPath(const QString& name) {
    return TestOutputFile(name);
}

// The name assistive technology reads for a widget.
inline QString AccessibleNameOf(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

// Every operable control under `root` that assistive technology would read
// without a name, described by class and object name. The toolkit's own
// parts of a compound control (a spin box's line edit, a combo box's list,
// a tab widget's bar) are read through that control and are skipped.
inline QStringList UnnamedControls(QWidget* root) {
    QStringList unnamed;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Parts the toolkit names itself, and parts hidden for good (a tree's header).
        if (w->objectName().startsWith(QLatin1String("qt_")) || w->isHidden())
            continue;
        QWidget* p = w->parentWidget();
        if (p != nullptr && (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p)))
            continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabWidget*>(w) ||
                             qobject_cast<QSlider*>(w);
        if (control && AccessibleNameOf(w).trimmed().isEmpty())
            unnamed << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    }
    return unnamed;
}

// Every name assistive technology reads in the subtree of `iface`.
inline void CollectAccessibleNames(QAccessibleInterface* iface, QStringList& names, int depth = 0) {
    if (iface == nullptr || depth > 6)
        return;
    names << iface->text(QAccessible::Name);
    for (int i = 0; i < iface->childCount(); ++i)
        CollectAccessibleNames(iface->child(i), names, depth + 1);
}
