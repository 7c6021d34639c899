#pragma once
// Base64 of RFC 4648 with the standard alphabet and "=" padding. The decoder is
// strict: padding must be present and complete, the unused bits of the last
// symbol must be zero, and no white space is allowed, so one byte string has
// exactly one accepted text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ferrovanta {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Appends the encoding to `out`; lets callers that already hold a buffer avoid a copy.
void base64_encode_into(std::span<const std::uint8_t> bytes, std::string& out);

// The error text describes the first fault: "Invalid symbol {byte}, offset {i}.",
// "Invalid input length: {symbols}", "Invalid last symbol {byte}, offset {i}."
// or "Invalid padding".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace ferrovanta
