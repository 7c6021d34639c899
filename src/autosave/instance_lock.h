#pragma once
// The claim of one running program on the application-data folder: an
// exclusive advisory lock (flock) on "instance.lock", held for the life of the
// process. The kernel drops it when the process ends, a crash included, so a
// stale file never blocks a later start.

#include <filesystem>
#include <optional>

namespace ferrovanta {

class InstanceLock {
public:
    // Takes the lock on folder/"instance.lock", creating the file. None when
    // another process (or another handle in this one) holds it, or when the
    // file cannot be opened.
    static std::optional<InstanceLock> try_acquire(const std::filesystem::path& folder);

    InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace ferrovanta
