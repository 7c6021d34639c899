/*
 * Cuts UTF-8 console text into words, reads numbers and value words from them, and turns values
 * back into text. A parser returns an empty optional for a word it does not accept, which a caller
 * can tell from a valid zero or `off`. Splitting and trimming at the end both rest on one test for
 * a white-space character, so they agree on what separates words. The words handed out are views,
 * so the line they came from must outlive them.
 */
#include "command_line/words.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <locale.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ferrovanta {

namespace {

// The length of the white-space character at `at`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t at) {
    // Reading past the end gives 0, which fits none of the byte patterns below, so a sequence cut
    // off by the end of the text is no white space and the returned length never reaches beyond
    // it.
    const auto byte = [&](std::size_t i) -> unsigned {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned b0 = byte(at);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    if (b0 < 0x80) return 0;
    const unsigned b1 = byte(at + 1);
    if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // NEL, NBSP
    const unsigned b2 = byte(at + 2);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80) {
        if (b2 >= 0x80 && b2 <= 0x8A) return 3;                  // U+2000..U+200A
        if (b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;    // U+2028, U+2029, U+202F
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    return 0;
}

// The length of the white-space character that ends just before `end`.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    // Steps back one to three bytes and accepts only a character that fills the gap exactly. In "a
    // b", len 2 finds the blank before "b", but its length 1 is not 2; a trailing E2 80 83 matches
    // at len 3 alone.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (white_space_at(text, end - len) == len) return len;
    }
    return 0;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view word) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    // Turns away a second sign as well: "++7" has lost only its first "+".
    for (char c : word)
        if (c < '0' || c > '9') return std::nullopt;
    T value = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // After the digit check only the width can fail: as 8 bits "255" passes and "256" is out of
    // range.
    if (ec != std::errc() || ptr != word.data() + word.size()) return std::nullopt;
    return value;
}

locale_t c_locale() {
    // Made on the first call and kept for the rest of the process; nothing frees it.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
    while (std::size_t len = white_space_before(text, text.size())) text.remove_suffix(len);
    return text;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    // npos means that no word is open, which keeps runs of white space from giving empty words. "
    // a b" opens a word at 1, adds "a" at 2, opens the next at 3 and adds "b" after the loop.
    std::size_t start = std::string_view::npos;
    while (at < text.size()) {
        if (std::size_t len = white_space_at(text, at)) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
            at += len;
        } else {
            if (start == std::string_view::npos) start = at;
            // Stepping by single bytes is enough: a UTF-8 continuation byte (80 to BF) starts none
            // of the white-space patterns.
            ++at;
        }
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

std::string join_words(std::span<const std::string_view> words, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += separator;
        out += words[i];
    }
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Bytes above 7F are outside this range, so "É" and "é" stay different.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string lower_case(std::string_view text) {
    std::string out;
    // The root locale makes "I" a plain "i", where Turkish rules would give a dotless one. The
    // result may differ from the input in byte length.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::optional<std::uint8_t> parse_u8(std::string_view word) { return parse_unsigned<std::uint8_t>(word); }
std::optional<std::uint16_t> parse_u16(std::string_view word) { return parse_unsigned<std::uint16_t>(word); }
std::optional<std::uint32_t> parse_u32(std::string_view word) { return parse_unsigned<std::uint32_t>(word); }
std::optional<std::uint64_t> parse_u64(std::string_view word) { return parse_unsigned<std::uint64_t>(word); }

std::optional<double> parse_decimal(std::string_view word) {
    // sign? digits* ("." digits*)? ((e|E) sign? digits+)? with at least one
    // digit before the exponent.
    std::size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    // The sign stays out of what strtod reads and is applied last: "-1.5e3" is read as "1.5e3",
    // giving 1500, then negated to -1500.
    const std::size_t number_start = i;
    std::size_t digits = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
    }
    // "5." and ".5" have a digit and go on; "." and "e5" end here.
    if (digits == 0) return std::nullopt;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != word.size()) return std::nullopt;
    // strtod wants a terminated text; the C locale keeps "." the decimal point.
    const std::string text(word.substr(number_start));
    errno = 0;
    char* end = nullptr;
    // The scan above has to come first, because strtod itself would also take "inf", "nan",
    // hexadecimal and leading blanks.
    double value = ::strtod_l(text.c_str(), &end, c_locale());
    if (end != text.c_str() + text.size()) return std::nullopt;
    // Underflow gives a tiny or zero value, which is fine; overflow does not.
    if (!std::isfinite(value)) return std::nullopt;
    if (number_start > 0 && word[0] == '-') value = -value;
    return value;
}

std::string format_fixed(double value, int decimals) {
    // Holds a sign, the 309 digits of the largest double, the point and 89 decimals. A longer text
    // makes to_chars fail, and fmt's default form is returned without the fixed count of decimals.
    char buffer[400];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, ptr);
}

std::string format_shortest(double value) {
    char buffer[400];
    // Leaving out the precision is what asks for the shortest digits. Fixed notation can still be
    // long: 5e-324 takes 326 characters, which fit.
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, ptr);
}

// Two levels of optional: an unknown word gives an empty result, while "any" gives a SideWord
// whose side is empty. Callers must test the outer one first.
std::optional<SideWord> parse_side_word(std::string_view word) {
    if (word == "start") return SideWord{BlockSide::Start};
    if (word == "end") return SideWord{BlockSide::End};
    if (word == "any") return SideWord{std::nullopt};
    return std::nullopt;
}

std::optional<bool> parse_on_off_word(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

std::optional<std::uint8_t> parse_function_word(std::string_view word) {
    while (!word.empty() && (word.front() == 'f' || word.front() == 'F')) word.remove_prefix(1);
    // "F3" and "ff3" both give 3; a lone "f" leaves an empty word, which parse_u8 refuses, as it
    // does the 256 of "f256".
    return parse_u8(word);
}

std::string mode_words(ExecutionMode execution, InteractionMode interaction) {
    // The last branch of each choice takes all remaining modes, so a new enumerator would read as
    // "simulation" or "auto" until it gets its own branch.
    const char* first = execution == ExecutionMode::Normal ? "real" : "simulation";
    const char* second = interaction == InteractionMode::Edit     ? "edit"
                         : interaction == InteractionMode::Manual ? "manual"
                                                                  : "auto";
    return fmt::format("{} {}", first, second);
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += ch;
        }
    }
    out += '"';
    return out;
}

std::string debug_text(BlockID id) { return fmt::format("BlockID({})", id.value); }

std::string_view debug_text(BlockSide side) { return side == BlockSide::Start ? "Start" : "End"; }

std::string debug_text(std::optional<BlockSide> side) {
    if (!side) return "None";
    return fmt::format("Some({})", debug_text(*side));
}

std::string debug_text(const TrainStatus& status) {
    if (status.kind == TrainStatus::Kind::Derailed) return fmt::format("Derailed({})", debug_quoted(status.reason));
    return std::string(train_status_name(status.kind));
}

std::string debug_text(const I18nMessage& message) {
    std::string params;
    for (const auto& [name, value] : message.params) {
        // A written pair is never empty, even with an empty name and value, so this test puts the
        // comma between pairs only.
        if (!params.empty()) params += ", ";
        params += debug_quoted(name) + ": " + debug_quoted(value);
    }
    return fmt::format("I18nMessage {{ key: {}, params: {{{}}} }}", debug_quoted(message.key), params);
}

}  // namespace ferrovanta
