#pragma once
// Delivering feedback reports to the maker's endpoint: the page's
// submit_feedback posts a report at once and leaves it queued on disk when the
// network or the endpoint is unavailable; the worker "feedback" retries the
// queue 15 s after start and then 300 s after each pass ends. A report the
// endpoint refuses is dropped, never retried.
//
// Queue folder: "<id>.json" a queued report (compact JSON, no final line
// feed), "<id>.tmp" one being written, "<id>.broken" one that could not be
// read (never touched again); other files are ignored.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "user_feedback/feedback_report.h"
#include "user_feedback/feedback_state.h"

namespace ferrovanta {

class SharedProject;

struct SendOutcome {
    enum class Kind : std::uint8_t {
        Sent,      // the endpoint took the report
        Rejected,  // refused: sending it again will not help
        Failed,    // not delivered now: it may be sent later
    };
    Kind kind = Kind::Sent;
    std::string message;

    bool operator==(const SendOutcome&) const = default;
};

struct SendOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{60'000};
    std::stop_token stop;  // aborts a POST in flight
};

// One POST of the report's JSON (Content-Type and Accept application/json).
// 2xx: Sent. Other statuses: the body's {"error": "…"} text, else "HTTP N";
// Failed for 408, 429 and 500 and above, Rejected for the rest. A transport
// failure is Failed with the client's text. Called with send_lock held.
SendOutcome post_feedback_report(const std::string& endpoint, const FeedbackReport& report,
                                 const SendOptions& options = {});

// The "*.json" entries of the folder (lower case, exactly), in ascending
// byte order of their names; empty when the folder cannot be read.
std::vector<std::filesystem::path> list_queued_reports(const std::filesystem::path& folder);

struct SubmitFeedbackResult {
    enum class Status : std::uint8_t { Sent, Queued, Rejected };
    Status status = Status::Sent;
    std::string message;  // Rejected only

    bool operator==(const SubmitFeedbackResult&) const = default;
};

// {"status":"sent"}, {"status":"queued"} or {"status":"rejected","message":…}
std::string submit_feedback_reply_json(const SubmitFeedbackResult& result);

// The body of submit_feedback, on a blocking-pool thread: builds the report
// (its error is the only failure), queues it, posts it to the endpoint and
// keeps or removes the queue file by the outcome.
Result<SubmitFeedbackResult> submit_feedback(SharedProject& shared, FeedbackState& state, const FeedbackInput& input,
                                             const ReportSources& sources = {}, const SendOptions& options = {});

// One pass of the worker over the queue (see the top of this file).
void send_queued_reports(FeedbackState& state, const SendOptions& options = {});

inline constexpr std::chrono::seconds kFirstFeedbackPass{15};
inline constexpr std::chrono::seconds kFeedbackPassInterval{300};

// The body of the worker "feedback", until `stop`: the sleeps are the clock's,
// and a stop also cuts a POST short (its report stays queued).
void send_queued_feedback_loop(std::shared_ptr<FeedbackState> state, Clock& clock, std::stop_token stop);

}  // namespace ferrovanta
