/*
 * Copies text and replaces each control character, bidirectional formatting mark and backslash
 * with a visible C-style escape, leaving every other character as it is.
 */
#include "PrintableText.h"

namespace {

// Characters that change how a terminal shows the rest of the line, or the
// order it shows it in, without being seen themselves.
bool IsHiddenFormatting(char16_t c) {
    // These are the embeddings and overrides U+202A–U+202E, the isolates U+2066–U+2069, the
    // left-to-right and right-to-left marks, and the Arabic letter mark.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

void AppendHex(QString& out, const char* prefix, unsigned value, int width) {
    out += QLatin1String(prefix);
    // The value is zero-padded to the given width, so 0x07 with width 2 becomes "\x07".
    out += QString::number(value, 16).rightJustified(width, u'0');
}

} // namespace

QString PrintableText(QStringView text) {
    QString out;
    out.reserve(text.size());
    // The loop walks UTF-16 code units, so both halves of a surrogate pair fall through to the
    // final branch and are copied unchanged.
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'\\':
            // Doubling the backslash keeps the output unambiguous: a literal "\n" in the input
            // comes out as "\\n", unlike a real line end.
            out += QLatin1String("\\\\");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        case 0x1B:
            out += QLatin1String("\\e");
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            AppendHex(out, "\\x", c, 2);
        } else if (c >= 0x80 && c <= 0x9F) {
            AppendHex(out, "\\u{", c, 4);
            out += u'}';
        } else if (IsHiddenFormatting(c)) {
            AppendHex(out, "\\u{", c, 4);
            out += u'}';
        } else {
            out += ch;
        }
    }
    return out;
}
