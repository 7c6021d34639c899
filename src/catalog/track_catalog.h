#pragma once
// The built-in track catalogue: pieces, their ends and the ways through them,
// keyed by ids computed from text keys (see catalog_id.h).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "infra/ids.h"
#include "infra/vendor.h"

namespace ferrovanta {

// Stored as one byte: the value is part of the record's identity.
enum class TrackType : std::uint8_t { Fixed = 0, Flexible = 1, Turnout = 2 };

// "Fixed", "Flexible", "Turnout".
std::string_view track_type_name(TrackType type);

// One end of a piece, in piece coordinates: millimetres, x along the main
// line, y to its left, angle the outward heading in degrees (not reduced).
struct DefinitionPort {
    PortID id;
    std::string name;
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;

    friend bool operator==(const DefinitionPort&, const DefinitionPort&) = default;
};

// Actuator name -> position it must show; ordered by name bytes, which is
// also the order the page receives them in.
using RequiredSettings = std::map<std::string, std::string>;

// One way through a piece.
struct DefinitionPath {
    PathID id;
    PortID from_port;
    PortID to_port;
    double length = 0.0;
    RequiredSettings required_settings;

    friend bool operator==(const DefinitionPath&, const DefinitionPath&) = default;
};

// One catalogue piece.
struct TrackDefinition {
    std::uint64_t id = 0;
    std::string reference;
    std::string name;
    std::vector<PortID> ports;   // in the order the shape created them
    std::vector<PathID> paths;   // position n holds the path keyed with index n
    std::optional<std::string> series;
    TrackType kind = TrackType::Fixed;
    std::optional<Scale> scale;
    Vendor vendor = Vendor::Generic;

    friend bool operator==(const TrackDefinition&, const TrackDefinition&) = default;
};

// The three maps of the catalogue. Copies are cheap: the records are shared
// between copies and duplicated only when a shared catalogue is edited, so
// every project can carry the one built-in catalogue without rebuilding it.
class TrackCatalog {
public:
    using PortMap = std::unordered_map<PortID, DefinitionPort>;
    using PathMap = std::unordered_map<PathID, DefinitionPath>;
    using DefinitionMap = std::unordered_map<std::uint64_t, TrackDefinition>;

    TrackCatalog() = default;

    // Lookups give nothing for an unknown id.
    const TrackDefinition* definition(std::uint64_t id) const;
    const DefinitionPort* port(PortID id) const;
    const DefinitionPath* path(PathID id) const;

    // The definition of a vendor's reference (the id of its definition key).
    const TrackDefinition* find_definition(Vendor vendor, std::string_view reference) const;

    // Ids of all definitions, ascending.
    std::vector<std::uint64_t> definition_ids() const;

    const PortMap& ports() const;
    const PathMap& paths() const;
    const DefinitionMap& definitions() const;

    bool empty() const;
    void clear();

    // Insert or replace in full under the record's own id.
    void insert_port(DefinitionPort port);
    void insert_path(DefinitionPath path);
    void insert_definition(TrackDefinition definition);
    // Gives an existing definition its series; false when the id is unknown.
    bool set_definition_series(std::uint64_t id, std::string_view series);

    // True when both hold the same records (shared or not).
    friend bool operator==(const TrackCatalog& a, const TrackCatalog& b);
    // True when both are handles on the very same records.
    bool shares_records_with(const TrackCatalog& other) const { return maps_ && maps_ == other.maps_; }

private:
    struct Maps {
        PortMap ports;
        PathMap paths;
        DefinitionMap definitions;
    };
    Maps& edit();

    std::shared_ptr<Maps> maps_;
};

// Builder operations: each computes the record's id from its key, stores the
// record (replacing any with that id) and returns the id.
PortID add_port(TrackCatalog& catalog, Vendor vendor, std::string_view reference, std::string_view name, double x,
                double y, double angle);
PathID add_path(TrackCatalog& catalog, Vendor vendor, std::string_view reference, std::size_t index, PortID from_port,
                PortID to_port, double length, RequiredSettings required_settings);
// Stores the definition without a series; an earlier definition with the same
// id is discarded together with its series.
std::uint64_t add_piece(TrackCatalog& catalog, Vendor vendor, std::string_view reference, std::string_view name,
                        TrackType kind, std::vector<PortID> ports, std::vector<PathID> paths,
                        std::optional<Scale> scale);
// Ids not in the catalogue are skipped.
void set_series(TrackCatalog& catalog, std::span<const std::uint64_t> definition_ids, std::string_view series);

// Builds a fresh catalogue from the eight product-line builders, in order.
TrackCatalog build_track_catalog();

// The built-in catalogue, built once per process on first use and shared
// read-only afterwards. Safe to call from any thread.
const TrackCatalog& builtin_track_catalog();

// Empties the catalogue and fills it with the built-in pieces. Attaches the
// shared built-in records rather than rebuilding them: the result is the same
// maps and ids every time, so loads and undo steps need not pay for a build.
void reload_track_catalog(TrackCatalog& catalog);

}  // namespace ferrovanta
