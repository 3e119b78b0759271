#pragma once
// The web console's JSON: a small writer that appends to one string, and the
// strict reading of the one body a browser sends (the rows in its view).
//
// Every text from the air (PS, radio text) or from the store (names, groups)
// goes through AppendJsonString: UTF-8 out, quotes, backslashes and control
// characters escaped, and <, >, & written as \u003c, \u003e, \u0026 so no
// text can close a script or start markup wherever a page puts it; U+2028
// and U+2029 are escaped too (old script parsers end a line there). A lone
// UTF-16 surrogate, which no UTF-8 can hold, becomes U+FFFD.
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Appends Text as a JSON string, quotes included.
void AppendJsonString(std::string& Out, QStringView Text);
// The same for 8-bit text taken as Latin-1 (keys, names of kinds).
void AppendJsonLatin1(std::string& Out, std::string_view Text);
// Text as a JSON string value, quotes included.
[[nodiscard]] std::string JsonString(QStringView Text);
// A number rounded to Decimals places, in its shortest form ("98.1", "-3",
// "0.25"); null when it is not a finite number: an absent reading.
void AppendJsonNumber(std::string& Out, double Value, int Decimals = 3);

// Writes objects and arrays into Out, placing the commas.
class TJsonWriter {
public:
    explicit TJsonWriter(std::string& Out) : FOut(Out) {}
    TJsonWriter& BeginObject();
    TJsonWriter& EndObject();
    TJsonWriter& BeginArray();
    TJsonWriter& EndArray();
    // A member's name (plain ASCII, written as it is).
    TJsonWriter& Key(std::string_view Name);
    TJsonWriter& String(QStringView Text);
    TJsonWriter& Latin1(std::string_view Text);
    // A value already written as JSON (an escaped string, an object).
    TJsonWriter& Raw(std::string_view Json);
    TJsonWriter& Number(double Value, int Decimals = 3);
    TJsonWriter& Integer(int64_t Value);
    TJsonWriter& Bool(bool Value);
    TJsonWriter& Null();
    [[nodiscard]] std::string& Out() { return FOut; }

private:
    void Separate();
    std::string& FOut;
    // Per open level: whether a value has been written in it.
    std::vector<bool> FFilled;
    bool FAfterKey = false;
};

// A receiver's ID as a query or a body gives it: decimal digits only, no
// sign, no leading zero, within 32 bits. Nothing for anything else.
[[nodiscard]] std::optional<uint32_t> ParseReceiverId(std::string_view Text);

// What POST /api/view says: the channel and the receivers in view.
struct TViewRequest {
    std::string Channel;
    std::vector<uint32_t> Ids;
};
// Reads {"channel": "<token>", "ids": [1, 2, ...]}: an object with a string
// channel and an array of at most MaxIds whole numbers that are receiver IDs.
// Nothing when the body is anything else.
[[nodiscard]] std::optional<TViewRequest> ParseViewRequest(std::string_view Body, size_t MaxIds);
