/*
 * Paints device-tree cells. A cell without GroupCountRole data is painted by the base delegate; a
 * group cell is painted by hand. The style draws the background, selection and focus with the text
 * removed. Then the name is elided so the plain-weight " [n]" count still fits after it. Every
 * cell then gets its right and bottom grid lines.
 */
#include "TreeGroupDelegate.h"

#include "DeviceTreeModel.h"
#include "ReadableColours.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

void TTreeGroupDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                               const QModelIndex& Index) const {
    // An invalid GroupCountRole is what marks a cell as an ordinary cell rather than a group.
    const QVariant count = Index.data(TDeviceTreeModel::GroupCountRole);
    if (!count.isValid()) {
        QStyledItemDelegate::paint(Painter, Option, Index);
        PaintGrid(Painter, Option.rect);
        return;
    }
    QStyleOptionViewItem opt = Option;
    initStyleOption(&opt, Index);
    const QString name = Index.data(TDeviceTreeModel::GroupNameRole).toString();
    const QString secondary = QStringLiteral(" [%1]").arg(count.toInt());
    // The background, selection and focus as for any cell, without the text.
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w != nullptr ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, w);
    // The style's text rectangle, inset by 2 pixels on each side.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w).adjusted(2, 0, -2, 0);
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    // The text reads on what was painted under it: the selection, or the
    // row's own shade (the model's background), or the palette's base.
    const QVariant shade = Index.data(Qt::BackgroundRole);
    const QColor back = selected                     ? opt.palette.color(QPalette::Highlight)
                        : shade.canConvert<QColor>() ? shade.value<QColor>()
                                                     : opt.palette.color(QPalette::Base);
    const QColor text =
        ReadableText(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), back);
    Painter->save();
    Painter->setFont(opt.font);
    Painter->setPen(text);
    const QFontMetrics fm(opt.font);
    QFont plain = opt.font;
    plain.setBold(false);
    // The count is measured in the non-bold font because it is drawn in that font.
    const int countWidth = QFontMetrics(plain).horizontalAdvance(secondary);
    // For example, a 200-pixel text area and a 30-pixel count leave the name at most 170 pixels. A
    // count wider than the area gives 0, not a negative width.
    const QString shownName = fm.elidedText(name, Qt::ElideRight, std::max(textRect.width() - countWidth, 0));
    Painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shownName);
    // The count starts where the elided name ends, not at a fixed column.
    const int used = fm.horizontalAdvance(shownName);
    Painter->setFont(plain);
    // On a selected row the count keeps the highlighted text colour; otherwise it takes the
    // secondary shade readable on the row's background.
    Painter->setPen(selected ? text : SecondaryText(text, back));
    Painter->drawText(textRect.adjusted(used, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, secondary);
    Painter->restore();
    // The grid lines are drawn after the content, so they sit on top of the background and
    // selection.
    PaintGrid(Painter, Option.rect);
}

void TTreeGroupDelegate::PaintGrid(QPainter* Painter, const QRect& Cell) {
    Painter->save();
    // A light line on a light palette, a dark one on a dark palette.
    Painter->setPen(DarkPalette(QGuiApplication::palette()) ? QColor(0x50, 0x50, 0x50)
                                                            : QColor(0xD8, 0xD8, 0xD8));
    // Only the right and bottom edges are drawn, so neighbouring cells never draw the same line
    // twice.
    Painter->drawLine(Cell.topRight(), Cell.bottomRight());
    Painter->drawLine(Cell.bottomLeft(), Cell.bottomRight());
    Painter->restore();
}
