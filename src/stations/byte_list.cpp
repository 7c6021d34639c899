/*
 * Renders bytes as bracketed hexadecimal text through a digit table.
 */
#include "stations/byte_list.h"

namespace ferrovanta {

std::string byte_list(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Two brackets and at most four characters a byte, so appending never reallocates; an empty
    // span gives "[]".
    out.reserve(2 + bytes.size() * 4);
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ", ";
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    out += ']';
    return out;
}

}  // namespace ferrovanta
