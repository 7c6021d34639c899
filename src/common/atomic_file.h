#pragma once
// Whole-file writes that never leave a half-written target: the bytes go to a
// temporary file beside it, are flushed to disk and renamed over the target.

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace ferrovanta {

// The temporary file is the path with ".tmp" added after its extension
// (current.fvx -> current.fvx.tmp); a failed rename leaves it behind. Errors
// are the file system's texts.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The temporary path write_file_atomically uses for `path`.
std::filesystem::path atomic_temp_path(const std::filesystem::path& path);

}  // namespace ferrovanta
