#pragma once
// A small HTTP/1.1 client for 127.0.0.1, enough to drive the headless host:
// requests over one kept-alive connection, and a server-sent event reader.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrovanta::testing {

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port, std::string host = "127.0.0.1");
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // Status 0 when the connection failed.
    HttpReply request(const std::string& method, const std::string& target, const std::string& body = "",
                      const Headers& headers = {});

private:
    bool connect_once();
    std::uint16_t port_;
    std::string host_;
    int fd_ = -1;
    std::string pending_;
};

struct StreamEvent {
    std::uint64_t id = 0;
    std::string name;
    std::string data;
    // How many events the batch it came in carried (0 for a plain message).
    // The reader hands out a batch event by event, each with its own id.
    std::size_t batch_size = 0;
};

// The [name, payload] pairs of a batch's data, each payload's text as it was
// sent; none when the text is not such an array.
std::optional<std::vector<std::pair<std::string, std::string>>> split_event_batch(std::string_view data);

class EventStreamClient {
public:
    // Opens GET /events with the token header and, when given, Last-Event-ID.
    EventStreamClient(std::uint16_t port, const std::string& token, std::optional<std::uint64_t> last_event_id = {});
    ~EventStreamClient();

    // The response status once the headers have arrived (0 on failure).
    int status() const { return status_; }
    // The next event, or none after `timeout_ms` without one.
    std::optional<StreamEvent> next(int timeout_ms);
    void close();

private:
    bool fill(int timeout_ms);
    void compact();
    int fd_ = -1;
    int status_ = 0;
    // Received bytes; those before read_ are consumed, and no event ends
    // before scanned_.
    std::string buffer_;
    std::size_t read_ = 0;
    std::size_t scanned_ = 0;
    std::deque<StreamEvent> unpacked_;  // the rest of the last batch
};

}  // namespace ferrovanta::testing
