#include "PageParts.h"

#include "lang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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

QGroupBox* ZoomFrame(QWidget* Parent, QCheckBox*& AutoZoom, QPushButton*& In, QPushButton*& Center,
                     QPushButton*& Out) {
    auto* g = Frame(lang::tr("Zoom Control"), Parent);
    auto* grid = new QGridLayout(g);
    AutoZoom = new QCheckBox(lang::tr("Auto Zoom"), g);
    AutoZoom->setObjectName(QStringLiteral("cbAutoZoom"));
    AutoZoom->setChecked(true);
    In = new QPushButton(lang::tr("Zoom In"), g);
    Center = new QPushButton(lang::tr("Center"), g);
    Out = new QPushButton(lang::tr("Zoom Out"), g);
    grid->addWidget(AutoZoom, 0, 0, 1, 3);
    grid->addWidget(In, 1, 0);
    grid->addWidget(Center, 1, 1);
    grid->addWidget(Out, 1, 2);
    int row = 2;
    for (const char* span : {"X Span", "Y Span"}) {
        const QString caption = lang::tr(QString::fromUtf8(span));
        grid->addWidget(new QLabel(caption, g), row, 0);
        auto* less = new QPushButton(QStringLiteral("-"), g);
        auto* more = new QPushButton(QStringLiteral("+"), g);
        less->setAccessibleName(caption + QStringLiteral(" -"));
        more->setAccessibleName(caption + QStringLiteral(" +"));
        grid->addWidget(less, row, 1);
        grid->addWidget(more, row, 2);
        ++row;
    }
    return g;
}

} // namespace pageparts
