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
int FileSystemCalls::statvfs(const char* path, struct statvfs* out) { return ::statvfs(path, out); }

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

// Devices and pipes are opened without waiting for a peer: a pipe nobody
// reads fails at once instead of holding the program.
Result<void> write_in_place(FileSystemCalls& fs, const std::filesystem::path& target, std::string_view bytes,
                            bool regular) {
    const int fd = fs.open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (regular ? 0 : O_NONBLOCK), 0666);
    if (fd < 0) return Err(system_text(errno));
    const int err = write_all_and_flush(fs, fd, bytes);
    if (fs.close(fd) != 0 && err == 0) return Err(system_text(errno));
    if (err != 0) return Err(system_text(err));
    return {};
}

constexpr std::string_view kTempPrefix = ".fvsave-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 16;

// Files left by an earlier run are older than this; a save in progress in
// another running copy is not.
const std::filesystem::file_time_type kInstanceStart = std::filesystem::file_time_type::clock::now();

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A name nobody else uses at this moment, of fixed length whatever the
// target's: from the process id, a counter and the clock.
std::filesystem::path temp_candidate(const std::filesystem::path& target, unsigned attempt) {
    static std::atomic<std::uint64_t> counter{0};
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t id = splitmix64((static_cast<std::uint64_t>(::getpid()) << 32) ^ splitmix64(counter++) ^
                                        splitmix64(ticks + attempt));
    return target.parent_path() / fmt::format("{}{:016x}{}", kTempPrefix, id, kTempSuffix);
}

// Removes what a crash between writing and renaming left in the folder.
void remove_left_over_temps(FileSystemCalls& fs, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        if (!is_save_temp_name(p.filename().native())) continue;
        std::error_code e;
        if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
        const auto written = std::filesystem::last_write_time(p, e);
        if (e || written >= kInstanceStart) continue;
        (void)fs.unlink(p.c_str());
    }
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

bool is_save_temp_name(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size()) return false;
    if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
    for (char c : name.substr(kTempPrefix.size(), kTempDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

Result<void> save_file_replacing(const std::string& path, std::string_view bytes, FileSystemCalls& fs) {
    // The system would end the name at the NUL and write another file.
    if (path.find('\0') != std::string::npos) return Err(std::string(kNulInPathError));
    const std::filesystem::path target = resolve_final_link(path);

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        // Devices, pipes and the like are written as they are: replacing the
        // node would not reach what it stands for.
        if (!S_ISREG(st.st_mode)) return write_in_place(fs, target, bytes, false);
        // Refuse what a direct write would refuse (a read-only file), before
        // anything is written.
        const int probe = fs.open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
        if (probe < 0) return Err(system_text(errno));
        fs.close(probe);
    }

    remove_left_over_temps(fs, target.parent_path());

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
        // Only a folder that refuses new files leaves the direct write, and
        // only when the new text fits: the write truncates the old file first.
        const int err = errno;
        if (err != EACCES && err != EPERM) return Err(system_text(err));
        const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
        struct statvfs space {};
        if (fs.statvfs(folder.c_str(), &space) != 0) return Err(system_text(errno));
        const auto free_bytes = static_cast<unsigned __int128>(space.f_bavail) * space.f_frsize;
        if (free_bytes < bytes.size()) return Err(system_text(ENOSPC));
        return write_in_place(fs, target, bytes, true);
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
