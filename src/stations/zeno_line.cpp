/*
 * Parses the sensor nodes' report lines and limits how fast their changes go on. ZenoChanges keeps
 * a bucket of tokens: report() queues an input whose state is new, and release() spends one token
 * for a change it passes on.
 */
#include "stations/zeno_line.h"

#include <algorithm>

#include "json/writer.h"

namespace ferrovanta {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two characters read as an unsigned hexadecimal number the way the nodes'
// reference reader does: a leading plus sign is allowed.
std::optional<std::uint8_t> hex_field(std::string_view field) {
    if (field[0] == '+') {
        const int d = hex_digit(field[1]);
        if (d < 0) return std::nullopt;
        return static_cast<std::uint8_t>(d);
    }
    const int high = hex_digit(field[0]);
    const int low = hex_digit(field[1]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(high * 16 + low);
}

}  // namespace

std::optional<ZenoReport> parse_zeno_line(std::string_view line) {
    // The length check guarantees two characters for each field below. "$0803050A01" gives node 5,
    // pin 10, active.
    if (line.size() < 11 || !line.starts_with("$0803") || !is_valid_utf8(line)) return std::nullopt;
    const auto node = hex_field(line.substr(5, 2));
    const auto pin = hex_field(line.substr(7, 2));
    const auto state = hex_field(line.substr(9, 2));
    if (!node || !pin || !state) return std::nullopt;
    return ZenoReport{*node, *pin, *state != 0};
}

// The bucket starts full, so a first burst passes without waiting.
ZenoChanges::ZenoChanges(ZenoRate rate) : rate_(rate), tokens_(static_cast<double>(rate.burst)) {}

void ZenoChanges::report(const ZenoReport& report, TimePoint now) {
    // Node in the high byte, pin in the low one: node 5, pin 10 is 1290, always within the 65536
    // bits.
    const auto key = static_cast<std::uint16_t>(report.node << 8 | report.pin);
    if (known_.test(key) && state_.test(key) == report.active) return;
    known_.set(key);
    state_.set(key, report.active);
    if (held_.test(key)) return;  // it goes on with this state
    // held_ mirrors the queue, so an input stands in it at most once.
    held_.set(key);
    ready_.push_back(key);
    refill(now);
}

void ZenoChanges::refill(TimePoint now) {
    if (refilled_) {
        const double seconds = std::chrono::duration<double>(now - *refilled_).count();
        // At 50 per second, 0.1 s adds 5 tokens, never beyond the burst.
        if (seconds > 0) tokens_ = std::min(static_cast<double>(rate_.burst), tokens_ + seconds * rate_.per_second);
    }
    if (!refilled_ || now > *refilled_) refilled_ = now;
}

std::optional<ZenoChanges::TimePoint> ZenoChanges::next_release() const {
    if (ready_.empty()) return std::nullopt;
    // A time already reached means the change may go on now.
    if (tokens_ >= 1 || !refilled_) return refilled_.value_or(TimePoint{});
    // With 0.25 tokens at 50 per second the wait is 0.015 s, rounded up so that the token is whole
    // by then.
    const double wait = (1 - tokens_) / rate_.per_second;
    return *refilled_ + std::chrono::ceil<std::chrono::steady_clock::duration>(std::chrono::duration<double>(wait));
}

}  // namespace ferrovanta
