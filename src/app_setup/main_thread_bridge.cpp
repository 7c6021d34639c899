#include "app_setup/main_thread_bridge.h"

#include <condition_variable>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <optional>

namespace ferrovanta {

namespace {

struct ReplyChannel {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<void>> value;
    bool closed = false;
};

// The sending end: dropping it without a value tells the waiting caller.
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() {
        std::lock_guard lock(channel_->mutex);
        channel_->closed = true;
        channel_->cv.notify_all();
    }
    void send(Result<void> value) {
        std::lock_guard lock(channel_->mutex);
        channel_->value = std::move(value);
    }

private:
    std::shared_ptr<ReplyChannel> channel_;
};

}  // namespace

Result<void> call_on_main_thread(Shell& shell, std::function<Result<void>()> body) {
    if (shell.on_main_thread()) return body();
    auto channel = std::make_shared<ReplyChannel>();
    auto sender = std::make_shared<ReplySender>(channel);
    auto queued = shell.run_on_main([sender, body = std::move(body)]() mutable { sender->send(body()); });
    sender.reset();
    if (!queued) return Err(fmt::format(fmt::runtime(kMainThreadUnreachable), queued.error()));
    std::unique_lock lock(channel->mutex);
    channel->cv.wait(lock, [&] { return channel->closed; });
    if (!channel->value) return Err(std::string(kMainThreadActionStopped));
    return std::move(*channel->value);
}

}  // namespace ferrovanta
