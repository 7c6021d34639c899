// The track network reader on arbitrary text, on both routes: no crash, a text
// the text route accepts is accepted by the value route with the same network
// (unless the parser refuses what the text route skipped: route_rules.h), and
// a network read is written back (compact and pretty) to text that reads to
// the same network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "infra/infrastructure.h"
#include "json/reader.h"
#include "json/writer.h"
#include "route_rules.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto by_text = read_infrastructure_str(text);
    auto parsed = parse_json(text);
    if (parsed) (void)read_infrastructure_value(*parsed);
    if (!by_text) return 0;
    if (!parsed) {
        if (!parser_may_refuse_what_the_text_route_skips(text)) std::abort();
        return 0;
    }
    auto by_value = read_infrastructure_value(*parsed);
    if (!by_value) std::abort();
    const std::string compact = to_json(*by_text);
    if (to_json(*by_value) != compact) std::abort();
    for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        auto back = read_infrastructure_str(to_json(*by_text, style));
        if (!back || to_json(*back) != compact) std::abort();
    }
    return 0;
}
