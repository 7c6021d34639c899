/*
 * Builds a project in memory one piece at a time, for tests that need track, blocks, sensors or
 * trains. Pieces come from the catalogue through add(), which stores a track instance and returns
 * its id; the other methods take such ids and turn end and path indexes into the ids the
 * definition uses. Joints are made explicitly by join() or chain(), not derived from where pieces
 * lie. Adding a block or a sensor also recomputes the derived tables, so joints are best made
 * first. Unknown tracks, trains or pieces are reported by exceptions.
 */
#include "support/small_layout.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include <fstream>

#include "catalog/shapes.h"
#include "elevation/elevation.h"
#include "network/blocks.h"
#include "network/connectivity.h"

namespace ferrovanta::testing {

namespace {

// A plain straight: one path between two ends facing away from each other on the x axis.
bool is_straight(const TrackCatalog& catalog, const TrackDefinition& d, double length) {
    // The counts are tested first because the lines below read the first path and both ports by
    // index.
    if (d.kind != TrackType::Fixed || d.ports.size() != 2 || d.paths.size() != 1) return false;
    const DefinitionPath* path = catalog.path(d.paths.front());
    const DefinitionPort* a = catalog.port(d.ports[0]);
    const DefinitionPort* b = catalog.port(d.ports[1]);
    return path && a && b && path->from_port == a->id && std::abs(path->length - length) < 1e-9 && a->y == 0.0 &&
           b->y == 0.0 && a->angle == 180.0 && b->angle == 0.0;
}

}  // namespace

// The catalogue is loaded here because catalog() dereferences it unchecked, and adding or looking
// up a piece goes through it.
SmallLayout::SmallLayout() : project_(create_default_project()) { reload_track_catalog(project_); }

TrackID SmallLayout::add(const TrackDefinition& d) {
    TrackInstance t;
    t.vendor = d.vendor;
    t.reference = d.reference;
    t.definition = d.id;
    // Positions just spread the pieces along the x axis by their count, so the third one lies at x
    // = 200. They take no account of piece lengths or joints.
    t.position = Point{100.0 * project_.infra.tracks.size(), 0.0};
    if (!d.paths.empty()) t.active_path_id = d.paths.front();
    return project_.infra.tracks.add_entity(std::move(t)).value();
}

TrackInstance& SmallLayout::track(TrackID id) {
    TrackInstance* t = project_.infra.tracks.get(id);
    if (!t) throw std::invalid_argument(fmt::format("no track {}", id.value));
    return *t;
}

const TrackDefinition& SmallLayout::definition(TrackID id) const {
    const TrackInstance* t = project_.infra.tracks.get(id);
    const TrackDefinition* d = t ? catalog().definition(t->definition) : nullptr;
    if (!d) throw std::invalid_argument(fmt::format("no track or definition for track {}", id.value));
    return *d;
}

TrackID SmallLayout::straight(double length_mm) {
    // Built-in pieces first, by ascending id so the choice never depends on hashing.
    for (std::uint64_t id : catalog().definition_ids()) {
        const TrackDefinition& d = *catalog().definition(id);
        if (is_straight(catalog(), d, length_mm)) return add(d);
    }
    // The shared catalogue is not changed in place: the piece goes into a copy, which then
    // replaces the project's. The loop above searches that copy on later calls.
    auto extended = std::make_shared<TrackCatalog>(catalog());
    const std::string reference = fmt::format("test-straight-{}", length_mm);
    const std::uint64_t id =
        add_straight_piece(*extended, PieceIdentity{Vendor::Generic, reference, reference, std::nullopt}, length_mm);
    // The swap has to come before the lookup below, since the old catalogue doesn't hold the new
    // id.
    project_.infra.catalog = extended;
    return add(*catalog().definition(id));
}

TrackID SmallLayout::turnout(const std::string& state, const std::string& role) {
    const TrackID id = piece(Vendor::Generic, "020");
    Actuator motor;
    motor.track_id = id;
    motor.role = role;
    motor.kind = ActuatorKind::Binary;
    motor.label = fmt::format("W{}", id.value);
    // Label and address both derive from the track id, which keeps motors of different turnouts
    // apart: track 4 gets label W4 and address 5.
    motor.address = static_cast<std::uint16_t>(id.value + 1);
    motor.state = state;
    (void)project_.infra.actuators.add_entity(std::move(motor));
    // The path whose required setting for this motor matches the state.
    for (PathID p : definition(id).paths) {
        const DefinitionPath* path = catalog().path(p);
        auto it = path->required_settings.find(role);
        // If no path asks for this role and state, the first path, set by add(), stays active.
        if (it != path->required_settings.end() && it->second == state) track(id).active_path_id = p;
    }
    return id;
}

TrackID SmallLayout::crossing() { return piece(Vendor::Fleischmann, "22245"); }

TrackID SmallLayout::flexible(double length_mm) {
    const TrackID id = piece(Vendor::Fleischmann, "22200");
    FlexibleData flex;
    // Two nodes without further data describe a straight run from the origin. The length is stored
    // beside them and has to agree with the distance between the nodes.
    flex.path = {FlexNode{Point{0.0, 0.0}, std::nullopt, std::nullopt},
                 FlexNode{Point{length_mm, 0.0}, std::nullopt, std::nullopt}};
    flex.length = length_mm;
    track(id).flexible_data = std::move(flex);
    return id;
}

TrackID SmallLayout::piece(Vendor vendor, const std::string& reference) {
    const TrackDefinition* d = catalog().find_definition(vendor, reference);
    if (!d) throw std::invalid_argument("no built-in piece " + reference);
    return add(*d);
}

PortReference SmallLayout::end(TrackID track, std::size_t index) const {
    // at() throws std::out_of_range for an index the piece has no end for.
    return PortReference{track, definition(track).ports.at(index)};
}

PathID SmallLayout::path(TrackID track, std::size_t index) const { return definition(track).paths.at(index); }

// The abscissa is taken as given, without a check against the path's length.
NetworkPosition SmallLayout::at(TrackID track, double abscissa, std::size_t path_index) const {
    return NetworkPosition{track, path(track, path_index), abscissa};
}

void SmallLayout::trim(TrackID id, std::size_t end_index, double mm) {
    // Trims are keyed by port id, not by index, so trimming the same end again replaces the
    // earlier value.
    track(id).port_offsets[end(id, end_index).port] = mm;
}

void SmallLayout::set_real_length(TrackID id, double mm) { track(id).real_length = mm; }

void SmallLayout::set_active_path(TrackID id, std::size_t path_index) {
    track(id).active_path_id = path(id, path_index);
}

// The links are stored per direction, so both calls are needed for the joint to be found from
// either piece.
std::uint32_t SmallLayout::join(PortReference a, PortReference b) {
    const std::uint32_t id = project_.infra.connectivities.add_entity(Connectivity{0, a, b}).value();
    (void)link_ports(project_.infra, a, b);
    (void)link_ports(project_.infra, b, a);
    return id;
}

// For {a, b, c} this joins a's end 1 to b's end 0, then b's end 1 to c's end 0. A list of one
// piece or none makes no joint. A turnout is left by its end 1, so its diverging end needs a
// separate join().
void SmallLayout::chain(std::initializer_list<TrackID> tracks) {
    const TrackID* previous = nullptr;
    for (const TrackID& t : tracks) {
        if (previous) (void)join(end(*previous, 1), end(t, 0));
        previous = &t;
    }
}

BlockID SmallLayout::block(const std::string& name, PortReference from, PortReference to) {
    Block b;
    b.name = name;
    b.from = from;
    b.to = to;
    const BlockID id = project_.infra.blocks.add_entity(std::move(b)).value();
    refresh();
    return id;
}

// block() and sensor() end with this call; join() and the adjustment methods don't make it.
void SmallLayout::refresh() {
    rebuild_sensor_index(project_.infra, *project_.log);
    compute_block_point_mode(project_.infra, *project_.log);
    refresh_track_to_block(project_.infra);
}

void SmallLayout::altitude(TrackID id, std::size_t end_index, double mm) {
    set_port_altitude(project_.infra, id, end(id, end_index).port, mm);
}

SensorID SmallLayout::sensor(NetworkPosition from, NetworkPosition to, std::optional<BlockID> block) {
    Sensor s;
    // The count before adding gives the address, 16 to a group: sensor 0 gets 1 and 1, sensor 15
    // gets 1 and 16, sensor 16 gets 2 and 1. The 8-bit count keeps addresses distinct for the
    // first 256 sensors.
    const auto n = static_cast<std::uint8_t>(project_.infra.sensors.size());
    s.address = SensorAddress{SensorBus::S88, static_cast<std::uint8_t>(n / 16 + 1), static_cast<std::uint8_t>(n % 16 + 1)};
    s.from = from;
    s.to = to;
    s.block_id = block;
    const SensorID id = project_.infra.sensors.add_entity(std::move(s)).value();
    refresh();
    return id;
}

LocomotiveID SmallLayout::locomotive(double length_mm, double grade_sensitivity) {
    Locomotive l;
    // Name and address follow the number of locomotives so far: the first is "Loco 1" at address
    // 3, the second "Loco 2" at address 4.
    l.name = fmt::format("Loco {}", project_.locomotives.size() + 1);
    l.address = static_cast<std::uint16_t>(project_.locomotives.size() + 3);
    l.max_speed = 300.0;
    l.length_mm = length_mm;
    l.grade_sensitivity = grade_sensitivity;
    return project_.locomotives.add_entity(std::move(l)).value();
}

Wagon SmallLayout::wagon(double length_mm, bool triggers_sensors) {
    return Wagon{VehicleRepresentation::with_color("#8a5a2b"), length_mm, triggers_sensors};
}

// The other overload creates the record with its name, position and direction; its placeholder
// wagon is then replaced by the given composition.
std::uint32_t SmallLayout::train(std::vector<Vehicle> composition, NetworkPosition head, bool forward_direction) {
    const std::uint32_t id = train(head, forward_direction);
    train_record(id).composition = std::move(composition);
    return id;
}

Train& SmallLayout::train_record(std::uint32_t id) {
    Train* t = project_.trains.get(id);
    if (!t) throw std::invalid_argument(fmt::format("no train {}", id));
    return *t;
}

void SmallLayout::save(const std::filesystem::path& file) const {
    std::string text;
    // The text is produced before the file is opened, so a failure here leaves an existing file
    // untouched.
    if (!write_project_json_pretty(project_.document(), text)) throw std::runtime_error("project not written");
    std::ofstream out(file, std::ios::binary);
    out << text;
    // A file that couldn't be opened also ends up here, because the failed stream stays failed.
    // Flushing now brings out write errors that the stream's destructor would swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::uint32_t SmallLayout::train(NetworkPosition head, bool forward_direction) {
    Train t;
    t.name = fmt::format("Train {}", project_.trains.size() + 1);
    // A default wagon of 160 mm that doesn't trigger sensors, so the train has a length even when
    // the test gives no vehicles.
    t.composition.push_back(Wagon{VehicleRepresentation::with_color("#8a5a2b"), 160.0, false});
    t.position = head;
    t.forward_direction = forward_direction;
    return project_.trains.add_entity(std::move(t)).value();
}

}  // namespace ferrovanta::testing
