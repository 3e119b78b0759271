#include "TreeGroupDelegate.h"

#include "DeviceTreeModel.h"

#include <QApplication>
#include <QPainter>

void TTreeGroupDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                               const QModelIndex& Index) const {
    const QVariant count = Index.data(TDeviceTreeModel::GroupCountRole);
    if (!count.isValid()) {
        QStyledItemDelegate::paint(Painter, Option, Index);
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
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w).adjusted(2, 0, -2, 0);
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    Painter->save();
    Painter->setFont(opt.font);
    Painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics fm(opt.font);
    const QString shownName = fm.elidedText(name, Qt::ElideRight, textRect.width());
    Painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shownName);
    const int used = fm.horizontalAdvance(shownName);
    QFont plain = opt.font;
    plain.setBold(false);
    Painter->setFont(plain);
    Painter->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : QColor(0x80, 0x80, 0x80));
    Painter->drawText(textRect.adjusted(used, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, secondary);
    Painter->restore();
}
