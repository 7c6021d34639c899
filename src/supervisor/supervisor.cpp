#include "supervisor/supervisor.h"

namespace ferrovanta {

Supervisor create_supervisor() { return Supervisor{}; }

std::vector<TravelRequest> collect_queued_requests(const Supervisor& s) {
    return {s.request_queue.begin(), s.request_queue.end()};
}

std::vector<Travel> clone_travel_history(const Supervisor& s) {
    return {s.finished_travels.begin(), s.finished_travels.end()};
}

std::map<std::uint32_t, Travel> clone_active_travels(const Supervisor& s) { return s.active_travels; }

}  // namespace ferrovanta
