#include "supervisor/supervisor.h"

#include "rolling/train.h"

namespace ferrovanta {

std::string_view speed_limit_source_name(SpeedLimitSource source) {
    switch (source) {
        case SpeedLimitSource::Track: return "Track";
        case SpeedLimitSource::Block: return "Block";
        case SpeedLimitSource::Diverging: return "Diverging";
        case SpeedLimitSource::DivergingTrack: return "DivergingTrack";
    }
    return "Track";
}

Supervisor create_supervisor() { return Supervisor{}; }

Travel clone_travel(const Travel& travel) { return travel; }

std::vector<TravelRequest> collect_queued_requests(const Supervisor& s) {
    return {s.request_queue.begin(), s.request_queue.end()};
}

std::vector<Travel> clone_travel_history(const Supervisor& s) {
    return {s.finished_travels.begin(), s.finished_travels.end()};
}

std::vector<Travel> collect_travel_history(const Supervisor& s) { return clone_travel_history(s); }

std::map<std::uint32_t, Travel> clone_active_travels(const Supervisor& s) { return s.active_travels; }

bool runs_backwards(const Train& train) {
    return train.target_speed < 0.0 || (train.target_speed == 0.0 && train.speed < 0.0);
}

NetworkPosition front_point(const Train& train) {
    if (runs_backwards(train) && !train.footprint.empty()) {
        const TrackSpan& tail = train.footprint.back();
        if (tail.to != tail.from) return NetworkPosition{tail.track_id, tail.path_id, tail.from};
    }
    return train.position;
}

}  // namespace ferrovanta
