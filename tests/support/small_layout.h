#pragma once
// Small track layouts built in a test, piece by piece, on the built-in
// catalogue: straights of given lengths, a turnout with its motor, a crossing,
// flexible track, trims, real lengths, joints, blocks, sensors and trains.
// Pieces found in the built-in catalogue survive a save and a load; a
// straight of a length no product has is added to this project's catalogue
// only, so it does not.
//
//   SmallLayout l;
//   TrackID a = l.straight(100), b = l.turnout(), c = l.straight(50);
//   l.chain({a, b, c});                       // a.B - b.Pointe, b.Droit - c.A
//   l.block("Station", l.end(a, 0), l.end(c, 1));
//   auto spans = advance_along_tracks(l.infra(), l.at(a, 10.0), true, 120.0, {});

#include <cstdint>
#include <filesystem>
#include <vector>
#include <initializer_list>
#include <optional>
#include <string>

#include "catalog/track_catalog.h"
#include "infra/ids.h"
#include "infra/network_position.h"
#include "infra/port_reference.h"
#include "project/project.h"

namespace ferrovanta::testing {

class SmallLayout {
public:
    SmallLayout();

    Project& project() { return project_; }
    Infrastructure& infra() { return project_.infra; }
    const TrackCatalog& catalog() const { return *project_.infra.catalog; }

    // ---- pieces; each returns the new track's id

    // Ends "A" (index 0) and "B" (index 1), one path from A to B.
    TrackID straight(double length_mm);
    // A 100 mm generic turnout: ends "Pointe" (0, the common end), "Droit" (1)
    // and "Dévié" (2); path 0 straight, path 1 diverging (120 mm, to the left).
    // Its motor is an actuator of role `role` ("Motor", the name the paths'
    // required settings use) in position `state` ("Straight" or
    // "Thrown"), and the active path follows the state.
    TrackID turnout(const std::string& state = "Straight", const std::string& role = "Motor");
    // A 15° crossing: ends A1 (0), A2 (1), B1 (2), B2 (3); path 0 A1-B1, path 1 A2-B2.
    TrackID crossing();
    // A flexible piece bent to `length_mm` (its own length, whatever the
    // catalogue says): ends "A" (0) and "B" (1).
    TrackID flexible(double length_mm);
    // Any built-in piece.
    TrackID piece(Vendor vendor, const std::string& reference);

    // ---- ends and paths, by their order in the piece's definition
    PortReference end(TrackID track, std::size_t index) const;
    PathID path(TrackID track, std::size_t index = 0) const;
    NetworkPosition at(TrackID track, double abscissa, std::size_t path_index = 0) const;

    // ---- adjustments
    void trim(TrackID track, std::size_t end_index, double mm);
    void set_real_length(TrackID track, double mm);
    void set_active_path(TrackID track, std::size_t path_index);

    // ---- joints: the record and both directions of the port-link map
    std::uint32_t join(PortReference a, PortReference b);
    // Joins end 1 of each piece to end 0 of the next.
    void chain(std::initializer_list<TrackID> tracks);

    // Stores the altitude of a piece's end (rounded as every edit stores it).
    void altitude(TrackID track, std::size_t end_index, double mm);

    // ---- what stands on the track
    // Blocks and sensors enter the derived tables (track -> block, sensor
    // spans, point-mode blocks) as they are added; after a later change to
    // joints, blocks or sensors, refresh() brings the tables up to date.
    BlockID block(const std::string& name, PortReference from, PortReference to);
    SensorID sensor(NetworkPosition from, NetworkPosition to, std::optional<BlockID> block = std::nullopt);
    void refresh();

    // ---- rolling stock
    LocomotiveID locomotive(double length_mm = 100.0, double grade_sensitivity = 5.0);
    static Wagon wagon(double length_mm, bool triggers_sensors = false);
    // A train of one wagon whose head stands at `head`; returns its id.
    std::uint32_t train(NetworkPosition head, bool forward_direction = true);
    // A Stopped train of the given vehicles, front to back.
    std::uint32_t train(std::vector<Vehicle> composition, NetworkPosition head, bool forward_direction = true);
    Train& train_record(std::uint32_t id);

    // Saves the project as a project file (a fixture for loading tests). Only
    // pieces of the built-in catalogue survive its loading.
    void save(const std::filesystem::path& file) const;

private:
    TrackID add(const TrackDefinition& definition);
    TrackInstance& track(TrackID id);
    const TrackDefinition& definition(TrackID id) const;

    Project project_;
};

}  // namespace ferrovanta::testing
