/*
 * Builds a synthetic railway project straight into its records, with no randomness, so that equal
 * sizes give equal layouts. The work runs in one pass whose order matters: the catalogue is loaded
 * first and suitable pieces are picked from it, then the rings and their sidings are laid and
 * linked, and the track ids collected on the way place the blocks, sensors, actuators and trains.
 * Links between pieces come from connectivity records, not from matching coordinates, so the
 * positions only spread the pieces over the plane.
 */
#include "support/large_layout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog/track_catalog.h"

namespace ferrovanta::bench {

namespace {

// The plain pieces (two ends, one way) and the turnouts (three ends) of one
// product line, in id order so that the choice never depends on hashing.
struct Pieces {
    std::vector<const TrackDefinition*> plain;
    std::vector<const TrackDefinition*> turnouts;
};

// The port and path counts checked here are what the builder later indexes without looking:
// ports[0] and ports[1] on a plain piece, ports[2] on a turnout, and paths.front() on both. The
// pointers lead into the catalogue, so the result must not outlive it.
Pieces pick_pieces(const TrackCatalog& catalog) {
    Pieces p;
    for (std::uint64_t id : catalog.definition_ids()) {
        const TrackDefinition* d = catalog.definition(id);
        if (d->vendor != Vendor::Maerklin || d->scale != Scale::HO) continue;
        if (d->kind == TrackType::Fixed && d->ports.size() == 2 && !d->paths.empty()) p.plain.push_back(d);
        if (d->kind == TrackType::Turnout && d->ports.size() == 3 && d->paths.size() >= 2) p.turnouts.push_back(d);
    }
    // Pieces are later chosen by a running index modulo the list size, so an empty list would mean
    // a division by zero.
    if (p.plain.empty() || p.turnouts.empty()) throw std::runtime_error("catalogue lacks plain pieces or turnouts");
    return p;
}

}  // namespace

Project make_large_layout(const LargeLayoutSize& size) {
    Project project = create_default_project();
    // Has to come before the next line, which dereferences the catalogue pointer.
    reload_track_catalog(project);
    const TrackCatalog& catalog = *project.infra.catalog;
    const Pieces pieces = pick_pieces(catalog);
    Infrastructure& infra = project.infra;

    // Each loop: `ring` pieces closed on themselves, every tenth a turnout
    // whose diverging end leads into a siding of two plain pieces.
    constexpr std::uint32_t kSidingLength = 2;
    constexpr std::uint32_t kTurnoutEvery = 10;
    const std::uint32_t ring = 105;
    const std::uint32_t per_loop = ring + (ring / kTurnoutEvery) * kSidingLength;
    // With the default 5,000 tracks, per_loop is 105 + 10 * 2 = 125 and 40 loops use them all. The
    // division rounds down, so 300 tracks give 2 loops and 250 pieces. Below 125 there is still
    // one loop, which the checks on `made` cut short.
    const std::uint32_t loops = std::max<std::uint32_t>(1, size.tracks / per_loop);

    std::uint32_t made = 0;
    // Both counters run on across rings and sidings, so the pieces of the catalogue are used in
    // rotation instead of each ring starting again with the same ones.
    std::uint32_t plain_index = 0;
    std::uint32_t turnout_index = 0;
    // Counts every piece in `made`, which the loops below test against the size asked for. Each
    // port gets an entry with offset 0, and the first path of the definition becomes the active
    // one.
    auto add_track = [&](const TrackDefinition& def, double x, double y, double rotation) {
        TrackInstance t;
        t.vendor = def.vendor;
        t.reference = def.reference;
        t.definition = def.id;
        t.position = Point{x, y};
        t.rotation = rotation;
        t.active_path_id = def.paths.front();
        for (PortID port : def.ports) t.port_offsets.emplace(port, 0.0);
        ++made;
        return infra.tracks.add_entity(std::move(t)).value();
    };
    auto connect = [&](TrackID a, PortID pa, TrackID b, PortID pb) {
        Connectivity c;
        c.a = PortReference{a, pa};
        c.b = PortReference{b, pb};
        (void)infra.connectivities.add_entity(c);
    };
    // The id must belong to a track already added, since neither lookup is checked.
    auto def_of = [&](TrackID id) -> const TrackDefinition& {
        return *catalog.definition(infra.tracks.get(id)->definition);
    };

    std::vector<std::vector<TrackID>> rings;
    std::vector<TrackID> turnouts;
    for (std::uint32_t loop = 0; loop < loops && made < size.tracks; ++loop) {
        std::vector<TrackID> ids;
        // Ring centres stand on a grid eight wide. Sidings reach at most 1,900 from the centre in
        // x and 1,200 in y, less than half the spacing of 4,000 by 3,000, so the centres of pieces
        // of neighbouring loops stay apart.
        const double cx = 4000.0 * (loop % 8);
        const double cy = 3000.0 * (loop / 8);
        for (std::uint32_t k = 0; k < ring && made < size.tracks; ++k) {
            const double angle = 360.0 * k / ring;
            const double rad = angle * 3.14159265358979323846 / 180.0;
            // Turnouts fall on k = 9, 19, ..., 99, and a full ring ends with five plain pieces, k
            // = 100 to 104. The block placement below relies on these positions.
            const bool turnout = k % kTurnoutEvery == kTurnoutEvery - 1;
            const TrackDefinition& def = turnout ? *pieces.turnouts[turnout_index++ % pieces.turnouts.size()]
                                                 : *pieces.plain[plain_index++ % pieces.plain.size()];
            const TrackID id = add_track(def, cx + 1500.0 * std::cos(rad), cy + 1000.0 * std::sin(rad), angle);
            // Each piece is entered at ports[0] and left at ports[1], so the ring has one
            // direction throughout. On a turnout this leaves ports[2] free for the siding.
            if (!ids.empty()) connect(ids.back(), def_of(ids.back()).ports[1], id, def.ports[0]);
            ids.push_back(id);
            if (turnout) {
                turnouts.push_back(id);
                // The siding is a chain that hangs from the turnout's third port. Its pieces are
                // not put into `ids`, so blocks and trains, which are placed through the rings,
                // never land on them.
                TrackID previous = id;
                PortID previous_port = def.ports[2];
                for (std::uint32_t s = 0; s < kSidingLength && made < size.tracks; ++s) {
                    const TrackDefinition& sd = *pieces.plain[plain_index++ % pieces.plain.size()];
                    const TrackID sid = add_track(sd, cx + 1700.0 * std::cos(rad) + 200.0 * s,
                                                  cy + 1200.0 * std::sin(rad), angle);
                    connect(previous, previous_port, sid, sd.ports[0]);
                    previous = sid;
                    previous_port = sd.ports[1];
                }
            }
        }
        // Closes the ring. One of one or two pieces is left open. This must happen before `ids` is
        // moved away.
        if (ids.size() > 2) connect(ids.back(), def_of(ids.back()).ports[1], ids.front(), def_of(ids.front()).ports[0]);
        rings.push_back(std::move(ids));
    }

    // Blocks: consecutive stretches of the loops, each with sensors near its ends.
    std::uint32_t made_blocks = 0;
    // Blocks per ring, rounded up: 200 blocks on 40 rings give (200 + 39) / 40 = 5.
    const std::uint32_t per_ring = std::max<std::uint32_t>(1, (size.blocks + rings.size() - 1) / rings.size());
    for (std::uint32_t b = 0; b < size.blocks; ++b) {
        // Blocks are dealt out ring by ring: b % rings.size() picks the ring and b / rings.size()
        // the place along it, so blocks 0 to 39 take the first place of each of 40 rings.
        const auto& ids = rings[b % rings.size()];
        const std::uint32_t stretch = static_cast<std::uint32_t>(ids.size()) / per_ring;
        std::uint32_t first = (b / rings.size()) * stretch;
        // Stops one piece short of the next stretch, so that neighbouring blocks do not touch.
        // With 105 pieces and 5 blocks the stretch is 21: the first block covers 0 to 19, piece 20
        // stays free, and the second covers 21 to 40. A very short stretch gives a block of one
        // piece.
        std::uint32_t last = std::min<std::uint32_t>(first + std::max<std::uint32_t>(stretch, 2) - 2,
                                                     static_cast<std::uint32_t>(ids.size()) - 1);
        if (size.blocks_between_turnouts) {
            // The plain pieces between two turnouts of the ring, one gap per
            // block; a ring has ring / kTurnoutEvery gaps.
            const std::uint32_t gap = static_cast<std::uint32_t>(b / rings.size()) % (ring / kTurnoutEvery);
            first = std::min<std::uint32_t>(gap * kTurnoutEvery, static_cast<std::uint32_t>(ids.size()) - 1);
            // Gap 0 covers pieces 0 to 8 and gap 1 pieces 10 to 18, which leaves out the turnouts
            // at 9 and 19. The clamps only matter on a ring that was cut short.
            last = std::min<std::uint32_t>(first + kTurnoutEvery - 2, static_cast<std::uint32_t>(ids.size()) - 1);
        }
        Block block;
        block.name = "Block " + fmt::format("{}", b + 1);
        block.from = PortReference{ids[first], def_of(ids[first]).ports[0]};
        block.to = PortReference{ids[last], def_of(ids[last]).ports[1]};
        const BlockID id = infra.blocks.add_entity(std::move(block)).value();
        ++made_blocks;
        // One sensor on the first and one on the last piece, until the number asked for is
        // reached; later blocks then have fewer or none.
        for (std::uint32_t s = 0; s < 2 && infra.sensors.size() < size.sensors; ++s) {
            const TrackID on = s == 0 ? ids[first] : ids[last];
            const PathID path = def_of(on).paths.front();
            Sensor sensor;
            // Sixteen sensors share one value of the second field, both counted from 1: sensor 0
            // gets 1 and 1, sensor 16 gets 2 and 1, sensor 399 gets 25 and 16. The size is read
            // before the sensor is added.
            sensor.address = SensorAddress{SensorBus::S88, static_cast<std::uint8_t>(infra.sensors.size() / 16 + 1),
                                           static_cast<std::uint8_t>(infra.sensors.size() % 16 + 1)};
            sensor.from = NetworkPosition{on, path, 5.0};
            sensor.to = NetworkPosition{on, path, 45.0};
            sensor.block_id = id;
            (void)infra.sensors.add_entity(std::move(sensor));
        }
    }
    (void)made_blocks;

    // One actuator per turnout, as many as asked for.
    for (std::size_t i = 0; i < turnouts.size() && infra.actuators.size() < size.actuators; ++i) {
        Actuator a;
        a.track_id = turnouts[i];
        a.role = "turnout";
        a.kind = ActuatorKind::Binary;
        a.label = "W" + fmt::format("{}", i + 1);
        a.address = static_cast<std::uint16_t>(i + 1);
        a.state = "Straight";
        (void)infra.actuators.add_entity(std::move(a));
    }
    // Limits of 120 to 139 on track ids 0, 7, ..., 133.
    for (std::uint32_t i = 0; i < 20 && i < infra.tracks.size(); ++i) {
        infra.speed_limits.tracks.emplace(TrackID(i * 7), 120.0 + i);
    }

    // Locomotives, each driving its own train of itself and two wagons.
    static const char* const kModels[] = {"EAD-X", "141-R", "BB67000"};
    for (std::uint32_t i = 0; i < size.trains; ++i) {
        Locomotive loco;
        loco.name = "Loco " + fmt::format("{}", i + 1);
        loco.address = static_cast<std::uint16_t>(3 + i);
        loco.max_speed = 300.0 + i;
        loco.functions = {LocoFunction{0, "Light", FunctionType::Toggle, std::nullopt, true},
                          LocoFunction{1, "Horn", FunctionType::Momentary, std::string("horn"), false}};
        loco.calibration_table = {CalibrationEntry{10, 40.5}, CalibrationEntry{64, 180.25}};
        if (i % 2) loco.representation = VehicleRepresentation::with_model(kModels[i % 3]);
        // The locomotive is added first because the train's composition needs the id this returns.
        const LocomotiveID loco_id = project.locomotives.add_entity(std::move(loco)).value();

        Train train;
        train.name = "Train " + fmt::format("{}", i + 1);
        train.composition.push_back(LocomotiveVehicle{loco_id, false});
        for (int w = 0; w < 2; ++w)
            train.composition.push_back(Wagon{VehicleRepresentation::with_color("#8a5a2b"), 160.0 + w, w == 0});
        const auto& ids = rings[i % rings.size()];
        // Trains go round the rings first and then seven pieces further on. With 40 rings, trains
        // 0 to 39 stand on piece 0 of their ring and train 40 on piece 7 of ring 0.
        const TrackID on = ids[(i / rings.size()) * 7 % ids.size()];
        train.position = NetworkPosition{on, def_of(on).paths.front(), 12.5};
        train.cruise_speed = i % 3 == 0 ? std::optional<double>(150.0) : std::nullopt;
        (void)project.trains.add_entity(std::move(train));
    }

    Terrain terrain;
    terrain.origin = Point{-500.0, -500.0};
    terrain.cell_size = 25.0;
    terrain.cols = size.terrain_cols;
    terrain.rows = size.terrain_rows;
    terrain.heights.resize(static_cast<std::size_t>(terrain.cols) * terrain.rows);
    // The heights repeat every 400 cells and run from -200 to 199: cell 0 is -200, cell 1 is -163,
    // cell 11 is 407 % 400 - 200 = -193.
    for (std::size_t i = 0; i < terrain.heights.size(); ++i)
        terrain.heights[i] = static_cast<std::int16_t>(static_cast<int>((i * 37) % 400) - 200);
    project.scenery.terrain = std::move(terrain);

    project.metadata.name = "Large layout";
    project.metadata.auto_speed = 120.0;
    project.camera_state = CameraState{true, {1.5f, 2.25f, 800.0f}, {0.0f, 0.0f, 0.0f}, 1.0f};
    project.floating_locomotives.push_back(FloatingLocomotiveState{0, Point{120.0, 80.0}});
    return project;
}

}  // namespace ferrovanta::bench
