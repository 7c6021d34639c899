#pragma once
// The console's hold on the project lock. Every command takes the lock through
// here, so the state knows when it holds it: a bridge call or an operation
// that locks the project itself, made while holding it, would wait forever,
// and debug builds stop at such a call instead.

#include <cassert>
#include <utility>

#include "command_line/console.h"
#include "project/shared_project.h"

namespace ferrovanta {

class ConsoleProjectLock {
public:
    explicit ConsoleProjectLock(ConsoleState& state) : state_(state), guard_(state.project->lock()) {
        state_.holding_project = true;
    }
    ~ConsoleProjectLock() { state_.holding_project = false; }
    ConsoleProjectLock(const ConsoleProjectLock&) = delete;
    ConsoleProjectLock& operator=(const ConsoleProjectLock&) = delete;

    Project& operator*() const { return *guard_; }
    Project* operator->() const { return &*guard_; }

private:
    ConsoleState& state_;
    SharedProject::Guard guard_;
};

template <class F>
decltype(auto) with_project(ConsoleState& state, F&& f) {
    ConsoleProjectLock lock(state);
    return std::forward<F>(f)(*lock);
}

// Before every bridge call and every operation that takes the lock itself.
inline void check_lock_released(const ConsoleState& state) {
    assert(!state.holding_project);
    (void)state;
}

}  // namespace ferrovanta
