#include "PageParts.h"

#include "ReadableColours.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include <algorithm>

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

int FieldWidthFor(const QLineEdit* Edit, const QString& Text) {
    // The frame, the text margins and the cursor's room, as QLineEdit's own size hint counts them.
    const QMargins m = Edit->textMargins();
    return Edit->fontMetrics().horizontalAdvance(Text) + m.left() + m.right() + 2 * 2 + 2 +
           (Edit->hasFrame() ? 2 * Edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0);
}

int FitWidth(const QWidget* W, const QStringList& Texts, int Extra, int Least) {
    int widest = 0;
    for (const QString& t : Texts)
        widest = std::max(widest, W->fontMetrics().horizontalAdvance(t));
    return std::max(Least, widest + Extra);
}

void FitButton(QAbstractButton* Button, const QStringList& Captions, int Least) {
    // The style's margin and frame on either side of the caption.
    const QStyle* style = Button->style();
    const int around = 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, Button) +
                            style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, Button));
    Button->setFixedWidth(FitWidth(Button, Captions, around, Least));
}

QLineEdit* Field(QWidget* Parent, int Width, const QString& Name, bool Fixed, const QString& Widest) {
    auto* e = new QLineEdit(Parent);
    e->setReadOnly(true);
    e->setFrame(false);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAccessibleName(Name);
    if (Fixed)
        e->setFont(FixedFont());
    if (Width > 0)
        e->setFixedWidth(Widest.isEmpty() ? Width : std::max(Width, FieldWidthFor(e, Widest)));
    // White on a light palette, as an entry field; a dark palette's own base
    // on a dark one, under that palette's light text.
    if (!DarkPalette(e->palette())) {
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, ReadableText(pal.color(QPalette::Text), Qt::white));
        e->setPalette(pal);
    }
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
