#pragma once
// The translation hook of the device window's texts. Every user-visible text
// goes through it; English is the only language, so it returns its argument.
#include <QString>

namespace devform {

[[nodiscard]] inline QString tr(const QString& Text) {
    return Text;
}
[[nodiscard]] inline QString tr(const char* Text) {
    return QString::fromUtf8(Text);
}

} // namespace devform
