/*
 * Replaces a file by writing, flushing and closing a neighbour and then renaming it, strictly in
 * that order. A failure returns before the target is touched, with the step, the path and the
 * system's reason in the text.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ferrovanta {

namespace {

// Takes the error number as a value, since a close in between may overwrite errno.
std::string system_error_text(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

}  // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    return tmp;
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path tmp = atomic_temp_path(path);
    // Truncating clears what an earlier failed attempt left under the same name.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Err(system_error_text("cannot create", tmp, errno));
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // A write may accept fewer bytes than asked, so the loop goes on from where it stopped;
        // empty input skips it and gives an empty file.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Err(system_error_text("cannot write", tmp, err));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Without the flush a crash soon after the rename can leave an empty target.
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return Err(system_error_text("cannot flush", tmp, err));
    }
    if (::close(fd) != 0) return Err(system_error_text("cannot close", tmp, errno));
    if (::rename(tmp.c_str(), path.c_str()) != 0) return Err(system_error_text("cannot rename", tmp, errno));
    return {};
}

}  // namespace ferrovanta
