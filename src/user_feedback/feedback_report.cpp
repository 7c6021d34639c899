/*
 * Collects a feedback report from the form, the project, the log, the clock and the build
 * constants. build_feedback_report takes the project's name and text under the project lock, then
 * formats the log and compresses both texts after releasing it. The id and the creation time come
 * from formatting helpers that share local_time, which splits a time point into calendar fields
 * and nanoseconds. ReportSources can replace the clock, the random bytes and the log.
 */
#include "user_feedback/feedback_report.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fmt/format.h>

#include "project/shared_project.h"
#include "user_feedback/feedback_settings.h"
#include "user_feedback/gzip.h"
#include "user_feedback/unicode_text.h"

namespace ferrovanta {

namespace {

constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

std::array<std::uint8_t, 8> system_random_bytes() {
    std::array<std::uint8_t, 8> bytes{};
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `got` until all eight are filled. Any other error aborts the program.
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) std::abort();  // no kernel entropy source at all
    }
    return bytes;
}

struct LocalTime {
    std::tm tm{};
    long nanos = 0;
};

LocalTime local_time(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto since = t.time_since_epoch();
    auto seconds = duration_cast<std::chrono::seconds>(since);
    auto nanos = duration_cast<nanoseconds>(since - seconds).count();
    // duration_cast rounds toward zero, so a time before 1970 can leave a negative remainder.
    // -1.25 s splits into -1 s and -250,000,000 ns, which becomes -2 s and 750,000,000 ns. The
    // remainder then lies in 0 to 999,999,999, as the fraction in rfc3339_local needs.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        seconds -= std::chrono::seconds(1);
    }
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    LocalTime out;
    localtime_r(&whole, &out.tm);
    out.nanos = static_cast<long>(nanos);
    return out;
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// Reduces a data URL or bare base64 to the base64 alone. Blank input, or a prefix with nothing
// after it, counts as no screenshot; whether the rest is valid base64 is not checked here.
std::optional<std::string> screenshot_data(const std::optional<std::string>& given) {
    if (!given) return std::nullopt;
    std::string_view rest = trim_white_space(*given);
    while (rest.starts_with(kPngDataUrlPrefix)) rest.remove_prefix(kPngDataUrlPrefix.size());
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::string log_text(const std::vector<LogEntry>& entries) {
    std::string out;
    for (const LogEntry& entry : entries) out += feedback_log_line(entry);
    return out;
}

}  // namespace

std::string feedback_log_line(const LogEntry& entry) {
    std::string text;
    // A message that is present wins over the key and parameters, even when it is empty.
    if (entry.message) {
        text = *entry.message;
    } else if (entry.params.empty()) {
        text = entry.key;
    } else {
        std::vector<std::string> pairs;
        pairs.reserve(entry.params.size());
        for (const auto& [name, value] : entry.params) pairs.push_back(name + "=" + value);
        // Sorting makes the line independent of the order in which params is iterated. The key
        // "saved" with size=3 and name=a gives "saved (name=a, size=3)".
        std::sort(pairs.begin(), pairs.end());
        text = entry.key + " (";
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (i > 0) text += ", ";
            text += pairs[i];
        }
        text += ")";
    }
    return fmt::format("{} [{}] [{}] {}\n", entry.timestamp, severity_name(entry.severity), entry.source, text);
}

// The fields run from year to second in fixed widths, so report ids sort by local time, and
// list_queued_reports relies on nothing but the file name for its order.
std::string report_id_time(std::chrono::system_clock::time_point t) {
    const LocalTime local = local_time(t);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local.tm);
    return buffer;
}

std::string rfc3339_local(std::chrono::system_clock::time_point t) {
    const LocalTime local = local_time(t);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local.tm);
    std::string out = buffer;
    if (local.nanos != 0) {
        // Takes the shortest of three widths that loses nothing: 250,000,000 ns gives ".250",
        // 1,000 ns gives ".000001" and 1,500 ns gives ".000001500".
        if (local.nanos % 1'000'000 == 0) out += fmt::format(".{:03}", local.nanos / 1'000'000);
        else if (local.nanos % 1'000 == 0) out += fmt::format(".{:06}", local.nanos / 1'000);
        else out += fmt::format(".{:09}", local.nanos);
    }
    const long offset_min = local.tm.tm_gmtoff / 60;
    // Sign and size are handled apart, since the remainder of a negative number would be negative
    // too. An offset of -12,600 s is -210 minutes and gives "-03:30"; zero gives "+00:00".
    const long magnitude = offset_min < 0 ? -offset_min : offset_min;
    out += fmt::format("{}{:02}:{:02}", offset_min < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return out;
}

Result<ReportProjectPart> read_report_project_part(const Project& project, bool include_project) {
    ReportProjectPart part;
    const std::string_view name = trim_white_space(project.metadata.name);
    if (!name.empty()) part.name = std::string(name);
    if (include_project) {
        std::string text;
        text.reserve(128);
        if (auto written = write_project_json_pretty(project.document(), text); !written)
            return Err(std::move(written).error());
        part.text = std::move(text);
    }
    return part;
}

Result<FeedbackReport> build_feedback_report(SharedProject& shared, const FeedbackInput& input,
                                             const ReportSources& sources) {
    FeedbackReport report;
    auto part = shared.with([&](Project& project) { return read_report_project_part(project, input.include_project); });
    if (!part) return Err(std::move(part).error());
    report.project_name = std::move(part->name);

    if (input.include_logs) {
        // Only project.log is copied out under the lock; history() runs after the lock is
        // released.
        const auto entries = sources.log_entries ? sources.log_entries()
                                                 : shared.with([](Project& project) { return project.log; })->history();
        report.logs_gz = gzip_base64(log_text(entries));
    }
    report.screenshot_png = screenshot_data(input.screenshot_png);

    Clock& clock = sources.clock ? *sources.clock : system_clock();
    // The clock is read again for created_at, so the two times can differ slightly, and a
    // replacement clock is asked twice.
    const auto id_time = clock.system_now();
    const auto random = sources.random_bytes ? sources.random_bytes() : system_random_bytes();
    report.id = report_id_time(id_time) + "-";
    // Each byte gives two digits, with a leading zero where needed, so eight bytes make exactly
    // 16.
    for (std::uint8_t byte : random) report.id += fmt::format("{:02x}", byte);
    report.created_at = rfc3339_local(clock.system_now());

    report.kind = input.kind;
    report.name = trimmed(input.name);
    report.email = trimmed(input.email);
    report.message = trimmed(input.message);
    report.lang = input.lang.empty() ? "en" : input.lang;
    report.app_version = kAppVersion;
    report.os = kBuildOs;
    report.arch = kBuildArch;
    if (part->text) report.project_gz = gzip_base64(*part->text);
    return report;
}

}  // namespace ferrovanta
