#pragma once
// The one HTTP client of the program (libcurl): the feedback POST and the
// update check's GET and HEAD. Every request gets a fresh handle, so nothing
// is reused between requests; peers and host names are always verified; only
// http and https are spoken, on redirects too; a proxy comes from the
// environment (below). Transport failures come back as the texts the page
// shows:
//   "host not found", "connection failed", "timeout: connect" (no connection
//   yet), "timeout: global", "too many redirects", "redirect failed",
//   "http status: N" (when the request asks for it), the TLS layer's own
//   text, "io: <system text>", "bad uri: …", "protocol: …" (a malformed
//   reply, a header line over 100 KiB among them), "response header is too
//   big: N > M", "other: …".

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ferrovanta {

inline constexpr std::size_t kHttpBodyLimit = 10 * 1024 * 1024;

enum class HttpMethod : std::uint8_t { Get, Head, Post };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;                  // sent with Post
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{20'000};
    // Redirects followed; 0 makes a 3xx the final answer.
    long max_redirects = 0;
    // A final status of 400 or above fails with "http status: N".
    bool fail_on_error_status = false;
    // Bytes of the body kept; the transfer stops there.
    std::size_t body_limit = kHttpBodyLimit;
    // A stop request aborts the transfer (the program is closing).
    std::stop_token stop;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    // The body went on beyond body_limit: `body` holds only its start.
    bool body_cut = false;
};

Result<HttpResponse> http_request(const HttpRequest& request);

// What becomes of a request an HttpWorker ran.
using HttpDone = std::function<void(Result<HttpResponse>)>;

// Runs any number of requests at once on one thread of its own, started with
// the first request: each keeps its own time-outs, and however many wait on
// a silent server, they hold that one thread and no other. `done` runs on the
// worker's thread and may submit a further request. Requests still running
// when the worker goes are answered "other: the program is closing".
class HttpWorker {
public:
    HttpWorker();
    ~HttpWorker();
    HttpWorker(const HttpWorker&) = delete;
    HttpWorker& operator=(const HttpWorker&) = delete;

    void submit(HttpRequest request, HttpDone done);

private:
    struct Pending;
    void run(std::stop_token stop);
    static void answer(HttpDone& done, Result<HttpResponse> result);

    std::mutex mutex_;
    void* multi_ = nullptr;  // the client's multi handle
    std::vector<Pending> incoming_;
    bool stopping_ = false;
    std::jthread thread_;
};

// Whether the address's scheme is http or https (any letter case).
bool is_http_url(std::string_view url);

// The proxy a request takes from the environment: the first of ALL_PROXY,
// all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy that is set and
// not empty; NO_PROXY (or no_proxy) lists the exceptions.
std::optional<std::string> environment_proxy();
std::optional<std::string> environment_no_proxy();

}  // namespace ferrovanta
