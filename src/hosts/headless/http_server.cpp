#include "hosts/headless/http_server.h"

#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <asio.hpp>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <list>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "execution/step_count.h"
#include "hosts/headless/event_hub.h"
#include "hosts/headless/headless_shell.h"
#include "json/nlohmann_bridge.h"
#include "shell/file_drop.h"
#include "shell/command_router.h"
#include "shell/embedded_assets.h"
#include "shell/event_batch.h"
#include "shell/menu_json.h"
#include "shell/page_assets.h"

namespace ferrovanta {

namespace {

using asio::ip::tcp;
using nlohmann::json;

using Clock = std::chrono::steady_clock;
constexpr const char* kCookieName = "ferrovanta_token";
// The icon the page's head names.
constexpr std::string_view kPageIcon = "/favicon.png";
// Calls in one batch request: the page's largest, the track catalogue's paths
// and ports, is under two thousand.
constexpr std::size_t kMaxBatchCalls = 8192;

struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;    // without the query
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;
    bool keep_alive = true;

    const std::string* header(std::string_view name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) return &v;
        }
        return nullptr;
    }
};

struct Response {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    const unsigned char* static_body = nullptr;  // an embedded asset, sent without a copy
    std::size_t static_size = 0;
};

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 303: return "See Other";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Percent-decoding of one path segment; none for a bad escape or a NUL byte.
std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        unsigned value = 0;
        auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, value, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + i + 3 || value == 0) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == key) return percent_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

Response json_response(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response error_response(int status, std::string_view text) { return json_response(status, json_string(text)); }

json dialog_json(const HeadlessShell::Dialog& d) {
    json j = json::object();
    j["id"] = d.id;
    j["answered"] = d.answered;
    if (d.message_box) {
        const auto& m = *d.message_box;
        j["kind"] = "message";
        j["title"] = m.title;
        j["text"] = m.text;
        j["icon"] = m.icon == MessageBoxRequest::Icon::Info ? "info"
                    : m.icon == MessageBoxRequest::Icon::Warning ? "warning" : "error";
        j["buttons"] = m.buttons == MessageBoxRequest::Buttons::Ok ? "ok" : "ok_cancel";
    } else {
        const auto& f = d.file_dialog;
        j["kind"] = f.kind == FileDialogRequest::Kind::Open ? "open" : "save";
        j["title"] = f.title;
        j["defaultPath"] = f.default_path;
        j["multiple"] = f.multiple;
        json filters = json::array();
        for (const auto& filter : f.filters) filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
        j["filters"] = std::move(filters);
    }
    return j;
}

// Runs `task` on the main loop and waits for it; false when the loop has ended.
template <class F>
bool on_main_and_wait(HeadlessShell& shell, F task) {
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    auto posted = shell.run_on_main([done, &task] {
        task();
        std::lock_guard lock(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    if (!posted) return false;
    std::unique_lock lock(done->m);
    // The loop may end with the task still queued: look again now and then.
    while (!done->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return done->done; })) {
        if (!shell.run_on_main([] {})) return false;
    }
    return true;
}

}  // namespace

struct HttpServer::Impl {
    HeadlessShell& shell;
    CommandRouter& router;
    EventHub& hub;
    std::string token;
    HttpLimits limits;
    std::uint16_t port = 0;

    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread accept_thread;

    struct Connection {
        std::thread thread;
        int fd = -1;
        std::atomic<bool> busy{false};  // between reading a request and writing its response
        std::atomic<bool> finished{false};
        std::atomic<bool> authorised{false};  // a request with the token came on it
        bool closing = false;  // shut down to make room; under connections_mutex
    };
    std::mutex connections_mutex;
    std::list<Connection> connections;
    bool stopping = false;

    Impl(HeadlessShell& s, CommandRouter& r, EventHub& h, std::string t, HttpLimits l)
        : shell(s), router(r), hub(h), token(std::move(t)), limits(l) {}

    // Accepts with the system call itself: its error path must not need
    // anything, as it runs when descriptors or memory have run out.
    void accept_loop() {
        const int listener = acceptor.native_handle();
        auto backoff = std::chrono::milliseconds(0);
        for (;;) {
            if (backoff.count() > 0) std::this_thread::sleep_for(backoff);
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(connections_mutex);
            reap_finished();
            if (stopping) {
                if (fd >= 0) ::close(fd);
                return;
            }
            if (fd < 0) {
                // Out of descriptors or memory the listener stays readable:
                // retrying at once would spin. Wait, longer while it lasts.
                backoff = errno == EINTR || errno == ECONNABORTED
                              ? std::chrono::milliseconds(0)
                              : std::clamp(backoff * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(500));
                continue;
            }
            backoff = std::chrono::milliseconds(0);
            if (!make_room()) {
                refuse(fd, 503, "Too many connections");
                continue;
            }
            auto& c = connections.emplace_back();
            c.fd = fd;
            try {
                c.thread = std::thread([this, &c, fd] {
                    serve(fd, c);
                    // Under the lock, so stop() never shuts down a descriptor that was reused.
                    std::lock_guard done_lock(connections_mutex);
                    c.finished = true;
                    ::close(fd);
                });
            } catch (const std::system_error&) {
                // No thread to serve it: refuse rather than end the program.
                connections.pop_back();
                ::close(fd);
            }
        }
    }

    // Answers on the accepting thread without waiting for the client, then closes.
    static void refuse(int fd, int status, std::string_view text) {
        std::string body = json_string(text);
        std::string reply = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                                        "Connection: close\r\n\r\n{}",
                                        status, reason(status), body.size(), body);
        (void)::send(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(fd);
    }

    // Called with connections_mutex held. True when a new connection may
    // open: below the cap, or once the oldest connection that never showed
    // the token is shut down (its thread then ends on its own).
    bool make_room() {
        std::size_t open = 0;
        Connection* oldest = nullptr;
        for (Connection& c : connections) {
            if (c.closing || c.finished) continue;
            ++open;
            if (!oldest && !c.authorised && !c.busy) oldest = &c;
        }
        if (open < limits.max_connections) return true;
        if (!oldest) return false;
        oldest->closing = true;
        ::shutdown(oldest->fd, SHUT_RDWR);
        return true;
    }

    // Called with connections_mutex held.
    void reap_finished() {
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->finished) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    // ---- the socket, with a deadline on every wait

    enum class Received { Data, Closed, TimedOut };

    // Appends what arrives before `deadline`, at most `most` bytes.
    static Received receive(int fd, std::string& into, std::size_t most, Clock::time_point deadline) {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Received::TimedOut;
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000 * 60 * 60)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return Received::Closed;
            if (ready == 0) continue;
            std::size_t old = into.size();
            std::size_t chunk = std::min<std::size_t>(most, 64 * 1024);
            into.resize(old + chunk);
            ssize_t n = ::recv(fd, into.data() + old, chunk, MSG_DONTWAIT);
            into.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (n > 0) return Received::Data;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            return Received::Closed;
        }
    }

    // Sends every buffer; false when the client went away or took nothing for
    // the idle time-out (a stalled reader must not hold a thread for ever).
    bool send_all(int fd, std::vector<iovec> parts) const {
        std::size_t first = 0;
        while (first < parts.size()) {
            msghdr msg{};
            msg.msg_iov = parts.data() + first;
            msg.msg_iovlen = std::min<std::size_t>(parts.size() - first, IOV_MAX);
            ssize_t n = ::sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
                pollfd p{fd, POLLOUT, 0};
                int ready = ::poll(&p, 1, static_cast<int>(limits.idle_timeout.count()));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
                continue;
            }
            auto sent = static_cast<std::size_t>(n);
            while (first < parts.size() && sent >= parts[first].iov_len) sent -= parts[first++].iov_len;
            if (first < parts.size()) {
                parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
                parts[first].iov_len -= sent;
            }
        }
        return true;
    }

    static iovec part(const void* data, std::size_t size) { return iovec{const_cast<void*>(data), size}; }

    // Reads one request; false when the peer closed, went quiet or sent
    // something unusable (`bad` then holds the status to answer with, 0 for
    // none). `pending` keeps what arrived beyond the request.
    bool read_request(int fd, std::string& pending, Request& req, int& bad, bool first) {
        bad = 0;
        const auto start = Clock::now();
        const auto idle_deadline = start + limits.idle_timeout;
        // The head's time runs from the connection's start, or from the
        // request's first byte on a connection kept alive.
        std::optional<Clock::time_point> head_deadline;
        if (first || !pending.empty()) head_deadline = start + limits.head_timeout;
        std::size_t header_end = std::string::npos;
        std::size_t scanned = 0;
        for (;;) {
            header_end = pending.find("\r\n\r\n", scanned);
            if (header_end != std::string::npos) break;
            scanned = pending.size() < 3 ? 0 : pending.size() - 3;
            if (pending.size() >= limits.max_header_bytes) {
                bad = 431;
                return false;
            }
            const auto deadline = head_deadline ? std::min(idle_deadline, *head_deadline) : idle_deadline;
            if (receive(fd, pending, limits.max_header_bytes - pending.size() + 4, deadline) != Received::Data)
                return false;
            if (!head_deadline) head_deadline = Clock::now() + limits.head_timeout;
        }
        if (header_end + 4 > limits.max_header_bytes) {
            bad = 431;
            return false;
        }
        std::string head = pending.substr(0, header_end + 2);
        pending.erase(0, header_end + 4);

        std::string_view rest(head);
        auto line_end = rest.find("\r\n");
        std::string_view line = rest.substr(0, line_end);
        rest.remove_prefix(line_end + 2);
        auto sp1 = line.find(' ');
        auto sp2 = line.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) {
            bad = 400;
            return false;
        }
        req.method = std::string(line.substr(0, sp1));
        req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        std::string_view version = line.substr(sp2 + 1);
        auto q = req.target.find('?');
        req.path = req.target.substr(0, q);
        req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        req.keep_alive = version == "HTTP/1.1";

        while (!rest.empty()) {
            auto end = rest.find("\r\n");
            std::string_view h = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
            if (h.empty()) continue;
            auto colon = h.find(':');
            if (colon == std::string_view::npos) {
                bad = 400;
                return false;
            }
            std::string name = lower(trim(h.substr(0, colon)));
            // Two lengths or two hosts leave the request open to two readings
            // (one of them a proxy's): refuse rather than pick one.
            if ((name == "content-length" || name == "host") && req.header(name)) {
                bad = 400;
                return false;
            }
            req.headers.emplace_back(std::move(name), std::string(trim(h.substr(colon + 1))));
        }
        if (const auto* c = req.header("connection")) {
            std::string v = lower(*c);
            if (v == "close") req.keep_alive = false;
            if (v == "keep-alive") req.keep_alive = true;
        }
        if (req.header("transfer-encoding")) {
            bad = 501;
            return false;
        }
        std::size_t length = 0;
        if (const auto* cl = req.header("content-length")) {
            auto r = std::from_chars(cl->data(), cl->data() + cl->size(), length);
            if (r.ec != std::errc() || r.ptr != cl->data() + cl->size()) {
                bad = 400;
                return false;
            }
        }
        if (length == 0) return true;
        // Nobody gets the server to hold a body without the token.
        if (!allowed_host(req) || !allowed_origin(req)) {
            bad = 403;
            return false;
        }
        if (!authorised(req)) {
            bad = 401;
            return false;
        }
        if (length > limits.max_body_bytes) {
            bad = 413;
            return false;
        }
        if (pending.size() >= length) {
            req.body = pending.substr(0, length);
            pending.erase(0, length);
            return true;
        }
        req.body = std::move(pending);
        pending.clear();
        req.body.reserve(length);
        while (req.body.size() < length) {
            if (receive(fd, req.body, length - req.body.size(), Clock::now() + limits.idle_timeout) != Received::Data)
                return false;
        }
        return true;
    }

    void serve(int fd, Connection& connection) {
        std::atomic<bool>& busy = connection.busy;
        std::string pending;
        for (bool first = true;; first = false) {
            Request req;
            int bad = 0;
            busy = false;
            bool got = read_request(fd, pending, req, bad, first);
            busy = true;
            if (got && authorised(req)) connection.authorised = true;
            if (!got) {
                if (bad) {
                    Response r = error_response(bad, reason(bad));
                    if (write_response(fd, r, false)) linger(fd);
                }
                return;
            }
            if (req.method == "GET" && req.path == "/events" && allowed_host(req) && allowed_origin(req) && authorised(req)) {
                busy = false;  // a stream is never finished: stop() ends it
                stream_events(fd, req);
                return;
            }
            Response r = handle(req);
            if (!write_response(fd, r, req.keep_alive) || !req.keep_alive) return;
        }
    }

    // Closing with unread input would reset the connection, and the client
    // could lose the error reply before reading it: read a little of what it
    // still sends, then close.
    static void linger(int fd) {
        ::shutdown(fd, SHUT_WR);
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        std::string sink;
        for (std::size_t drained = 0; drained < 1024 * 1024;) {
            sink.clear();
            if (receive(fd, sink, 64 * 1024, deadline) != Received::Data) return;
            drained += sink.size();
        }
    }

    bool write_response(int fd, const Response& r, bool keep_alive) {
        std::size_t size = r.static_body ? r.static_size : r.body.size();
        std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n"
                                       "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                                       "Connection: {}\r\n",
                                       r.status, reason(r.status), r.content_type, size,
                                       keep_alive ? "keep-alive" : "close");
        for (const auto& [n, v] : r.headers) head += fmt::format("{}: {}\r\n", n, v);
        head += "\r\n";
        return send_all(fd, {part(head.data(), head.size()),
                             r.static_body ? part(r.static_body, r.static_size) : part(r.body.data(), r.body.size())});
    }

    bool authorised(const Request& req) const {
        if (const auto* h = req.header("x-ferrovanta-token"); h && same_secret(*h, token)) return true;
        if (const auto* cookie = req.header("cookie")) {
            std::string_view rest(*cookie);
            while (!rest.empty()) {
                auto semi = rest.find(';');
                auto pair = trim(rest.substr(0, semi));
                auto eq = pair.find('=');
                if (eq != std::string_view::npos && pair.substr(0, eq) == kCookieName &&
                    same_secret(pair.substr(eq + 1), token))
                    return true;
                if (semi == std::string_view::npos) break;
                rest.remove_prefix(semi + 1);
            }
        }
        return false;
    }

    // Requests must name this server as host (no DNS rebinding), and requests a
    // browser marks with an origin must come from the page itself.
    bool allowed_host(const Request& req) const {
        const auto* host = req.header("host");
        if (!host) return false;
        return *host == fmt::format("127.0.0.1:{}", port) || *host == fmt::format("localhost:{}", port);
    }
    bool allowed_origin(const Request& req) const {
        const auto* origin = req.header("origin");
        if (!origin) return true;
        return *origin == fmt::format("http://127.0.0.1:{}", port) || *origin == fmt::format("http://localhost:{}", port);
    }

    Response handle(const Request& req) {
        if (!allowed_host(req) || !allowed_origin(req)) return error_response(403, "Forbidden");
        if (req.method == "GET" && req.path == "/" && !req.query.empty()) {
            auto given = query_value(req.query, "token");
            if (given && same_secret(*given, token)) {
                Response r = json_response(303, "");
                r.headers.emplace_back("Location", "/");
                r.headers.emplace_back("Set-Cookie",
                                       fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", kCookieName, token));
                return r;
            }
        }
        // The browser fetches the page's icon itself, and may leave out the
        // session's cookie (it is SameSite=Strict): the icon is no secret.
        if (req.method == "GET" && req.path == kPageIcon) return page_file(req.path);
        if (!authorised(req)) return error_response(401, "Unauthorized");

        if (req.path == "/invoke") {
            if (req.method != "POST") return error_response(405, "Method Not Allowed");
            return invoke_batch(req.body);
        }
        if (req.path.starts_with("/invoke/")) {
            if (req.method != "POST") return error_response(405, "Method Not Allowed");
            auto name = percent_decode(std::string_view(req.path).substr(8));
            if (!name || name->empty()) return error_response(400, "Bad command name");
            return invoke(*name, req.body.empty() ? std::string("{}") : req.body);
        }
        if (req.path.starts_with("/shell/")) return shell_request(req);
        if (req.method != "GET") return error_response(405, "Method Not Allowed");
        return page_file(req.path);
    }

    Response page_file(const std::string& path) {
        std::string asset_path = page_asset_path(path);
        const EmbeddedAsset* asset = asset_path.empty() ? nullptr : find_asset(asset_path);
        if (!asset) return error_response(404, "Not Found");
        Response r;
        r.content_type = std::string(mime_type_for(asset_path));
        r.static_body = asset->data;
        r.static_size = asset->size;
        if (r.content_type.starts_with("text/html")) {
            r.headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
        }
        return r;
    }

    Response invoke(const std::string& name, std::string args) {
        struct Pending {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            bool ok = false;
            std::string value;
        };
        auto pending = std::make_shared<Pending>();
        Responder respond = [pending](bool ok, std::string value) {
            std::lock_guard lock(pending->m);
            if (pending->done) return;
            pending->done = true;
            pending->ok = ok;
            pending->value = std::move(value);
            pending->cv.notify_all();
        };
        bool found = true;
        bool ran = on_main_and_wait(shell, [&] { found = router.invoke(name, std::move(args), respond); });
        if (!ran) return error_response(503, "The program is shutting down");
        if (!found) return json_response(404, command_not_found_error(name));
        std::unique_lock lock(pending->m);
        while (!pending->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return pending->done; })) {
            if (hub.stopped()) return error_response(503, "The program is shutting down");
        }
        return json_response(pending->ok ? 200 : 400, pending->value.empty() ? "null" : pending->value);
    }

    // Several calls in one request, for a page that needs many small reads at
    // once (the track catalogue): a JSON array of [command, args] pairs, taken
    // in order on the main thread in one go. The reply is an array of
    // [status, value] pairs in the same order, each status the one the call
    // would have had on its own (200, 400 or 404).
    Response invoke_batch(const std::string& body) {
        auto parsed = parse_json_nlohmann(body);
        if (!parsed) return error_response(400, "The body is not JSON: " + parsed.error());
        if (!parsed->is_array()) return error_response(400, "Expected [[command, args], ...]");
        if (parsed->size() > kMaxBatchCalls)
            return error_response(400, fmt::format("At most {} calls in one request", kMaxBatchCalls));
        struct Call {
            std::string name;
            std::string args;
        };
        std::vector<Call> calls;
        calls.reserve(parsed->size());
        for (const auto& entry : *parsed) {
            bool shaped = entry.is_array() && (entry.size() == 1 || entry.size() == 2) && entry[0].is_string() &&
                          !entry[0].get_ref<const std::string&>().empty() &&
                          (entry.size() == 1 || entry[1].is_object());
            if (!shaped) return error_response(400, "Expected [[command, args], ...]");
            calls.push_back({entry[0].get<std::string>(), entry.size() == 2 ? to_json_text(entry[1]) : "{}"});
        }

        struct Replies {
            std::mutex m;
            std::condition_variable cv;
            std::size_t left = 0;
            std::vector<std::optional<std::pair<bool, std::string>>> values;
        };
        auto replies = std::make_shared<Replies>();
        replies->values.resize(calls.size());
        replies->left = calls.size();
        std::vector<bool> found(calls.size(), true);
        bool ran = on_main_and_wait(shell, [&] {
            for (std::size_t i = 0; i < calls.size(); ++i) {
                Responder respond = [replies, i](bool ok, std::string value) {
                    std::lock_guard lock(replies->m);
                    if (replies->values[i]) return;
                    replies->values[i].emplace(ok, std::move(value));
                    if (--replies->left == 0) replies->cv.notify_all();
                };
                if (!router.invoke(calls[i].name, std::move(calls[i].args), respond)) {
                    found[i] = false;
                    respond(false, command_not_found_error(calls[i].name));
                }
            }
        });
        if (!ran) return error_response(503, "The program is shutting down");
        std::unique_lock lock(replies->m);
        while (!replies->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return replies->left == 0; })) {
            if (hub.stopped()) return error_response(503, "The program is shutting down");
        }
        std::string out = "[";
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto& [ok, value] = *replies->values[i];
            if (i > 0) out += ',';
            out += fmt::format("[{},", !found[i] ? 404 : ok ? 200 : 400);
            out += value.empty() ? "null" : value;
            out += ']';
        }
        out += ']';
        return json_response(200, std::move(out));
    }

    Response shell_request(const Request& req) {
        const std::string& p = req.path;
        if (req.method == "GET") {
            if (p == "/shell/title") return json_response(200, json_string(shell.title()));
            // For tests: lets them wait until the execution step has caught up.
            if (p == "/shell/steps") return json_response(200, std::to_string(finished_execution_steps()));
            if (p == "/shell/menu") {
                auto menu = shell.menu();
                return json_response(200, menu ? menu_model_json(*menu) : "null");
            }
            if (p == "/shell/dialogs") {
                json list = json::array();
                for (const auto& d : shell.dialogs()) list.push_back(dialog_json(d));
                return json_response(200, dump(list));
            }
            return error_response(404, "Not Found");
        }
        if (req.method != "POST") return error_response(405, "Method Not Allowed");

        json body;
        if (!req.body.empty()) {
            auto parsed = parse_json_nlohmann(req.body);
            if (!parsed) return error_response(400, "The body is not JSON: " + parsed.error());
            body = std::move(*parsed);
        }
        Result<void> outcome;
        if (p == "/shell/dialogs/answer") {
            if (!body.is_object() || !body.contains("id") || !body["id"].is_number_unsigned())
                return error_response(400, "Expected {\"id\": N, \"answer\": ...}");
            auto id = body["id"].get<std::uint64_t>();
            std::string answer = body.contains("answer") ? to_json_text(body["answer"]) : "null";
            if (!on_main_and_wait(shell, [&] { outcome = shell.answer_dialog(id, answer); }))
                return error_response(503, "The program is shutting down");
        } else if (p == "/shell/drop") {
            // For tests: files dragged over the window and dropped, as the
            // desktop window reports them.
            if (!body.is_object() || !body.contains("kind") || !body["kind"].is_string() ||
                !is_file_drop_kind(body["kind"].get<std::string>()))
                return error_response(400, "Expected {\"kind\": \"enter\"|\"over\"|\"leave\"|\"drop\", \"paths\": [...]}");
            std::vector<std::string> paths;
            if (body.contains("paths")) {
                if (!body["paths"].is_array()) return error_response(400, "paths must be a list of texts");
                for (const auto& path : body["paths"]) {
                    if (!path.is_string()) return error_response(400, "paths must be a list of texts");
                    paths.push_back(path.get<std::string>());
                }
            }
            auto payload = file_drop_payload(body["kind"].get<std::string>(), paths);
            if (auto sent = shell.emit(kFileDropEvent, std::move(payload)); !sent) outcome = Err(sent.error());
        } else if (p == "/shell/close") {
            shell.request_close();
        } else if (p.starts_with("/shell/menu/")) {
            auto id = percent_decode(std::string_view(p).substr(12));
            if (!id) return error_response(400, "Bad menu id");
            if (!on_main_and_wait(shell, [&] { outcome = shell.choose_menu_item(*id); }))
                return error_response(503, "The program is shutting down");
        } else if (p == "/shell/window") {
            if (!body.is_object()) return error_response(400, "Expected {width, height, x, y}");
            auto size = [&](const char* key) -> std::optional<std::uint32_t> {
                if (!body.contains(key) || !body[key].is_number_unsigned()) return std::nullopt;
                auto v = body[key].get<std::uint64_t>();
                if (v == 0 || v > 100000) return std::nullopt;
                return static_cast<std::uint32_t>(v);
            };
            auto pos = [&](const char* key) -> std::optional<std::int32_t> {
                if (!body.contains(key) || !body[key].is_number_integer()) return std::nullopt;
                auto v = body[key].get<std::int64_t>();
                if (v < -100000 || v > 100000) return std::nullopt;
                return static_cast<std::int32_t>(v);
            };
            auto w = size("width"), h = size("height");
            auto x = pos("x"), y = pos("y");
            if (!w && !h && !x && !y) return error_response(400, "Expected {width, height, x, y}");
            if (!on_main_and_wait(shell, [&] { shell.user_moved_window(w, h, x, y); }))
                return error_response(503, "The program is shutting down");
        } else {
            return error_response(404, "Not Found");
        }
        if (!outcome) return error_response(p.starts_with("/shell/menu/") ? 404 : 409, outcome.error());
        return json_response(200, "null");
    }

    // One event as the event-stream format wants it. Payload lines are split at
    // line breaks (compact JSON has none; this keeps a pretty payload intact).
    static void add_event(std::vector<iovec>& out, std::deque<std::string>& texts, const StreamedEvent& e) {
        texts.push_back(fmt::format("id: {}\nevent: {}\n", e.id, e.name));
        out.push_back(part(texts.back().data(), texts.back().size()));
        if (!e.payload_json) {
            static constexpr std::string_view kNullData = "data: null\n\n";
            out.push_back(part(kNullData.data(), kNullData.size()));
            return;
        }
        std::string_view p = *e.payload_json;
        // Two memchr passes: find_first_of tests the payload byte by byte,
        // which for a 2.7 MB terrain costs more than sending it.
        if (p.find('\n') == std::string_view::npos && p.find('\r') == std::string_view::npos) {
            out.push_back(part("data: ", 6));
            out.push_back(part(p.data(), p.size()));  // the ring keeps it alive
            out.push_back(part("\n\n", 2));
            return;
        }
        std::string text;
        std::size_t start = 0;
        while (start <= p.size()) {
            auto end = p.find_first_of("\r\n", start);
            text += "data: ";
            text += p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            text += '\n';
            if (end == std::string_view::npos) break;
            start = end + ((p[end] == '\r' && end + 1 < p.size() && p[end + 1] == '\n') ? 2 : 1);
        }
        text += '\n';
        texts.push_back(std::move(text));
        out.push_back(part(texts.back().data(), texts.back().size()));
    }

    // Events [first, end) as one message: its data the array of their
    // [name, payload] pairs, its id that of the last, so that a reader that
    // reconnects resumes after the whole batch. Ids in the ring run without a
    // gap, so a reader knows each event's id from the last and the count.
    static void add_batch(std::vector<iovec>& out, std::deque<std::string>& texts,
                          const std::vector<std::shared_ptr<const StreamedEvent>>& events, std::size_t first,
                          std::size_t end) {
        texts.push_back(fmt::format("id: {}\nevent: {}\ndata: [", events[end - 1]->id, kEventBatchStreamName));
        out.push_back(part(texts.back().data(), texts.back().size()));
        for (std::size_t i = first; i < end; ++i) {
            const StreamedEvent& e = *events[i];
            texts.push_back(fmt::format("{}[\"{}\",", i == first ? "" : ",", e.name));
            out.push_back(part(texts.back().data(), texts.back().size()));
            out.push_back(part(e.payload_json->data(), e.payload_json->size()));  // the ring keeps it alive
            out.push_back(part("]", 1));
        }
        out.push_back(part("]\n\n", 3));
    }

    // A client that stops reading is dropped after the idle time-out; the hub
    // never waits for it, and on reconnecting it resumes from what the ring
    // still holds.
    void stream_events(int fd, const Request& req) {
        // Room for a large event (a terrain's 2.7 MB) in the socket at once:
        // with the default buffer the thread and the reader take turns a few
        // hundred kilobytes at a time, each turn a wake-up.
        constexpr int kSendBuffer = 4 << 20;
        (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        // Each message goes as one write when it is complete. Without this, a
        // message that follows a few milliseconds after the last waits for
        // the reader's delayed acknowledgement, some 40 ms.
        constexpr int kNoDelay = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &kNoDelay, sizeof kNoDelay);
        std::uint64_t from = hub.next_id();
        if (const auto* last = req.header("last-event-id")) {
            std::uint64_t id = 0;
            auto r = std::from_chars(last->data(), last->data() + last->size(), id);
            if (r.ec == std::errc() && r.ptr == last->data() + last->size() && id < from) from = id + 1;
        }
        static constexpr std::string_view kHead =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n: connected\n\n";
        static constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
        if (!send_all(fd, {part(kHead.data(), kHead.size())})) return;
        auto last_sent = Clock::now() - kGatherWindow;
        for (;;) {
            auto events = hub.wait_from(from, 15000);
            if (events.empty()) {
                if (hub.stopped()) return;
                // Finds clients that went away.
                if (!send_all(fd, {part(kKeepAlive.data(), kKeepAlive.size())})) return;
                continue;
            }
            if (Clock::now() - last_sent < kGatherWindow) gather(events);
            std::vector<iovec> buffers;
            std::deque<std::string> texts;  // buffers point into it: a deque never moves its elements
            for (std::size_t i = 0; i < events.size();) {
                std::size_t end = i;
                // A run is cut where the ring let events go between two reads:
                // a reader counts a batch's ids back from its last.
                while (end < events.size() && joins_event_batch(events[end]->name, events[end]->payload_json) &&
                       (end == i || events[end]->id == events[end - 1]->id + 1))
                    ++end;
                if (end - i >= 2) {
                    add_batch(buffers, texts, events, i, end);
                    i = end;
                } else {
                    add_event(buffers, texts, *events[i++]);
                }
            }
            if (!send_all(fd, std::move(buffers))) return;
            last_sent = Clock::now();
            from = events.back()->id + 1;
        }
    }

    // Pushes that each came in a request of their own (the page's, or a
    // script's) reach the main loop one by one, and each drain then holds one
    // or two. While such a stream of updates runs, the events that follow
    // within a moment join those waiting, so that the page takes them as one
    // batch: until none comes for kGatherIdle, an event that cannot join
    // arrives, or kGatherWindow has passed. A lone event, after a quiet
    // stream, goes at once.
    static constexpr auto kGatherWindow = std::chrono::milliseconds(8);
    static constexpr auto kGatherIdle = std::chrono::microseconds(300);

    void gather(std::vector<std::shared_ptr<const StreamedEvent>>& events) const {
        const auto until = Clock::now() + kGatherWindow;
        while (joins_event_batch(events.back()->name, events.back()->payload_json)) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
            if (left.count() <= 0) return;
            auto more = hub.wait_from(events.back()->id + 1, std::min(left, std::chrono::duration_cast<std::chrono::microseconds>(kGatherIdle)));
            if (more.empty()) return;
            events.insert(events.end(), more.begin(), more.end());
        }
    }
};

HttpServer::HttpServer(HeadlessShell& shell, CommandRouter& router, EventHub& hub, std::string token,
                       HttpLimits limits)
    : impl_(std::make_unique<Impl>(shell, router, hub, std::move(token), limits)) {}

HttpServer::~HttpServer() { stop(); }

Result<std::uint16_t> HttpServer::start(std::uint16_t port) {
    asio::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Err(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
    return impl_->port;
}

void HttpServer::stop() {
    if (!impl_) return;
    {
        std::lock_guard lock(impl_->connections_mutex);
        if (impl_->stopping) return;
        impl_->stopping = true;
    }
    impl_->hub.stop();
    if (impl_->acceptor.is_open()) ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
    // Idle connections are woken at once (each thread then closes its socket);
    // one that is answering a request, such as the close that ended the
    // program, gets a moment to finish its response.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        bool waiting = false;
        bool late = std::chrono::steady_clock::now() > deadline;
        {
            std::lock_guard lock(impl_->connections_mutex);
            for (auto& c : impl_->connections) {
                if (c.finished) continue;
                if (c.busy && !late) {
                    waiting = true;
                } else {
                    ::shutdown(c.fd, SHUT_RDWR);
                }
            }
        }
        if (!waiting) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    asio::error_code ignored;
    impl_->acceptor.close(ignored);
    std::list<Impl::Connection> connections;
    {
        std::lock_guard lock(impl_->connections_mutex);
        connections.splice(connections.end(), impl_->connections);  // elements keep their addresses
    }
    for (auto& c : connections) {
        if (c.thread.joinable()) c.thread.join();
    }
}

}  // namespace ferrovanta
