/*
 * The feedback worker's loop, which hands its stop token to wait_for_stop.
 */
#include "user_feedback/feedback_state.h"

#include "common/worker.h"

namespace ferrovanta {

void send_queued_feedback_loop(std::shared_ptr<FeedbackState> state, std::stop_token stop) {
    (void)state;
    wait_for_stop(stop);
}

}  // namespace ferrovanta
