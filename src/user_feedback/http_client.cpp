/*
 * Runs HTTP requests through libcurl in two ways that share one setup. HttpExchange owns a
 * request, its easy handle and the buffers that handle points at: prepare must succeed before the
 * handle runs, and finish then turns curl's result code into a response or an error text.
 * http_request performs an exchange on the calling thread. HttpWorker queues exchanges under a
 * mutex for one thread, which drives them through a multi handle, and callbacks run with that
 * mutex released.
 */
#include "user_feedback/http_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>

#include "common/worker.h"
#include "user_feedback/feedback_settings.h"

namespace ferrovanta {

namespace {

// curl_global_init may not be thread-safe, depending on how libcurl was built. call_once also
// makes a second caller wait until the first has finished it.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> first_set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::string(value);
    }
    return std::nullopt;
}

// What the callbacks of one handle share. libcurl holds its address, so it must stay in place for
// as long as the handle can run.
struct Transfer {
    std::string body;
    std::size_t limit = 0;
    // Set by on_body when the limit is passed; finish reads it to tell that stop from a real write
    // error.
    bool cut = false;
    std::stop_token stop;
    // The header of the final reply has been read to its blank line.
    bool headers_complete = false;
    bool interim = false;  // the header being read is a 1xx one
};

// Only watches the header's lines go by: the client keeps them itself.
std::size_t on_http_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // One transfer can bring several replies, such as redirects, a proxy's answer to CONNECT or
    // interim ones. Each status line starts over, so the flags describe the latest reply.
    if (line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        // The first digit of the status gives its class: in "HTTP/1.1 100 Continue" it is '1', so
        // the blank line that follows does not count as the end of the final header.
        t.interim = space != std::string_view::npos && space + 1 < line.size() && line[space + 1] == '1';
        t.headers_complete = false;
    } else if (line == "\r\n" || line == "\n") {
        if (!t.interim) t.headers_complete = true;
    }
    // Any other count would make curl abort the transfer.
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The body never grows past the limit, so this cannot wrap. With a limit of 10 and 8 bytes
    // held, room is 2: a chunk of 2 fits and is no cut, while a chunk of 5 leaves its first 2
    // bytes and sets cut.
    const std::size_t room = t.limit - t.body.size();
    if (n > room) {
        t.body.append(data, room);
        t.cut = true;
        return 0;  // ends the transfer; the body kept is what the caller gets
    }
    t.body.append(data, n);
    return n;
}

// curl calls this while data moves and about once a second when none does. A nonzero return ends
// the transfer with CURLE_ABORTED_BY_CALLBACK, which finish turns into the closing text.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

// Picks out the codes whose message error_text passes on without a prefix.
bool is_tls_failure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

// Prefers the specific message in the handle's error buffer and falls back to curl's general text
// for the code. The two header checks must come before the switch, which would otherwise report
// those cases as "other: " and "io: ". The handle must still exist, because several cases ask it
// for details.
std::string error_text(CURL* handle, CURLcode code, const char* detail_buffer, const Transfer& transfer) {
    const std::string detail = *detail_buffer ? detail_buffer : curl_easy_strerror(code);
    // A reply whose header runs on past the client's limits is a malformed
    // reply, not a lack of memory or a broken socket, whatever the client
    // calls it: one header line over its limit comes back as "out of
    // memory", a header over its total limit as a receive error.
    constexpr std::string_view kTooLarge = "Too large response headers: ";
    // Once headers_complete is set, the same code can no longer mean an overlong header line and
    // falls through to "other: ".
    if (code == CURLE_OUT_OF_MEMORY && !transfer.headers_complete)
        return "protocol: a line of the response header is longer than " + std::to_string(CURL_MAX_HTTP_HEADER) +
               " bytes";
    if (code == CURLE_RECV_ERROR && detail.starts_with(kTooLarge))
        return "response header is too big: " + detail.substr(kTooLarge.size());
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "host not found";
        case CURLE_COULDNT_CONNECT:
            return "connection failed";
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected_us = 0;
            curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected_us);
            // The connect time stays 0 until a connection exists. A server that accepts and then
            // says nothing therefore ends as "timeout: global", and one that never answers the
            // connection attempt as "timeout: connect".
            return connected_us > 0 ? "timeout: global" : "timeout: connect";
        }
        case CURLE_TOO_MANY_REDIRECTS:
            return "too many redirects";
        case CURLE_UNSUPPORTED_PROTOCOL: {
            long redirects = 0;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
            char* next = nullptr;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next);
            // After a redirect, or with a next address on record, the unsupported scheme came from
            // the server's Location and not from the caller's URL.
            if (redirects > 0 || next != nullptr) return "redirect failed";
            return "bad uri: " + detail;
        }
        case CURLE_URL_MALFORMAT:
            return "bad uri: " + detail;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: {
            long os_errno = 0;
            curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno);
            // An errno recorded by curl gives the system's own text; without one, curl's message
            // has to do.
            return "io: " + (os_errno != 0 ? std::string(std::strerror(static_cast<int>(os_errno))) : detail);
        }
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_PARTIAL_FILE:
            return "protocol: " + detail;
        case CURLE_BAD_CONTENT_ENCODING:
            return "decompression failed: " + detail;
        default:
            if (is_tls_failure(code)) return detail;
            return "other: " + detail;
    }
}

struct HandleDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool is_http_url(std::string_view url) {
    auto starts = [&](std::string_view scheme) {
        if (url.size() < scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

std::optional<std::string> environment_proxy() {
    return first_set({"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"});
}

std::optional<std::string> environment_no_proxy() { return first_set({"NO_PROXY", "no_proxy"}); }

// One request with its handle and everything the handle points at, set up
// for either way of running it: at once on the caller's thread
// (http_request) or beside others on an HttpWorker's.
class HttpExchange {
public:
    explicit HttpExchange(HttpRequest request) : request_(std::move(request)) {}
    // Neither copied nor moved, because the handle holds the addresses of detail_, transfer_ and
    // the request's body. The worker's lists move the unique_ptr around it instead.
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // False when the client cannot start a handle.
    bool prepare() {
        global_init_once();
        handle_.reset(curl_easy_init());
        if (!handle_) return false;
        CURL* h = handle_.get();
        transfer_.limit = request_.body_limit;
        transfer_.stop = request_.stop;

        curl_easy_setopt(h, CURLOPT_URL, request_.url.c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail_);
        // Keeps curl from using signals for its time-outs, which would disturb a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        // curl copies string options, so this temporary may end with the statement. The proxy
        // texts below rely on the same.
        curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connect_timeout.count()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.total_timeout.count()));
        if (request_.max_redirects > 0) {
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(h, CURLOPT_MAXREDIRS, request_.max_redirects);
        }
        // libcurl reads only the lower-case http_proxy (an upper-case one could
        // be set by a web server's CGI), so the proxy is always set here: the
        // empty text switches its own lookup off.
        const std::string proxy = environment_proxy().value_or("");
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
        const auto no_proxy = environment_no_proxy();
        if (no_proxy) curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy->c_str());

        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_http_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer_);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer_);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer_);
        // Progress calls are off by default. Without this line on_progress would not run, and a
        // stop request could not end a transfer under way.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

        auto add_header = [&](const std::string& line) {
            // The append returns the head of the list, usually the one passed in. Releasing it
            // first keeps reset from freeing the list that is still in use.
            headers_.reset(curl_slist_append(headers_.release(), line.c_str()));
        };
        for (const std::string& line : request_.headers) add_header(line);
        switch (request_.method) {
            case HttpMethod::Get:
                curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
                break;
            case HttpMethod::Head:
                curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
                break;
            case HttpMethod::Post:
                curl_easy_setopt(h, CURLOPT_POST, 1L);
                // curl keeps this pointer without copying the data, so request_ must outlive the
                // transfer. The size is given separately because the body may contain zero bytes.
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, request_.body.data());
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
                // No "Expect: 100-continue" round trip before a large report.
                add_header("Expect:");
                break;
        }
        // Comes after the switch because Post adds a line of its own. curl keeps the pointer, so
        // headers_ owns the list beyond this call.
        if (headers_) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
        return true;
    }

    CURL* handle() const { return handle_.get(); }

    // The outcome once the client is done with the handle.
    Result<HttpResponse> finish(CURLcode code) {
        CURL* h = handle_.get();
        HttpResponse response;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        // on_body ends an overlong transfer by returning 0, which curl reports as
        // CURLE_WRITE_ERROR. With cut set that counts as success with a shortened body.
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer_.cut)) {
            if (code == CURLE_ABORTED_BY_CALLBACK && request_.stop.stop_requested())
                return Err(std::string(kClosingText));
            return Err(error_text(h, code, detail_, transfer_));
        }
        // Judged after the transport result, so a 404 with a cut body still fails here. Without
        // the flag a 404 is an ordinary response.
        if (request_.fail_on_error_status && response.status >= 400)
            return Err("http status: " + std::to_string(response.status));
        response.body = std::move(transfer_.body);
        response.body_cut = transfer_.cut;
        return response;
    }

    static constexpr std::string_view kClosingText = "other: the program is closing";

private:
    HttpRequest request_;
    std::unique_ptr<CURL, HandleDeleter> handle_;
    Transfer transfer_;
    char detail_[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, ListDeleter> headers_;
};

// Blocks the calling thread until the transfer completes, fails, times out or is stopped. It works
// on its own copy of the request.
Result<HttpResponse> http_request(const HttpRequest& request) {
    HttpExchange exchange(request);
    if (!exchange.prepare()) return Err("other: the HTTP client could not start");
    return exchange.finish(curl_easy_perform(exchange.handle()));
}

// ------------------------------------------------------------------ worker

struct HttpWorker::Pending {
    std::unique_ptr<HttpExchange> exchange;
    HttpDone done;
};

HttpWorker::HttpWorker() = default;

// Stops the thread, then answers what is still queued. The mutex is released around the join
// because run locks it on its way out, and holding it here would deadlock. The wakeup cuts short a
// poll that could last up to a second. The multi handle goes last, when no thread uses it any
// more.
HttpWorker::~HttpWorker() {
    std::unique_lock lock(mutex_);
    if (thread_.joinable()) {
        thread_.request_stop();
        if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
        lock.unlock();
        thread_.join();
        lock.lock();
    }
    // Never started, or what came after the worker stopped.
    std::vector<Pending> left = std::move(incoming_);
    lock.unlock();
    // These callbacks run on the destroying thread, not on the worker's.
    for (Pending& p : left) answer(p.done, Err(std::string(HttpExchange::kClosingText)));
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpWorker::answer(HttpDone& done, Result<HttpResponse> result) {
    // What a reply does with its outcome is the caller's; the worker goes on.
    try {
        done(std::move(result));
    } catch (...) {
    }
}

// Sets the exchange up on the calling thread, before taking the lock. A failure in here is
// answered through done before submit returns. Those paths unlock first, because done may call
// submit again and the mutex is not recursive.
void HttpWorker::submit(HttpRequest request, HttpDone done) {
    auto exchange = std::make_unique<HttpExchange>(std::move(request));
    if (!exchange->prepare()) {
        answer(done, Err("other: the HTTP client could not start"));
        return;
    }
    std::unique_lock lock(mutex_);
    if (!multi_) {
        global_init_once();
        multi_ = curl_multi_init();
        if (!multi_) {
            lock.unlock();
            answer(done, Err("other: the HTTP client could not start"));
            return;
        }
    }
    // run has emptied the queue for the last time, so a request added now would get no answer from
    // it. A callback that submits a follow-up while the worker closes ends up here.
    if (stopping_) {
        lock.unlock();
        answer(done, Err(std::string(HttpExchange::kClosingText)));
        return;
    }
    incoming_.push_back(Pending{std::move(exchange), std::move(done)});
    // The thread starts with the lock held, so run cannot take the queue before thread_ is
    // assigned. If the start fails, the last entry is therefore still this request and can be
    // taken back.
    if (!thread_.joinable()) {
        auto started = start_worker("http", [this](std::stop_token stop) { run(stop); });
        if (!started) {
            Pending p = std::move(incoming_.back());
            incoming_.pop_back();
            lock.unlock();
            answer(p.done, Err("other: the HTTP client could not start"));
            return;
        }
        thread_ = std::move(*started);
    } else {
        // Ends the worker's poll, so the request starts now and not up to a second later. curl
        // allows this call from another thread, unlike its other calls on a multi handle in use.
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
    }
}

// The worker's thread. Each round takes over new requests, lets curl advance the transfers,
// answers the finished ones and sleeps until there is activity. The active list is local, so it
// needs no lock.
void HttpWorker::run(std::stop_token stop) {
    // Read without the lock: multi_ is set before the thread starts and stays the same until after
    // the join.
    auto* multi = static_cast<CURLM*>(multi_);
    std::vector<Pending> active;
    while (!stop.stop_requested()) {
        std::vector<Pending> fresh;
        {
            std::lock_guard lock(mutex_);
            // Swapping keeps the locked section short and leaves the mutex free for callbacks that
            // submit.
            fresh.swap(incoming_);
        }
        for (Pending& p : fresh) {
            if (curl_multi_add_handle(multi, p.exchange->handle()) != CURLM_OK) {
                answer(p.done, Err("other: the HTTP client could not start"));
                continue;
            }
            active.push_back(std::move(p));
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = std::find_if(active.begin(), active.end(),
                                   [&](const Pending& p) { return p.exchange->handle() == message->easy_handle; });
            if (it == active.end()) continue;
            // Copied now, because the message does not survive the removal of its handle.
            const CURLcode code = message->data.result;
            Pending done = std::move(*it);
            active.erase(it);
            // The handle has to leave the multi handle before done goes out of scope and cleans it
            // up.
            curl_multi_remove_handle(multi, done.exchange->handle());
            answer(done.done, done.exchange->finish(code));
        }
        // Woken early by a new request or by the stop.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard lock(mutex_);
        // Set in the same locked section that empties the queue: a competing submit either got its
        // request in before and is answered below, or sees the flag and refuses it.
        stopping_ = true;
        for (Pending& p : incoming_) active.push_back(std::move(p));
        incoming_.clear();
    }
    for (Pending& p : active) {
        // Requests taken straight from the queue were not added to the multi handle; for them the
        // removal has no effect.
        curl_multi_remove_handle(multi, p.exchange->handle());
        answer(p.done, Err(std::string(HttpExchange::kClosingText)));
    }
}

}  // namespace ferrovanta
