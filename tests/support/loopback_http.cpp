/*
 * Speaks just enough HTTP/1.1 over plain sockets for tests to send requests and follow a
 * server-sent event stream. LoopbackClient reuses one connection and keeps in pending_ what
 * arrived beyond the last reply. EventStreamClient has its own connection, and next() cuts its
 * buffer into events at blank lines: read_ marks what has been consumed, scanned_ how far the
 * search has come. A batch message goes through split_event_batch, and its events wait in
 * unpacked_ to come out one per call. Reads wait in poll first, so a silent server leads to a
 * time-out and not to a hang.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <fmt/format.h>

#include "shell/event_batch.h"

namespace ferrovanta::testing {

namespace {

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the server into an error return; otherwise SIGPIPE would end the test process.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends what arrives within `timeout_ms`; false on close, error or time-out.
bool receive_some(int fd, std::string& into, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
}

// Changes ASCII letters only. Header names are case-insensitive, so parse_head stores them in this
// form and lookups use lower-case keys.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Parses the status line and headers in front of `text`; none until complete.
std::optional<std::size_t> parse_head(const std::string& text, int& status, std::map<std::string, std::string>& headers) {
    // Nothing is written to `status` or `headers` until the blank line is there, so callers can
    // retry with more text. For "HTTP/1.1 200 OK\r\n\r\n" the blank line is found at 15, the
    // status is 200 and the result is 19, where the body starts.
    auto end = text.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    auto line_end = text.find("\r\n");
    auto sp = text.find(' ');
    std::from_chars(text.data() + sp + 1, text.data() + line_end, status);
    std::size_t pos = line_end + 2;
    while (pos < end) {
        auto e = text.find("\r\n", pos);
        auto colon = text.find(':', pos);
        // A line without a colon is skipped, since the colon found then lies in a later line or is
        // npos. A repeated header keeps its last value.
        if (colon < e) {
            std::string value = text.substr(colon + 1, e - colon - 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            headers[lower(text.substr(pos, colon - pos))] = value;
        }
        pos = e + 2;
    }
    return end + 4;
}

}  // namespace

LoopbackClient::LoopbackClient(std::uint16_t port, std::string host) : port_(port), host_(std::move(host)) {}

LoopbackClient::~LoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool LoopbackClient::connect_once() {
    if (fd_ >= 0) return true;
    fd_ = connect_to(port_);
    // Bytes left from an earlier connection must not be read as the start of a reply on this one.
    pending_.clear();
    return fd_ >= 0;
}

HttpReply LoopbackClient::request(const std::string& method, const std::string& target, const std::string& body,
                                  const Headers& headers) {
    std::string text = fmt::format("{} {} HTTP/1.1\r\nHost: {}:{}\r\nContent-Length: {}\r\n", method, target, host_,
                                   port_, body.size());
    for (const auto& [n, v] : headers) text += fmt::format("{}: {}\r\n", n, v);
    text += "\r\n";
    text += body;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connect_once()) return {};
        if (!send_all(fd_, text)) {
            ::close(fd_);
            fd_ = -1;
            continue;
        }
        HttpReply reply;
        std::string& in = pending_;
        std::optional<std::size_t> head;
        // pending_ may already hold a whole head, so parsing comes before the first receive.
        while (!(head = parse_head(in, reply.status, reply.headers))) {
            if (!receive_some(fd_, in, 30000)) break;
        }
        if (!head) {  // the server closed a kept-alive connection: try once more
            ::close(fd_);
            fd_ = -1;
            continue;
        }
        // Stays 0 without a Content-Length header, and the reply then has an empty body.
        std::size_t length = 0;
        if (auto it = reply.headers.find("content-length"); it != reply.headers.end())
            std::from_chars(it->second.data(), it->second.data() + it->second.size(), length);
        while (in.size() < *head + length) {
            if (!receive_some(fd_, in, 30000)) return {};
        }
        reply.body = in.substr(*head, length);
        // Removes exactly this reply; what follows it stays for the next request on the same
        // connection.
        in.erase(0, *head + length);
        // The lookup adds an empty "connection" entry to the reply when the server sent none.
        // After "close" the next request opens a new connection.
        if (reply.headers["connection"] == "close") {
            ::close(fd_);
            fd_ = -1;
        }
        return reply;
    }
    return {};
}

EventStreamClient::EventStreamClient(std::uint16_t port, const std::string& token,
                                     std::optional<std::uint64_t> last_event_id) {
    fd_ = connect_to(port);
    if (fd_ < 0) return;
    // As a browser reads a stream: a window large enough for a big event.
    constexpr int kReceiveBuffer = 4 << 20;
    (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    std::string text = fmt::format("GET /events HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Ferrovanta-Token: {}\r\n", port, token);
    // An id of 0 is sent as well; just an absent one leaves the header out.
    if (last_event_id) text += fmt::format("Last-Event-ID: {}\r\n", *last_event_id);
    text += "Accept: text/event-stream\r\n\r\n";
    if (!send_all(fd_, text)) return;
    std::map<std::string, std::string> headers;
    std::optional<std::size_t> head;
    int status = 0;
    while (!(head = parse_head(buffer_, status, headers))) {
        if (!receive_some(fd_, buffer_, 10000)) return;
    }
    // Stream text that came along with the head stays in the buffer for next(). status_ is set
    // last, so it tells that a complete head was received.
    buffer_.erase(0, *head);
    status_ = status;
}

EventStreamClient::~EventStreamClient() { close(); }

void EventStreamClient::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close, such as the destructor's, do nothing. next() can still return events
    // that were already received.
    fd_ = -1;
}

namespace {

// The end of the JSON value that starts at `pos` (after its last character),
// or npos. Only as strict as a reader of the host's own output needs.
std::size_t skip_json_value(std::string_view text, std::size_t pos) {
    // Counts nesting without matching bracket kinds. In {"a":[1,2]} the depth goes 1, 2, 1, 0, and
    // the value ends after the last brace.
    int depth = 0;
    for (std::size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Brackets and commas inside a string do not count, and the character after a
            // backslash is passed over, so \" does not end the string.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            if (i >= text.size()) return std::string_view::npos;
            if (depth == 0) return i + 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            // At depth 0 a closing bracket belongs to the enclosing array: in 5] the number ends
            // in front of it.
            if (--depth < 0) return i;
            if (depth == 0) return i + 1;
        } else if (depth == 0 && (c == ',' || c == ' ')) {
            return i;
        }
    }
    return depth == 0 ? text.size() : std::string_view::npos;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> split_event_batch(std::string_view data) {
    std::vector<std::pair<std::string, std::string>> out;
    // Expects [["name",value],...] without spaces between the parts. In [["a",1],["b",{}]] the
    // first value is at 6 and its bracket at 7, so the next round starts at the comma at 8. Values
    // are kept as raw JSON text, and an empty array gives none.
    if (data.size() < 2 || data.front() != '[' || data.back() != ']') return std::nullopt;
    std::size_t pos = 1;
    while (pos < data.size() - 1) {
        if (!out.empty()) {
            if (data[pos] != ',') return std::nullopt;
            ++pos;
        }
        if (data.substr(pos, 2) != "[\"") return std::nullopt;
        const auto name_end = data.find('"', pos + 2);
        if (name_end == std::string_view::npos || data.substr(name_end, 2) != "\",") return std::nullopt;
        const std::size_t value = name_end + 2;
        const auto value_end = skip_json_value(data, value);
        if (value_end == std::string_view::npos || value_end >= data.size() || data[value_end] != ']') return std::nullopt;
        out.emplace_back(std::string(data.substr(pos + 2, name_end - pos - 2)), std::string(data.substr(value, value_end - value)));
        pos = value_end + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<StreamEvent> EventStreamClient::next(int timeout_ms) {
    if (!unpacked_.empty()) {
        StreamEvent event = std::move(unpacked_.front());
        unpacked_.pop_front();
        return event;
    }
    for (;;) {
        // One event ends at a blank line; comment lines (":") carry none. The
        // search goes on where the last one stopped, and the buffer is only
        // moved up when most of it has been read, so a large event costs one
        // pass over its bytes and one copy into its data.
        const std::string_view text(buffer_);
        // `text` is made anew in each round because fill() resizes the buffer and may move it.
        auto end = text.find("\n\n", scanned_);
        while (end != std::string_view::npos) {
            const std::string_view block = text.substr(read_, end - read_);
            read_ = scanned_ = end + 2;
            StreamEvent event;
            bool any = false;
            std::size_t pos = 0;
            while (pos <= block.size()) {
                const auto e = block.find('\n', pos);
                const std::string_view line = block.substr(pos, e == std::string_view::npos ? e : e - pos);
                if (line.starts_with("id: ")) {
                    // Only an id marks the block as an event; a block without one is dropped.
                    std::from_chars(line.data() + 4, line.data() + line.size(), event.id);
                    any = true;
                } else if (line.starts_with("event: ")) {
                    event.name = line.substr(7);
                } else if (line.starts_with("data: ")) {
                    // Several data lines form one value, joined by newlines.
                    if (!event.data.empty()) event.data += '\n';
                    event.data += line.substr(6);
                }
                if (e == std::string_view::npos) break;
                pos = e + 1;
            }
            if (any && event.name == kEventBatchStreamName) {
                // Each event of a batch, with the id it has in the host: the
                // message's id is the last one's, and ids run without a gap.
                auto pairs = split_event_batch(event.data);
                if (!pairs) {
                    // compact() may shift the bytes that `block` and `line` point into, so it runs
                    // once the event holds its own copies.
                    compact();
                    return event;  // as it came, for the test to see
                }
                // With message id 12 and three pairs, the events get 10, 11 and 12.
                std::uint64_t id = event.id - pairs->size() + 1;
                for (auto& [name, data] : *pairs)
                    unpacked_.push_back({id++, std::move(name), std::move(data), pairs->size()});
                compact();
                // There is a first event to take, as split_event_batch returns none for an empty
                // batch.
                StreamEvent first = std::move(unpacked_.front());
                unpacked_.pop_front();
                return first;
            }
            if (any) {
                compact();
                return event;
            }
            end = text.find("\n\n", scanned_);
        }
        // The separator may straddle the next chunk.
        scanned_ = std::max(read_, buffer_.size() > 0 ? buffer_.size() - 1 : 0);
        compact();
        // The time-out covers one wait, so an event that arrives in pieces can take longer in
        // total. After a time-out the partial event stays buffered and the next call continues it.
        if (fd_ < 0 || !fill(timeout_ms)) return std::nullopt;
    }
}

// Drops what has been read once it is most of the buffer.
void EventStreamClient::compact() {
    // With 100 bytes buffered, 40 read ones stay in place, while 60 are dropped and the other 40
    // move to the front.
    if (read_ == 0 || read_ < buffer_.size() / 2) return;
    buffer_.erase(0, read_);
    // scanned_ is not below read_ here, so the subtraction cannot wrap around.
    scanned_ -= read_;
    read_ = 0;
}

// Receives straight into the buffer, in large pieces.
bool EventStreamClient::fill(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    constexpr std::size_t kChunk = 256 * 1024;
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    const ssize_t n = ::recv(fd_, buffer_.data() + old, kChunk, 0);
    // Cuts off the part of the chunk that was not filled; on an error or a close the buffer
    // returns to its old size.
    buffer_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n > 0;
}

}  // namespace ferrovanta::testing
