#pragma once
// The automatic-travel supervisor's state as the project holds it: the queue
// of travel requests, the active travel of each train and the finished ones.
// It is run-time state only, never saved.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "infra/ids.h"

namespace ferrovanta {

struct TravelRequest {
    TravelRequestID id;
    std::uint32_t locomotive_id = 0;  // the train's id
    std::uint32_t target_block_id = 0;

    friend bool operator==(const TravelRequest&, const TravelRequest&) = default;
};

struct Travel {
    TravelID id;
    std::optional<TravelRequest> original_request;
    bool paused = false;

    friend bool operator==(const Travel&, const Travel&) = default;
};

struct Supervisor {
    std::deque<TravelRequest> request_queue;  // front: oldest
    std::map<std::uint32_t, Travel> active_travels;  // by train id
    std::deque<Travel> finished_travels;  // newest first, at most 50
};

Supervisor create_supervisor();
std::vector<TravelRequest> collect_queued_requests(const Supervisor& s);
std::vector<Travel> clone_travel_history(const Supervisor& s);
std::map<std::uint32_t, Travel> clone_active_travels(const Supervisor& s);

}  // namespace ferrovanta
