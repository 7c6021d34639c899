/*
 * Posts reports over HTTP and keeps undelivered ones as files in a queue folder. submit_feedback
 * writes a new report to the queue, posts it, then removes or keeps the file by the outcome;
 * send_queued_reports works through files left from earlier, called by send_queued_feedback_loop.
 * Both hold state.send_lock while they post, so they do not send the same file at once.
 * post_feedback_report sorts each answer into Sent, Rejected or Failed, and Failed is the outcome
 * that keeps a report for later.
 */
#include "user_feedback/feedback_sending.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "json/reader.h"
#include "json/writer.h"
#include "logger/logger.h"
#include "user_feedback/feedback_settings.h"
#include "user_feedback/http_client.h"

namespace ferrovanta {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogSource = "Feedback";

std::string refusal_message(long status, const HttpResponse& response) {
    // A body that was cut short is not parsed. The endpoint's own text is used only when the body
    // is an object with a string "error"; otherwise the message is, for example, "HTTP 404".
    if (!response.body_cut) {
        if (auto value = parse_json(response.body); value && value->is_object()) {
            if (const JsonValue* error = value->find("error"); error && error->is_string()) return error->as_string();
        }
    }
    return "HTTP " + std::to_string(status);
}

// Writes "<id>.tmp" and moves it to "<id>.json"; the error is the system's.
Result<fs::path> queue_report(const fs::path& folder, const FeedbackReport& report, const std::string& text) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Err(ec.message());
    // Both names are in one folder, so the rename stays on one file system and the finished file
    // appears in one step. list_queued_reports skips ".tmp", so a half-written report is not
    // picked up.
    const fs::path temporary = folder / (report.id + ".tmp");
    const fs::path queued = folder / (report.id + ".json");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return Err(std::error_code(errno, std::generic_category()).message());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a full disk shows up in the check below instead of being
        // lost in the destructor.
        out.close();
        // The stream can fail without setting errno, and code 0 would read as success, hence EIO.
        if (!out) return Err(std::error_code(errno ? errno : EIO, std::generic_category()).message());
    }
    fs::rename(temporary, queued, ec);
    if (ec) return Err(ec.message());
    return queued;
}

std::optional<std::string> read_queued_file(const fs::path& path) {
    std::error_code ec;
    // On Linux an ifstream can open a directory and fail only when reading it, so a directory is
    // ruled out first. send_queued_reports then sets it aside like an unreadable report.
    if (fs::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

SendOutcome post_feedback_report(const std::string& endpoint, const FeedbackReport& report,
                                 const SendOptions& options) {
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = endpoint;
    request.headers = {"Content-Type: application/json", "Accept: application/json"};
    request.body = write_feedback_report_json(report);
    request.connect_timeout = options.connect_timeout;
    request.total_timeout = options.total_timeout;
    // A followed POST would turn into a GET: a redirect is the final answer.
    request.max_redirects = 0;
    request.stop = options.stop;
    auto response = http_request(request);
    // Without any answer, as after a timeout or a stop request, the outcome is Failed and the
    // report can be sent later.
    if (!response) return {SendOutcome::Kind::Failed, std::move(response).error()};
    const long status = response->status;
    if (status >= 200 && status <= 299) return {SendOutcome::Kind::Sent, {}};
    std::string message = refusal_message(status, *response);
    // 408 and 429 can pass with time, so they join the statuses from 500 up as Failed. With
    // redirects off, a 302 ends here as Rejected, just as a 404 does; a 503 goes on to Failed.
    if (status < 500 && status != 408 && status != 429) return {SendOutcome::Kind::Rejected, std::move(message)};
    return {SendOutcome::Kind::Failed, std::move(message)};
}

std::vector<fs::path> list_queued_reports(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A missing folder counts as an empty queue.
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        // A name that is only ".json" has no extension.
        if (path.filename().extension() == ".json") out.push_back(path);
    }
    // Ids begin with the local date and time, so byte order puts the oldest reports first.
    std::sort(out.begin(), out.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return out;
}

std::string submit_feedback_reply_json(const SubmitFeedbackResult& result) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    switch (result.status) {
        case SubmitFeedbackResult::Status::Sent:
            w.field_string("status", "sent");
            break;
        case SubmitFeedbackResult::Status::Queued:
            w.field_string("status", "queued");
            break;
        case SubmitFeedbackResult::Status::Rejected:
            w.field_string("status", "rejected");
            w.field_string("message", result.message);
            break;
    }
    w.end_object();
    return out;
}

Result<SubmitFeedbackResult> submit_feedback(SharedProject& shared, FeedbackState& state, const FeedbackInput& input,
                                             const ReportSources& sources, const SendOptions& options) {
    auto report = build_feedback_report(shared, input, sources);
    if (!report) return Err(std::move(report).error());

    // Taken after the report is built, so building does not wait for a worker pass. It is held
    // until the return, which keeps the worker from posting the new queue file while this call is
    // posting it.
    std::lock_guard lock(state.send_lock);
    const std::string text = write_feedback_report_json(*report);
    // Queued before posting, so the report is already in the folder if the program ends during the
    // POST. A failure here is not final, because the POST is still tried.
    auto queued = queue_report(state.pending_dir, *report, text);
    const SendOutcome outcome = post_feedback_report(feedback_endpoint(), *report, options);
    std::error_code ignored;
    switch (outcome.kind) {
        case SendOutcome::Kind::Sent:
            if (queued) fs::remove(*queued, ignored);
            return SubmitFeedbackResult{SubmitFeedbackResult::Status::Sent, {}};
        case SendOutcome::Kind::Rejected:
            if (queued) fs::remove(*queued, ignored);
            return SubmitFeedbackResult{SubmitFeedbackResult::Status::Rejected, outcome.message};
        case SendOutcome::Kind::Failed:
            break;
    }
    // The POST failed but may succeed later. Without a queue file nothing would retry it, so the
    // caller gets Rejected with both reasons, such as "HTTP 503 (No space left on device)".
    if (queued) return SubmitFeedbackResult{SubmitFeedbackResult::Status::Queued, {}};
    return SubmitFeedbackResult{SubmitFeedbackResult::Status::Rejected,
                                outcome.message + " (" + queued.error() + ")"};
}

void send_queued_reports(FeedbackState& state, const SendOptions& options) {
    // Without the lock: an empty queue needs no lock at all.
    if (list_queued_reports(state.pending_dir).empty()) return;
    std::size_t sent = 0;
    {
        std::lock_guard lock(state.send_lock);
        // Listed again under the lock, since submit_feedback may have added or removed files after
        // the first look.
        for (const fs::path& file : list_queued_reports(state.pending_dir)) {
            std::error_code ignored;
            const auto text = read_queued_file(file);
            auto report = text ? read_feedback_report_json(*text) : Result<FeedbackReport>(Err("unreadable"));
            if (!report) {
                fs::path broken = file;
                // The new extension takes the file out of the "*.json" listing, so later passes do
                // not read it again.
                broken.replace_extension("broken");
                fs::rename(file, broken, ignored);
                continue;
            }
            const SendOutcome outcome = post_feedback_report(feedback_endpoint(), *report, options);
            // This file stays and the rest wait for the next pass. The same cause is likely to hit
            // them too, and each further try could hold send_lock for up to total_timeout, with
            // submit_feedback waiting.
            if (outcome.kind == SendOutcome::Kind::Failed) break;
            fs::remove(file, ignored);
            if (outcome.kind == SendOutcome::Kind::Sent) {
                ++sent;
            } else {
                state.log->warning("log.feedback.rejected", {{"id", report->id}, {"message", outcome.message}},
                                   kLogSource);
            }
        }
    }
    // One entry for the whole pass, written after the lock is released; a pass that delivered
    // nothing adds none.
    if (sent > 0) state.log->info("log.feedback.sent_queued", {{"count", std::to_string(sent)}}, kLogSource);
}

void send_queued_feedback_loop(std::shared_ptr<FeedbackState> state, Clock& clock, std::stop_token stop) {
    SendOptions options;
    options.stop = stop;
    // A false result from sleep_for ends the worker, so a stop during the first wait leaves the
    // queue untouched.
    if (!clock.sleep_for(kFirstFeedbackPass, stop)) return;
    do {
        send_queued_reports(*state, options);
    } while (clock.sleep_for(kFeedbackPassInterval, stop));
}

}  // namespace ferrovanta
