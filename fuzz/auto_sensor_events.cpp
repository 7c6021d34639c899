// Sensor events in Auto mode on a small layout with a turnout: between them
// the input reserves blocks for three trains of locomotives and wagons that
// trigger sensors or not, sets their speeds and directions either way, moves
// their heads anywhere on the track and runs up their odometers. Every event
// may correct the trains that reserve the sensor's blocks; after each one
// every train must stand on a path of its own piece, within the path.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "catalog/track_catalog.h"
#include "execution/execution.h"
#include "network/blocks.h"
#include "network/connectivity.h"
#include "network/occupancy.h"
#include "project/project.h"

#include "fuzz_support.h"

using namespace ferrovanta;

namespace {

using fuzz::Input;

// The starting project and its tracks in the order they were added: s0, s1, the turnout, s2, s3,
// s4. Trains and head moves pick tracks from this list by index.
struct Layout {
    Project project;
    std::vector<TrackID> tracks;
};

// s0 - s1 - turnout; its straight way to s2, its diverging way to s3 and on
// to s4, which comes back onto s0: a loop. A block over s0..s1, one over s2,
// one over s3..s4; six sensors, one on each path of the turnout.
const Layout& base_layout() {
    // Built on the first call only, then shared by all inputs, which copy from it and must leave
    // it unchanged.
    static const Layout layout = [] {
        Layout l;
        Project& p = l.project;
        p = create_default_project();
        reload_track_catalog(p);
        const TrackDefinition* straight = p.infra.catalog->find_definition(Vendor::Generic, "002");
        const TrackDefinition* turnout = p.infra.catalog->find_definition(Vendor::Generic, "020");
        if (!straight || !turnout) std::abort();
        auto add = [&](const TrackDefinition* d) {
            const TrackID id = fuzz::add_catalogue_track(p, *d);
            l.tracks.push_back(id);
            return id;
        };
        const TrackID s0 = add(straight), s1 = add(straight), sw = add(turnout), s2 = add(straight),
                      s3 = add(straight), s4 = add(straight);
        // Ports are taken by their place in the definition: the two ends of a straight, then the
        // turnout's common end and its two branches. Another port order in the catalogue would
        // change the layout.
        const PortID a = straight->ports[0], b = straight->ports[1];
        const PortID common = turnout->ports[0], through = turnout->ports[1], diverging = turnout->ports[2];
        auto join = [&](PortReference x, PortReference y) {
            (void)p.infra.connectivities.add_entity(Connectivity{0, x, y});
        };
        join({s0, b}, {s1, a});
        join({s1, b}, {sw, common});
        join({sw, through}, {s2, a});
        join({sw, diverging}, {s3, a});
        join({s3, b}, {s4, a});
        // Closes the loop s0, s1, turnout, s3, s4; the far end of s2 is the only end left open.
        join({s4, b}, {s0, a});
        auto block = [&](PortReference from, PortReference to) {
            Block blk;
            blk.from = from;
            blk.to = to;
            return p.infra.blocks.add_entity(std::move(blk)).value();
        };
        const BlockID b0 = block({s0, a}, {s1, b}), b1 = block({s2, a}, {s2, b}), b2 = block({s3, a}, {s4, b});
        struct S {
            BlockID block;
            TrackID track;
            std::size_t path;
            double from, to;
        };
        // The third sensor runs from 40 to 30, so a span given backwards is covered too. The last
        // one lies on the turnout's second path.
        const S sensors[] = {{b0, s0, 0, 5, 15},  {b0, s1, 0, 20, 30}, {b1, s2, 0, 40, 30},
                             {b2, s3, 0, 5, 10},  {b2, s4, 0, 50, 60}, {b0, sw, 1, 10, 20}};
        std::uint8_t n = 0;
        for (const S& s : sensors) {
            Sensor sensor;
            // Inputs 0 to 5 of module 1, the addresses that the events in the fuzz loop aim at.
            sensor.address = {SensorBus::S88, 1, n++};
            const TrackInstance& t = *p.infra.tracks.get(s.track);
            const PathID path = p.infra.catalog->definition(t.definition)->paths.at(s.path);
            sensor.from = {s.track, path, s.from};
            sensor.to = {s.track, path, s.to};
            sensor.block_id = s.block;
            (void)p.infra.sensors.add_entity(std::move(sensor));
        }
        NullEventListener quiet;
        // Comes after the tracks, joints, blocks and sensors because it works from them; the
        // derived data is then copied for each input.
        recompute_infrastructure(p.infra, quiet, *p.log, {});
        // composition() refers to these two by the ids 0 and 1.
        for (double length : {20.0, 35.0}) {
            Locomotive loco;
            loco.length_mm = length;
            (void)p.locomotives.add_entity(std::move(loco));
        }
        for (int i = 0; i < 3; ++i) {
            Train t;
            t.position = {l.tracks[i], p.infra.tracks.get(l.tracks[i])->active_path_id, 50.0};
            (void)p.trains.add_entity(std::move(t));
        }
        p.interaction_mode = InteractionMode::Auto;
        p.mode = ExecutionMode::Normal;
        return l;
    }();
    return layout;
}

// Turns one byte into one to three vehicles. bits feeds both the limit and the choice, and the
// limit is worked out again after each division. For 5 the limit is 3 and bits becomes 1, the
// second locomotive; the limit is then 2 and bits becomes 0, the first locomotive; a limit of 1
// ends the list at two.
std::vector<Vehicle> composition(std::uint8_t bits) {
    std::vector<Vehicle> out;
    for (int i = 0; i < 1 + bits % 3; ++i) {
        bits /= 3;
        switch (bits % 4) {
            case 0: out.push_back(LocomotiveVehicle{LocomotiveID(0), false}); break;
            case 1: out.push_back(LocomotiveVehicle{LocomotiveID(1), true}); break;
            case 2: out.push_back(Wagon{{}, 80.0, false}); break;
            default: out.push_back(Wagon{{}, 40.0, true}); break;
        }
    }
    return out;
}

void check(const Project& p) {
    for (const auto& [id, train] : p.trains) {
        const NetworkPosition& head = train.position;
        const TrackInstance* track = p.infra.tracks.get(head.track_id);
        if (!track) std::abort();
        const TrackDefinition* d = p.infra.catalog->definition(track->definition);
        const DefinitionPath* path = p.infra.catalog->path(head.path_id);
        // A path known to the catalogue is not enough: it must belong to the piece the train
        // stands on.
        if (!d || !path || std::find(d->paths.begin(), d->paths.end(), head.path_id) == d->paths.end()) std::abort();
        // NaN makes both comparisons false and would slip through, hence the finite test. The 1e-6
        // leaves room for rounding at the path's ends.
        if (!std::isfinite(head.abscissa) || head.abscissa < -1e-6 || head.abscissa > path->length + 1e-6)
            std::abort();
        for (const TrackSpan& s : train.footprint) {
            if (!std::isfinite(s.from) || !std::isfinite(s.to)) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const Layout& base = base_layout();
    // A new project for each input keeps one run from affecting the next, so a failing input can
    // be replayed alone.
    Project p;
    static_cast<ProjectDocument&>(p) = base.project.document();
    p.infra.derived = base.project.infra.derived;
    NullEventListener quiet;
    const std::size_t blocks = p.infra.blocks.size();
    while (in.more()) {
        const std::uint8_t kind = in.byte();
        Train& train = *p.trains.get(in.byte() % 3);
        switch (kind % 6) {
            case 0: {
                const BlockID block(in.byte() % (blocks + 1));  // one id names no block
                set_block_reservation(p.infra, quiet, *p.log, block, train.id);
                break;
            }
            case 1: {
                // Read as signed, so the byte 200 means -56 and speeds span -128 to 127, whatever
                // the direction flag says.
                train.speed = static_cast<double>(static_cast<std::int8_t>(in.byte()));
                train.target_speed = static_cast<double>(static_cast<std::int8_t>(in.byte()));
                train.forward_direction = in.byte() & 1;
                break;
            }
            case 2: {
                const TrackID track = base.tracks[in.byte() % base.tracks.size()];
                const TrackDefinition* d = p.infra.catalog->definition(p.infra.tracks.get(track)->definition);
                const PathID path = d->paths[in.byte() % d->paths.size()];
                // Capped at the path's length, so the input itself never places a head beyond the
                // end of its path.
                train.position = {track, path, std::min<double>(in.byte(), p.infra.catalog->path(path)->length)};
                break;
            }
            case 3: train.composition = composition(in.byte()); break;
            case 4: train.distance_travelled += in.byte() * 4.0; break;
            default: {
                SensorEvent e;
                e.state = in.byte() & 1;
                e.source = SensorEventSource::Hardware;
                e.bus = static_cast<std::uint8_t>(SensorBus::S88);
                e.module = 1;
                // 0 to 5 match the six sensors; 6 and 7 match none.
                e.input = in.byte() % 8;
                handle_sensor_event(p, e);
                break;
            }
        }
        // Runs after every operation, not only after events, so a failure shows at the step that
        // caused it.
        check(p);
    }
    return 0;
}
