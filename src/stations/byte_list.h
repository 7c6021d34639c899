#pragma once
// Protocol bytes as the drivers' log entries show them: two upper-case
// hexadecimal digits each, separated by a comma and a blank, in square
// brackets ("[21, 24, 05]").

#include <cstdint>
#include <span>
#include <string>

namespace ferrovanta {

std::string byte_list(std::span<const std::uint8_t> bytes);

}  // namespace ferrovanta
