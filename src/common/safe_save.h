#pragma once
// Saving a user's file so that a failure never costs the previous version: the
// bytes go to a fresh temporary file in the target's own folder, which takes
// the target's permission bits, is flushed to disk and renamed over it.
//
//   auto saved = save_file_replacing(path, text);   // error: the system's text
//
// A symbolic link is followed to the file it names, so the link stays a link.
// An existing target that could not be written directly is refused as a
// direct write would be. The temporary file's name is short and of fixed
// length (".fvsave-" and 16 hexadecimal digits, ".tmp"), so any name the file
// system takes can be saved this way. Only a folder that refuses new files
// (no permission), or a target that is no regular file, leaves the direct
// write, and only once the free space holds the new text. Temporary files of
// this kind older than the running program (left by a crash) are removed at
// the next save in their folder. A path holding a NUL byte is refused.

#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ferrovanta {

// The system calls a save makes, each with the C library's contract (-1 and
// errno on failure). A test overrides one of them to inject a fault.
class FileSystemCalls {
public:
    virtual ~FileSystemCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int statvfs(const char* path, struct statvfs* out);
};

// The real calls.
FileSystemCalls& system_file_calls();

// The file a path finally names once every symbolic link on the last
// component is followed (relative links against the link's folder). A path
// that is no link, or does not exist, comes back as it is; a loop stops after
// 40 links and gives the last one.
std::filesystem::path resolve_final_link(const std::filesystem::path& path);

// Whether `name` is the name of a temporary file of save_file_replacing.
bool is_save_temp_name(std::string_view name);

// The text of the error for a path that holds a NUL byte.
inline constexpr std::string_view kNulInPathError = "The path contains a NUL character";

// Writes `bytes` as the whole content of `path` (see the top of this file).
// The error is the operating system's text for the first call that failed.
Result<void> save_file_replacing(const std::string& path, std::string_view bytes,
                                 FileSystemCalls& fs = system_file_calls());

}  // namespace ferrovanta
