#pragma once
// The process-wide logger: numbered, time-stamped entries kept in a ring of the
// last 1000, Error lines copied to standard error, and every entry sent to the
// page as "log-message" once the shell is attached.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovanta {

class Shell;

enum class Severity : std::uint8_t { Info = 0, Warning = 1, Error = 2, Debug = 3 };

std::string_view severity_name(Severity s);

using LogParams = std::map<std::string, std::string>;

struct LogEntry {
    std::uint64_t id = 0;
    std::string timestamp;  // local time of day, "HH:MM:SS.mmm"
    Severity severity = Severity::Info;
    std::string key;
    LogParams params;
    std::optional<std::string> message;
    std::string source;

    bool operator==(const LogEntry&) const = default;
};

inline constexpr std::size_t kLogRingCapacity = 1000;

void log_info(std::string_view key, LogParams params, std::string_view source);
void log_warning(std::string_view key, LogParams params, std::string_view source);
void log_error(std::string_view key, LogParams params, std::string_view source);
void log_debug(std::string_view key, LogParams params, std::string_view source);

// Logs a ready message with an empty key (the few places that have no key).
void log_message(Severity severity, std::string message, std::string_view source);

// Takes the next id from the process-wide counter (the first is 1).
std::uint64_t next_log_id();
// The current local time of day as "HH:MM:SS.mmm".
std::string log_timestamp();

// Completes and stores a fully built entry: standard error for Error, the ring,
// then the "log-message" event when a shell is attached.
void push_log_entry(LogEntry entry);

// A copy of the ring, oldest first.
std::vector<LogEntry> log_history_snapshot();

// The entry's JSON form: id, timestamp, severity, key, params, message, source.
void write_log_entry_json(const LogEntry& entry, std::string& out);

// The text written to standard error and shown for an entry: the message, or
// the key, or "key(name=value, ...)".
std::string log_display_text(const LogEntry& entry);

// Attaches the shell that receives "log-message" events. Filled once at set-up;
// null detaches (used by tests and at exit).
void set_log_shell(Shell* shell);

}  // namespace ferrovanta
