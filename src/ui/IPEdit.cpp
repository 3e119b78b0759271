/*
 * Implements the four-field IPv4 editor. Each TIPByteEdit filters keys, normalises its text when
 * it loses focus, and passes text changes, clicks and double clicks on to its TIPEdit owner as
 * that owner's signals. TIPEdit packs and unpacks the 32-bit value, lays out fields and dots from
 * the font metrics, and sends its own focus to the first field. A typed dot is turned into a focus
 * move through FocusNext, which only the fields call.
 */
#include "IPEdit.h"

#include "lang.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

namespace {
constexpr int BORDER = 2; // the panel's frame on each side, in pixels

// Text that does not parse as an unsigned number, including empty text, reads as 0; a larger
// number keeps its low byte, so "300" gives 300 % 256 = 44.
uint8_t ByteOf(const QString& Text) {
    bool ok = false;
    const qulonglong v = Text.trimmed().toULongLong(&ok);
    return ok ? static_cast<uint8_t>(v % 256) : 0;
}
} // namespace

TIPByteEdit::TIPByteEdit(TIPEdit* Owner, int Index) : QLineEdit(Owner), FOwner(Owner), FIndex(Index) {
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setMaxLength(3);
    setText(QStringLiteral("0"));
    setAccessibleName(lang::tr("IP") + QStringLiteral(" ") + QString::number(Index + 1));
    // FOwner is the context object, so this connection ends when the owner is destroyed.
    connect(this, &QLineEdit::textChanged, FOwner, [this] { emit FOwner->Changed(); });
}

uint8_t TIPByteEdit::ByteValue() const {
    return ByteOf(text());
}

void TIPByteEdit::keyPressEvent(QKeyEvent* Event) {
    const QString t = Event->text();
    // Backspace is handled before the printable check, so deletion always reaches QLineEdit.
    if (Event->key() == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(Event);
        return;
    }
    if (t == QStringLiteral(".")) {
        // A dot in the fourth field is swallowed, since there is no fifth field to move to.
        if (FIndex < 3)
            FOwner->FocusNext(FIndex);
        return;
    }
    if (t.isEmpty() || !t.at(0).isPrint()) {
        // Navigation, Enter, Tab and the like keep their usual meaning.
        QLineEdit::keyPressEvent(Event);
        return;
    }
    // Only a single ASCII digit 0-9 gets through; digits of other scripts are swallowed like
    // letters.
    if (t.size() == 1 && t.at(0).isDigit() && t.at(0).unicode() < 128)
        QLineEdit::keyPressEvent(Event);
    // Every other character is swallowed.
}

void TIPByteEdit::focusOutEvent(QFocusEvent* Event) {
    // For example "300" becomes "44", "007" becomes "7" and empty becomes "0". The comparison
    // avoids a textChanged, and so a Changed, when the text is already reduced.
    const QString reduced = QString::number(ByteValue());
    if (text() != reduced)
        setText(reduced);
    QLineEdit::focusOutEvent(Event);
}

void TIPByteEdit::mousePressEvent(QMouseEvent* Event) {
    QLineEdit::mousePressEvent(Event);
    FOwner->FieldClicked();
}

void TIPByteEdit::mouseDoubleClickEvent(QMouseEvent* Event) {
    QLineEdit::mouseDoubleClickEvent(Event);
    emit FOwner->DoubleClicked();
}

TIPEdit::TIPEdit(QWidget* Parent) : QWidget(Parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(lang::tr("IP"));
    for (int i = 0; i < 4; ++i) {
        // A field's index is its position: FocusNext relies on field i+1 following field i.
        FFields[static_cast<size_t>(i)] = new TIPByteEdit(this, i);
        auto* dot = new QLabel(i < 3 ? QStringLiteral(".") : QString(), this);
        dot->setAlignment(Qt::AlignCenter);
        // The fourth label exists but stays hidden, so LayoutFields can place one label after
        // every field.
        dot->setVisible(i < 3);
        dot->setAccessibleName(lang::tr("Dot"));
        FDots[static_cast<size_t>(i)] = dot;
    }
    setFocusProxy(FFields[0]);
    LayoutFields();
}

TIPEdit::~TIPEdit() {
    for (TIPByteEdit* f : FFields)
        f->blockSignals(true);
}

uint32_t TIPEdit::Value() const {
    // Each field's byte is shifted in after the previous ones: fields 192, 168, 1, 20 give
    // 0xC0A80114.
    uint32_t v = 0;
    for (const TIPByteEdit* f : FFields)
        v = (v << 8) | f->ByteValue();
    return v;
}

void TIPEdit::SetValue(uint32_t Value) {
    // This is the inverse of Value: 0xC0A80114 puts 20, 1, 168 and 192 into the fourth to the
    // first field.
    for (int i = 3; i >= 0; --i) {
        FFields[static_cast<size_t>(i)]->setText(QString::number(Value & 0xFF));
        Value >>= 8;
    }
}

QString TIPEdit::Text() const {
    QStringList parts;
    for (const TIPByteEdit* f : FFields)
        parts << f->text();
    return parts.join(QLatin1Char('.'));
}

void TIPEdit::SetText(const QString& Text) {
    // "10.0.5" splits into 10, 0, 5 and "", so three fields are set and the fourth keeps its text;
    // parts after the fourth are ignored.
    const QStringList parts = (Text.trimmed() + QStringLiteral(".")).split(QLatin1Char('.'));
    // The text ends with the appended ".", so the last part is never a field.
    for (int i = 0; i < 4 && i < parts.size() - 1; ++i)
        FFields[static_cast<size_t>(i)]->setText(QString::number(ByteOf(parts[i])));
}

void TIPEdit::SetEnabled(bool Value) {
    // FMyEnabled records the requested state on its own, apart from Qt's enabled state, which also
    // turns false while a parent is disabled.
    FMyEnabled = Value;
    setEnabled(Value);
    for (TIPByteEdit* f : FFields)
        f->setEnabled(Value);
    for (QLabel* d : FDots)
        d->setEnabled(Value);
}

void TIPEdit::FocusNext(int Index) {
    FInternalMove = true;
    TIPByteEdit* next = FFields[static_cast<size_t>(Index + 1)];
    next->setFocus(Qt::OtherFocusReason);
    next->selectAll();
    FInternalMove = false;
}

void TIPEdit::FieldClicked() {
    if (!FInternalMove)
        emit Clicked();
}

void TIPEdit::focusInEvent(QFocusEvent* Event) {
    QWidget::focusInEvent(Event);
    // Whatever brought the focus in, the first field receives it, then Entered is emitted.
    FFields[0]->setFocus(Qt::OtherFocusReason);
    emit Entered();
}

QSize TIPEdit::sizeHint() const {
    const QFontMetrics fm(font());
    const int dotW = fm.horizontalAdvance(QStringLiteral(".")) + 2;
    const int fieldW = fm.horizontalAdvance(QStringLiteral("000")) + 6;
    return {4 * fieldW + 3 * dotW + 2 * BORDER, fm.height() + 4 + 2 * BORDER};
}

void TIPEdit::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    LayoutFields();
}

void TIPEdit::LayoutFields() {
    const QFontMetrics fm(font());
    const int dotW = fm.horizontalAdvance(QStringLiteral(".")) + 2;
    const int minFieldW = fm.horizontalAdvance(QStringLiteral("000")) + 6;
    const int fieldH = fm.height() + 4;
    // Extra width is shared evenly among the fields, never below the three-digit width: a width of
    // 200 with dots 6 wide gives (200 - 4 - 18) / 4 = 44.
    const int fieldW = std::max((width() - 2 * BORDER - 3 * dotW) / 4, minFieldW);
    // The fields are centred vertically, but never closer than BORDER to the top.
    const int top = std::max(BORDER, (height() - fieldH) / 2);
    for (int i = 0; i < 4; ++i) {
        const int x = BORDER + i * (dotW + fieldW);
        FFields[static_cast<size_t>(i)]->setGeometry(x, top, fieldW, fieldH);
        FDots[static_cast<size_t>(i)]->setGeometry(x + fieldW, top, dotW, fieldH);
    }
}
