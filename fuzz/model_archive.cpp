// The model archive's unpacker on arbitrary bytes, into a folder of its own:
// no crash, nothing written beside the destination, and nothing in it but
// regular files and folders.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "voice/model_archive.h"

using namespace ferrovanta;
namespace fs = std::filesystem;

namespace {

// Made once, removed when the process ends; never destroyed before that.
const fs::path& root() {
    static const fs::path* path = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-model-archive-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        auto* made = new fs::path(pattern);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root(), ec);
        });
        return made;
    }();
    return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path dest = root() / "inner" / "dest";
    fs::create_directories(dest);
    // Small limits: the fuzzer is after the checks, not after big files.
    ArchiveLimits limits;
    limits.max_entries = 64;
    limits.max_total_bytes = 1 << 20;
    (void)unpack_zip_bytes(std::span<const unsigned char>(data, size), dest, limits);

    for (const auto& entry : fs::directory_iterator(root()))
        if (entry.path().filename() != "inner") std::abort();
    for (const auto& entry : fs::directory_iterator(root() / "inner"))
        if (entry.path().filename() != "dest") std::abort();
    for (const auto& entry : fs::recursive_directory_iterator(dest)) {
        const auto status = entry.symlink_status();
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) std::abort();
    }
    fs::remove_all(dest);
    return 0;
}
