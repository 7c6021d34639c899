// A small network and a train built from the input: up to eight pieces
// (straights with any trims and real lengths, so zero-length and over-trimmed
// paths, and turnouts set either way), joined end to end as the input says
// (loops included), a block around each of the first pieces, and a train with
// any composition, speed, target, acceleration and lengths, huge or not finite.
// Every advance must return, and every value stored in the train stay finite.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "catalog/track_catalog.h"
#include "infra/infrastructure.h"
#include "network/blocks.h"
#include "network/connectivity.h"
#include "rolling/detection.h"
#include "rolling/footprint.h"
#include "rolling/locomotive_view.h"
#include "rolling/trajectory.h"

using namespace ferrovanta;

namespace {

// Turns the fuzzer's bytes into choices, in reading order. That order is the input format: an
// added or moved read shifts the meaning of every later byte. Reading past the end yields zeros,
// so short inputs still build a complete case.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool flag() { return byte() & 1; }
    // Mostly ordinary values, sometimes extreme ones (NaN and infinities too).
    double number(double ordinary) {
        // Half of the kinds, 4 to 7, give an ordinary value: byte 64 gives 0, byte 0 gives
        // -ordinary and byte 255 almost three times ordinary, so 120 becomes 358.125. An exhausted
        // input falls into kind 0 with eight zero bytes, which is 0.0.
        const std::uint8_t kind = byte();
        switch (kind % 8) {
            case 0: {
                std::uint64_t bits = 0;
                // The first byte read lands in the top bits, so 7F F0 followed by six zero bytes
                // is positive infinity.
                for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
                return std::bit_cast<double>(bits);
            }
            case 1: return 1e300;
            case 2: return -1e300;
            case 3: return 0.0;
            default: return ordinary * (static_cast<double>(byte()) - 64.0) / 64.0;
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Loaded on the first call and kept for the whole process; handing it out as const lets all inputs
// share it without affecting each other.
std::shared_ptr<const TrackCatalog> catalog() {
    static const auto shared = [] {
        auto c = std::make_shared<TrackCatalog>();
        reload_track_catalog(*c);
        return std::shared_ptr<const TrackCatalog>(c);
    }();
    return shared;
}

// Filters only NaN and infinities; huge values such as 1e300 and negative ones pass through.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

void check(bool finite) {
    if (!finite) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Infrastructure infra;
    infra.catalog = catalog();
    const TrackDefinition* straight = infra.catalog->find_definition(Vendor::Generic, "002");
    const TrackDefinition* turnout = infra.catalog->find_definition(Vendor::Generic, "020");
    if (!straight || !turnout) std::abort();

    const std::size_t pieces = 1 + in.byte() % 8;
    for (std::size_t i = 0; i < pieces; ++i) {
        // One byte value in four gives a turnout, zero included, so an exhausted input adds
        // turnouts.
        const bool is_turnout = in.byte() % 4 == 0;
        const TrackDefinition& d = is_turnout ? *turnout : *straight;
        TrackInstance t;
        t.vendor = d.vendor;
        t.reference = d.reference;
        t.definition = d.id;
        // Only a turnout spends a byte on its path; a straight takes its first path and reads
        // nothing.
        t.active_path_id = d.paths[is_turnout ? in.byte() % d.paths.size() : 0];
        if (in.flag()) t.port_offsets[d.ports.front()] = finite_or_zero(in.number(120.0));
        if (in.flag()) t.port_offsets[d.ports.back()] = finite_or_zero(in.number(120.0));
        if (in.flag()) t.real_length = finite_or_zero(in.number(500.0));
        (void)infra.tracks.add_entity(std::move(t));
    }
    // One byte names a track and one of its ports. With three pieces, 13 gives track 1 (13 % 3)
    // and port index 1 (13 / 8), wrapped to the ports that track has. Relies on track ids counting
    // up from 0.
    auto port_of = [&](std::uint8_t b) {
        const TrackID track(b % pieces);
        const TrackDefinition* d = infra.catalog->definition(infra.tracks.get(track)->definition);
        return PortReference{track, d->ports[(b / 8) % d->ports.size()]};
    };
    const std::size_t joints = in.byte() % 12;
    for (std::size_t i = 0; i < joints; ++i) {
        // May join a port to itself or to one already joined; nothing here filters such pairs.
        const PortReference a = port_of(in.byte()), b = port_of(in.byte());
        (void)infra.connectivities.add_entity(Connectivity{0, a, b});
    }
    // Runs once all joints are in, because the links are derived from them.
    rebuild_port_links(infra);
    for (std::uint32_t i = 0; i < pieces && i < 3; ++i) {
        Block b;
        b.from = port_of(static_cast<std::uint8_t>(i));
        // Adding 8 moves on to the next port index, but the track stays the same only if 8 is a
        // multiple of the piece count. With eight pieces, block 0 lies on track 0; with three, it
        // ends on track 2 (8 % 3), joined or not.
        b.to = port_of(static_cast<std::uint8_t>(i + 8));
        (void)infra.blocks.add_entity(std::move(b));
    }
    refresh_track_to_block(infra);

    LocomotiveManager locomotives;
    Train train;
    const std::size_t vehicles = in.byte() % 4;
    for (std::size_t i = 0; i < vehicles; ++i) {
        if (in.flag()) {
            Locomotive l;
            l.length_mm = finite_or_zero(in.number(200.0));
            l.grade_sensitivity = finite_or_zero(in.number(10.0));
            // The braces fix the evaluation order, so the flag is read after the locomotive's
            // numbers.
            train.composition.push_back(LocomotiveVehicle{locomotives.add_entity(std::move(l)).value(), in.flag()});
        } else {
            train.composition.push_back(
                Wagon{VehicleRepresentation::with_color("#000"), finite_or_zero(in.number(200.0)), in.flag()});
        }
    }
    const TrackID head_track(in.byte() % pieces);
    const TrackDefinition* head_def = infra.catalog->definition(infra.tracks.get(head_track)->definition);
    // The path is any of the track's definition, not necessarily the active one, so the head may
    // stand on a turnout's unset branch.
    train.position = {head_track, head_def->paths[in.byte() % head_def->paths.size()], finite_or_zero(in.number(100.0))};
    train.forward_direction = in.flag();
    // Beyond what a file may hold: not finite either.
    train.speed = in.number(300.0);
    train.target_speed = in.number(300.0);
    train.acceleration = in.number(100.0);
    train.status = in.flag() ? TrainStatus::running() : TrainStatus::stopped();
    const bool limited = in.flag();
    // Reserves the first block for this train, so a limited advance meets a block it holds next to
    // ones it does not.
    if (limited && !infra.blocks.empty()) infra.blocks.get(BlockID(0))->reserved_by = train.id;

    // Kept from all six steps, as the sensor check below takes the whole series.
    std::vector<TrainAdvance> advances;
    for (int step = 0; step < 6; ++step) {
        // One byte value in four, zero included, makes a long step of 5000 ms, which lets a fast
        // train cross several pieces in one advance.
        const auto dt = std::chrono::milliseconds(in.byte() % 4 == 0 ? 5000 : 50);
        advances.push_back(advance_train(train, infra, locomotives, dt, limited));
        // Speed and target speed may go in as NaN or infinity, yet must be finite after the first
        // advance. Checking after each step stops at the one that stored the bad value.
        check(all_finite({train.position.abscissa, train.speed, train.target_speed, train.distance_travelled,
                          train.grade_factor, train.cached_length}));
        for (const TrackSpan& s : train.footprint) check(all_finite({s.from, s.to, s.length_scale}));
    }
    // A sensor over the first 50 units of the path where the head ended up, so the recorded
    // advances have a chance of crossing it.
    const std::vector<TrackSpan> sensor = {{train.position.path_id, 0.0, 50.0, 1.0, train.position.track_id}};
    (void)sensor_crossing_direction(infra, SensorID(0), sensor, advances, in.flag());
    NullEventListener quiet;
    publish_train_update(train, locomotives, infra, quiet);
    (void)place_vehicles_on_footprint(train, infra, locomotives);
    // Stopping gets the network too, so the position is checked once more afterwards.
    set_train_status(train, TrainStatus::stopped(), infra);
    check(std::isfinite(train.position.abscissa));
    return 0;
}
