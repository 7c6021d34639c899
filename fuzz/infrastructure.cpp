// The track network reader on arbitrary text, on both routes: no crash, a text
// the text route accepts and that parses is accepted by the value route with
// the same network,
// and a network read is written back (compact and pretty) to text that reads
// to the same network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "infra/infrastructure.h"
#include "json/reader.h"
#include "json/writer.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto by_text = read_infrastructure_str(text);
    auto parsed = parse_json(text);
    if (parsed) (void)read_infrastructure_value(*parsed);
    // Skipped members are only checked for syntax on the text route, so a number
    // out of range there is not refused, while parsing to a value refuses it.
    if (!by_text || !parsed) return 0;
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
