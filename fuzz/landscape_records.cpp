// The landscape readers on arbitrary text, on both routes, and the baseboard
// check on whatever they accept: no crash, no read past a grid, what the text
// route accepts the value route accepts too, what was read is written back to
// text that reads to the same records, and a checked baseboard passes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "baseboard/baseboard.h"
#include "baseboard/baseboard_json.h"
#include "json/reader.h"
#include "json/writer.h"
#include "route_rules.h"
#include "scenery/scenery_json.h"

namespace ferrovanta {
namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void scenery(std::string_view text) {
    auto from_text = from_json_text<Scenery>(text);
    auto value = parse_json(text);
    if (!value) {
        check(!from_text || parser_may_refuse_what_the_text_route_skips(text));
        return;
    }
    auto from_value = scenery_from_value(*value);
    if (!from_text) return;  // the value route may still accept (a repeated key)
    check(from_value.has_value());
    const Scenery& s = *from_text;
    if (s.terrain) check(s.terrain->heights.size() == std::size_t{s.terrain->cols} * s.terrain->rows);

    std::string out;
    JsonWriter w(out);
    write_scenery_json(s, w);
    auto back = from_json_text<Scenery>(out);
    check(back.has_value());
    check(back->objects.size() == s.objects.size() && back->structures == s.structures);
    check(back->terrain.has_value() == s.terrain.has_value());
}

void baseboard(std::string_view text) {
    auto from_text = from_json_text<std::optional<Baseboard>>(text);
    auto value = parse_json(text);
    if (!value) {
        check(!from_text || parser_may_refuse_what_the_text_route_skips(text));
        return;
    }
    auto from_value = baseboard_from_value(*value);
    if (!from_text) return;
    check(from_value.has_value());

    auto terrain = new_terrain(-37.5, 12.25, 5, 40, 30);
    auto checked = validate_baseboard(*from_text, *terrain);
    if (checked && checked->terrain) {
        const Terrain& t = *checked->terrain;
        check(t.heights.size() == std::size_t{t.cols} * t.rows);
        check(t.free.empty() || t.free.size() == t.heights.size());
    }
    if (checked && checked->baseboard) {
        check(checked->baseboard->edge_margins.size() == checked->baseboard->outline.size());
        check(validate_baseboard(checked->baseboard, std::nullopt).has_value());
    }
}

}  // namespace
}  // namespace ferrovanta

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ferrovanta::scenery(text);
    ferrovanta::baseboard(text);
    return 0;
}
