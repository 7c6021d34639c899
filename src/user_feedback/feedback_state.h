#pragma once
// Feedback reports that could not be sent wait in "pending_feedback" in the
// application-data folder until the worker "feedback" gets them through.

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

namespace ferrovanta {

// Managed state, shared by submit_feedback and the worker. Whoever holds
// `send_lock` is the only one sending reports and changing queue files, so a
// report is never sent by both at once.
struct FeedbackState {
    explicit FeedbackState(std::filesystem::path pending) : pending_dir(std::move(pending)) {}
    // Created, with its parents, when the first report is queued.
    const std::filesystem::path pending_dir;
    std::mutex send_lock;
};

}  // namespace ferrovanta
