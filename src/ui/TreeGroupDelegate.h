#pragma once
// Draws the device tree's cells with grid lines; a group cell shows the
// group's name, then its device count "[n]" as secondary text in grey, the
// count kept whole when the name must be shortened.

#include <QStyledItemDelegate>

class TTreeGroupDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;

private:
    static void PaintGrid(QPainter* Painter, const QRect& Cell);
};
