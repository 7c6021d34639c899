/*
 * Stores and looks up the catalogue's records, and assembles the built-in catalogue from the
 * product lines. Each TrackCatalog is a handle on a shared set of three maps, or on none while
 * nothing has been inserted. Reads go straight to the maps; changes go through edit(), which first
 * gives the handle a set of its own. The add functions derive ids from text keys before inserting,
 * and set_series can only label definitions already stored.
 */
#include "catalog/track_catalog.h"

#include <algorithm>

#include "catalog/catalog_contents.h"
#include "catalog/catalog_id.h"

namespace ferrovanta {

std::string_view track_type_name(TrackType type) {
    switch (type) {
        case TrackType::Fixed: return "Fixed";
        case TrackType::Flexible: return "Flexible";
        case TrackType::Turnout: return "Turnout";
    }
    // Reached only by a value outside the enumeration, for instance one cast from a stored byte.
    return "Fixed";
}

namespace {

template <class Map, class Key>
const typename Map::mapped_type* find_in(const Map& map, Key key) {
    auto it = map.find(key);
    // The pointer refers to the record inside the map, so it must not be used once that record or
    // its map is gone.
    return it == map.end() ? nullptr : &it->second;
}

// Stand in for the maps of a handle that has none, so the accessors can return a reference without
// allocating.
const TrackCatalog::PortMap kNoPorts;
const TrackCatalog::PathMap kNoPaths;
const TrackCatalog::DefinitionMap kNoDefinitions;

}  // namespace

const TrackDefinition* TrackCatalog::definition(std::uint64_t id) const {
    return maps_ ? find_in(maps_->definitions, id) : nullptr;
}

const DefinitionPort* TrackCatalog::port(PortID id) const { return maps_ ? find_in(maps_->ports, id) : nullptr; }

const DefinitionPath* TrackCatalog::path(PathID id) const { return maps_ ? find_in(maps_->paths, id) : nullptr; }

const TrackDefinition* TrackCatalog::find_definition(Vendor vendor, std::string_view reference) const {
    return definition(catalog_id(definition_key(vendor, reference)));
}

std::vector<std::uint64_t> TrackCatalog::definition_ids() const {
    std::vector<std::uint64_t> ids;
    if (!maps_) return ids;
    ids.reserve(maps_->definitions.size());
    for (const auto& entry : maps_->definitions) ids.push_back(entry.first);
    // Hash map order is unspecified, so sorting is what makes the result repeatable.
    std::sort(ids.begin(), ids.end());
    return ids;
}

const TrackCatalog::PortMap& TrackCatalog::ports() const { return maps_ ? maps_->ports : kNoPorts; }
const TrackCatalog::PathMap& TrackCatalog::paths() const { return maps_ ? maps_->paths : kNoPaths; }
const TrackCatalog::DefinitionMap& TrackCatalog::definitions() const {
    return maps_ ? maps_->definitions : kNoDefinitions;
}

bool TrackCatalog::empty() const {
    return !maps_ || (maps_->ports.empty() && maps_->paths.empty() && maps_->definitions.empty());
}

// Lets go of this handle's share only; other copies keep their records.
void TrackCatalog::clear() { maps_.reset(); }

TrackCatalog::Maps& TrackCatalog::edit() {
    // Another handle may be reading these records (possibly the process-wide
    // built-in catalogue): edit a private copy instead.
    if (!maps_) {
        maps_ = std::make_shared<Maps>();
    } else if (maps_.use_count() != 1) {
        // Copies all three maps, whichever one is being changed. Later edits find a count of 1 and
        // work in place until the catalogue is copied again.
        maps_ = std::make_shared<Maps>(*maps_);
    }
    return *maps_;
}

void TrackCatalog::insert_port(DefinitionPort port) {
    // Taken before the move so that the key does not depend on a record being moved from.
    auto id = port.id;
    edit().ports.insert_or_assign(id, std::move(port));
}

void TrackCatalog::insert_path(DefinitionPath path) {
    auto id = path.id;
    edit().paths.insert_or_assign(id, std::move(path));
}

void TrackCatalog::insert_definition(TrackDefinition definition) {
    auto id = definition.id;
    edit().definitions.insert_or_assign(id, std::move(definition));
}

bool TrackCatalog::set_definition_series(std::uint64_t id, std::string_view series) {
    // Checked before edit(), so an unknown id neither duplicates shared records nor creates maps,
    // and at() below finds its entry.
    if (!definition(id)) return false;
    edit().definitions.at(id).series = std::string(series);
    return true;
}

bool operator==(const TrackCatalog& a, const TrackCatalog& b) {
    // Avoids comparing records when both handles share them, and also covers two handles without
    // maps. Past this point a handle without maps still equals one whose maps are empty, since the
    // accessors return empty maps for it.
    if (a.maps_ == b.maps_) return true;
    return a.ports() == b.ports() && a.paths() == b.paths() && a.definitions() == b.definitions();
}

PortID add_port(TrackCatalog& catalog, Vendor vendor, std::string_view reference, std::string_view name, double x,
                double y, double angle) {
    PortID id{catalog_id(port_key(vendor, reference, name))};
    catalog.insert_port(DefinitionPort{id, std::string(name), x, y, angle});
    return id;
}

PathID add_path(TrackCatalog& catalog, Vendor vendor, std::string_view reference, std::size_t index, PortID from_port,
                PortID to_port, double length, RequiredSettings required_settings) {
    PathID id{catalog_id(path_key(vendor, reference, index))};
    catalog.insert_path(DefinitionPath{id, from_port, to_port, length, std::move(required_settings)});
    return id;
}

std::uint64_t add_piece(TrackCatalog& catalog, Vendor vendor, std::string_view reference, std::string_view name,
                        TrackType kind, std::vector<PortID> ports, std::vector<PathID> paths,
                        std::optional<Scale> scale) {
    std::uint64_t id = catalog_id(definition_key(vendor, reference));
    // Values follow the field order of TrackDefinition, so reordering its fields means changing
    // this list too. The nullopt is the series, which set_series fills in later.
    catalog.insert_definition(TrackDefinition{id, std::string(reference), std::string(name), std::move(ports),
                                              std::move(paths), std::nullopt, kind, scale, vendor});
    return id;
}

void set_series(TrackCatalog& catalog, std::span<const std::uint64_t> definition_ids, std::string_view series) {
    for (std::uint64_t id : definition_ids) catalog.set_definition_series(id, series);
}

TrackCatalog build_track_catalog() {
    TrackCatalog catalog;
    build_catalog_fleischmann(catalog);
    build_catalog_peco_code55(catalog);
    build_catalog_peco_code80(catalog);
    build_catalog_peco_code100(catalog);
    build_catalog_maerklin_mini_club(catalog);
    build_catalog_maerklin_c_track(catalog);
    build_catalog_rokuhan(catalog);
    build_catalog_generic(catalog);
    return catalog;
}

const TrackCatalog& builtin_track_catalog() {
    // This handle lives until the process exits, so any copy sees a use count of at least 2 and
    // its first edit makes a private copy, leaving the built-in records unchanged.
    static const TrackCatalog catalog = build_track_catalog();
    return catalog;
}

// The first use in a process may pay for the full build; later calls only attach a pointer. The
// next insert into the reloaded catalogue then duplicates all the maps.
void reload_track_catalog(TrackCatalog& catalog) {
    catalog.clear();
    catalog = builtin_track_catalog();
}

}  // namespace ferrovanta
