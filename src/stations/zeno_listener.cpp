/*
 * Accepts TCP connections from sensor nodes and forwards their reports as sensor events. One
 * thread accepts and hands each connection to serve(), which makes room if necessary and starts a
 * thread running zeno_client_loop. The threads wait in poll() on their own socket and on a shared
 * eventfd, which the destructor writes to and nobody reads, so a single write wakes them all. A
 * Connection is shared between its client thread and the accept thread: atomics carry its activity
 * and replacement, and a mutex guards the closing of its descriptor.
 */
#include "stations/zeno_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "common/worker.h"
#include "logger/logger.h"
#include "stations/zeno_line.h"

namespace ferrovanta {

namespace {

constexpr const char* kZenoLogSource = "ZENO";
constexpr int kBacklog = 128;
constexpr std::size_t kReadBytes = 8192;

std::string errno_text(int error) { return std::strerror(error); }

// For log entries only, so a failure gives "unknown" rather than an error.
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
    // There is no time-out: without a connection, the wake descriptor is what ends the wait.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;  // the read or accept that follows reports it
        // Checked first, so a stop wins when both descriptors are ready.
        if (fds[1].revents) return false;
        return true;
    }
}

// A plain integer, so that Connection::heard can be loaded and stored across threads.
std::int64_t steady_nanos(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Waits until `deadline`: false when `wake_fd` became readable first.
bool readable_before(int wake_fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Rounded up: with 0.3 ms left, poll() waits 1 ms instead of being called with 0 over and
        // over until the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return true;
        pollfd p{wake_fd, POLLIN, 0};
        // Waits in slices of at most a minute, which keeps the value within an int; after a slice
        // the time left is computed again.
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60 * 1000)));
        // A failed poll() counts as the deadline reached, so the caller goes on.
        if (n < 0 && errno != EINTR) return true;
        if (n > 0) return false;
    }
}

// Lets the kernel find peers that vanished without closing. Results are ignored, since a
// connection works without these options too.
void set_keepalive(int fd, const ZenoListenerOptions& options) {
    const int on = 1;
    const int idle = static_cast<int>(options.keepalive_idle.count());
    const int interval = static_cast<int>(options.keepalive_interval.count());
    const int probes = options.keepalive_probes;
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace

// On success the caller owns the descriptor and must close it.
Result<int> zeno_accept(int listen_fd, int wake_fd) {
    if (!readable_before_wake(listen_fd, wake_fd)) return Err("stopping");
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return Err(errno_text(errno));
    return fd;
}

// Counts as heard from when it is made, so a new connection that has sent nothing yet doesn't rank
// as silent since the epoch.
ZenoListener::Connection::Connection(int fd_, std::string addr_)
    : fd(fd_), addr(std::move(addr_)), heard(steady_nanos(std::chrono::steady_clock::now())) {}

// Serves one connection until end of stream, read error, idle time-out or wake, and closes its
// descriptor itself. The references must outlive the call; serve() sees to that by giving the
// thread its own copies.
void zeno_client_loop(ZenoListener::Connection& connection, int wake_fd, const SensorEventSender& sender,
                      const ZenoListenerOptions& options) {
    using SteadyClock = std::chrono::steady_clock;
    Log& log = *options.log;
    const int fd = connection.fd;
    const std::string& addr = connection.addr;
    log.info("log.zeno.client_connected", {{"addr", addr}}, kZenoLogSource);
    std::array<char, kReadBytes> buffer;
    // Per connection: a node that reconnects reports everything afresh.
    ZenoChanges changes(options.rate);
    std::optional<SteadyClock::time_point> limit_logged;
    ZenoLineSplitter lines;
    auto forward = [&](const ZenoReport& report) {
        const SensorEvent event{report.active, SensorEventSource::Hardware, 0, report.node, report.pin};
        // A closed channel is logged for each event, but the connection is still read.
        if (sender.send(event)) {
            log.info("log.zeno.sensor",
                     {{"node", std::to_string(report.node)},
                      {"pin", std::to_string(report.pin)},
                      {"state", report.active ? "true" : "false"}},
                     kZenoLogSource);
        } else {
            log.error("log.zeno.send_event_failed", {{"error", "sending on a closed channel"}}, kZenoLogSource);
        }
    };
    auto release = [&](SteadyClock::time_point now) {
        changes.release(now, forward);
        // Whatever is still held after a release is waiting for tokens, which means the rate was
        // exceeded. The warning comes at most once a minute per connection.
        if (changes.held() == 0 || (limit_logged && now - *limit_logged < std::chrono::minutes(1))) return;
        limit_logged = now;
        log.warning("log.zeno.rate_limited",
                    {{"addr", addr}, {"rate", fmt::format("{}", options.rate.per_second)}}, kZenoLogSource);
    };
    SteadyClock::time_point heard = SteadyClock::now();
    for (;;) {
        const auto now = SteadyClock::now();
        release(now);
        auto until = heard + options.idle_timeout;
        // Sleeps until the idle limit or the next held change, whichever is earlier.
        if (const auto next = changes.next_release()) until = std::min(until, *next);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        // A time already past becomes 0. Waits over an hour are cut to an hour, after which the
        // loop merely goes round again.
        const int ready = ::poll(fds, 2, static_cast<int>(std::clamp<long long>(wait, 0, 60 * 60 * 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && fds[1].revents) break;
        if (ready == 0) {
            // poll() also times out when a held change is due, so silence is measured from the
            // last read. If the limit is not reached, the loop goes back to release().
            if (SteadyClock::now() - heard >= options.idle_timeout) {
                log.info("log.zeno.client_idle",
                         {{"addr", addr},
                          {"seconds", fmt::format("{:g}", std::chrono::duration<double>(options.idle_timeout).count())}},
                         kZenoLogSource);
                break;
            }
            continue;
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // All lines completed by one read share this time.
        const auto read_at = SteadyClock::now();
        auto use = [&](std::string_view line) {
            if (const auto report = parse_zeno_line(line)) changes.report(*report, read_at);
        };
        if (n <= 0) {
            // The end of the stream: a last line without its line feed counts,
            // and the changes still held go on at the rate, unless the slot
            // is wanted for another connection.
            if (n == 0) {
                // Not done after a read error, where the rest of a line may be cut short.
                if (auto last = lines.finish()) use(*last);
            }
            while (auto next = changes.next_release()) {
                // A replaced connection gives up its held changes, so that its thread ends soon.
                if (connection.replaced.load()) break;
                // Steps of at most 100 ms, so that a replacement during a long wait for tokens is
                // noticed.
                const auto at = std::min(*next, SteadyClock::now() + std::chrono::milliseconds(100));
                if (!readable_before(wake_fd, at)) break;
                release(SteadyClock::now());
            }
            break;
        }
        heard = read_at;
        // Published for serve(), which picks the connection silent for longest. Any bytes count,
        // not just valid reports.
        connection.heard.store(steady_nanos(heard));
        lines.feed(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)), use);
    }
    log.info("log.zeno.client_disconnected", {{"addr", addr}}, kZenoLogSource);
    // Closing and setting the flag under one lock keeps serve() from shutting down a descriptor
    // number that the system has meanwhile given to another connection.
    std::lock_guard lock(connection.mutex);
    connection.closed = true;
    ::close(fd);
}

// Returns null after logging when any step fails.
std::unique_ptr<ZenoListener> start_zeno_listener(SensorEventSender sender, ZenoListenerOptions options) {
    if (!options.log) options.log = std::make_shared<Log>();
    Log& log = *options.log;
    log.info("log.zeno.starting", {}, kZenoLogSource);
    // Takes the error as a value because close() may overwrite errno before it is logged.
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
    // The counter starts at 0, so the descriptor is not readable until the destructor writes to
    // it.
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) return failed(fd, errno);

    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // With port 0 the system picks a free one, so the real number is asked for.
    const std::uint16_t port =
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0 ? ntohs(bound.sin_port) : options.port;
    log.info("log.zeno.listener_started", {{"port", std::to_string(port)}}, kZenoLogSource);

    // From here the listener owns both descriptors: if the thread can't start, its destructor
    // closes them. The log reference stays valid, as the moved options still hold the Log.
    std::unique_ptr<ZenoListener> listener(new ZenoListener(fd, wake, port, std::move(sender), std::move(options)));
    // The raw pointer is good for the thread's whole life, because the destructor joins it.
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
    // The stop is requested before the wake, so that the accept loop finds it set once its wait
    // ends. The accept thread is joined before clients_ is cleared, since serve() changes that
    // list, and the descriptors are closed last because the threads still poll them.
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
        // The stop may come during the accept; a connection taken just then is closed here, as no
        // client thread will own it.
        if (stop.stop_requested()) {
            if (accepted) ::close(*accepted);
            break;
        }
        if (!accepted) {
            // Some failures, such as running out of descriptors, leave the connection pending, and
            // an immediate retry would spin.
            options_.clock->sleep_for(options_.accept_pause, stop);
            continue;
        }
        serve(*accepted);
    }
}

// Runs on the accept thread alone, so clients_ needs no lock. It takes over the descriptor.
void ZenoListener::serve(int fd) {
    // Their loops have returned, so joining these threads hardly waits.
    clients_.remove_if([](const Client& c) { return c.connection->done.load(); });
    std::size_t open = 0;
    Client* quietest = nullptr;
    for (Client& c : clients_) {
        // A replaced connection no longer takes a slot, even if its thread is still finishing.
        if (c.connection->replaced) continue;
        ++open;
        if (!quietest || c.connection->heard.load() < quietest->connection->heard.load()) quietest = &c;
    }
    auto connection = std::make_shared<Connection>(fd, peer_address(fd));
    // With max_clients 2 and two open connections, the one heard from longest ago is shut down and
    // the new one takes its place.
    if (open >= options_.max_clients && quietest) {
        // Its thread sees the end of the stream and goes; the new one need
        // not wait for that.
        Connection& old = *quietest->connection;
        // Set before the shutdown, so that the old thread finds it when it sees the end of the
        // stream and skips the wait for held changes.
        old.replaced.store(true);
        {
            std::lock_guard lock(old.mutex);
            if (!old.closed) ::shutdown(old.fd, SHUT_RDWR);
        }
        const auto idle = std::chrono::steady_clock::now().time_since_epoch() - std::chrono::nanoseconds(old.heard.load());
        options_.log->info("log.zeno.client_replaced",
                           {{"addr", old.addr},
                            {"new_addr", connection->addr},
                            {"seconds", std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idle).count())}},
                           kZenoLogSource);
    }
    set_keepalive(fd, options_);
    // The thread gets the shared connection and copies of the rest, and so touches no member of
    // the listener.
    auto thread = start_worker({}, [connection, wake = wake_fd_, sender = sender_, options = options_](std::stop_token) {
        zeno_client_loop(*connection, wake, sender, options);
        // The last step, after the descriptor is closed; from then on serve() may remove the
        // client.
        connection->done.store(true);
    });
    // Without a thread no client loop will close the descriptor, so it is closed here.
    if (!thread) {
        ::close(fd);
        return;
    }
    clients_.push_back(Client{std::move(*thread), std::move(connection)});
}

}  // namespace ferrovanta
