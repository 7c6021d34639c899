/*
 * Plays the station's end of a TCP connection for driver tests. One worker thread runs serve,
 * which polls the listener and the current connection, accepts newcomers and leaves incoming bytes
 * to read_connection; that splits them into lines, records them and sends the answers. Test
 * threads steer it through the setters and watch the record through the await methods. The state
 * both sides touch is guarded by mutex_, and cv_ is notified when lines or connections change.
 */
#include "stations/ecos/ecos_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/worker.h"
#include "stations/ecos/ecos_protocol.h"

namespace ferrovanta::ecos {

namespace {

// Echoes the command in the header; with no rows the reply is just the header and the end line.
std::string message(const std::string& command, const std::vector<std::string>& rows) {
    std::string out = "<REPLY " + command + ">\n";
    for (const std::string& row : rows) out += row + "\n";
    out += "<END 0 (OK)>\n";
    return out;
}

}  // namespace

Result<std::unique_ptr<EcosPeer>> EcosPeer::start() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Err(std::string(std::strerror(errno)));
    const int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A small window, so that a peer that stops reading stalls the driver
    // after little data (inherited by the accepted connections).
    const int small = 4096;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname reads back which one it was.
    address.sin_port = 0;
    socklen_t len = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        // Taken before close, which may change errno.
        const std::string error = std::strerror(errno);
        ::close(fd);
        return Err(error);
    }
    // From here the peer owns the listener, so the early return below closes it through the
    // destructor.
    std::unique_ptr<EcosPeer> peer(new EcosPeer(fd, ntohs(address.sin_port)));
    auto thread = start_worker("ecos-peer", [p = peer.get()](std::stop_token stop) { p->serve(stop); });
    if (!thread) return Err(std::move(thread).error());
    peer->thread_ = std::move(*thread);
    return peer;
}

EcosPeer::EcosPeer(int listener, std::uint16_t port) : listener_(listener), port_(port) {}

EcosPeer::~EcosPeer() {
    // The thread must end before the descriptors are closed, as serve polls them. It is not
    // joinable when start failed to make it.
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    if (connection_ >= 0) ::close(connection_);
    ::close(listener_);
}

void EcosPeer::set_locomotive_rows(std::optional<std::vector<std::string>> rows) {
    std::lock_guard lock(mutex_);
    locomotive_rows_ = std::move(rows);
}

void EcosPeer::set_s88_rows(std::vector<std::string> rows) {
    std::lock_guard lock(mutex_);
    s88_rows_ = std::move(rows);
}

void EcosPeer::set_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void EcosPeer::set_answering(bool answering) {
    std::lock_guard lock(mutex_);
    answering_ = answering;
}

void EcosPeer::set_reading(bool reading) {
    std::lock_guard lock(mutex_);
    reading_ = reading;
}

bool EcosPeer::send(std::string_view bytes) {
    // Held until all bytes are out, so the serving thread cannot close or replace the descriptor
    // midway and two senders cannot mix their bytes.
    std::lock_guard lock(mutex_);
    if (connection_ < 0) return false;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void EcosPeer::close_connection() {
    std::lock_guard lock(mutex_);
    // Only the serving thread closes descriptors; it sees the end of its
    // reads and closes this one.
    if (connection_ >= 0) (void)::shutdown(connection_, SHUT_RDWR);
}

std::vector<std::string> EcosPeer::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& connection : lines_) all.insert(all.end(), connection.begin(), connection.end());
    return all;
}

std::vector<std::string> EcosPeer::lines_of(std::size_t n) const {
    std::lock_guard lock(mutex_);
    return n < lines_.size() ? lines_[n] : std::vector<std::string>{};
}

std::size_t EcosPeer::connections() const {
    std::lock_guard lock(mutex_);
    // Counts connections accepted since the start, closed ones included.
    return lines_.size();
}

bool EcosPeer::await_line(const std::string& line, std::size_t times, std::chrono::milliseconds ceiling) {
    std::unique_lock lock(mutex_);
    // Lines recorded before the call count too, so a line that came early is not missed. False
    // means the ceiling passed first.
    return cv_.wait_for(lock, ceiling, [&] {
        std::size_t seen = 0;
        for (const auto& connection : lines_) seen += std::count(connection.begin(), connection.end(), line);
        return seen >= times;
    });
}

bool EcosPeer::await_connections(std::size_t n, std::chrono::milliseconds ceiling) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, ceiling, [&] { return lines_.size() >= n; });
}

std::string EcosPeer::station_answer(const std::string& line) const {
    // Takes the mutex itself, so it must not be called with it held.
    std::lock_guard lock(mutex_);
    if (line == ecos_query_locomotives()) return locomotive_rows_ ? message(line, *locomotive_rows_) : "";
    if (line == ecos_query_s88_modules()) return message(line, s88_rows_);
    if (line == ecos_get_status()) return message(line, {"1 status[GO]"});
    // Any other command is acknowledged with an empty, successful reply.
    return message(line, {});
}

void EcosPeer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        int connection;
        bool reading;
        {
            std::lock_guard lock(mutex_);
            connection = connection_;
            reading = reading_;
        }
        pollfd fds[2] = {{listener_, POLLIN, 0}, {connection, POLLIN, 0}};
        // The connection is polled only while there is one and reading is on; otherwise its bytes
        // pile up in the socket.
        const nfds_t count = connection >= 0 && reading ? 2 : 1;
        // The 20 ms limit bounds how long a stop request or a changed `reading` goes unnoticed.
        if (::poll(fds, count, 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                std::lock_guard lock(mutex_);
                if (connection_ >= 0) ::close(connection_);
                connection_ = accepted;
                // Half a line from the old connection must not become the start of the new one's
                // first line.
                partial_.clear();
                // Opens the record that read_connection fills through lines_.back().
                lines_.emplace_back();
                cv_.notify_all();
            }
            // fds[1] may name the descriptor just closed, so its events are dropped and the next
            // round polls afresh.
            continue;
        }
        // Any event counts, not just POLLIN: a hang-up or error must also reach recv to be
        // noticed.
        if (count == 2 && fds[1].revents != 0) read_connection();
    }
}

void EcosPeer::read_connection() {
    char buffer[4096];
    int connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero is the driver's orderly end, a negative value a broken connection; both end it here,
    // and its recorded lines stay.
    if (n <= 0) {
        std::lock_guard lock(mutex_);
        ::close(connection_);
        connection_ = -1;
        cv_.notify_all();
        return;
    }
    std::vector<std::string> complete;
    Responder responder;
    bool answering;
    {
        std::lock_guard lock(mutex_);
        partial_.append(buffer, static_cast<std::size_t>(n));
        // Takes out whole lines and keeps the rest: "ab" followed by "c\nde" yields "abc" and
        // leaves "de" for the next read.
        for (std::size_t lf; (lf = partial_.find('\n')) != std::string::npos;) {
            complete.push_back(partial_.substr(0, lf));
            partial_.erase(0, lf + 1);
        }
        for (const std::string& line : complete) lines_.back().push_back(line);
        // Copied so that answering happens after the lock is released: station_answer and send
        // lock the same non-recursive mutex, and a responder may call the peer as well.
        responder = responder_;
        answering = answering_;
        // Waiters wake before the answers are sent, so await_line proves that a line was read, not
        // that it was answered.
        cv_.notify_all();
    }
    if (!answering) return;
    for (const std::string& line : complete) {
        const std::string answer = responder ? responder(line) : station_answer(line);
        // A failed send is ignored; a closed connection shows up in a later recv.
        if (!answer.empty()) (void)send(answer);
    }
}

}  // namespace ferrovanta::ecos
