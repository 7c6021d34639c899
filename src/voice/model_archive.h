#pragma once
// Unpacking the voice model's ZIP archive, which comes from outside: the whole
// archive is checked before anything is written, only regular files and
// folders are created, nothing lands outside the destination and no symbolic
// link there is followed. Each file is written under a temporary name and
// renamed once complete, so a failure never leaves a truncated file in place.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace ferrovanta {

struct ArchiveFileCap {
    std::string name;  // below the destination, parts joined by "/"
    std::uint64_t max_bytes = 0;
};

struct ArchiveLimits {
    std::uint64_t max_entries = 10'000;
    std::uint64_t max_total_bytes = 8ull << 30;  // declared sizes, added up
    // Files that are read whole once unpacked, with the most each may hold.
    std::vector<ArchiveFileCap> file_caps;
};

// Unpacks into `destination`, an existing folder; existing files are
// replaced. The error says why an archive was refused or where unpacking
// stopped; files completed before a failure stay.
Result<void> unpack_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                const ArchiveLimits& limits = {});
// The same from an archive's bytes in memory.
Result<void> unpack_zip_bytes(std::span<const unsigned char> bytes, const std::filesystem::path& destination,
                              const ArchiveLimits& limits = {});

}  // namespace ferrovanta
