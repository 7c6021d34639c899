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

namespace ferrovanta {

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
inline constexpr std::array<std::string_view, 3> kRoadLineNames{"None", "Dashed", "Solid"};
inline constexpr std::array<std::string_view, 5> kFenceStyleNames{"Wood", "Picket", "Wire", "Wall", "Hedge"};
inline constexpr std::array<std::string_view, 6> kStructureKindNames{"Embankment", "Piers", "Viaduct",
                                                                      "Cutting",    "Tunnel", "None"};

template <class Enum, std::size_t N>
constexpr std::string_view enum_name(Enum v, const std::array<std::string_view, N>& names) {
    return names[static_cast<std::size_t>(v)];
}

// Exact, case-sensitive match; none for any other text.
template <class Enum, std::size_t N>
constexpr std::optional<Enum> enum_from_name(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// A point of a line or outline, in the object's own frame; z is a height in mm.
struct SceneryPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const SceneryPoint&, const SceneryPoint&) = default;
};

// The variants, declared apart so that their member defaults are complete
// where the variant needs them.
struct SceneryHouse {
    double width = 0.0;
    double depth = 0.0;
    std::uint8_t floors = 0;
    double floor_height = 0.0;
    RoofShape roof = RoofShape::Flat;
    double roof_pitch = 0.0;
    std::string wall_color;
    std::string roof_color;
    friend bool operator==(const SceneryHouse&, const SceneryHouse&) = default;
};
struct SceneryTree {
    TreeVariant variant = TreeVariant::Conifer;
    double height = 0.0;
    std::string color;
    std::uint32_t seed = 0;
    friend bool operator==(const SceneryTree&, const SceneryTree&) = default;
};
struct SceneryForest {
    std::vector<SceneryPoint> outline;
    double density = 0.0;  // trees per square metre
    std::vector<TreeVariant> variants;
    double min_height = 0.0;
    double max_height = 0.0;
    std::uint32_t seed = 0;
    friend bool operator==(const SceneryForest&, const SceneryForest&) = default;
};
struct SceneryRoad {
    std::vector<SceneryPoint> points;
    double width = 0.0;
    std::string color = "#4b4f55";
    bool smooth = false;
    RoadLine center_line = RoadLine::None;
    bool edge_lines = false;
    friend bool operator==(const SceneryRoad&, const SceneryRoad&) = default;
};
struct SceneryFence {
    std::vector<SceneryPoint> points;
    FenceStyle style = FenceStyle::Wood;
    double height = 0.0;
    double post_spacing = 0.0;
    friend bool operator==(const SceneryFence&, const SceneryFence&) = default;
};
struct SceneryRiver {
    std::vector<SceneryPoint> points;
    double width = 0.0;
    double depth = 0.0;
    std::string color;
    bool smooth = true;
    friend bool operator==(const SceneryRiver&, const SceneryRiver&) = default;
};
struct SceneryLake {
    std::vector<SceneryPoint> outline;
    double depth = 0.0;
    std::string color;
    bool smooth = false;
    friend bool operator==(const SceneryLake&, const SceneryLake&) = default;
};

struct SceneryKind {
    using House = SceneryHouse;
    using Tree = SceneryTree;
    using Forest = SceneryForest;
    using Road = SceneryRoad;
    using Fence = SceneryFence;
    using River = SceneryRiver;
    using Lake = SceneryLake;

    using Variant = std::variant<House, Tree, Forest, Road, Fence, River, Lake>;
    Variant value;

    friend bool operator==(const SceneryKind&, const SceneryKind&) = default;
};

// The "type" tags, in variant order.
inline constexpr std::array<std::string_view, 7> kSceneryKindNames{"House", "Tree",  "Forest", "Road",
                                                                    "Fence", "River", "Lake"};

inline std::string_view scenery_kind_name(const SceneryKind& kind) { return kSceneryKindNames[kind.value.index()]; }

}  // namespace ferrovanta
