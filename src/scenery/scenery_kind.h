/*
 * Models a scenery object's kind as a variant over seven plain structs, with the name tables that
 * tie enumerators and variant alternatives to their JSON text. Each struct is followed by a
 * JsonDescription record pairing JSON member names with member pointers. The tables are joined to
 * the enums and to the variant by position alone, so a reorder or insertion on one side has to be
 * made on the other as well. Equality is defaulted from the points up to the whole kind, so two
 * kinds compare equal only field by field.
 */
#pragma once
// What a scenery object is: one of seven kinds, each with its own sizes and
// shape, and the plain choices they use.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.h"

namespace ferrovanta {

// Enumerators count from zero and serve as indexes into kRoofShapeNames: Gable is 1 and
// kRoofShapeNames[1] is "Gable". The same pairing holds for the enums below and their tables.
enum class RoofShape : std::uint8_t { Flat, Gable, Hip };
enum class TreeVariant : std::uint8_t { Conifer, Deciduous, Poplar, Bush };
enum class RoadLine : std::uint8_t { None, Dashed, Solid };
enum class FenceStyle : std::uint8_t { Wood, Picket, Wire, Wall, Hedge };
// How a track is carried; "None" is a stored choice (neither structure nor
// portal), unlike a track without an entry, which is left to the automatic choice.
enum class StructureKind : std::uint8_t { Embankment, Piers, Viaduct, Cutting, Tunnel, None };

// Names in variant order; a value's name is names[index].
inline constexpr std::array<std::string_view, 3> kRoofShapeNames{"Flat", "Gable", "Hip"};
inline constexpr std::array<std::string_view, 4> kTreeVariantNames{"Conifer", "Deciduous", "Poplar", "Bush"};
// "None" is index 0 here but index 5 in kStructureKindNames, so the same text gives a different
// number depending on the table it is looked up in.
inline constexpr std::array<std::string_view, 3> kRoadLineNames{"None", "Dashed", "Solid"};
inline constexpr std::array<std::string_view, 5> kFenceStyleNames{"Wood", "Picket", "Wire", "Wall", "Hedge"};
// The array length is written out, so an enumerator added without raising it has no entry, and one
// raised without a new text gets an empty name.
inline constexpr std::array<std::string_view, 6> kStructureKindNames{"Embankment", "Piers", "Viaduct",
                                                                      "Cutting",    "Tunnel", "None"};

// Nothing in the types ties an enum to its own table: N is deduced from whichever array is passed,
// so the caller has to pair them correctly.
template <class Enum, std::size_t N>
constexpr std::string_view enum_name(Enum v, const std::array<std::string_view, N>& names) {
    // The index is not checked, so v must be a declared enumerator; a number cast to the enum from
    // elsewhere could read past the table. RoofShape::Hip is 2 and gives "Hip". The view refers to
    // a string literal, so it stays valid for the whole run.
    return names[static_cast<std::size_t>(v)];
}

// Exact, case-sensitive match; none for any other text.
template <class Enum, std::size_t N>
constexpr std::optional<Enum> enum_from_name(std::string_view name, const std::array<std::string_view, N>& names) {
    // The position of the match becomes the enum value: "Gable" matches at i = 1 and returns
    // RoofShape::Gable, while "gable" matches nothing. Enum cannot be deduced from the arguments,
    // so callers name it, as in enum_from_name<RoofShape>(text, kRoofShapeNames).
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// The plain choices: "Name", or {"Name": null} / {"Name": {}} when read (they
// sit in a kind's buffered content: judged as values on both routes).
void json_write(JsonWriter& w, RoofShape v);
JsonResult<void> json_read(JsonIn& in, RoofShape& v);
JsonValue json_value(RoofShape v);
void json_write(JsonWriter& w, TreeVariant v);
JsonResult<void> json_read(JsonIn& in, TreeVariant& v);
JsonValue json_value(TreeVariant v);
void json_write(JsonWriter& w, RoadLine v);
JsonResult<void> json_read(JsonIn& in, RoadLine& v);
JsonValue json_value(RoadLine v);
void json_write(JsonWriter& w, FenceStyle v);
JsonResult<void> json_read(JsonIn& in, FenceStyle& v);
JsonValue json_value(FenceStyle v);
// "Name" or {"Name": null}.
void json_write(JsonWriter& w, StructureKind v);
JsonResult<void> json_read(JsonIn& in, StructureKind& v);
JsonValue json_value(StructureKind v);

// A point of a line or outline, in the object's own frame; z is a height in mm.
struct SceneryPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // Coordinates are compared exactly, without a tolerance. A point holding NaN is unequal even
    // to itself, and 0.0 equals -0.0.
    friend bool operator==(const SceneryPoint&, const SceneryPoint&) = default;
};

// Read only inside a kind's buffered content, where a point array that is too
// long is refused by its field count on both routes.
template <>
struct JsonDescription<SceneryPoint> {
    // Only z is marked Defaulted, with 0.0 as its member initializer; x and y are plain fields.
    static constexpr auto record = json_record("struct SceneryPoint",  //
                                               json_field("x", &SceneryPoint::x),
                                               json_field("y", &SceneryPoint::y),
                                               json_field("z", &SceneryPoint::z, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(SceneryPoint);

// The variants, declared apart so that their member defaults are complete
// where the variant needs them.
struct SceneryHouse {
    double width = 0.0;
    double depth = 0.0;
    // Eight bits limit the stored count to 0 through 255.
    std::uint8_t floors = 0;
    double floor_height = 0.0;
    RoofShape roof = RoofShape::Flat;
    double roof_pitch = 0.0;
    std::string wall_color;
    std::string roof_color;
    friend bool operator==(const SceneryHouse&, const SceneryHouse&) = default;
};

// An explicit specialization has to be declared before anything would instantiate the primary
// template for the same type, so the record stays directly behind its struct, ahead of any use.
template <>
struct JsonDescription<SceneryHouse> {
    // Members, this record and the walk in scenery_kind_fields.h list the same fields in the same
    // order. A new field needs an entry in all three, under the same JSON name, or what is written
    // and what is read will differ.
    static constexpr auto record =
        json_record("struct variant SceneryKind::House",  //
                    json_field("width", &SceneryHouse::width),
                    json_field("depth", &SceneryHouse::depth),
                    json_field("floors", &SceneryHouse::floors),
                    json_field("floor_height", &SceneryHouse::floor_height),
                    json_field("roof", &SceneryHouse::roof),
                    json_field("roof_pitch", &SceneryHouse::roof_pitch),
                    json_field("wall_color", &SceneryHouse::wall_color),
                    json_field("roof_color", &SceneryHouse::roof_color));
};
FV_JSON_RECORD(SceneryHouse);
struct SceneryTree {
    TreeVariant variant = TreeVariant::Conifer;
    double height = 0.0;
    std::string color;
    std::uint32_t seed = 0;
    friend bool operator==(const SceneryTree&, const SceneryTree&) = default;
};

template <>
struct JsonDescription<SceneryTree> {
    // The seed is the one Defaulted field here; unlike a road's color, a tree's color is a plain
    // field.
    static constexpr auto record =
        json_record("struct variant SceneryKind::Tree",  //
                    json_field("variant", &SceneryTree::variant),
                    json_field("height", &SceneryTree::height),
                    json_field("color", &SceneryTree::color),
                    json_field("seed", &SceneryTree::seed, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(SceneryTree);
// The forest stores what its trees are drawn from, not the trees themselves. With a density of
// 0.02, an outline enclosing 500 square metres stands for about 10 trees.
struct SceneryForest {
    std::vector<SceneryPoint> outline;
    double density = 0.0;  // trees per square metre
    // A vector rather than a set: order and repeated entries are kept, and both count in the
    // equality comparison.
    std::vector<TreeVariant> variants;
    double min_height = 0.0;
    double max_height = 0.0;
    std::uint32_t seed = 0;
    friend bool operator==(const SceneryForest&, const SceneryForest&) = default;
};

template <>
struct JsonDescription<SceneryForest> {
    static constexpr auto record =
        json_record("struct variant SceneryKind::Forest",  //
                    json_field("outline", &SceneryForest::outline),
                    json_field("density", &SceneryForest::density),
                    json_field("variants", &SceneryForest::variants),
                    json_field("min_height", &SceneryForest::min_height),
                    json_field("max_height", &SceneryForest::max_height),
                    json_field("seed", &SceneryForest::seed, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(SceneryForest);
struct SceneryRoad {
    std::vector<SceneryPoint> points;
    double width = 0.0;
    // Road is the only kind whose color has a non-empty initializer, and also the only one whose
    // color field is marked Defaulted. The two belong together: changing the text here changes
    // what the default stands for.
    std::string color = "#4b4f55";
    bool smooth = false;
    RoadLine center_line = RoadLine::None;
    bool edge_lines = false;
    friend bool operator==(const SceneryRoad&, const SceneryRoad&) = default;
};

template <>
struct JsonDescription<SceneryRoad> {
    // The four Defaulted fields rest on their member initializers: the color above, no smoothing,
    // no centre line and no edge lines. Changing an initializer therefore also touches roads
    // stored without that field.
    static constexpr auto record =
        json_record("struct variant SceneryKind::Road",  //
                    json_field("points", &SceneryRoad::points),
                    json_field("width", &SceneryRoad::width),
                    json_field("color", &SceneryRoad::color, JsonFieldKind::Defaulted),
                    json_field("smooth", &SceneryRoad::smooth, JsonFieldKind::Defaulted),
                    json_field("center_line", &SceneryRoad::center_line, JsonFieldKind::Defaulted),
                    json_field("edge_lines", &SceneryRoad::edge_lines, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(SceneryRoad);
struct SceneryFence {
    std::vector<SceneryPoint> points;
    FenceStyle style = FenceStyle::Wood;
    double height = 0.0;
    double post_spacing = 0.0;
    friend bool operator==(const SceneryFence&, const SceneryFence&) = default;
};

template <>
struct JsonDescription<SceneryFence> {
    static constexpr auto record =
        json_record("struct variant SceneryKind::Fence",  //
                    json_field("points", &SceneryFence::points),
                    json_field("style", &SceneryFence::style),
                    json_field("height", &SceneryFence::height),
                    json_field("post_spacing", &SceneryFence::post_spacing));
};
FV_JSON_RECORD(SceneryFence);
struct SceneryRiver {
    std::vector<SceneryPoint> points;
    double width = 0.0;
    double depth = 0.0;
    std::string color;
    // True here, while SceneryRoad and SceneryLake start with false. Copying a record from one
    // kind to another has to keep its own default.
    bool smooth = true;
    friend bool operator==(const SceneryRiver&, const SceneryRiver&) = default;
};

template <>
struct JsonDescription<SceneryRiver> {
    static constexpr auto record =
        json_record("struct variant SceneryKind::River",  //
                    json_field("points", &SceneryRiver::points),
                    json_field("width", &SceneryRiver::width),
                    json_field("depth", &SceneryRiver::depth),
                    json_field("color", &SceneryRiver::color),
                    json_field("smooth", &SceneryRiver::smooth, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(SceneryRiver);
struct SceneryLake {
    std::vector<SceneryPoint> outline;
    double depth = 0.0;
    std::string color;
    bool smooth = false;
    friend bool operator==(const SceneryLake&, const SceneryLake&) = default;
};

template <>
struct JsonDescription<SceneryLake> {
    // The outline plays the part that points has in the road, fence and river; the JSON member
    // name differs accordingly.
    static constexpr auto record =
        json_record("struct variant SceneryKind::Lake",  //
                    json_field("outline", &SceneryLake::outline),
                    json_field("depth", &SceneryLake::depth),
                    json_field("color", &SceneryLake::color),
                    json_field("smooth", &SceneryLake::smooth, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(SceneryLake);

// The order of the alternatives is a contract: index() selects the tag from kSceneryKindNames,
// from House at 0 to Lake at 6. Moving an alternative without moving its name would write objects
// under another kind's tag.
struct SceneryKind {
    using House = SceneryHouse;
    using Tree = SceneryTree;
    using Forest = SceneryForest;
    using Road = SceneryRoad;
    using Fence = SceneryFence;
    using River = SceneryRiver;
    using Lake = SceneryLake;

    using Variant = std::variant<House, Tree, Forest, Road, Fence, River, Lake>;
    // A default-constructed kind holds the first alternative, a House with zero sizes and empty
    // colors, so there is no separate empty state to test for.
    Variant value;

    // Kinds holding different alternatives are unequal without their fields being looked at.
    friend bool operator==(const SceneryKind&, const SceneryKind&) = default;
};

// The "type" tags, in variant order.
inline constexpr std::array<std::string_view, 7> kSceneryKindNames{"House", "Tree",  "Forest", "Road",
                                                                    "Fence", "River", "Lake"};

// A Road has index 3 and gives "Road". The variant must hold a value: one left valueless by an
// exception during assignment reports variant_npos, which is no index into the table.
inline std::string_view scenery_kind_name(const SceneryKind& kind) { return kSceneryKindNames[kind.value.index()]; }

// {"type", ...every field of the variant in declared order}; the tag anywhere
// among the members when read.
void json_write(JsonWriter& w, const SceneryKind& kind);
JsonResult<void> json_read(JsonIn& in, SceneryKind& kind);
JsonValue json_value(const SceneryKind& kind);
// JSON has no notation for NaN or infinity, and every kind has double fields that could hold them.
bool json_finite(const SceneryKind& kind);

}  // namespace ferrovanta
