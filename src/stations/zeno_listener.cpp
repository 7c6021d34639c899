#include "stations/zeno_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/worker.h"
#include "logger/logger.h"
#include "stations/zeno_line.h"

namespace ferrovanta {

namespace {

constexpr const char* kZenoLogSource = "ZENO";
constexpr int kBacklog = 128;
constexpr std::size_t kReadBytes = 8192;

std::string errno_text(int error) { return std::strerror(error); }

std::string peer_address(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) {
        return "unknown";
    }
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) return "unknown";
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

// Waits until `fd` is readable: false when `wake_fd` became readable first.
bool readable_before_wake(int fd, int wake_fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;  // the read or accept that follows reports it
        if (fds[1].revents) return false;
        return true;
    }
}

}  // namespace

Result<int> zeno_accept(int listen_fd, int wake_fd) {
    if (!readable_before_wake(listen_fd, wake_fd)) return Err("stopping");
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return Err(errno_text(errno));
    return fd;
}

void zeno_client_loop(int fd, int wake_fd, const SensorEventSender& sender, Log& log) {
    const std::string addr = peer_address(fd);
    log.info("log.zeno.client_connected", {{"addr", addr}}, kZenoLogSource);
    std::array<char, kReadBytes> buffer;
    // Per connection: a node that reconnects reports everything afresh.
    std::unordered_map<std::uint16_t, bool> last_state;
    ZenoLineSplitter lines;
    auto use = [&](std::string_view line) {
        const auto report = parse_zeno_line(line);
        if (!report) return;
        const auto key = static_cast<std::uint16_t>(report->node << 8 | report->pin);
        const auto [at, inserted] = last_state.try_emplace(key, report->active);
        if (!inserted) {
            if (at->second == report->active) return;
            at->second = report->active;
        }
        const SensorEvent event{report->active, SensorEventSource::Hardware, 0, report->node, report->pin};
        if (sender.send(event)) {
            log.info("log.zeno.sensor",
                     {{"node", std::to_string(report->node)},
                      {"pin", std::to_string(report->pin)},
                      {"state", report->active ? "true" : "false"}},
                     kZenoLogSource);
        } else {
            log.error("log.zeno.send_event_failed", {{"error", "sending on a closed channel"}}, kZenoLogSource);
        }
    };
    while (readable_before_wake(fd, wake_fd)) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The end of the stream: a last line without its line feed counts.
            if (n == 0) {
                if (auto last = lines.finish()) use(*last);
            }
            break;
        }
        lines.feed(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)), use);
    }
    log.info("log.zeno.client_disconnected", {{"addr", addr}}, kZenoLogSource);
    ::close(fd);
}

std::unique_ptr<ZenoListener> start_zeno_listener(SensorEventSender sender, ZenoListenerOptions options) {
    if (!options.log) options.log = std::make_shared<Log>();
    Log& log = *options.log;
    log.info("log.zeno.starting", {}, kZenoLogSource);
    auto failed = [&](int fd, int error) -> std::unique_ptr<ZenoListener> {
        if (fd >= 0) ::close(fd);
        log.error("log.zeno.bind_failed", {{"port", std::to_string(options.port)}, {"error", errno_text(error)}},
                  kZenoLogSource);
        return nullptr;
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failed(-1, errno);
    const int on = 1;
    // A restarted program gets its port back while old connections linger.
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(options.port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return failed(fd, errno);
    if (::listen(fd, kBacklog) != 0) return failed(fd, errno);
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) return failed(fd, errno);

    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    const std::uint16_t port =
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0 ? ntohs(bound.sin_port) : options.port;
    log.info("log.zeno.listener_started", {{"port", std::to_string(port)}}, kZenoLogSource);

    std::unique_ptr<ZenoListener> listener(new ZenoListener(fd, wake, port, std::move(sender), std::move(options)));
    auto thread = start_worker({}, [l = listener.get()](std::stop_token stop) { l->accept_loop(std::move(stop)); });
    if (!thread) {
        log.error("log.zeno.bind_failed", {{"port", std::to_string(port)}, {"error", thread.error()}}, kZenoLogSource);
        return nullptr;
    }
    listener->accept_thread_ = std::move(*thread);
    return listener;
}

ZenoListener::ZenoListener(int listen_fd, int wake_fd, std::uint16_t port, SensorEventSender sender,
                           ZenoListenerOptions options)
    : listen_fd_(listen_fd), wake_fd_(wake_fd), port_(port), sender_(std::move(sender)), options_(std::move(options)) {
    if (!options_.clock) options_.clock = &system_clock();
    if (!options_.log) options_.log = std::make_shared<Log>();
}

ZenoListener::~ZenoListener() {
    accept_thread_.request_stop();
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    if (accept_thread_.joinable()) accept_thread_.join();
    clients_.clear();  // each joins its thread, which the wake has ended
    ::close(listen_fd_);
    ::close(wake_fd_);
}

void ZenoListener::accept_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto accepted = options_.accept(listen_fd_, wake_fd_);
        if (stop.stop_requested()) {
            if (accepted) ::close(*accepted);
            break;
        }
        if (!accepted) {
            options_.clock->sleep_for(options_.accept_pause, stop);
            continue;
        }
        serve(*accepted);
    }
}

void ZenoListener::serve(int fd) {
    clients_.remove_if([](const Client& c) { return c.done->load(); });
    if (clients_.size() >= options_.max_clients) {
        const std::string addr = peer_address(fd);
        options_.log->info("log.zeno.client_connected", {{"addr", addr}}, kZenoLogSource);
        ::close(fd);
        options_.log->info("log.zeno.client_disconnected", {{"addr", addr}}, kZenoLogSource);
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto thread = start_worker({}, [fd, wake = wake_fd_, sender = sender_, log = options_.log, done](std::stop_token) {
        zeno_client_loop(fd, wake, sender, *log);
        done->store(true);
    });
    if (!thread) {
        ::close(fd);
        return;
    }
    clients_.push_back(Client{std::move(*thread), std::move(done)});
}

}  // namespace ferrovanta
