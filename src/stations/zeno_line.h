#pragma once
// The lines sensor nodes send: "$0803" then node, pin and state as two
// hexadecimal digits each, anything after that ignored, ended by a line
// feed. And the splitting of a node's byte stream into such lines.

#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace ferrovanta {

struct ZenoReport {
    std::uint8_t node = 0;
    std::uint8_t pin = 0;
    bool active = false;  // any state but 00
    bool operator==(const ZenoReport&) const = default;
};

// One line without its line feed. None for anything that is not a report:
// not UTF-8, shorter than 11 bytes, another prefix, a field that is not a
// number.
std::optional<ZenoReport> parse_zeno_line(std::string_view line);

// The longest line kept; the reports are 11 bytes and a little.
inline constexpr std::size_t kZenoMaxLineBytes = 256;

// Gathers lines across reads. A line longer than the cap is dropped whole,
// up to its line feed.
class ZenoLineSplitter {
public:
    // Calls `each` with every line that `bytes` completes, without its line
    // feed.
    template <class F>
    void feed(std::span<const char> bytes, F&& each) {
        for (char c : bytes) {
            if (c == '\n') {
                if (!overlong_) each(std::string_view(line_));
                line_.clear();
                overlong_ = false;
            } else if (!overlong_) {
                if (line_.size() == kZenoMaxLineBytes) {
                    overlong_ = true;
                    line_.clear();
                } else {
                    line_ += c;
                }
            }
        }
    }
    // At the end of the stream: the last line when it had no line feed.
    std::optional<std::string> finish() {
        if (overlong_ || line_.empty()) return std::nullopt;
        return std::exchange(line_, {});
    }

private:
    std::string line_;
    bool overlong_ = false;
};

// How fast one connection's changes go on: `per_second` on average, and up
// to `burst` at once (a node that reconnects reports all its inputs).
struct ZenoRate {
    double per_second = 50;
    std::size_t burst = 256;
};

// One connection's change memory, and the rate at which its changes go on.
// The first report of each (node, pin) and every change after it are
// changes. Within the rate a change goes on at once; beyond it the input is
// held, and goes on with its latest state once the rate allows: a flood
// coalesces, and the last state of each input always goes on. An input that
// changed back to the state it last went on with while held does not go on.
class ZenoChanges {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit ZenoChanges(ZenoRate rate = {});

    // A report read at `now`.
    void report(const ZenoReport& report, TimePoint now);
    // Calls `each(ZenoReport)` for every change that may go on at `now`, in
    // the order the inputs changed.
    template <class F>
    void release(TimePoint now, F&& each) {
        refill(now);
        while (tokens_ >= 1 && !ready_.empty()) {
            const std::uint16_t key = ready_.front();
            ready_.pop_front();
            held_.reset(key);
            if (sent_.test(key) && sent_state_.test(key) == state_.test(key)) continue;
            tokens_ -= 1;
            sent_.set(key);
            sent_state_.set(key, state_.test(key));
            each(ZenoReport{static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key & 0xFF),
                            state_.test(key)});
        }
    }
    // Inputs whose change waits for the rate.
    std::size_t held() const { return ready_.size(); }
    // When the next held change may go on; none when none is held.
    std::optional<TimePoint> next_release() const;

private:
    void refill(TimePoint now);

    ZenoRate rate_;
    double tokens_;
    std::optional<TimePoint> refilled_;
    std::bitset<65536> known_, state_, sent_, sent_state_, held_;
    std::deque<std::uint16_t> ready_;  // changes not yet gone on, oldest first
};

}  // namespace ferrovanta
