/*
 * Writes JSON text into a std::string. Strings are re-encoded from UTF-16 or Latin-1 to UTF-8 with
 * escapes, numbers are rounded to a given count of decimals, and non-finite numbers become null.
 * TJsonWriter places commas by keeping one flag per open object or array. The file also parses the
 * API's two client inputs, a receiver ID from a query string and a view request's JSON body, and
 * refuses anything not exactly in form.
 */
#include "WebConsoleJson.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

void AppendJsonEscape(std::string& Out, char32_t C) {
    static const char hex[] = "0123456789abcdef";
    Out.append("\\u");
    Out.push_back(hex[(C >> 12) & 0xF]);
    Out.push_back(hex[(C >> 8) & 0xF]);
    Out.push_back(hex[(C >> 4) & 0xF]);
    Out.push_back(hex[C & 0xF]);
}

// One code point of a string's content, escaped as the header says.
void AppendJsonCodePoint(std::string& Out, char32_t C) {
    switch (C) {
    case '"':
        Out.append("\\\"");
        return;
    case '\\':
        Out.append("\\\\");
        return;
    case '\n':
        Out.append("\\n");
        return;
    case '\r':
        Out.append("\\r");
        return;
    case '\t':
        Out.append("\\t");
        return;
    // These escaped forms decode to the same characters. Raw U+2028 and U+2029 would be line
    // terminators to older JavaScript.
    case '<':
    case '>':
    case '&':
    case 0x2028:
    case 0x2029:
        AppendJsonEscape(Out, C);
        return;
    default:
        break;
    }
    // Control characters other than \n, \r and \t, and DEL, are escaped. Everything else is UTF-8
    // in one to four bytes, e.g. U+00E9 becomes C3 A9.
    if (C < 0x20 || C == 0x7F) {
        AppendJsonEscape(Out, C);
    } else if (C < 0x80) {
        Out.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
        Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
}

} // namespace

void AppendJsonString(std::string& Out, QStringView Text) {
    Out.push_back('"');
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = Text[i].unicode();
        // A high surrogate followed by a low one is a single code point: D83D DE00 gives 0x1F600,
        // written as F0 9F 98 80.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char16_t low = Text[i + 1].unicode();
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendJsonCodePoint(Out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner: no character at all.
        AppendJsonCodePoint(Out, u >= 0xD800 && u <= 0xDFFF ? char32_t(0xFFFD) : char32_t(u));
    }
    Out.push_back('"');
}

void AppendJsonLatin1(std::string& Out, std::string_view Text) {
    Out.push_back('"');
    // Each byte is taken as the code point of the same value, so byte 0xE9 comes out as the two
    // UTF-8 bytes of é.
    for (const char c : Text)
        AppendJsonCodePoint(Out, static_cast<unsigned char>(c));
    Out.push_back('"');
}

std::string JsonString(QStringView Text) {
    std::string out;
    out.reserve(static_cast<size_t>(Text.size()) + 2);
    AppendJsonString(out, Text);
    return out;
}

void AppendJsonNumber(std::string& Out, double Value, int Decimals) {
    if (!std::isfinite(Value)) {
        Out.append("null");
        return;
    }
    // Rounds half away from zero at Decimals places: 87.46 with one decimal gives round(874.6) /
    // 10 = 87.5. to_chars then writes the shortest text that reads back as that double.
    const double scale = std::pow(10.0, Decimals);
    double rounded = std::round(Value * scale) / scale;
    // -0.04 at one decimal rounds to -0.0, which compares equal to 0 and is replaced by it.
    if (rounded == 0)
        rounded = 0; // no "-0"
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, rounded).ptr;
    Out.append(text, static_cast<size_t>(end - text));
}

void TJsonWriter::Separate() {
    // The value right after a key takes no comma, and the flag is consumed.
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    // At the top level the stack is empty and no comma is written. Inside a container, the first
    // element sets its flag, and each later element is preceded by a comma.
    if (!FFilled.empty()) {
        if (FFilled.back())
            FOut.push_back(',');
        FFilled.back() = true;
    }
}

TJsonWriter& TJsonWriter::BeginObject() {
    Separate();
    FOut.push_back('{');
    FFilled.push_back(false);
    return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
    FOut.push_back('}');
    FFilled.pop_back();
    return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
    Separate();
    FOut.push_back('[');
    FFilled.push_back(false);
    return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
    FOut.push_back(']');
    FFilled.pop_back();
    return *this;
}

TJsonWriter& TJsonWriter::Key(std::string_view Name) {
    Separate();
    FOut.push_back('"');
    FOut.append(Name);
    FOut.append("\":");
    FAfterKey = true;
    return *this;
}

TJsonWriter& TJsonWriter::String(QStringView Text) {
    Separate();
    AppendJsonString(FOut, Text);
    return *this;
}

TJsonWriter& TJsonWriter::Latin1(std::string_view Text) {
    Separate();
    AppendJsonLatin1(FOut, Text);
    return *this;
}

// Counts as one element for the commas, so Json must already be one complete value.
TJsonWriter& TJsonWriter::Raw(std::string_view Json) {
    Separate();
    FOut.append(Json);
    return *this;
}

TJsonWriter& TJsonWriter::Number(double Value, int Decimals) {
    Separate();
    AppendJsonNumber(FOut, Value, Decimals);
    return *this;
}

TJsonWriter& TJsonWriter::Integer(int64_t Value) {
    Separate();
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, Value).ptr;
    FOut.append(text, static_cast<size_t>(end - text));
    return *this;
}

TJsonWriter& TJsonWriter::Bool(bool Value) {
    Separate();
    FOut.append(Value ? "true" : "false");
    return *this;
}

TJsonWriter& TJsonWriter::Null() {
    Separate();
    FOut.append("null");
    return *this;
}

std::optional<uint32_t> ParseReceiverId(std::string_view Text) {
    // Accepts only canonical decimal: an empty string, more than ten digits or a leading zero
    // ("007") is refused, and "0" alone is accepted. Ten digits fit in uint64, so "4294967296" is
    // parsed and then refused as above uint32.
    if (Text.empty() || Text.size() > 10 || (Text.size() > 1 && Text.front() == '0'))
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<TViewRequest> ParseViewRequest(std::string_view Body, size_t MaxIds) {
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(Body.data(), static_cast<qsizetype>(Body.size())), &error);
    // The body must be an object with a string "channel" and an array "ids"; any other members are
    // ignored.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue channel = object.value(QLatin1String("channel"));
    const QJsonValue ids = object.value(QLatin1String("ids"));
    if (!channel.isString() || !ids.isArray())
        return std::nullopt;
    const QJsonArray list = ids.toArray();
    // Too many IDs refuse the whole request before any ID is read.
    if (static_cast<size_t>(list.size()) > MaxIds)
        return std::nullopt;
    TViewRequest out;
    out.Channel = channel.toString().toStdString();
    out.Ids.reserve(static_cast<size_t>(list.size()));
    for (const QJsonValue& v : list) {
        // A whole number within 32 bits; 1.5, -1, "7" and 1e10 are no IDs.
        if (!v.isDouble())
            return std::nullopt;
        const double d = v.toDouble();
        // The range is checked before the cast so that it stays within uint32, and one bad ID
        // refuses the whole request.
        if (!(d >= 0 && d <= std::numeric_limits<uint32_t>::max()) || std::floor(d) != d)
            return std::nullopt;
        out.Ids.push_back(static_cast<uint32_t>(d));
    }
    return out;
}
