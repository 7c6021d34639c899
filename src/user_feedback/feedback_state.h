#pragma once
// Feedback reports that could not be sent wait in "pending_feedback" in the
// application-data folder until a later attempt gets them through.

#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace ferrovanta {

// Managed state. `sending` is held while queued reports are sent, so the
// background sender and a new report never send the same file twice.
struct FeedbackState {
    explicit FeedbackState(std::filesystem::path pending) : pending_dir(std::move(pending)) {}
    const std::filesystem::path pending_dir;
    std::mutex sending;
};

// Body of the worker "feedback", until `stop`. Sending is not built yet: the
// worker waits.
void send_queued_feedback_loop(std::shared_ptr<FeedbackState> state, std::stop_token stop);

}  // namespace ferrovanta
