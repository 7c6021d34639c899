#include "common/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

namespace ferrovanta {

int FileSystemCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileSystemCalls::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileSystemCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileSystemCalls::fsync(int fd) { return ::fsync(fd); }
int FileSystemCalls::close(int fd) { return ::close(fd); }
int FileSystemCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileSystemCalls::unlink(const char* path) { return ::unlink(path); }

FileSystemCalls& system_file_calls() {
    static FileSystemCalls calls;
    return calls;
}

namespace {

std::string system_text(int err) { return std::system_category().message(err); }

// Writes every byte, then flushes; on failure the errno of the failing call.
int write_all_and_flush(FileSystemCalls& fs, int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = fs.write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (fs.fsync(fd) != 0) return errno;
    return 0;
}

Result<void> write_in_place(FileSystemCalls& fs, const std::filesystem::path& target, std::string_view bytes) {
    const int fd = fs.open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Err(system_text(errno));
    const int err = write_all_and_flush(fs, fd, bytes);
    if (fs.close(fd) != 0 && err == 0) return Err(system_text(errno));
    if (err != 0) return Err(system_text(err));
    return {};
}

// A name nobody else uses at this moment: the target's, hidden, with the
// process id and a counter.
std::filesystem::path temp_candidate(const std::filesystem::path& target, unsigned attempt) {
    static std::atomic<std::uint64_t> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name = fmt::format(".{}.{}-{}-{}-{}.tmp", target.filename().string(), ::getpid(), counter++,
                                   static_cast<std::uint64_t>(ticks) & 0xffffff, attempt);
    return target.parent_path() / name;
}

void flush_folder(const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path resolve_final_link(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int i = 0; i < 40; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, ec)) || ec) return current;
        std::filesystem::path next = std::filesystem::read_symlink(current, ec);
        if (ec) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

Result<void> save_file_replacing(const std::string& path, std::string_view bytes, FileSystemCalls& fs) {
    const std::filesystem::path target = resolve_final_link(path);

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        // Devices, pipes and the like are written as they are: replacing the
        // node would not reach what it stands for.
        if (!S_ISREG(st.st_mode)) return write_in_place(fs, target, bytes);
        // Refuse what a direct write would refuse (a read-only file), before
        // anything is written.
        const int probe = fs.open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
        if (probe < 0) return Err(system_text(errno));
        fs.close(probe);
    }

    std::filesystem::path temp;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = temp_candidate(target, attempt);
        // A new file gets what a direct create would give it (0666 less the
        // umask); an existing one's bits are copied below.
        fd = fs.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        // Only a folder that refuses new files (or names this long) leaves the
        // direct write; a full disk would make it truncate the old file first.
        const int err = errno;
        if (err == EACCES || err == EPERM || err == ENAMETOOLONG || err == ENOENT || err == EEXIST)
            return write_in_place(fs, target, bytes);
        return Err(system_text(err));
    }

    auto give_up = [&](int err) -> Result<void> {
        (void)fs.unlink(temp.c_str());
        return Err(system_text(err));
    };
    int err = 0;
    if (exists && fs.fchmod(fd, st.st_mode & 07777) != 0) err = errno;
    if (err == 0) err = write_all_and_flush(fs, fd, bytes);
    if (fs.close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return give_up(err);
    if (fs.rename(temp.c_str(), target.c_str()) != 0) return give_up(errno);
    // The rename itself must reach the disk, or a crash can bring back the
    // old file (or none) after the save was reported done.
    flush_folder(target.parent_path());
    return {};
}

}  // namespace ferrovanta
