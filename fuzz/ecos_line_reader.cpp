// The ECoS line reader on arbitrary bytes cut into arbitrary pieces: no crash,
// and the results never depend on where the bytes were cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "stations/ecos/ecos_protocol.h"

using namespace ferrovanta::ecos;

namespace {

bool same(const std::vector<EcosReadResult>& a, const std::vector<EcosReadResult>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value()) return false;
        if (a[i] ? !(*a[i] == *b[i]) : a[i].error() != b[i].error()) return false;
    }
    return true;
}

}  // namespace

// The first byte chooses the cuts (piece lengths 1 to 16, cycling through the
// next bytes); the rest is what the station sent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t pattern_size = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    const std::uint8_t* pattern = data + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + pattern_size), size - 1 - pattern_size);

    EcosLineReader whole;
    const auto expected = whole.feed(bytes);

    EcosLineReader pieces;
    std::vector<EcosReadResult> got;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t n = pattern_size ? pattern[i % pattern_size] % 16 + 1 : 1;
        for (auto& r : pieces.feed(bytes.substr(at, n))) got.push_back(std::move(r));
        at += std::min(n, bytes.size() - at);
    }
    if (!same(expected, got) || whole.overflowed() != pieces.overflowed()) std::abort();

    pieces.reset();
    (void)pieces.feed(bytes);
    return 0;
}
