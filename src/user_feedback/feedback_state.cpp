#include "user_feedback/feedback_state.h"

#include "project/execution.h"

namespace ferrovanta {

void send_queued_feedback_loop(std::shared_ptr<FeedbackState> state) {
    (void)state;
    park_thread();
}

}  // namespace ferrovanta
