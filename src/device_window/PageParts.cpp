#include "PageParts.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace pageparts {

QFont FixedFont(int PointSize) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (PointSize > 0)
        f.setPointSize(PointSize);
    return f;
}

QFont Bold(QFont Font) {
    Font.setBold(true);
    return Font;
}

QLineEdit* Field(QWidget* Parent, int Width, const QString& Name, bool Fixed) {
    auto* e = new QLineEdit(Parent);
    e->setReadOnly(true);
    e->setFrame(false);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAccessibleName(Name);
    if (Fixed)
        e->setFont(FixedFont());
    if (Width > 0)
        e->setFixedWidth(Width);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, Qt::white);
    e->setPalette(pal);
    return e;
}

QLabel* Caption(const QString& Text, QWidget* Parent) {
    auto* l = new QLabel(Text, Parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QGroupBox* Frame(const QString& Title, QWidget* Parent) {
    return new QGroupBox(Title, Parent);
}

QComboBox* Combo(QWidget* Parent, const QStringList& Items, const QString& Name) {
    auto* c = new QComboBox(Parent);
    c->addItems(Items);
    c->setCurrentIndex(0);
    c->setAccessibleName(Name);
    return c;
}

} // namespace pageparts
