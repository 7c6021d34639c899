#include "stations/zeno_line.h"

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
    if (line.size() < 11 || !line.starts_with("$0803") || !is_valid_utf8(line)) return std::nullopt;
    const auto node = hex_field(line.substr(5, 2));
    const auto pin = hex_field(line.substr(7, 2));
    const auto state = hex_field(line.substr(9, 2));
    if (!node || !pin || !state) return std::nullopt;
    return ZenoReport{*node, *pin, *state != 0};
}

}  // namespace ferrovanta
