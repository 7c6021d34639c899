/*
 * Turns the bytes a station sends into messages and builds the command lines sent to it. Bytes
 * enter through EcosLineReader::feed, which cuts them into lines for handle_line: a header opens
 * current_, rows add to it, and an END line moves the finished message out. Below that,
 * split_ecos_top_level cuts a text at separators outside brackets and quotes, and the option and
 * command parsers work on its pieces. Failures travel up as error texts. The reader keeps an
 * unfinished line and an open message between calls, so it needs one stream's bytes in order, and
 * reset() before another stream.
 */
#include "stations/ecos/ecos_protocol.h"

#include <utility>

namespace ferrovanta::ecos {

namespace {

// Lies above U+10FFFF, so no decoded character equals it, and a test such as cp.value == U',' is
// false for bad bytes without a check of its own.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct CodePoint {
    char32_t value;    // kInvalid for a byte that starts no valid sequence
    std::size_t size;  // bytes taken: the sequence, or the maximal invalid part
};

// Strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF). An
// invalid sequence takes its maximal valid-looking prefix, at least one byte,
// so that each gets exactly one replacement character.
CodePoint decode_at(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t need;
    // Four lead bytes narrow the range of the byte after them: E0 and F0 raise the lower bound
    // against overlongs, ED lowers the upper one against surrogates, and F4 lowers it to end at
    // U+10FFFF. ED A0 therefore fails at k = 1, and ED alone is the invalid part.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        // Lone continuation bytes, C0, C1 and F5 to FF end up here and take one byte each.
        return {kInvalid, 1};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // A sequence cut off by the end of the text takes the bytes that are there: E2 82 at the
        // end is one invalid part of size 2.
        if (i + k >= s.size()) return {kInvalid, k};
        const unsigned char c = b(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        // The byte that does not fit is not counted, so the caller resumes at it: E2 82 41 gives
        // an invalid part of two bytes and then 'A'.
        if (c < min || c > max) return {kInvalid, k};
        // Each continuation byte adds six bits: for E2 82 AC the value goes from 0x2 to 0x82 to
        // 0x20AC.
        value = (value << 6) | (c & 0x3F);
    }
    return {value, need + 1};
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A long text is cut, at a character's start, and its length given: error
// texts go into the log, and a station may send lines of any length.
std::string single_quoted(std::string_view s) {
    if (s.size() <= kEcosQuotedBytes) return "'" + std::string(s) + "'";
    std::size_t cut = kEcosQuotedBytes;
    // s[cut] is the first byte left out, in range because s is longer than the limit. While it is
    // a continuation byte the cut moves back, so a character across the limit is dropped whole.
    // Three steps cover a four-byte character and bound the loss in text that is not UTF-8.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80; ++back) --cut;
    return "'" + std::string(s.substr(0, cut)) + "\u2026' (" + std::to_string(s.size()) + " bytes)";
}

std::optional<std::uint32_t> parse_digits(std::string_view s, unsigned base) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Catches a lone "+" as well as an empty text.
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + d;
        // Checked after every digit, so value is at most 32 bits wide before the next step and the
        // 64-bit product cannot wrap, however many digits follow. 4294967296 is refused at its
        // last digit, 4294967295 passes.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool is_ecos_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_ecos_text(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const CodePoint cp = decode_at(text, begin);
        if (cp.value == kInvalid || !is_ecos_white_space(cp.value)) break;
        begin += cp.size;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // The last character starts at most three continuation bytes back.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The decoder sees nothing past end, and the character must reach exactly to end. With 'a'
        // followed by a stray 0x80, start walks back to 'a', whose size 1 falls short of end, and
        // the trimming stops.
        const CodePoint cp = decode_at(text.substr(0, end), start);
        if (cp.value == kInvalid || start + cp.size != end || !is_ecos_white_space(cp.value)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const CodePoint cp = decode_at(bytes, i);
        if (cp.value == kInvalid) {
            // U+FFFD in UTF-8. Three bytes may stand for one, so the result can be longer than the
            // input and outgrow the reserved size.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(i, cp.size));
        }
        i += cp.size;
    }
    return out;
}

std::optional<std::uint32_t> parse_ecos_number(std::string_view text) {
    const std::string_view t = trim_ecos_text(text);
    // "0x1F" gives 31; "0x" alone leaves no digits and gives none.
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return parse_digits(t.substr(2), 16);
    return parse_digits(t, 10);
}

// Goes through the text one decoded character at a time but copies the raw bytes, so invalid ones
// reach the pieces unchanged. With Comma, addr[3], name["a,b"] gives two pieces, because the
// second comma is inside brackets and quotes. An empty text gives an empty list, not an error.
Result<std::vector<std::string>> split_ecos_top_level(std::string_view text, EcosSeparator separator) {
    std::vector<std::string> pieces;
    std::string piece;
    int depth = 0;
    bool in_string = false;
    const auto end_piece = [&] {
        const std::string_view trimmed = trim_ecos_text(piece);
        // "1,,2" gives two pieces, so a piece's index does not tell its place in the text.
        if (!trimmed.empty()) pieces.emplace_back(trimmed);
        piece.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint cp = decode_at(text, i);
        const std::string_view raw = text.substr(i, cp.size);
        i += cp.size;
        // Inside quotes only the next quote matters; brackets and separators are plain text. A
        // doubled quote closes the string and reopens it at once, so "a""b" stays one piece, and
        // parse_ecos_option reduces the pair later.
        if (in_string) {
            piece.append(raw);
            if (cp.value == U'"') in_string = false;
            continue;
        }
        const bool is_separator = separator == EcosSeparator::Comma
                                      ? cp.value == U','
                                      : cp.value != kInvalid && is_ecos_white_space(cp.value);
        if (cp.value == U'"') {
            piece.append(raw);
            in_string = true;
        } else if (cp.value == U'[') {
            piece.append(raw);
            ++depth;
        } else if (cp.value == U']') {
            // Refused on the spot, so depth never turns negative and "a][b" cannot balance out.
            if (depth == 0) return Err("unbalanced ']' in " + single_quoted(text));
            piece.append(raw);
            --depth;
        } else if (is_separator && depth == 0) {
            end_piece();
        } else {
            piece.append(raw);
        }
    }
    if (in_string) return Err("unterminated string in " + single_quoted(text));
    if (depth > 0) return Err("unbalanced '[' in " + single_quoted(text));
    end_piece();
    return pieces;
}

// The first '[' ends the name and the last character must be ']'; without brackets the whole token
// is the name. func[3, 1] gives the name func and the arguments 3 and 1.
Result<EcosOption> parse_ecos_option(std::string_view token) {
    const std::string_view t = trim_ecos_text(token);
    const auto invalid = [&] { return Err("invalid option " + single_quoted(t)); };
    const std::size_t open = t.find('[');
    if (open == std::string_view::npos) {
        if (t.empty() || t.find(']') != std::string_view::npos) return invalid();
        return EcosOption{std::string(t), {}};
    }
    // Past this test the ']' lies behind the '[', so the length t.size() - open - 2 below cannot
    // wrap.
    if (open + 1 == t.size() || t.back() != ']') return invalid();
    const std::string_view name = trim_ecos_text(t.substr(0, open));
    if (name.empty()) return invalid();
    // Only the outer brackets are taken off. Brackets within are checked by the split: a[1][2]
    // leaves 1][2, which it refuses.
    auto args = split_ecos_top_level(t.substr(open + 1, t.size() - open - 2), EcosSeparator::Comma);
    if (!args) return Err(std::move(args).error());
    for (std::string& arg : *args) {
        if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') continue;
        std::string unquoted;
        // Copies the inside of the quotes and reduces each doubled quote to one: "a""b" becomes
        // a"b. The bound i + 2 keeps the closing quote from being taken as the second half of a
        // pair.
        for (std::size_t i = 1; i + 1 < arg.size(); ++i) {
            unquoted += arg[i];
            if (arg[i] == '"' && i + 2 < arg.size() && arg[i + 1] == '"') ++i;
        }
        arg = std::move(unquoted);
    }
    return EcosOption{std::string(name), std::move(*args)};
}

Result<std::vector<EcosOption>> parse_ecos_options(const std::vector<std::string>& tokens) {
    std::vector<EcosOption> options;
    options.reserve(tokens.size());
    for (const std::string& token : tokens) {
        auto option = parse_ecos_option(token);
        if (!option) return Err(std::move(option).error());
        options.push_back(std::move(*option));
    }
    return options;
}

// Reads get(1, status) as the name get, the object id 1 and the option status. The id is required
// and comes first; whatever follows it must parse as options.
Result<EcosCommand> parse_ecos_command(std::string_view text) {
    const std::string_view t = trim_ecos_text(text);
    const std::size_t open = t.find('(');
    if (open == std::string_view::npos) return Err("not a command: " + single_quoted(t));
    if (t.back() != ')' || open + 1 == t.size()) return Err("missing ')' in " + single_quoted(t));
    const std::string_view name = trim_ecos_text(t.substr(0, open));
    // Starts false for an empty name, which the loop would otherwise let through.
    bool letters = !name.empty();
    for (char c : name) letters = letters && is_ascii_letter(c);
    if (!letters) return Err("invalid command name in " + single_quoted(t));
    auto args = split_ecos_top_level(t.substr(open + 1, t.size() - open - 2), EcosSeparator::Comma);
    if (!args) return Err(std::move(args).error());
    if (args->empty()) return Err("missing object id in " + single_quoted(t));
    const auto id = parse_ecos_number(args->front());
    if (!id) return Err("invalid object id " + single_quoted(args->front()) + " in " + single_quoted(t));
    // With the id gone, the remaining arguments are exactly the options.
    args->erase(args->begin());
    auto options = parse_ecos_options(*args);
    if (!options) return Err(std::move(options).error());
    return EcosCommand{std::string(name), *id, std::move(*options)};
}

// ---------------------------------------------------------------- reader

std::vector<EcosReadResult> EcosLineReader::feed(std::string_view bytes) {
    std::vector<EcosReadResult> results;
    std::size_t start = 0;
    // An overflow in handle_line ends the loop, so the rest of these bytes is dropped, and later
    // calls return nothing until reset().
    while (start < bytes.size() && !overflowed_) {
        const std::size_t lf = bytes.find('\n', start);
        const bool ended = lf != std::string_view::npos;
        // From "ab\ncd" the first turn takes "ab" as a finished line; the second puts "cd" into
        // buffer_, where it waits for its line feed.
        const std::string_view piece = bytes.substr(start, (ended ? lf : bytes.size()) - start);
        start = ended ? lf + 1 : bytes.size();
        if (discarding_) {
            discarding_ = !ended;
            continue;
        }
        if (buffer_.size() + piece.size() > kMaxEcosLineBytes) {
            // Dropped whole, whether its end came or not: what the reader
            // keeps must not depend on how the bytes were cut.
            buffer_.clear();
            discarding_ = !ended;
            // Reported once, when the cap is passed. Later parts of the same line meet discarding_
            // above and add no further error.
            results.push_back(Err("line longer than " + std::to_string(kMaxEcosLineBytes) + " bytes"));
            continue;
        }
        buffer_.append(piece);
        if (!ended) break;
        std::string line = std::move(buffer_);
        // A moved-from string has no specified content, so it is emptied explicitly before the
        // next line is gathered.
        buffer_.clear();
        if (auto result = handle_line(line)) results.push_back(std::move(*result));
    }
    if (overflowed_) {
        buffer_.clear();
        current_.reset();
    }
    return results;
}

void EcosLineReader::reset() {
    buffer_.clear();
    current_.reset();
    // Left set, it would swallow the first line of the next stream up to its line feed.
    discarding_ = false;
    overflowed_ = false;
}

std::optional<std::string> begin_ecos_message(EcosLineReader& reader, EcosHeader header, std::string_view line) {
    // Noted before the assignment below, which drops the old message and its rows. The new message
    // is open even when an error comes back, so the caller reports it and reads on.
    const bool was_open = reader.current_.has_value();
    reader.current_ = EcosMessage{std::move(header), {}, 0, {}};
    if (was_open) return "message without an end before " + single_quoted(line);
    return std::nullopt;
}

// Gives a result only for a finished message or an error; blank lines, accepted headers and good
// rows give none.
std::optional<EcosReadResult> EcosLineReader::handle_line(std::string_view raw) {
    std::string line = decode_utf8_lossy(raw);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const std::string_view trimmed = trim_ecos_text(line);
    if (trimmed.empty()) return std::nullopt;

    if (trimmed.size() > 1 && trimmed.front() == '<' && trimmed.back() == '>') {
        const std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
        std::optional<EcosHeader> header;
        if (inner.starts_with("REPLY ")) {
            header = EcosReply{std::string(trim_ecos_text(inner.substr(6)))};
        } else if (inner.starts_with("EVENT ")) {
            const auto id = parse_ecos_number(inner.substr(6));
            if (!id) return Err("invalid event header " + single_quoted(line));
            header = EcosEvent{*id};
        } else if (inner.starts_with("END ")) {
            if (!current_) return Err("end outside a message: " + single_quoted(line));
            // Taken out before the code is parsed, so an invalid END closes the message too and
            // later rows cannot join it.
            EcosMessage message = std::move(*current_);
            current_.reset();
            const std::string_view rest = inner.substr(4);
            // "0 (OK)" gives the code 0 and the text OK. Without a space, substr(0, npos) below
            // takes all of it as the code and the text stays empty.
            const std::size_t space = rest.find(' ');
            std::string_view text;
            if (space != std::string_view::npos) {
                text = trim_ecos_text(rest.substr(space + 1));
                while (!text.empty() && text.front() == '(') text.remove_prefix(1);
                while (!text.empty() && text.back() == ')') text.remove_suffix(1);
            }
            const auto code = parse_ecos_number(rest.substr(0, space));
            if (!code) return Err("invalid end " + single_quoted(line));
            message.code = *code;
            message.text = std::string(text);
            return EcosReadResult(std::move(message));
        }
        // A line in angle brackets with another keyword has no header here and falls through to
        // the row code, which reports it because '<' starts no number.
        if (header) {
            if (auto error = begin_ecos_message(*this, std::move(*header), line)) return Err(std::move(*error));
            return std::nullopt;
        }
    }

    if (!current_) return Err("line outside a message: " + single_quoted(line));
    auto row_error = [&](const std::string& detail) { return Err(detail + ": " + single_quoted(line)); };
    auto pieces = split_ecos_top_level(trimmed, EcosSeparator::WhiteSpace);
    // A bad row is reported but leaves current_ open, so the END line still delivers the message
    // with its other rows.
    if (!pieces) return row_error(pieces.error());
    if (pieces->empty()) return row_error("empty line");
    const auto id = parse_ecos_number(pieces->front());
    if (!id) return row_error("invalid object id " + single_quoted(pieces->front()) + " in " + single_quoted(trimmed));
    pieces->erase(pieces->begin());
    auto options = parse_ecos_options(*pieces);
    if (!options) return row_error(options.error());
    // Tested after parsing, so only good rows count: 65536 of them fit and the next one overflows.
    // The flag then makes feed stop and empty the reader.
    if (current_->rows.size() >= kMaxEcosMessageRows) {
        overflowed_ = true;
        current_.reset();
        return Err("message longer than " + std::to_string(kMaxEcosMessageRows) + " rows");
    }
    current_->rows.push_back(EcosRow{*id, std::move(*options)});
    return std::nullopt;
}

// ---------------------------------------------------------------- commands

namespace {
std::string id_text(std::uint32_t id) { return std::to_string(id); }
}  // namespace

// The builders check neither ids nor values; ecos_send_line adds the line feed.
std::string ecos_request_view(std::uint32_t id) { return "request(" + id_text(id) + ", view)"; }
std::string ecos_query_locomotives() { return "queryObjects(" + id_text(kLocomotiveManager) + ", addr, protocol)"; }
std::string ecos_query_s88_modules() { return "queryObjects(" + id_text(kS88Manager) + ", ports)"; }
std::string ecos_get_status() { return "get(" + id_text(kBaseObject) + ", status)"; }
std::string ecos_get_state(std::uint32_t id) { return "get(" + id_text(id) + ", state)"; }
std::string ecos_request_control(std::uint32_t id) { return "request(" + id_text(id) + ", control, force)"; }
std::string ecos_release_control(std::uint32_t id) { return "release(" + id_text(id) + ", control)"; }
std::string ecos_set_direction(std::uint32_t id, bool forward) {
    return "set(" + id_text(id) + ", dir[" + (forward ? "0" : "1") + "])";
}
std::string ecos_set_speed_step(std::uint32_t id, std::uint32_t step) {
    // The step goes out as given; for drive orders ecos_convert_speed has already limited it.
    return "set(" + id_text(id) + ", speedstep[" + std::to_string(step) + "])";
}
std::string ecos_set_stop(std::uint32_t id) { return "set(" + id_text(id) + ", stop)"; }
std::string ecos_set_go() { return "set(" + id_text(kBaseObject) + ", go)"; }
std::string ecos_set_function(std::uint32_t id, std::uint32_t number, bool on) {
    // For the id 1000, function 3 and on, this gives set(1000, func[3, 1]).
    return "set(" + id_text(id) + ", func[" + std::to_string(number) + ", " + (on ? "1" : "0") + "])";
}
std::string ecos_set_switch(std::uint32_t address, char letter) {
    // The address 12 with 'g' gives set(11, switch[DCC12g]).
    return "set(" + id_text(kSwitchManager) + ", switch[DCC" + std::to_string(address) + letter + "])";
}

}  // namespace ferrovanta::ecos
