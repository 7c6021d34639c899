// The collection reader on arbitrary text, on both routes: no crash, a text
// the text route accepts is accepted by the value route with the same result
// (unless the parser refuses what the text route skipped: route_rules.h), and
// what was read is written back to text that reads to the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/entity_manager.h"
#include "json/reader.h"
#include "json/writer.h"
#include "route_rules.h"

namespace ferrovanta {
namespace {

struct Item {
    std::uint32_t id = 0;
    double length = 0;
    std::optional<std::string> label;
    std::uint16_t address = 3;
    std::vector<float> heights;
    std::size_t kind = 0;  // "Binary", "Discrete", "Mapping"
    bool operator==(const Item&) const = default;
};

constexpr std::string_view kKinds[] = {"Binary", "Discrete", "Mapping"};

JsonResult<void> json_read(JsonIn& in, Item& item) {
    static constexpr JsonField kFields[] = {
        {"id"},
        {"length", JsonFieldKind::Required, {"len"}},
        {"label", JsonFieldKind::Optional},
        {"address", JsonFieldKind::Defaulted},
        {"heights", JsonFieldKind::Defaulted},
        {"kind", JsonFieldKind::Defaulted},
    };
    static constexpr JsonRecordSpec kSpec{"struct Item", kFields};
    return in.read_record(kSpec, [&](JsonIn& f, std::size_t i) -> JsonResult<void> {
        switch (i) {
            case 0: return f.read(item.id);
            case 1: return f.read(item.length);
            case 2: return f.read(item.label);
            case 3: return f.read(item.address);
            case 4: return f.read(item.heights);
            default: {
                auto k = f.read_unit_enum(kKinds);
                if (!k) return Err(std::move(k).error());
                item.kind = *k;
                return {};
            }
        }
    });
}

void json_write(JsonWriter& w, const Item& item) {
    w.begin_object();
    json_write_id_field(w, item.id);
    w.field_f64("length", item.length);
    w.key("label");
    json_write(w, item.label);
    json_write_u16_field(w, "address", item.address);
    w.key("heights");
    json_write(w, item.heights);
    w.field_string("kind", kKinds[item.kind]);
    w.end_object();
}

using Items = EntityManager<std::uint32_t, Item>;

}  // namespace
}  // namespace ferrovanta

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto by_text = from_json_text<Items>(text);
    auto parsed = parse_json(text);
    if (parsed) (void)from_json_value<Items>(*parsed);
    if (!by_text) return 0;
    if (!parsed) {
        if (!parser_may_refuse_what_the_text_route_skips(text)) std::abort();
        return 0;
    }
    auto by_value = from_json_value<Items>(*parsed);
    if (!by_value || !(*by_value == *by_text)) std::abort();
    for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        const std::string written = to_json(*by_text, style);
        auto back = from_json_text<Items>(written);
        if (!back || !(*back == *by_text)) std::abort();
    }
    return 0;
}
