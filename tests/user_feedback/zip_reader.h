/*
 * read_zip() walks an archive by index and copies each entry's name, unpacked bytes and metadata
 * into its own strings, so the result outlives the closed archive. An archive without entries
 * gives the same empty list as a failed open, so only the error text tells them apart. lines_of()
 * is independent of it and splits any text at newlines.
 */
#pragma once
// An exported archive read back with libzip: each entry's name, bytes and
// modification time, in the archive's order.

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace ferrovanta::testing {

struct ZipEntry {
    std::string name;
    std::string bytes;
    std::time_t mtime = 0;
    std::uint16_t method = 0;
};

// Empty when the file is no archive (`error` says why).
inline std::vector<ZipEntry> read_zip(const std::string& path, std::string* error = nullptr) {
    std::vector<ZipEntry> out;
    int code = 0;
    // ZIP_CHECKCONS adds libzip's stricter consistency checks, so an archive whose headers
    // disagree fails to open.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr) {
        if (error) *error = "zip_open failed: " + std::to_string(code);
        return out;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        ZipEntry entry;
        entry.name = stat.name;
        entry.mtime = stat.mtime;
        entry.method = stat.comp_method;
        // The size is the unpacked one, matching what zip_fread() delivers.
        entry.bytes.resize(static_cast<std::size_t>(stat.size));
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file != nullptr) {
            zip_fread(file, entry.bytes.data(), entry.bytes.size());
            zip_fclose(file);
        }
        out.push_back(std::move(entry));
    }
    zip_close(archive);
    return out;
}

// "a\nb" and "a\nb\n" both give two lines; "a\n\n" gives "a" and an empty line.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace ferrovanta::testing
