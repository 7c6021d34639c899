/*
 * Runs posted tasks on the thread that calls run, with one mutex guarding the queue and the flags.
 * Posting fills the queue and wakes the loop; quitting raises a flag the loop checks between
 * tasks, so a running task finishes first.
 */
#include "shell/main_loop.h"

namespace ferrovanta {

Result<void> MainLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) return Err("the main loop has ended");
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
    return {};
}

void MainLoop::run() {
    std::unique_lock lock(mutex_);
    thread_ = std::this_thread::get_id();
    running_ = true;
    // A quit that came before run ends the loop here with no task executed.
    while (!ended_) {
        if (tasks_.empty()) {
            cv_.wait(lock, [&] { return ended_ || !tasks_.empty(); });
            continue;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // Unlocked during the task, so it may itself post or quit without deadlocking.
        lock.unlock();
        task();
        task = nullptr;  // captured state is released on the loop thread, before the next task
        lock.lock();
    }
    tasks_.clear();
    running_ = false;
}

void MainLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    cv_.notify_all();
}

bool MainLoop::on_loop_thread() const {
    std::lock_guard lock(mutex_);
    return running_ && thread_ == std::this_thread::get_id();
}

bool MainLoop::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

}  // namespace ferrovanta
