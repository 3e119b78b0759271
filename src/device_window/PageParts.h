#pragma once
// Small builders the pages of a device window share.
#include <QFont>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace pageparts {

// The system's fixed-pitch font, optionally at a point size.
[[nodiscard]] QFont FixedFont(int PointSize = 0);
[[nodiscard]] QFont Bold(QFont Font);
// A read-only borderless text field, named for assistive technology, Width
// pixels wide or as wide as Widest needs in its font, whichever is more.
[[nodiscard]] QLineEdit* Field(QWidget* Parent, int Width, const QString& Name, bool Fixed = false,
                               const QString& Widest = QString());
// The width a line edit needs to show Text whole in its font.
[[nodiscard]] int FieldWidthFor(const QLineEdit* Edit, const QString& Text);
// The width W needs for the widest of Texts in its font, Extra pixels
// beside the text, and never less than Least.
[[nodiscard]] int FitWidth(const QWidget* W, const QStringList& Texts, int Extra, int Least);
// Fixes a button's width to hold each of the captions it shows, never less than Least.
void FitButton(QAbstractButton* Button, const QStringList& Captions, int Least);
// A right-aligned caption.
[[nodiscard]] QLabel* Caption(const QString& Text, QWidget* Parent);
[[nodiscard]] QGroupBox* Frame(const QString& Title, QWidget* Parent);
[[nodiscard]] QComboBox* Combo(QWidget* Parent, const QStringList& Items, const QString& Name);

} // namespace pageparts
