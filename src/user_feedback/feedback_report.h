#pragma once
// A user's bug report or suggestion as one self-contained record: the form's
// texts, the program's version and platform, and, when asked for, the whole
// project and the in-memory log (gzip, base64) and a screenshot (base64 PNG).
// Its compact JSON is the body posted to the feedback endpoint, the content
// of a queued report file and "report.json" of an exported archive.
//
//   auto report = build_feedback_report(shared_project, input);   // blocking-pool thread
//   std::string body = write_feedback_report_json(*report);
//   auto back = read_feedback_report_json(body);

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "json/record.h"
#include "logger/logger.h"

namespace ferrovanta {

class SharedProject;
struct Project;

enum class FeedbackKind : std::uint8_t { Bug, Suggestion };

// "bug", "suggestion"
std::string_view feedback_kind_name(FeedbackKind kind);
// "Bug", "Suggestion": the heading of an exported summary.
std::string_view feedback_kind_label(FeedbackKind kind);

// "bug", "suggestion", or an object with one of them as its only key and null.
void json_write(JsonWriter& w, FeedbackKind kind);
JsonResult<void> json_read(JsonIn& in, FeedbackKind& kind);
JsonValue json_value(FeedbackKind kind);

// The form as the page sends it (the argument "input").
struct FeedbackInput {
    FeedbackKind kind = FeedbackKind::Bug;
    std::string name;
    std::string email;
    std::string message;
    bool include_project = false;
    bool include_logs = false;
    // A data URL "data:image/png;base64,…" or bare base64.
    std::optional<std::string> screenshot_png;
    std::string lang;
};

template <>
struct JsonDescription<FeedbackInput> {
    static constexpr auto record = json_record(
        "struct FeedbackInput", json_field("kind", &FeedbackInput::kind),
        json_field("name", &FeedbackInput::name), json_field("email", &FeedbackInput::email),
        json_field("message", &FeedbackInput::message),
        json_field("include_project", &FeedbackInput::include_project),
        json_field("include_logs", &FeedbackInput::include_logs),
        json_field("screenshot_png", &FeedbackInput::screenshot_png, JsonFieldKind::Defaulted),
        json_field("lang", &FeedbackInput::lang, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(FeedbackInput);

struct FeedbackReport {
    std::string id;  // "YYYYMMDD-HHMMSS-" and 16 hexadecimal digits, local time
    std::string created_at;  // RFC 3339 with the local offset
    FeedbackKind kind = FeedbackKind::Bug;
    std::string name;
    std::string email;
    std::string message;
    std::string lang;
    std::string app_version;
    std::string os;
    std::string arch;
    std::optional<std::string> project_name;
    std::optional<std::string> project_gz;
    std::optional<std::string> logs_gz;
    std::optional<std::string> screenshot_png;

    bool operator==(const FeedbackReport&) const = default;
};

template <>
struct JsonDescription<FeedbackReport> {
    static constexpr auto record = json_record(
        "struct FeedbackReport", json_field("id", &FeedbackReport::id),
        json_field("created_at", &FeedbackReport::created_at), json_field("kind", &FeedbackReport::kind),
        json_field("name", &FeedbackReport::name), json_field("email", &FeedbackReport::email),
        json_field("message", &FeedbackReport::message), json_field("lang", &FeedbackReport::lang),
        json_field("app_version", &FeedbackReport::app_version), json_field("os", &FeedbackReport::os),
        json_field("arch", &FeedbackReport::arch),
        json_field("project_name", &FeedbackReport::project_name, JsonFieldKind::Optional),
        json_field("project_gz", &FeedbackReport::project_gz, JsonFieldKind::Optional),
        json_field("logs_gz", &FeedbackReport::logs_gz, JsonFieldKind::Optional),
        json_field("screenshot_png", &FeedbackReport::screenshot_png, JsonFieldKind::Optional));
};
FV_JSON_RECORD(FeedbackReport);

// Where a report's time, random id digits and log come from; tests replace them.
struct ReportSources {
    Clock* clock = nullptr;  // null: the system clock
    std::function<std::array<std::uint8_t, 8>()> random_bytes;  // empty: getrandom(2)
    std::function<std::vector<LogEntry>()> log_entries;          // empty: the project's log
};

// What a report takes from the project, read with its lock held: the trimmed
// name (none when empty) and, when asked for, the project file's text.
struct ReportProjectPart {
    std::optional<std::string> name;
    std::optional<std::string> text;
};
Result<ReportProjectPart> read_report_project_part(const Project& project, bool include_project);

// Holds the project lock only while it reads the name and writes the project;
// the log is read after. Fails only with the project writer's error text.
Result<FeedbackReport> build_feedback_report(SharedProject& shared, const FeedbackInput& input,
                                             const ReportSources& sources = {});

// One line of the attached log: "<timestamp> [<Severity>] [<source>] <text>\n",
// the text being the message, the bare key, or "key (a=1, b=2)".
std::string feedback_log_line(const LogEntry& entry);

// Local time "YYYYMMDD-HHMMSS" and RFC 3339 with the offset (never "Z"),
// with a fraction of 3, 6 or 9 digits only when there is one.
std::string report_id_time(std::chrono::system_clock::time_point t);
std::string rfc3339_local(std::chrono::system_clock::time_point t);

// Compact, the fourteen keys in order, absent attachments as null.
std::string write_feedback_report_json(const FeedbackReport& report);
// A queued file's text: only white space may follow the value. The error is
// the reader's text with its position.
Result<FeedbackReport> read_feedback_report_json(std::string_view text);

}  // namespace ferrovanta
