// A sensor node's byte stream of any bytes, cut into reads at places the
// input chooses: every line handed on is within the cap and holds no line
// feed, and a line read as a report begins with the report's prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    ZenoLineSplitter splitter;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const auto piece = stream.substr(at, chunk);
        splitter.feed(std::span<const char>(piece.data(), piece.size()), check);
    }
    if (auto last = splitter.finish()) check(*last);
    return 0;
}
