/*
 * Converts between bytes and text in groups of three bytes and four symbols, each group passing
 * through one 24-bit number. Encoding sizes its output once and fills it in place. Decoding checks
 * symbols, length and padding before it allocates, then decodes whole groups and last the short
 * tail.
 */
#include "common/base64.h"

#include <array>

#include <fmt/format.h>

namespace ferrovanta {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot clash with a decoded symbol, whose value is at most 63.
constexpr std::uint8_t kInvalid = 0xFF;

// Inverts the alphabet at compile time: "A" gives 0, "/" gives 63 and every byte outside the
// alphabet kInvalid.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = make_decode_table();

std::string invalid_symbol(unsigned char c, std::size_t offset) {
    return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned>(c), offset);
}

}  // namespace

void base64_encode_into(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t n = bytes.size();
    const std::size_t start = out.size();
    // Rounds up to whole groups: 4 bytes make 2 groups, so 8 characters are added after what the
    // string already holds.
    out.resize(start + (n + 2) / 3 * 4);
    char* dst = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // The bytes of "Man" (77, 97, 110) join to 0x4D616E, which splits into 19, 22, 5 and 46:
        // "TWFu".
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *dst++ = kAlphabet[(v >> 18) & 63];
        *dst++ = kAlphabet[(v >> 12) & 63];
        *dst++ = kAlphabet[(v >> 6) & 63];
        *dst++ = kAlphabet[v & 63];
    }
    // One or two bytes left over fill the high end of the group, with zeros below: "M" alone gives
    // 19 and 16, so "TQ==".
    if (const std::size_t rest = n - i; rest > 0) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        *dst++ = kAlphabet[(v >> 18) & 63];
        *dst++ = kAlphabet[(v >> 12) & 63];
        *dst++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *dst++ = '=';
    }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    base64_encode_into(bytes, out);
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Up to two trailing "=" are padding; any other "=" is a symbol out of place.
    std::size_t symbols = text.size();
    while (symbols > 0 && text.size() - symbols < 2 && text[symbols - 1] == '=') --symbols;
    const std::size_t padding = text.size() - symbols;

    // Checking every symbol first lets the loops below use the table without meeting kInvalid. In
    // "a===" two "=" count as padding and the third is reported at offset 1.
    for (std::size_t i = 0; i < symbols; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (kDecode[c] == kInvalid) return Err(invalid_symbol(c, i));
    }
    const std::size_t tail = symbols % 4;
    // A single leftover symbol carries 6 bits, too few for a byte.
    if (tail == 1) return Err(fmt::format("Invalid input length: {}", symbols));
    // Canonical padding: exactly the "=" that bring the text to a multiple of four.
    const std::size_t wanted_padding = tail == 0 ? 0 : 4 - tail;
    if (padding != wanted_padding) return Err("Invalid padding");

    std::vector<std::uint8_t> out;
    // A tail of 2 symbols adds one byte and a tail of 3 adds two: 7 symbols give 3 + 2 = 5 bytes.
    out.resize(symbols / 4 * 3 + (tail == 0 ? 0 : tail - 1));
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* dst = out.data();
    std::size_t i = 0;
    for (; i + 4 <= symbols; i += 4) {
        const std::uint32_t v = (std::uint32_t{kDecode[src[i]]} << 18) | (std::uint32_t{kDecode[src[i + 1]]} << 12) |
                                (std::uint32_t{kDecode[src[i + 2]]} << 6) | kDecode[src[i + 3]];
        *dst++ = static_cast<std::uint8_t>(v >> 16);
        *dst++ = static_cast<std::uint8_t>(v >> 8);
        *dst++ = static_cast<std::uint8_t>(v);
    }
    if (tail != 0) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < tail; ++k) v |= std::uint32_t{kDecode[src[i + k]]} << (18 - 6 * k);
        // Bits of the last symbol beyond the data must be zero, or two texts would decode alike.
        const std::uint32_t unused_mask = tail == 2 ? 0xFFFFu : 0xFFu;
        // "TR==" gives 0x4D1000, whose low 16 bits are not zero, so "R" (82) is reported at offset
        // 1; "TQ==" passes.
        if ((v & unused_mask) != 0) {
            const std::size_t last = i + tail - 1;
            return Err(fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned>(src[last]), last));
        }
        *dst++ = static_cast<std::uint8_t>(v >> 16);
        if (tail == 3) *dst++ = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

}  // namespace ferrovanta
