#pragma once
// What the ECoS tests share: the driver's log entries since a mark, and
// waiting for one of them.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "logger/logger.h"

namespace ferrovanta::ecos::testing {

// Polls `condition` every 5 ms, up to `ceiling`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds ceiling = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + ceiling;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The ECoS entries of a log the test gives its stations, as
// "Warning log.ecos.loco_missing address=3" (parameters in name order).
class EcosLog {
public:
    // For the station's context.
    const std::shared_ptr<Log>& log() const { return log_; }

    // Every entry but the sent commands, unless asked for.
    std::vector<std::string> entries(bool with_sent = false) const {
        std::vector<std::string> out;
        for (const LogEntry& e : log_->history()) {
            if (e.id <= mark_ || e.source != "ECoS") continue;
            if (!with_sent && e.key == "log.ecos.command_sent") continue;
            std::string line = std::string(severity_name(e.severity)) + " " + e.key;
            for (const auto& [name, value] : e.params) line += " " + name + "=" + value;
            out.push_back(std::move(line));
        }
        return out;
    }

    std::size_t count(const std::string& entry) const {
        std::size_t n = 0;
        for (const std::string& e : entries(true)) n += e == entry;
        return n;
    }

    // Polls (really, up to 20 s) until `entry` has been logged `times` times.
    bool await(const std::string& entry, std::size_t times = 1) const {
        return eventually([&] { return count(entry) >= times; });
    }

    // Entries logged so far are left out from now on.
    void restart() {
        const auto entries = log_->history();
        mark_ = entries.empty() ? 0 : entries.back().id;
    }

private:
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    std::uint64_t mark_ = 0;
};

}  // namespace ferrovanta::ecos::testing
