#pragma once
// Attachments of a feedback report: one gzip member in memory, carried as
// base64 text, and the way back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovanta {

// One gzip member: the fixed 10-byte header 1F 8B 08 00 00 00 00 00 00 FF
// (no name, time 0, system "unknown"), deflate at level 6, CRC-32 and size.
std::vector<std::uint8_t> gzip_bytes(std::span<const std::uint8_t> data);

// gzip_bytes as standard base64 with padding, without line breaks.
std::string gzip_base64(std::span<const std::uint8_t> data);
std::string gzip_base64(std::string_view text);

// The inverse of gzip_base64: strict standard base64, then one gzip member to
// its end (what follows the member is not looked at). Nothing on any fault.
std::optional<std::vector<std::uint8_t>> decode_gzip_base64(std::string_view text);

}  // namespace ferrovanta
