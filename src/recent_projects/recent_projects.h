#pragma once
// The last project files saved or opened, most recent first, kept in memory
// for the run and stored in "recent_projects.json" in the application-data
// folder: {"paths": [...]}, two-space indented.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrovanta {

inline constexpr std::size_t kMaxRecentProjects = 5;

struct RecentProjectList {
    std::vector<std::string> paths;

    bool operator==(const RecentProjectList&) const = default;
};

// The managed state: the list behind its own mutex. Lock order: the project
// lock before this one whenever both are held.
class RecentProjects {
public:
    class Guard {
    public:
        RecentProjectList& operator*() const { return *list_; }
        RecentProjectList* operator->() const { return list_; }

    private:
        friend class RecentProjects;
        Guard(std::mutex& m, RecentProjectList& l) : lock_(m), list_(&l) {}
        std::unique_lock<std::mutex> lock_;
        RecentProjectList* list_;
    };

    RecentProjects() = default;
    explicit RecentProjects(RecentProjectList list) : list_(std::move(list)) {}
    RecentProjects(const RecentProjects&) = delete;
    RecentProjects& operator=(const RecentProjects&) = delete;

    [[nodiscard]] Guard lock() { return Guard(mutex_, list_); }
    RecentProjectList copy() {
        std::lock_guard lock(mutex_);
        return list_;
    }

private:
    std::mutex mutex_;
    RecentProjectList list_;
};

// Puts `path` first: every equal text (byte for byte) is removed, and the list
// is cut to kMaxRecentProjects.
void add_recent_project(RecentProjectList& list, std::string path);

// "recent_projects.json" in the application-data folder, which is created when
// missing (errors ignored); in the working folder when there is no such folder.
std::filesystem::path recent_projects_path();

// The file's text for the list.
std::string recent_projects_json(const RecentProjectList& list);

// Writes the list to `file` through a temporary file and a rename. Errors are
// dropped: the in-memory list stays the one in use and the next change writes
// the file again.
void save_recent_projects(const RecentProjectList& list, const std::filesystem::path& file);
void save_recent_projects(const RecentProjectList& list);

// The stored list, taken as written (no duplicate removal, no cut). A missing,
// unreadable or invalid file gives an empty list.
RecentProjectList read_recent_projects(const std::filesystem::path& file);

}  // namespace ferrovanta
