#pragma once
// Draws a group cell of the device tree: the group's name, then its device
// count "[n]" as secondary text in grey.

#include <QStyledItemDelegate>

class TTreeGroupDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;
};
