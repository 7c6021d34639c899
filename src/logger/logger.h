#pragma once
// Log entries and the log that keeps them.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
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
// What the ring holds at most, as counted by log_entry_bytes: a thousand
// ordinary entries take a few hundred kilobytes, so only entries with long
// texts make the ring drop its oldest ones earlier.
inline constexpr std::size_t kLogRingBytes = 2 * 1024 * 1024;

// What an entry costs the ring: its texts and a share for their bookkeeping.
std::size_t log_entry_bytes(const LogEntry& entry);

// The program's log: numbered, time-stamped entries kept in a ring of the last
// 1000 (fewer when they hold more than kLogRingBytes), Error lines copied to standard error, and every entry sent to the page
// as "log-message" once a shell is attached. One is made at start-up and
// handed by reference to whatever logs; safe to use from any thread.
class Log {
public:
    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void info(std::string_view key, LogParams params, std::string_view source);
    void warning(std::string_view key, LogParams params, std::string_view source);
    void error(std::string_view key, LogParams params, std::string_view source);
    void debug(std::string_view key, LogParams params, std::string_view source);

    // Logs a ready message with an empty key (the few places that have no key).
    void message(Severity severity, std::string message, std::string_view source);

    // Takes the next id (the first is 1).
    std::uint64_t next_id();

    // Completes and stores a fully built entry: standard error for Error, the
    // ring, then the "log-message" event when a shell is attached.
    void push(LogEntry entry);

    // A copy of the ring, oldest first.
    std::vector<LogEntry> history() const;

    // Attaches the shell that receives "log-message" events; null detaches
    // (before the shell goes away).
    void attach_shell(Shell* shell);

private:
    void add(Severity severity, std::string_view key, LogParams params, std::string_view source);

    std::atomic<std::uint64_t> next_id_{1};
    std::atomic<Shell*> shell_{nullptr};
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
    std::size_t bytes_ = 0;  // log_entry_bytes of the entries
};

// The current local time of day as "HH:MM:SS.mmm".
std::string log_timestamp();

// The entry's JSON form: id, timestamp, severity, key, params, message, source.
void write_log_entry_json(const LogEntry& entry, std::string& out);

// The text written to standard error and shown for an entry: the message, or
// the key, or "key(name=value, ...)".
std::string log_display_text(const LogEntry& entry);

}  // namespace ferrovanta
