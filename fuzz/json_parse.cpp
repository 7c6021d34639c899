// The JSON parser on arbitrary bytes: no crash, and whatever it accepts is
// written back (compact and pretty) to text that parses to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = parse_json(text);
    if (!v) return 0;
    const std::string compact = to_json_text(*v);
    auto again = parse_json(compact);
    if (!again || !(*again == *v)) std::abort();
    std::string pretty;
    JsonWriter w(pretty, JsonStyle::Pretty);
    write_json_value(w, *v);
    auto third = parse_json(pretty);
    if (!third || !(*third == *v)) std::abort();
    // The text route skips any value it does not read.
    auto skipped = read_json_text(text, [](JsonIn& in) { return in.skip(); });
    if (!skipped) std::abort();
    return 0;
}
