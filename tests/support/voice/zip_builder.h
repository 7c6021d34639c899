#pragma once
// ZIP archives built by tests, including the kinds an unpacker must refuse:
// names that leave the folder, symbolic links, sizes that lie.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ferrovanta::testing {

struct ZipItem {
    enum class Kind { File, Folder, Symlink };
    std::string name;
    std::string data;  // a link's target for Symlink
    Kind kind = Kind::File;
};

// Writes the items in order (files deflated), creating the file's folder;
// false when libzip refuses.
bool write_zip(const std::filesystem::path& file, const std::vector<ZipItem>& items);

// Rewrites the uncompressed size that the first entry declares, in its local
// header and in the central directory.
bool declare_first_entry_size(const std::filesystem::path& file, std::uint32_t size);

// The items of a model archive made from a model folder's three files, under
// "qwen2.5-0.5b-q4/".
std::vector<ZipItem> model_archive_items(const std::filesystem::path& model_folder);

}  // namespace ferrovanta::testing
