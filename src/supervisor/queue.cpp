#include "supervisor/queue.h"

#include <algorithm>
#include <utility>

namespace ferrovanta {

TravelRequestID register_travel_request(Supervisor& s, std::uint32_t train, std::optional<BlockSide> exit_side,
                                        BlockID target_block, std::optional<BlockSide> target_side) {
    const TravelRequestID id(s.next_request_id++);
    TravelRequest request;
    request.id = id;
    request.locomotive_id = train;
    request.exit_side = exit_side;
    request.target_block_id = target_block;
    request.target_side = target_side;
    s.requests.insert_or_assign(id, std::move(request));
    return id;
}

void enqueue_travel_request(Supervisor& s, TravelRequest request, EventListener& listener, Clock& clock) {
    request.status = I18nMessage("travel.status.queued");
    request.submitted_at = utc_now(clock);
    s.request_queue.push_back(std::move(request));
    listener.travel_queue_updated(collect_queued_requests(s));
}

void drop_queued_request(Supervisor& s, TravelRequestID id, EventListener& listener) {
    std::erase_if(s.request_queue, [&](const TravelRequest& r) { return r.id == id; });
    listener.travel_queue_updated(collect_queued_requests(s));
}

std::string block_display_name(const Infrastructure& infra, BlockID block) {
    const Block* b = infra.blocks.get(block);
    if (!b || b->name.empty()) return "#" + std::to_string(block.value);
    return b->name;
}

}  // namespace ferrovanta
