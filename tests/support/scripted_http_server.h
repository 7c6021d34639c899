#pragma once
// An HTTP/1.1 server on 127.0.0.1 (a port the system picks) that answers only
// what the test scripted: per path a list of replies, each with a status,
// headers, body, a delay before it, or a redirect. Every request is recorded
// (method, path, headers, body). Any other path gets 404. It stops with the
// object.
//
//   ScriptedHttpServer server;
//   server.script("/api/feedback.php", {ScriptedReply{.status = 503}, ScriptedReply{.status = 201}});
//   ... post to server.url("/api/feedback.php") ...
//   ASSERT_TRUE(server.await_requests(2));
//   EXPECT_EQ(server.requests()[0].method, "POST");

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ferrovanta::testing {

struct ScriptedReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    // Sets Location (and status 302 unless another 3xx is given).
    std::optional<std::string> redirect_to;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

class ScriptedHttpServer {
public:
    ScriptedHttpServer();
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

    // The replies for `path` (the part before any "?"), in order; the last
    // one keeps answering. Replaces an earlier script of that path.
    void script(const std::string& path, std::vector<ScriptedReply> replies);

    std::vector<RecordedRequest> requests() const;
    // Waits (really) until `n` requests have been recorded in all.
    bool await_requests(std::size_t n, std::chrono::milliseconds ceiling = std::chrono::seconds(60)) const;

private:
    void accept_loop();
    void serve(int fd);
    ScriptedReply next_reply(const std::string& path);
    // Sleeps `d` unless the server stops first.
    bool pause(std::chrono::milliseconds d);

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    std::map<std::string, std::vector<ScriptedReply>> scripts_;
    std::map<std::string, std::size_t> served_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace ferrovanta::testing
