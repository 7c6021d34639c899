#pragma once
// The one lock of the open project. Every thread (commands on the main thread,
// the execution step, the hardware event loop, autosave, console) reaches the
// project only through it:
//
//   SharedProject& shared = shell.states().state<SharedProject>();
//   {
//       auto project = shared.lock();          // held until `project` goes
//       project->dirty = true;
//   }
//   bool dirty = shared.with([](Project& p) { return p.dirty; });
//
// Lock order: this lock before the recent-projects lock and before the locale
// lock. Nothing may wait for the main thread while holding it.

#include <mutex>
#include <utility>

#include "project/project.h"

namespace ferrovanta {

class SharedProject {
public:
    class Guard {
    public:
        Project& operator*() const { return *project_; }
        Project* operator->() const { return project_; }
        Project& get() const { return *project_; }

    private:
        friend class SharedProject;
        Guard(std::mutex& m, Project& p) : lock_(m), project_(&p) {}
        std::unique_lock<std::mutex> lock_;
        Project* project_;
    };

    SharedProject() : project_(create_default_project()) {}
    explicit SharedProject(Project project) : project_(std::move(project)) {}
    SharedProject(const SharedProject&) = delete;
    SharedProject& operator=(const SharedProject&) = delete;

    [[nodiscard]] Guard lock() { return Guard(mutex_, project_); }

    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(project_);
    }

private:
    std::mutex mutex_;
    Project project_;
};

}  // namespace ferrovanta
