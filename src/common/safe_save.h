#pragma once
// Saving a user's file so that a failure never costs the previous version: the
// bytes go to a fresh temporary file in the target's own folder, which takes
// the target's permission bits, is flushed to disk and renamed over it.
//
//   auto saved = save_file_replacing(path, text);   // error: the system's text
//
// A symbolic link is followed to the file it names, so the link stays a link.
// An existing target that could not be written directly is refused as a
// direct write would be; only when the folder does not let a temporary file be
// created (no permission, a name too long) or the target is no regular file
// is the file written in place. A temporary file that fails for want of space
// ends the save with the old file untouched.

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
};

// The real calls.
FileSystemCalls& system_file_calls();

// The file a path finally names once every symbolic link on the last
// component is followed (relative links against the link's folder). A path
// that is no link, or does not exist, comes back as it is; a loop stops after
// 40 links and gives the last one.
std::filesystem::path resolve_final_link(const std::filesystem::path& path);

// Writes `bytes` as the whole content of `path` (see the top of this file).
// The error is the operating system's text for the first call that failed.
Result<void> save_file_replacing(const std::string& path, std::string_view bytes,
                                 FileSystemCalls& fs = system_file_calls());

}  // namespace ferrovanta
