#pragma once
// The large layout ready for the trains' benchmarks: its derived indexes
// built, every train's footprint refreshed and, when asked, every train
// running; and a listener that turns each report into the page's value.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>
#include <string>

#include "infra/event_listener.h"
#include "project/project.h"

namespace ferrovanta::bench {

struct TrainsLayoutSetup {
    // The blocks' point modes, which the sensor events of the execution
    // engine read; the commands' benchmarks do without them.
    bool block_point_modes = false;
    // Every train running towards this speed, and already at it.
    std::optional<double> running_speed_mms;
};

// The large layout with blocks between its turnouts (every block's path can
// be found), port links, the sensor index and the track-to-block table built.
Project trains_layout(const TrainsLayoutSetup& setup = {});

// How many trains are still running.
std::size_t running_trains(const Project& p);

// Turns every report into the value the page receives, as the shell's
// listener does before it hands the text over.
class ValueListener final : public NullEventListener {
public:
    void locomotive_updated(const LocomotiveView& view) override;
    void train_updated(const TrainView& view) override;
    void emit_update(const std::string&, const JsonValue& value) override { keep(value); }
    std::size_t reports = 0;

private:
    void keep(const JsonValue& value) {
        ++reports;
        benchmark::DoNotOptimize(value);
    }
};

}  // namespace ferrovanta::bench
