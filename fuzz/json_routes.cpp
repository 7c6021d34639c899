// The fast scanner against the strict reader on arbitrary bytes. Whatever the
// fast scanner reads (a value, or a whole project's records with the text or
// the value route's rules), the strict reader reads too, to the same result;
// and a whole read, which falls back to the strict reader when the scanner
// declines, gives exactly the strict reader's outcome, error text included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/padded_text.h"
#include "json/reader.h"
#include "json/value.h"
#include "project/project.h"
#include "project/snapshot_text.h"

using namespace ferrovanta;

namespace {

std::string compact(const Project& p) {
    std::string out;
    if (!write_project_json_compact(p, out)) out = "(not writable)";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Values: the fast parse is the strict parse whenever it answers.
    auto strict_value = parse_json_strict(text);
    if (auto fast_value = parse_json_fast(text)) {
        if (!strict_value || to_json_text(*fast_value) != to_json_text(*strict_value)) std::abort();
    }
    auto whole_value = parse_json(text);
    if (whole_value.has_value() != strict_value.has_value()) std::abort();
    if (!whole_value && whole_value.error() != strict_value.error().text()) std::abort();

    // Records: a project's document on both halves of the reader.
    Project fast, strict;
    const bool fast_read = read_json_text_fast(text, [&](JsonIn& in) { return json_read(in, fast.document()); });
    auto strict_read = read_json_text_strict(text, [&](JsonIn& in) { return json_read(in, strict.document()); });
    if (fast_read && (!strict_read || compact(fast) != compact(strict))) std::abort();
    // The same records with the value route's rules, against the parsed value.
    Project fast_value_rules;
    if (read_json_value_fast(text, [&](JsonIn& in) { return json_read(in, fast_value_rules.document()); })) {
        if (!strict_value) std::abort();
        Project from_value;
        auto r = read_json_value(*strict_value, [&](JsonIn& in) { return json_read(in, from_value.document()); });
        if (!r || compact(fast_value_rules) != compact(from_value)) std::abort();
    }
    auto whole = read_project_str(text);
    if (whole.has_value() != strict_read.has_value()) std::abort();
    if (!whole && whole.error() != strict_read.error()) std::abort();
    if (whole && compact(*whole) != compact(strict)) std::abort();
    // A snapshot kept with room after its end is parsed where it lies, to the
    // same outcome.
    auto padded = read_project_snapshot(padded_json_text(text));
    if (padded.has_value() != whole.has_value()) std::abort();
    if (!padded && padded.error() != whole.error()) std::abort();
    if (padded && compact(*padded) != compact(*whole)) std::abort();
    return 0;
}
