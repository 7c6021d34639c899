/*
 * Takes the generated large layout and fills in what is derived from its records, then prepares
 * each train. Its listener turns reports into JSON values and counts them.
 */
#include "support/trains_layout.h"

#include "network/blocks.h"
#include "network/connectivity.h"
#include "rolling/footprint.h"
#include "rolling/locomotive_view.h"
#include "support/large_layout.h"

namespace ferrovanta::bench {

Project trains_layout(const TrainsLayoutSetup& setup) {
    LargeLayoutSize size;
    size.blocks_between_turnouts = true;
    Project p = make_large_layout(size);
    rebuild_port_links(p.infra);
    rebuild_sensor_index(p.infra, *p.log);
    if (setup.block_point_modes) compute_block_point_mode(p.infra, *p.log);
    refresh_track_to_block(p.infra);
    for (auto& [id, train] : p.trains) {
        // Speed and target are set alike, so the trains need not accelerate first. Without a speed
        // they stay as generated.
        if (setup.running_speed_mms) {
            train.speed = *setup.running_speed_mms;
            train.target_speed = *setup.running_speed_mms;
            train.status = TrainStatus::running();
        }
        // Done for standing trains too, after the infrastructure's indexes have been built.
        refresh_train_footprint(train, p.infra, p.locomotives);
    }
    return p;
}

std::size_t running_trains(const Project& p) {
    std::size_t n = 0;
    for (const auto& [id, train] : p.trains) n += train.status.kind == TrainStatus::Kind::Running;
    return n;
}

// Builds the full value, so its cost is part of what a benchmark measures.
void ValueListener::locomotive_updated(const LocomotiveView& view) { keep(locomotive_view_value(view)); }
void ValueListener::train_updated(const TrainView& view) { keep(train_view_value(view)); }

}  // namespace ferrovanta::bench
