#pragma once
// The lines sensor nodes send: "$0803" then node, pin and state as two
// hexadecimal digits each, anything after that ignored, ended by a line
// feed. And the splitting of a node's byte stream into such lines.

#include <cstddef>
#include <cstdint>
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

}  // namespace ferrovanta
