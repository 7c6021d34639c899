// The console's plain reading from any bytes, cut into reads at places the
// input chooses: lines come out whole and in order, none holds more than the
// cap, what is kept never grows past the cap and a read, and the lines
// joined again give the input, the dropped rest of each overlong line aside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command_line/console.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Reads of up to 64 KiB, so that lines over the cap come up.
    const std::size_t chunk = (static_cast<std::size_t>(data[0]) << 8 | data[1]) + 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    ConsoleLineReader reader;
    std::string joined;
    std::size_t at = 0;  // where the next line starts in the input
    auto take = [&] {
        while (auto line = reader.next()) {
            if (line->text.empty() || line->text.size() > kConsoleMaxLineBytes + 1) std::abort();
            if (input.substr(at, line->text.size()) != line->text) std::abort();
            if (line->overlong) {
                if (line->text.size() != kConsoleMaxLineBytes) std::abort();
                const std::size_t end = input.find('\n', at + line->text.size());
                at = end == std::string_view::npos ? input.size() : end + 1;
            } else {
                const std::size_t newline = line->text.find('\n');
                if (newline != std::string::npos && newline + 1 != line->text.size()) std::abort();
                at += line->text.size();
            }
        }
        if (reader.buffered() > kConsoleMaxLineBytes + chunk) std::abort();
    };
    for (std::size_t from = 0; from < input.size(); from += chunk) {
        reader.feed(input.substr(from, chunk));
        take();
    }
    reader.end();
    take();
    if (at != input.size()) std::abort();
    return 0;
}
