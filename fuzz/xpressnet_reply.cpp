// The XpressNet classifier on arbitrary bytes: no crash, and a message made by
// the builder from the same bytes is never taken for a broken one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "stations/xpressnet/xpressnet.h"

using namespace ferrovanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)parse_xpressnet_reply(bytes);
    if (size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(size - 1, kXpressNetMaxData);
    const auto header = static_cast<std::uint8_t>((data[0] & 0xF0) | n);
    const auto message = xpressnet_message(header, bytes.subspan(1, n));
    if (std::holds_alternative<xpressnet::Invalid>(parse_xpressnet_reply(message))) std::abort();
    return 0;
}
