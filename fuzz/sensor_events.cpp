// Hardware events of any state, source, bus and address on a small layout
// with a point-mode block, a zone-mode block, a block without sensors, a
// sensor in no block and two sensors sharing an address; between them the
// input moves trains' footprints over the blocks and reserves blocks for
// trains running either way. After every step each block's flag must be what
// its sensors last decided or its presence under a footprint.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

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

const Project& base_layout() {
    static const Project layout = [] {
        Project p = create_default_project();
        reload_track_catalog(p);
        const TrackDefinition* straight = p.infra.catalog->find_definition(Vendor::Generic, "002");
        if (!straight) std::abort();
        TrackID tracks[4];
        for (TrackID& id : tracks) id = fuzz::add_catalogue_track(p, *straight);
        const PortID a = straight->ports[0], b = straight->ports[1];
        const PathID path = straight->paths.front();
        for (int i = 0; i < 3; ++i)
            (void)p.infra.connectivities.add_entity(Connectivity{0, {tracks[i], b}, {tracks[i + 1], a}});
        auto block = [&](TrackID from, TrackID to) {
            Block blk;
            blk.from = {from, a};
            blk.to = {to, b};
            return p.infra.blocks.add_entity(std::move(blk)).value();
        };
        const BlockID point = block(tracks[0], tracks[1]);
        const BlockID zone = block(tracks[2], tracks[2]);
        (void)block(tracks[3], tracks[3]);
        // (block, track, from, to, bus, first, second)
        struct S {
            std::optional<BlockID> block;
            int track;
            double from, to;
            SensorBus bus;
            std::uint8_t first, second;
        };
        const S sensors[] = {
            {point, 0, 5, 15, SensorBus::Zeno, 0, 0},  {point, 1, 20, 30, SensorBus::RBus, 0, 1},
            {zone, 2, 5, 10, SensorBus::S88, 1, 0},    {zone, 2, 20, 25, SensorBus::Rs, 0, 0},
            {zone, 2, 30, 35, SensorBus::S88, 0, 1},   {std::nullopt, 3, 5, 10, SensorBus::Zeno, 1, 1},
            {zone, 2, 40, 45, SensorBus::Zeno, 0, 0},
        };
        for (const S& s : sensors) {
            Sensor sensor;
            sensor.address = {s.bus, s.first, s.second};
            sensor.from = {tracks[s.track], path, s.from};
            sensor.to = {tracks[s.track], path, s.to};
            sensor.block_id = s.block;
            (void)p.infra.sensors.add_entity(std::move(sensor));
        }
        NullEventListener quiet;
        recompute_infrastructure(p.infra, quiet, *p.log, {});
        for (int i = 0; i < 2; ++i) {
            Train t;
            t.position = {tracks[i], path, 50.0};
            (void)p.trains.add_entity(std::move(t));
        }
        return p;
    }();
    return layout;
}

void check(const Infrastructure& infra) {
    for (const auto& [id, block] : infra.blocks) {
        auto verdict = infra.derived.block_sensor_occupancy.find(id);
        const bool sensors = verdict != infra.derived.block_sensor_occupancy.end() && verdict->second;
        if (block.occupied != (sensors || infra.derived.train_occupied_blocks.count(id) != 0)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Project p;
    static_cast<ProjectDocument&>(p) = base_layout().document();
    p.mode = in.byte() & 1 ? ExecutionMode::Normal : ExecutionMode::Simulation;
    NullEventListener quiet;
    const std::size_t blocks = p.infra.blocks.size();
    while (in.more()) {
        const std::uint8_t kind = in.byte();
        if (kind % 8 == 0) {
            // The blocks under footprints, as a mask.
            const std::uint8_t mask = in.byte();
            std::set<BlockID> under;
            for (std::uint32_t b = 0; b < blocks + 1; ++b)
                if (mask >> b & 1) under.insert(BlockID(b));  // one id names no block
            update_train_block_occupancy(p.infra, quiet, *p.log, std::move(under));
        } else if (kind % 8 == 1) {
            // A train reserves a block (or gives it back) and runs either way.
            const BlockID block(in.byte() % (blocks + 1));
            const std::uint8_t who = in.byte();
            const std::optional<std::uint32_t> train = who % 3 == 2 ? std::nullopt : std::optional<std::uint32_t>(who % 3);
            set_block_reservation(p.infra, quiet, *p.log, block, train);
            if (train) {
                Train& t = *p.trains.get(*train);
                t.speed = static_cast<double>(static_cast<std::int8_t>(in.byte()));
                t.forward_direction = in.byte() & 1;
            }
        } else {
            SensorEvent e;
            e.state = in.byte() & 1;
            e.source = static_cast<SensorEventSource>(in.byte());
            e.bus = in.byte();
            e.module = in.byte();
            e.input = in.byte();
            handle_sensor_event(p, e);
        }
        check(p.infra);
    }
    return 0;
}
