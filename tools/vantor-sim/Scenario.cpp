/*
 * Reads and checks scenario files that schedule faults on simulated receivers. ParseScenario
 * splits the text into lines, drops comments and a trailing carriage return, and either records
 * the single repeat period or turns the line into a ScenarioEvent through a LineParser. The parser
 * reads times, receiver lists and event words and formats each error as "source:line: message".
 * Limits on size, lines, line length, events and times keep input bounded, and at the end every
 * event is checked against the repeat period. LoadScenario feeds a file to ParseScenario, and
 * DescribeMisbehaviour turns a fault state back into text.
 */
#include "Scenario.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vsim {
namespace {

// A token as a message shows it: short, and nothing in it that a terminal would act on.
std::string Quote(const std::string& token) {
    // Example: a 40-character token with a tab in it shows its first 32 characters, the tab as
    // '?', then ...".
    std::string shown;
    for (const char c : token.substr(0, 32)) {
        shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return "\"" + shown + (token.size() > 32 ? "...\"" : "\"");
}

std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// A plain decimal number (digits with at most one point, a sign only where allowed) followed
// by its unit. Nothing else that strtod would take: no exponents, no hexadecimal, no "inf".
bool SplitNumber(const std::string& token, bool signAllowed, double& value, std::string& unit) {
    // Examples: "2.5s" gives 2.5 and "s"; "+3dB" with a sign allowed gives 3 and "db"; "1e3ms"
    // stops at 'e' and leaves the unit "e3ms", which no caller accepts; ".5s", "5.s" and a lone
    // "-" are refused.
    size_t i = 0;
    if (signAllowed && i < token.size() && (token[i] == '+' || token[i] == '-')) {
        ++i;
    }
    const size_t start = i;
    int digits = 0;
    bool point = false;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Fifteen digits keep every number exact in a double.
    if (digits == 0 || digits > 15 || token[i - 1] == '.' || token[start] == '.') {
        return false;
    }
    // Only the checked prefix is handed to strtod, so it reads exactly what was validated.
    value = std::strtod(token.substr(0, i).c_str(), nullptr);
    unit = Lower(token.substr(i));
    return std::isfinite(value);
}

class LineParser {
public:
    // Keeps a reference to source, so that string must outlive the parser. Fail stores the message
    // and returns false, so checks can be chained with && and the first failure's message is the
    // one kept.
    LineParser(const std::string& source, int line) : FSource(source), FLine(line) {}

    [[nodiscard]] bool Fail(const std::string& what) {
        FError = FSource + ":" + std::to_string(FLine) + ": " + what;
        return false;
    }
    [[nodiscard]] const std::string& Error() const { return FError; }

    // A time with its unit, in milliseconds, from `lo`; `what` names it in the message.
    [[nodiscard]] bool Time(const std::string& token, const char* what, int64_t lo, int64_t& ms) {
        double v = 0;
        std::string unit;
        if (!SplitNumber(token, false, v, unit)) {
            return Fail(std::string(what) + " " + Quote(token) + " is not a time such as 10s, 250ms or 2min");
        }
        double factor = 0;
        if (unit == "ms") {
            factor = 1;
        } else if (unit == "s") {
            factor = 1000;
        } else if (unit == "min") {
            factor = 60000;
        } else {
            return Fail(std::string(what) + " " + Quote(token) + " needs a unit: ms, s or min");
        }
        // Rounded to whole milliseconds: "2min" gives 120000, "0.5ms" rounds to 1.
        const double total = std::round(v * factor);
        // lo is 0 for event times, 1 for durations and 100 for the repeat period.
        if (total < static_cast<double>(lo) || total > static_cast<double>(kScenarioMaxMs)) {
            return Fail(std::string(what) + " " + Quote(token) + " is out of range (" +
                        (lo > 0 ? std::to_string(lo) + " ms" : std::string("0")) + " to 7 days)");
        }
        ms = static_cast<int64_t>(total);
        return true;
    }

    // A value with its unit (compared without case), within lo..hi.
    [[nodiscard]] bool Value(const std::string& token, const char* what, const char* unit, bool signAllowed,
                             double lo, double hi, double& out) {
        double v = 0;
        std::string got;
        auto range = [&] {
            // Trims the six fixed decimals of to_string: 250.0 becomes "250", 0.0 becomes "0".
            auto num = [](double d) {
                std::string s = std::to_string(d);
                s.erase(s.find_last_not_of('0') + 1);
                if (!s.empty() && s.back() == '.') {
                    s.pop_back();
                }
                return s;
            };
            return " (" + num(lo) + " to " + num(hi) + " " + unit + ")";
        };
        // The expected unit is lowercased too, so "95KHZ" matches "kHz".
        if (!SplitNumber(token, signAllowed, v, got) || got != Lower(unit)) {
            return Fail(std::string(what) + " " + Quote(token) + " is not a value in " + unit + range());
        }
        // Written as a negated test so that a NaN also counts as out of range.
        if (!(v >= lo && v <= hi)) {
            return Fail(std::string(what) + " " + Quote(token) + " is out of range" + range());
        }
        out = v;
        return true;
    }

    // '*' or a comma list of receiver numbers and ranges.
    [[nodiscard]] bool Receivers(const std::string& token, ScenarioEvent& e) {
        if (token == "*") {
            return true;
        }
        size_t pos = 0;
        // The <= lets an empty item, from a trailing comma or an empty token, reach Number and
        // fail. Example: "1,3-5" gives the ranges (1,1) and (3,5).
        while (pos <= token.size()) {
            const size_t comma = std::min(token.find(',', pos), token.size());
            const std::string item = token.substr(pos, comma - pos);
            const size_t dash = item.find('-');
            uint32_t lo = 0, hi = 0;
            if (!Number(item.substr(0, dash), lo) ||
                (dash != std::string::npos ? !Number(item.substr(dash + 1), hi) : (hi = lo, false))) {
                return Fail("receivers " + Quote(token) + ": " + Quote(item) +
                            " is not a receiver number (1 to " + std::to_string(kScenarioMaxReceiver) +
                            ") or a range such as 2-4; '*' means every receiver");
            }
            if (hi < lo) {
                return Fail("receivers " + Quote(token) + ": the range " + Quote(item) + " runs backwards");
            }
            if (e.receivers.size() >= 64) {
                return Fail("receivers " + Quote(token) + ": more than 64 numbers and ranges");
            }
            e.receivers.emplace_back(lo, hi);
            pos = comma + 1;
        }
        return true;
    }

    [[nodiscard]] bool Event(const std::vector<std::string>& words, ScenarioEvent& e);

private:
    static bool Number(const std::string& s, uint32_t& out) {
        // At most seven digits keeps stoul far from overflow before the receiver limit is applied.
        if (s.empty() || s.size() > 7 ||
            !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        out = static_cast<uint32_t>(std::stoul(s));
        return out >= 1 && out <= kScenarioMaxReceiver;
    }

    const std::string& FSource;
    int FLine;
    std::string FError;
};

// The event's words, "for DURATION" already taken off.
bool LineParser::Event(const std::vector<std::string>& words, ScenarioEvent& e) {
    // Only the kind and first argument are lowercased; messages quote the words as written. Each
    // branch sets e.part, sets e.normal when the event restores normal operation, and stores any
    // amount in e.value.
    const std::string kind = words.empty() ? std::string() : Lower(words[0]);
    const std::string arg = words.size() > 1 ? Lower(words[1]) : std::string();
    auto expect = [&](size_t n, const char* usage) {
        return words.size() == n ? true : Fail(std::string("\"") + kind + "\" is written " + usage);
    };
    if (kind == "overdeviate") {
        e.part = ScenarioPart::Deviation;
        if (!expect(2, "\"overdeviate 95kHz\" or \"overdeviate off\"")) {
            return false;
        }
        // "off" restores the normal deviation; any other argument must be 1 to 250 kHz.
        e.normal = arg == "off";
        return e.normal || Value(words[1], "the deviation", "kHz", false, 1, 250, e.value);
    }
    if (kind == "pilot") {
        e.part = ScenarioPart::Pilot;
        if (!expect(2, "\"pilot off\", \"pilot on\" or \"pilot 8kHz\"")) {
            return false;
        }
        e.normal = arg == "on";
        // "off" leaves the value 0, the same as "pilot 0kHz", which DescribeMisbehaviour shows as
        // pilot off.
        e.value = 0;
        return e.normal || arg == "off" ||
               Value(words[1], "the pilot injection", "kHz", false, 0, 20, e.value);
    }
    if (kind == "rds") {
        e.part = ScenarioPart::Rds;
        if (!expect(2, "\"rds off\" or \"rds on\"")) {
            return false;
        }
        e.normal = arg == "on";
        return e.normal || arg == "off" ? true
                                        : Fail("\"rds\" takes \"off\" or \"on\", not " + Quote(words[1]));
    }
    if (kind == "pi") {
        e.part = ScenarioPart::Pi;
        if (!expect(2, "\"pi 0x54A9\" or \"pi normal\"")) {
            return false;
        }
        e.normal = arg == "normal";
        // arg is already lowercased, so "0X54A9" is accepted as well; "0x54a9" gives 21673.
        const std::string hex = arg.rfind("0x", 0) == 0 ? arg.substr(2) : std::string();
        if (e.normal) {
            return true;
        }
        if (hex.empty() || hex.size() > 4 || !std::all_of(hex.begin(), hex.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            })) {
            return Fail("the PI code " + Quote(words[1]) + " is not 0x0000 to 0xFFFF");
        }
        e.value = static_cast<double>(std::stoul(hex, nullptr, 16));
        return true;
    }
    if (kind == "rf") {
        e.part = ScenarioPart::RfLevel;
        if (arg == "normal") {
            e.normal = true;
            return expect(2, "\"rf fade 20dBuV\" or \"rf normal\"");
        }
        // Fail returns false, so !Fail is true and the condition returns false with the message
        // stored when the second word is not "fade".
        if (!expect(3, "\"rf fade 20dBuV\" or \"rf normal\"") ||
            (arg != "fade" && !Fail("\"rf\" takes \"fade LEVEL\" or \"normal\", not " + Quote(words[1])))) {
            return false;
        }
        return Value(words[2], "the RF level", "dBuV", false, 0, 130, e.value);
    }
    if (kind == "power") {
        e.part = ScenarioPart::Power;
        if (!expect(2, "\"power +3dB\" or \"power normal\"")) {
            return false;
        }
        e.normal = arg == "normal";
        // Power is the only event that takes a sign: −30 to +30 dB.
        return e.normal || Value(words[1], "the power change", "dB", true, -30, 30, e.value);
    }
    if (kind == "audio") {
        e.part = ScenarioPart::Audio;
        if (words.size() < 2 || words.size() > 3) {
            return Fail("\"audio\" is written \"audio silence\", \"audio left off\", \"audio right off\", "
                        "\"audio phase invert\" or \"audio normal\"");
        }
        // Three of them name a channel (or its phase) and what befalls it: two words.
        const std::string what = words.size() == 3 ? words[1] + " " + words[2] : words[1];
        static constexpr std::pair<const char*, AudioFault> kAudioEventWords[] = {
            {"silence", AudioFault::Silence},    {"left off", AudioFault::LeftOff},
            {"right off", AudioFault::RightOff}, {"phase invert", AudioFault::PhaseInverted},
            {"normal", AudioFault::Normal},
        };
        const auto* found = std::find_if(std::begin(kAudioEventWords), std::end(kAudioEventWords),
                                         [&](const auto& w) { return Lower(what) == w.first; });
        if (found == std::end(kAudioEventWords)) {
            return Fail("\"audio\" takes \"silence\", \"left off\", \"right off\", \"phase invert\" or "
                        "\"normal\", not " +
                        Quote(what));
        }
        e.normal = found->second == AudioFault::Normal;
        e.value = static_cast<double>(found->second);
        return true;
    }
    if (kind == "link") {
        e.part = ScenarioPart::Link;
        if (!expect(2, "\"link drop\", \"link silent\" or \"link up\"")) {
            return false;
        }
        e.normal = arg == "up";
        // The value is chosen before the argument is checked; an unknown word still fails below.
        e.value = static_cast<double>(e.normal          ? LinkFault::Up
                                      : arg == "silent" ? LinkFault::Silent
                                                        : LinkFault::Dropped);
        return e.normal || arg == "drop" || arg == "silent"
                   ? true
                   : Fail("\"link\" takes \"drop\", \"silent\" or \"up\", not " + Quote(words[1]));
    }
    if (kind == "recover") {
        e.part = ScenarioPart::All;
        e.normal = true;
        return expect(1, "\"recover\", alone");
    }
    return Fail(words.empty() ? std::string("an event is missing after the time and the receivers")
                              : "unknown event " + Quote(words[0]) +
                                    " (overdeviate, pilot, rds, pi, rf, power, audio, link or recover)");
}

// Splits on spaces and tabs only, so no empty words are produced.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos) {
            return words;
        }
        const size_t end = std::min(line.find_first_of(" \t", pos), line.size());
        words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
}

} // namespace

bool ParseScenario(const std::string& text, const std::string& source, Scenario& out, std::string& error) {
    if (text.size() > kScenarioMaxBytes) {
        error = source + ": larger than a scenario may be (1 MiB)";
        return false;
    }
    // out is reset first, so after a failure it holds only what was parsed before the error.
    out = Scenario{};
    int repeatLine = 0;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = std::min(text.find('\n', pos), text.size());
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // The parser is made before the line-count check, so lineNo already counts this line and
        // line kScenarioMaxLines + 1 is the first refused.
        LineParser p(source, ++lineNo);
        if (lineNo > kScenarioMaxLines) {
            error = source + ": more than " + std::to_string(kScenarioMaxLines) + " lines";
            return false;
        }
        // Length is checked before the comment is cut off, so comments count towards the limit.
        if (line.size() > kScenarioMaxLineLength) {
            (void)p.Fail("longer than " + std::to_string(kScenarioMaxLineLength) + " characters");
            error = p.Error();
            return false;
        }
        line = line.substr(0, line.find('#'));
        // Drops the carriage return of CRLF line ends.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> words = Words(line);
        if (words.empty()) {
            continue;
        }
        if (Lower(words[0]) == "repeat") {
            bool ok = words.size() == 2 ? true : p.Fail("\"repeat\" is written \"repeat 180s\"");
            if (ok && repeatLine > 0) {
                ok = p.Fail("a second \"repeat\" (the first is on line " + std::to_string(repeatLine) + ")");
            }
            // words[1] is only read when the word-count check passed.
            if (!ok || !p.Time(words[1], "the repeat period", 100, out.repeatMs)) {
                error = p.Error();
                return false;
            }
            repeatLine = lineNo;
            continue;
        }
        ScenarioEvent e;
        e.line = lineNo;
        // Example: "10s * pilot off for 30s" gives atMs 10000, every receiver, forMs 30000 and the
        // event words "pilot off".
        bool ok = words.size() >= 3 ? true
                                    : p.Fail("an event is written TIME RECEIVERS EVENT [for DURATION], "
                                             "for example \"10s * pilot off for 30s\"");
        ok = ok && p.Time(words[0], "the time", 0, e.atMs) && p.Receivers(words[1], e);
        // Erasing at most the words present keeps the erase in bounds when the line was too short.
        words.erase(words.begin(), words.begin() + std::min<size_t>(2, words.size()));
        // Only a "for" second from the end starts a duration; if no words remain before it, Event
        // reports the missing event.
        if (ok && words.size() >= 2 && Lower(words[words.size() - 2]) == "for") {
            ok = p.Time(words.back(), "the duration", 1, e.forMs);
            words.resize(words.size() - 2);
        }
        ok = ok && p.Event(words, e);
        if (ok && e.forMs > 0 && e.normal) {
            ok = p.Fail("\"for\" needs an event that changes something; this one puts things back to normal");
        }
        if (ok && e.atMs + e.forMs > kScenarioMaxMs) {
            ok = p.Fail("the event ends after 7 days");
        }
        if (ok && out.events.size() >= kScenarioMaxEvents) {
            ok = p.Fail("more than " + std::to_string(kScenarioMaxEvents) + " events");
        }
        if (!ok) {
            error = p.Error();
            return false;
        }
        // Records the highest receiver number named and the first line that named it.
        for (const auto& [lo, hi] : e.receivers) {
            if (hi > out.highestReceiver) {
                out.highestReceiver = hi;
                out.highestReceiverLine = lineNo;
            }
        }
        out.events.push_back(std::move(e));
    }
    if (out.events.empty()) {
        error = source + ": no events";
        return false;
    }
    if (out.repeatMs > 0) {
        for (const ScenarioEvent& e : out.events) {
            // An event may end exactly when the period restarts. Example: with repeat 180s, an
            // event at 170s for 20s ends at 190000 > 180000 and is refused on its own line.
            if (e.atMs + e.forMs > out.repeatMs) {
                LineParser p(source, e.line);
                (void)p.Fail(std::string(e.forMs > 0 ? "the event ends" : "the event comes") +
                             " after the repeat period (" + std::to_string(out.repeatMs) +
                             " ms) has started again");
                error = p.Error();
                return false;
            }
        }
    }
    return true;
}

std::string DescribeMisbehaviour(const Misbehaviour& m) {
    std::ostringstream os;
    // The mutable first flag puts ", " before every item but the first.
    auto item = [&os, first = true]() mutable -> std::ostringstream& {
        os << (first ? "" : ", ");
        first = false;
        return os;
    };
    if (m.deviationKHz > 0) {
        item() << "deviation " << m.deviationKHz << " kHz";
    }
    // A negative pilotKHz means unchanged; 0 means off.
    if (m.pilotKHz == 0) {
        item() << "pilot off";
    } else if (m.pilotKHz > 0) {
        item() << "pilot " << m.pilotKHz << " kHz";
    }
    if (m.rdsOff) {
        item() << "RDS off";
    }
    // A negative pi means unchanged; otherwise four upper-case hex digits, so 21673 prints as "PI
    // 0x54A9".
    if (m.pi >= 0) {
        char pi[8];
        std::snprintf(pi, sizeof(pi), "%04X", static_cast<unsigned>(m.pi & 0xFFFF));
        item() << "PI 0x" << pi;
    }
    if (m.rfDbuV >= 0) {
        item() << "RF " << m.rfDbuV << " dBuV";
    }
    if (m.powerDb != 0) {
        item() << "power " << (m.powerDb > 0 ? "+" : "") << m.powerDb << " dB";
    }
    switch (m.audio) {
    case AudioFault::Normal:
        break;
    case AudioFault::Silence:
        item() << "audio silent";
        break;
    case AudioFault::LeftOff:
        item() << "audio left off";
        break;
    case AudioFault::RightOff:
        item() << "audio right off";
        break;
    case AudioFault::PhaseInverted:
        item() << "audio phase inverted";
        break;
    }
    if (m.link != LinkFault::Up) {
        item() << (m.link == LinkFault::Dropped ? "link dropped" : "link silent");
    }
    // Nothing written means nothing differs. Example: deviation 95 and pilot 0 give "deviation 95
    // kHz, pilot off".
    return os.tellp() == 0 ? std::string("normal") : os.str();
}

bool LoadScenario(const std::string& path, Scenario& out, std::string& error) {
    struct stat st {};
    // stat comes first so a directory or device is refused with its own message before any open.
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot read the scenario \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "the scenario \"" + path + "\" is not a file";
        return false;
    }
    // Binary mode keeps carriage returns, which ParseScenario strips itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the scenario \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // One byte more than the limit is read, so that a file too large is refused, not cut.
    std::string text(kScenarioMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount is the number of bytes actually read, so the string shrinks to the file's size or to
    // the limit plus one.
    text.resize(static_cast<size_t>(in.gcount()));
    return ParseScenario(text, path, out, error);
}

} // namespace vsim
