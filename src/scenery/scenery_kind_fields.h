/*
 * Turns a kind into a sequence of calls on a receiver: the tag first, then one call per field,
 * each method chosen by the field's type. The receiver is a template parameter without a base
 * class, so its methods are bound at compile time and its form of output is its own affair. The
 * order of the calls is the order of the members in the output, so moving a line here changes the
 * written form.
 */
#pragma once
// One walk over a scenery kind's fields in declared order, shared by the text
// writer and the event value so the two forms cannot drift apart.

#include <type_traits>
#include <variant>

#include "scenery/scenery_kind.h"

namespace ferrovanta::detail {

// `out` receives tag(name), then per field one of number, integer, text,
// boolean, points, variants or choice(key, name).
template <class Out>
void each_scenery_kind_field(const SceneryKind& kind, Out& out) {
    out.tag(scenery_kind_name(kind));
    // The lambda is compiled for every alternative, so a receiver needs all the methods used
    // below, even if it only ever meets houses.
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // k is a const reference, hence the decay before comparing types. The branches not
            // taken are discarded at compile time; with a plain if, k.floors would fail to compile
            // for a Tree.
            if constexpr (std::is_same_v<K, SceneryKind::House>) {
                out.number("width", k.width);
                out.number("depth", k.depth);
                out.integer("floors", k.floors);
                out.number("floor_height", k.floor_height);
                // The enum is resolved to its name here, so the receiver gets choice("roof",
                // "Gable") and needs no table.
                out.choice("roof", enum_name(k.roof, kRoofShapeNames));
                out.number("roof_pitch", k.roof_pitch);
                out.text("wall_color", k.wall_color);
                out.text("roof_color", k.roof_color);
            } else if constexpr (std::is_same_v<K, SceneryKind::Tree>) {
                out.choice("variant", enum_name(k.variant, kTreeVariantNames));
                out.number("height", k.height);
                out.text("color", k.color);
                out.integer("seed", k.seed);
            } else if constexpr (std::is_same_v<K, SceneryKind::Forest>) {
                out.points("outline", k.outline);
                out.number("density", k.density);
                // Unlike choice, this hands over the raw enum values, so the receiver has to look
                // up each name in kTreeVariantNames itself.
                out.variants("variants", k.variants);
                out.number("min_height", k.min_height);
                out.number("max_height", k.max_height);
                out.integer("seed", k.seed);
            } else if constexpr (std::is_same_v<K, SceneryKind::Road>) {
                out.points("points", k.points);
                out.number("width", k.width);
                out.text("color", k.color);
                out.boolean("smooth", k.smooth);
                out.choice("center_line", enum_name(k.center_line, kRoadLineNames));
                out.boolean("edge_lines", k.edge_lines);
            } else if constexpr (std::is_same_v<K, SceneryKind::Fence>) {
                out.points("points", k.points);
                out.choice("style", enum_name(k.style, kFenceStyleNames));
                out.number("height", k.height);
                out.number("post_spacing", k.post_spacing);
            } else if constexpr (std::is_same_v<K, SceneryKind::River>) {
                out.points("points", k.points);
                out.number("width", k.width);
                out.number("depth", k.depth);
                out.text("color", k.color);
                out.boolean("smooth", k.smooth);
            } else {
                // An eighth alternative would fall into this branch; the assertion stops the build
                // instead of letting it pass as a lake. A field added to an existing struct is not
                // caught this way.
                static_assert(std::is_same_v<K, SceneryKind::Lake>);
                out.points("outline", k.outline);
                out.number("depth", k.depth);
                out.text("color", k.color);
                out.boolean("smooth", k.smooth);
            }
        },
        kind.value);
}

}  // namespace ferrovanta::detail
