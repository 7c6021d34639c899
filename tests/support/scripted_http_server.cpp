/*
 * Answers HTTP requests on the loopback interface from canned replies and keeps a copy of what was
 * asked. One thread accepts connections and starts a further thread per connection, which parses
 * requests, records them, picks the next reply for the path and sends it. The scripts, counters,
 * recorded requests and stop flag are shared between these threads and the test, and are guarded
 * by one mutex. The condition variable wakes both a test waiting for requests and a delayed reply
 * that must end early because the server is stopping.
 */
#include "support/scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ferrovanta::testing {

namespace {

std::string ascii_lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// send() may take just part of the data, so the loop drops what went out and sends the rest.
// MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
// that would end the test process.
bool send_fully(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // On failure the constructor returns with port_ still 0 and no accepting thread; the
    // destructor copes with both that and a socket that was opened but not bound.
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0)
        return;
    // Binding to port 0 let the system choose, so the real port has to be read back before url()
    // can be used.
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The flag is set under the lock so that a thread about to wait in pause() can't miss it, and the
// lock is released before joining because the other threads need it to see the flag. The acceptor
// is joined first: it alone adds to connections_, so the vector can then be walked without the
// lock.
ScriptedHttpServer::~ScriptedHttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : connections_) t.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string ScriptedHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedHttpServer::script(const std::string& path, std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(replies);
    // Restarting the count makes a new script begin at its first reply, even if the path was
    // already requested.
    served_[path] = 0;
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool ScriptedHttpServer::await_requests(std::size_t n, std::chrono::milliseconds ceiling) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, ceiling, [&] { return requests_.size() >= n; });
}

bool ScriptedHttpServer::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    // Recorded requests notify the same condition variable; the predicate keeps those wake-ups
    // from cutting the delay short. The result is false when the server is stopping.
    return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

ScriptedReply ScriptedHttpServer::next_reply(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(path);
    if (it == scripts_.end() || it->second.empty()) return ScriptedReply{404, {}, "not scripted\n", {}, {}};
    std::size_t& served = served_[path];
    // The index stops at the last reply: with two replies, requests one to four get replies 0, 1,
    // 1 and 1.
    const ScriptedReply reply = it->second[std::min(served, it->second.size() - 1)];
    ++served;
    return reply;
}

void ScriptedHttpServer::accept_loop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms limit sets how long the loop can go without looking at stopping_ again;
        // blocking in accept would hold up the destructor.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

// Serves requests on one connection until the peer leaves, a send fails or the server stops. Bytes
// received beyond the current request stay in buffer and begin the next one.
void ScriptedHttpServer::serve(int fd) {
    std::string buffer;
    // Reads until `done` says enough; false when the peer went or the server stops.
    auto fill = [&](auto done) {
        while (!done()) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return false;
            }
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready == 0) continue;
            if (ready < 0) return false;
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    };
    for (;;) {
        if (!fill([&] { return buffer.find("\r\n\r\n") != std::string::npos; })) return;
        const std::size_t head_end = buffer.find("\r\n\r\n");
        const std::string head = buffer.substr(0, head_end);
        buffer.erase(0, head_end + 4);

        RecordedRequest request;
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const std::size_t sp1 = first.find(' ');
        const std::size_t sp2 = first.find(' ', sp1 + 1);
        request.method = first.substr(0, sp1);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters
        // from position 4, query included.
        request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        // line_end marks the end of the line before the one being read. The head was cut before
        // its blank line, so the last header has no line break after it and ends the loop.
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[ascii_lower(line.substr(0, colon))] = value;
        }
        // Without a Content-Length the length stays 0, so the wait below succeeds at once and the
        // body is empty. Chunked bodies aren't decoded.
        std::size_t length = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end())
            length = std::stoul(it->second);
        if (!fill([&] { return buffer.size() >= length; })) return;
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);

        // Scripts are looked up without the query, while the recorded path keeps it.
        const std::string path = request.path.substr(0, request.path.find('?'));
        const bool head_only = request.method == "HEAD";
        {
            // Recording comes before the delay and the reply, so await_requests() can return while
            // the client is still waiting for its answer.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        cv_.notify_all();

        ScriptedReply reply = next_reply(path);
        // A stop during the delay drops the connection without an answer.
        if (reply.delay.count() > 0 && !pause(reply.delay)) return;
        int status = reply.status;
        if (reply.redirect_to && (status < 300 || status > 399)) status = 302;
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        bool has_type = false;
        for (const auto& [name, value] : reply.headers) {
            out += name + ": " + value + "\r\n";
            has_type = has_type || ascii_lower(name) == "content-type";
        }
        if (!has_type && !reply.body.empty()) out += "Content-Type: text/plain\r\n";
        if (reply.redirect_to) out += "Location: " + *reply.redirect_to + "\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
        if (!send_fully(fd, out)) return;
        // A HEAD request gets the headers, with the Content-Length the body would have, but not
        // the body itself.
        if (!head_only && !send_fully(fd, reply.body)) return;
    }
}

}  // namespace ferrovanta::testing
