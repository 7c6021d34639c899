/*
 * Carries a call from another thread to the shell's main thread and blocks the caller until the
 * outcome is back. call_on_main_thread shares a channel between the waiting caller and a sender
 * owned by the queued task: the task stores its result, and the end of the sender wakes the
 * caller, with or without one. The open, switch and function requests wrap their bodies in it and
 * refresh the host after the change. The two mode requests only translate a number and pass it to
 * the command functions.
 */
#include "app_setup/main_thread_bridge.h"

#include <condition_variable>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <optional>

#include "commands/modes.h"
#include "commands/rolling.h"
#include "commands/turnouts.h"
#include "logger/logger.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "shell/native_texts.h"

namespace ferrovanta {

namespace {

struct ReplyChannel {
    std::mutex mutex;
    std::condition_variable cv;
    // Still empty when the channel closes if the task was dropped before it could send.
    std::optional<Result<void>> value;
    bool closed = false;
};

// The sending end: dropping it without a value tells the waiting caller.
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    // Runs when the last owner lets go, which is after the task has run or when it is thrown away
    // unrun.
    ~ReplySender() {
        std::lock_guard lock(channel_->mutex);
        channel_->closed = true;
        channel_->cv.notify_all();
    }
    void send(Result<void> value) {
        std::lock_guard lock(channel_->mutex);
        // No wake-up here: the caller waits for `closed`, which the destructor sets.
        channel_->value = std::move(value);
    }

private:
    std::shared_ptr<ReplyChannel> channel_;
};

}  // namespace

Result<void> call_on_main_thread(Shell& shell, std::function<Result<void>()> body) {
    // Queuing and waiting here would block the very thread that has to run the task.
    if (shell.on_main_thread()) return body();
    auto channel = std::make_shared<ReplyChannel>();
    // The sender cannot be copied, so it is held through a shared pointer, which lets the task
    // itself be copied while there is still only one sender.
    auto sender = std::make_shared<ReplySender>(channel);
    auto queued = shell.run_on_main([sender, body = std::move(body)]() mutable { sender->send(body()); });
    // Leaves the task as the sender's only owner. With this reference kept, a task dropped unrun
    // would not close the channel and the wait below would never end.
    sender.reset();
    if (!queued) return Err(fmt::format(fmt::runtime(kMainThreadUnreachable), queued.error()));
    std::unique_lock lock(channel->mutex);
    // The predicate also covers a task that finished before the wait began.
    channel->cv.wait(lock, [&] { return channel->closed; });
    if (!channel->value) return Err(std::string(kMainThreadActionStopped));
    return std::move(*channel->value);
}

Result<void> ShellMainThreadBridge::request_open_project(std::string path) {
    // The body can run only once, as it moves the path out.
    return call_on_main_thread(shell_, [this, path = std::move(path)]() mutable -> Result<void> {
        SharedProject& shared = shell_.states().state<SharedProject>();
        // Checked here, just before the load, so no edit can slip in between.
        if (shared.with([](Project& project) { return project.dirty; })) return Err(std::string(kOpenRefusedUnsaved));
        auto loaded = load_project_file(services_, shared, std::move(path), RememberPath::Yes);
        // Done before the result is looked at, so the host is refreshed after a failed load too.
        refresh_host(services_, shared);
        if (!loaded) return Err(std::move(loaded).error());
        return {};
    });
}

Result<void> ShellMainThreadBridge::request_execution_mode(std::uint8_t mode) {
    // Any value but 0 means Simulation, so 7 does as well as 1.
    const ExecutionMode m = mode == 0 ? ExecutionMode::Normal : ExecutionMode::Simulation;
    // The qualified name is needed: inside the class the plain name finds this one-argument
    // method.
    return ferrovanta::request_execution_mode(shell_, services_, shell_.states().state<SharedProject>(), m);
}

void ShellMainThreadBridge::request_interaction_mode(std::uint8_t mode) {
    // 0 and 1 are matched; every other value, 2 or 9 alike, gives Auto.
    const InteractionMode m = mode == 0   ? InteractionMode::Edit
                              : mode == 1 ? InteractionMode::Manual
                                          : InteractionMode::Auto;
    auto outcome =
        ferrovanta::request_interaction_mode(shell_, services_, shell_.states().state<SharedProject>(), m);
    if (!outcome) services_.log().message(Severity::Error, outcome.error(), "Command line");
}

// The body of the page's switch_actuator, so the console's turnout command
// leaves the same undo step, order and reports.
Result<void> ShellMainThreadBridge::request_switch_actuator(std::uint32_t actuator_id, std::string state) {
    return call_on_main_thread(shell_, [this, actuator_id, state = std::move(state)]() mutable -> Result<void> {
        SharedProject& shared = shell_.states().state<SharedProject>();
        const SharedLocale& locale = shell_.states().state<SharedLocale>();
        auto switched = shared.with([&](Project& project) {
            return switch_actuator_state(locale, project, ActuatorID(actuator_id), std::move(state));
        });
        // Runs after `with` has returned, and also when the switch failed; the caller still gets
        // the switch's own outcome.
        refresh_host(services_, shared);
        return switched;
    });
}

// The body of the page's set_locomotive_function, so the console's function
// command leaves the same order, reports and dirty mark.
Result<void> ShellMainThreadBridge::request_locomotive_function(std::uint32_t locomotive_id, std::uint8_t function,
                                                                bool on) {
    return call_on_main_thread(shell_, [this, locomotive_id, function, on]() -> Result<void> {
        SharedProject& shared = shell_.states().state<SharedProject>();
        auto switched = shared.with([&](Project& project) {
            return switch_locomotive_function(project, LocomotiveID(locomotive_id), function, on);
        });
        refresh_host(services_, shared);
        return switched;
    });
}

}  // namespace ferrovanta
