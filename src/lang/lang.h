#pragma once
// The translation hook. Every user-visible text passes through lang::tr(), the
// one place where a translation would be looked up. English is the only
// language (code "en"), so it returns its argument.
//
// Header-only and in its own interface library (vantor_lang), so every layer,
// from the core libraries up to the windows, can use it without depending on
// the application.

#include <QString>

namespace lang {

// Language code of the texts the program shows.
inline constexpr const char* Code = "en";

[[nodiscard]] inline QString tr(const QString& text) {
    return text;
}

[[nodiscard]] inline QString tr(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace lang
