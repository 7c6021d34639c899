// A sensor node's byte stream of any bytes, cut into reads at places the
// input chooses: every line handed on is within the cap and holds no line
// feed, and a line read as a report begins with the report's prefix. The
// reports go through a connection's change memory, each read a few
// milliseconds after the last as the input says: no more changes go on than
// the rate allows, each with its input's latest state, and once the rate
// has let everything through, the last state of every input has gone on.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string_view>

#include "stations/zeno_line.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] % 32 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    auto check = [](std::string_view line) {
        if (line.size() > kZenoMaxLineBytes || line.find('\n') != std::string_view::npos) std::abort();
        if (parse_zeno_line(line) && !line.starts_with("$0803")) std::abort();
    };
    (void)parse_zeno_line(stream);
    const ZenoRate rate{100, 4};
    ZenoChanges changes(rate);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start{};
    Clock::time_point now = start;
    std::map<int, bool> reported, gone_on;
    std::size_t released = 0;
    auto release = [&] {
        changes.release(now, [&](const ZenoReport& r) {
            const int key = r.node << 8 | r.pin;
            if (reported.at(key) != r.active) std::abort();
            gone_on[key] = r.active;
            ++released;
        });
        const double seconds = std::chrono::duration<double>(now - start).count();
        if (static_cast<double>(released) > static_cast<double>(rate.burst) + seconds * rate.per_second + 1) std::abort();
    };
    auto use = [&](std::string_view line) {
        check(line);
        if (const auto report = parse_zeno_line(line)) {
            reported[report->node << 8 | report->pin] = report->active;
            changes.report(*report, now);
        }
    };
    ZenoLineSplitter splitter;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const auto piece = stream.substr(at, chunk);
        splitter.feed(std::span<const char>(piece.data(), piece.size()), use);
        now += std::chrono::milliseconds(static_cast<unsigned char>(piece[0]) % 8);
        release();
    }
    if (auto last = splitter.finish()) use(*last);
    // Each wait until the next release lets at least one change go on.
    while (const auto next = changes.next_release()) {
        const std::size_t held = changes.held();
        now = std::max(now, *next);
        release();
        if (changes.held() >= held) std::abort();
    }
    for (const auto& [key, state] : reported) {
        if (gone_on.at(key) != state) std::abort();
    }
    return 0;
}
