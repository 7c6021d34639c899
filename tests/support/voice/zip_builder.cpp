/*
 * Builds test archives with libzip and then, where a test wants a false size, edits the finished
 * file's bytes. The size edit needs an archive already written and closed, since it works on the
 * headers in the file.
 */
#include "support/voice/zip_builder.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "support/files.h"

namespace ferrovanta::testing {

bool write_zip(const std::filesystem::path& file, const std::vector<ZipItem>& items) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return false;
    bool ok = true;
    for (const ZipItem& item : items) {
        if (item.kind == ZipItem::Kind::Folder) {
            ok = zip_dir_add(zip, item.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
        } else {
            // libzip keeps the bytes until the archive is closed.
            zip_source_t* source = zip_source_buffer(zip, item.data.data(), item.data.size(), 0);
            // A repeated file name replaces the earlier entry instead of failing. The archive owns
            // the source only once the add has succeeded, so a failed add must free it.
            const zip_int64_t index =
                source ? zip_file_add(zip, item.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
            if (index < 0 && source) zip_source_free(source);
            ok = index >= 0;
            // The upper 16 bits hold the Unix mode: 0120777 octal is 0xA1FF, stored as 0xA1FF0000.
            if (ok && item.kind == ZipItem::Kind::Symlink)
                ok = zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                      static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16) == 0;
        }
        if (!ok) break;
    }
    if (!ok) {
        zip_discard(zip);
        return false;
    }
    if (zip_close(zip) == 0) return true;
    // A failed close leaves the archive open, so it still has to be discarded.
    zip_discard(zip);
    return false;
}

bool declare_first_entry_size(const std::filesystem::path& file, std::uint32_t size) {
    std::string bytes = read_file(file);
    auto patch = [&](std::string_view signature, std::size_t offset) {
        const auto at = bytes.find(signature);
        if (at == std::string::npos || at + offset + 4 > bytes.size()) return false;
        // Least significant byte first: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        return true;
    };
    // The uncompressed size lies 22 bytes into a local header and 24 into a central one. The file
    // is rewritten only when both were found.
    if (!patch(std::string_view("PK\x03\x04", 4), 22) || !patch(std::string_view("PK\x01\x02", 4), 24)) return false;
    write_file(file, bytes);
    return true;
}

std::vector<ZipItem> model_archive_items(const std::filesystem::path& model_folder) {
    std::vector<ZipItem> items{{"qwen2.5-0.5b-q4/", "", ZipItem::Kind::Folder}};
    for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"})
        items.push_back({std::string("qwen2.5-0.5b-q4/") + name, read_file(model_folder / name)});
    return items;
}

}  // namespace ferrovanta::testing
