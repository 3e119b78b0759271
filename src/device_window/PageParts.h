#pragma once
// Small builders the pages of a device window share.
#include <QFont>
#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace pageparts {

// The system's fixed-pitch font, optionally at a point size.
[[nodiscard]] QFont FixedFont(int PointSize = 0);
[[nodiscard]] QFont Bold(QFont Font);
// A read-only borderless text field, named for assistive technology.
[[nodiscard]] QLineEdit* Field(QWidget* Parent, int Width, const QString& Name, bool Fixed = false);
// A right-aligned caption.
[[nodiscard]] QLabel* Caption(const QString& Text, QWidget* Parent);
[[nodiscard]] QGroupBox* Frame(const QString& Title, QWidget* Parent);
[[nodiscard]] QComboBox* Combo(QWidget* Parent, const QStringList& Items, const QString& Name);

} // namespace pageparts
