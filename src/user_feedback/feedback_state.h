#pragma once
// Feedback reports that could not be sent wait in "pending_feedback" in the
// application-data folder until the worker "feedback" gets them through.

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "logger/logger.h"

namespace ferrovanta {

// Managed state, shared by submit_feedback and the worker. Whoever holds
// `send_lock` is the only one sending reports and changing queue files, so a
// report is never sent by both at once.
struct FeedbackState {
    // `log` null: a log of the state's own.
    explicit FeedbackState(std::filesystem::path pending, std::shared_ptr<Log> log_ = nullptr)
        : pending_dir(std::move(pending)), log(log_ ? std::move(log_) : std::make_shared<Log>()) {}
    // Created, with its parents, when the first report is queued.
    const std::filesystem::path pending_dir;
    std::mutex send_lock;
    // Where the worker logs what it sent and what was refused.
    const std::shared_ptr<Log> log;
};

}  // namespace ferrovanta
