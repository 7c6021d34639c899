/*
 * Gives log entries an id and a local time and sends them down one path, push. That path copies
 * Error entries to standard error, renders JSON when a shell is attached, stores the entry in a
 * ring bounded by count and by bytes, and then emits the event. A mutex guards the ring and its
 * byte total; the id counter and the shell pointer are atomics outside it.
 */
#include "logger/logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "json/writer.h"
#include "shell/shell.h"

namespace ferrovanta {

std::string_view severity_name(Severity s) {
    switch (s) {
        case Severity::Info: return "Info";
        case Severity::Warning: return "Warning";
        case Severity::Error: return "Error";
        case Severity::Debug: return "Debug";
    }
    // Reached only by a value outside the enumerators, which then reads as Info.
    return "Info";
}

void Log::add(Severity severity, std::string_view key, LogParams params, std::string_view source) {
    LogEntry entry;
    entry.id = next_id();
    entry.timestamp = log_timestamp();
    entry.severity = severity;
    entry.key = std::string(key);
    entry.params = std::move(params);
    entry.source = std::string(source);
    push(std::move(entry));
}

void Log::info(std::string_view key, LogParams params, std::string_view source) {
    add(Severity::Info, key, std::move(params), source);
}
void Log::warning(std::string_view key, LogParams params, std::string_view source) {
    add(Severity::Warning, key, std::move(params), source);
}
void Log::error(std::string_view key, LogParams params, std::string_view source) {
    add(Severity::Error, key, std::move(params), source);
}
void Log::debug(std::string_view key, LogParams params, std::string_view source) {
    add(Severity::Debug, key, std::move(params), source);
}

void Log::message(Severity severity, std::string message, std::string_view source) {
    LogEntry entry;
    entry.id = next_id();
    entry.timestamp = log_timestamp();
    entry.severity = severity;
    entry.message = std::move(message);
    entry.source = std::string(source);
    push(std::move(entry));
}

// Relaxed order is enough because ids only have to be distinct; entries from two threads may enter
// the ring in another order than their ids.
std::uint64_t Log::next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

std::string log_timestamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    // std::tm has nothing below a second, so the milliseconds come from the epoch count:
    // 1700000000042 leaves 42, printed as 042.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", local.tm_hour, local.tm_min, local.tm_sec, ms);
}

std::string log_display_text(const LogEntry& entry) {
    // Presence decides, not content: an empty message still wins over the key.
    if (entry.message) return *entry.message;
    if (entry.params.empty()) return entry.key;
    std::string text = entry.key;
    text += '(';
    bool first = true;
    for (const auto& [name, value] : entry.params) {
        if (!first) text += ", ";
        first = false;
        text += name;
        text += '=';
        text += value;
    }
    text += ')';
    return text;
}

void Log::push(LogEntry entry) {
    if (entry.severity == Severity::Error) {
        std::string line = fmt::format("[{}] [{}] [{}] {}\n", entry.timestamp, severity_name(entry.severity),
                                       entry.source, log_display_text(entry));
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

    // Loaded once, so rendering and emitting below agree even if attach_shell runs in between.
    Shell* shell = shell_.load(std::memory_order_acquire);
    std::string json;
    // Has to precede the move into the ring, after which the entry's texts can no longer be relied
    // on.
    if (shell) write_log_entry_json(entry, json);

    {
        // This scope ends before emit, so an entry logged during emit does not wait on a mutex its
        // own thread holds.
        std::lock_guard lock(mutex_);
        bytes_ += log_entry_bytes(entry);
        entries_.push_back(std::move(entry));
        // The newest entry stays, however large.
        while (entries_.size() > kLogRingCapacity || (bytes_ > kLogRingBytes && entries_.size() > 1)) {
            // Subtracted while the entry still exists, and by the same measure that added it, or
            // bytes_ would drift.
            bytes_ -= log_entry_bytes(entries_.front());
            entries_.pop_front();
        }
    }

    if (shell) (void)shell->emit("log-message", std::move(json));
}

std::size_t log_entry_bytes(const LogEntry& entry) {
    constexpr std::size_t kNode = 64;  // a parameter's place in its map
    std::size_t bytes = sizeof(LogEntry) + entry.timestamp.size() + entry.key.size() + entry.source.size();
    if (entry.message) bytes += entry.message->size();
    // Counts sizes, not capacities, so moving an entry leaves its cost unchanged. A parameter
    // id=12 costs 64 + 2 + 2 = 68.
    for (const auto& [name, value] : entry.params) bytes += kNode + name.size() + value.size();
    return bytes;
}

std::vector<LogEntry> Log::history() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

// Appends to out without clearing it. Empty params give {}, and a missing message gives null,
// distinct from "".
void write_log_entry_json(const LogEntry& entry, std::string& out) {
    out.reserve(out.size() + 128);
    out += "{\"id\":";
    out += fmt::format("{}", entry.id);
    out += ",\"timestamp\":";
    append_json_string(out, entry.timestamp);
    out += ",\"severity\":";
    append_json_string(out, severity_name(entry.severity));
    out += ",\"key\":";
    append_json_string(out, entry.key);
    out += ",\"params\":{";
    bool first = true;
    for (const auto& [name, value] : entry.params) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, name);
        out.push_back(':');
        append_json_string(out, value);
    }
    out += "},\"message\":";
    if (entry.message) {
        append_json_string(out, *entry.message);
    } else {
        out += "null";
    }
    out += ",\"source\":";
    append_json_string(out, entry.source);
    out.push_back('}');
}

// Pairs with the acquire load in push: a thread that sees the pointer also sees what was written
// to the shell before this call.
void Log::attach_shell(Shell* shell) { shell_.store(shell, std::memory_order_release); }

}  // namespace ferrovanta
