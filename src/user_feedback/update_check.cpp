/*
 * Fetches the release manifest, compares its version with this build's and probes the platform's
 * download with a HEAD request before offering it. The blocking entry point and the one that runs
 * on an HttpWorker share the helpers that build requests and judge replies, so both apply the same
 * rules. A manifest that cannot be fetched or read is an error, while a failed probe only
 * withholds the offer.
 */
#include "user_feedback/update_check.h"

#include <vector>

#include "user_feedback/feedback_settings.h"
#include "user_feedback/http_client.h"
#include "user_feedback/unicode_text.h"

namespace ferrovanta {

namespace {

constexpr long kMaxRedirects = 10;

// Takes one leading '+' and then digits only: "+7" gives 7, while "+" alone and "-7" give nothing.
std::optional<std::uint64_t> version_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the next line cannot wrap. With value 1844674407370955161
        // a digit 5 still fits and gives UINT64_MAX, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

HttpRequest update_http_agent(const UpdateCheckOptions& options, HttpMethod method, std::string url) {
    HttpRequest request;
    request.method = method;
    request.url = std::move(url);
    request.connect_timeout = options.connect_timeout;
    request.total_timeout = options.total_timeout;
    request.max_redirects = kMaxRedirects;
    // Makes a 404 a failed result, so the HEAD can be judged by success alone.
    request.fail_on_error_status = true;
    request.stop = options.stop;
    return request;
}

HttpRequest manifest_request(const UpdateCheckOptions& options) {
    auto get = update_http_agent(options, HttpMethod::Get, update_manifest_url());
    get.headers = {"Accept: application/json"};
    return get;
}

Result<LatestRelease> manifest_from(Result<HttpResponse> response) {
    if (!response) return Err(std::move(response).error());
    auto manifest = read_latest_release(response->body);
    if (!manifest) return Err("json: " + manifest.error());
    return manifest;
}

// The download this platform would take, when the manifest names one.
const std::string* platform_download(const LatestRelease& manifest) {
    auto it = manifest.downloads.find(std::string(kBuildOs));
    // Points into the manifest's own map, so it must be used before the manifest is moved away.
    return it == manifest.downloads.end() ? nullptr : &it->second;
}

UpdateCheck update_offer(LatestRelease manifest, bool download_ok) {
    UpdateCheck check{std::string(kAppVersion), std::nullopt};
    const auto offered = parse_release_version(manifest.version);
    const auto current = parse_release_version(kAppVersion);
    // The parts are numbers, so 10 ranks above 9. An unreadable version on either side means no
    // offer, not an error.
    if (offered && current && *offered > *current && download_ok) check.update = std::move(manifest);
    return check;
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
    text = trim_white_space(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    ReleaseVersion version{};
    for (std::size_t i = 0; i < version.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == version.size();
        // Each part but the last needs a dot after it and the last must have none, so too few or
        // too many parts are both refused.
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        auto part = version_part(text.substr(0, dot));
        if (!part) return std::nullopt;
        version[i] = *part;
        if (!last) text.remove_prefix(dot + 1);
    }
    return version;
}

Result<UpdateCheck> run_update_check(const UpdateCheckOptions& options) {
    auto manifest = manifest_from(http_request(manifest_request(options)));
    if (!manifest) return Err(std::move(manifest).error());
    // Asked whatever the versions say, as the release's own check would.
    bool download_ok = true;
    // An address that is not http or https fails without a request. With no download named for
    // this platform, the versions alone decide.
    if (const std::string* url = platform_download(*manifest))
        download_ok = is_http_url(*url) && bool(http_request(update_http_agent(options, HttpMethod::Head, *url)));
    return update_offer(std::move(*manifest), download_ok);
}

// The outcome reaches done once, on the worker's thread or, if submit refuses the GET, on the
// caller's. options is copied because the callback outlives this call.
void start_update_check(HttpWorker& worker, const UpdateCheckOptions& options, UpdateCheckDone done) {
    // Both requests run on the worker; the HEAD is sent from the GET's end,
    // which runs there too.
    auto on_manifest = [&worker, options, done = std::move(done)](Result<HttpResponse> response) mutable {
        auto manifest = manifest_from(std::move(response));
        if (!manifest) return done(Err(std::move(manifest).error()));
        const std::string* url = platform_download(*manifest);
        if (!url) return done(update_offer(std::move(*manifest), true));
        if (!is_http_url(*url)) return done(update_offer(std::move(*manifest), false));
        // Copies the address while url is still valid; the next statement moves the manifest into
        // the second callback.
        auto head = update_http_agent(options, HttpMethod::Head, *url);
        worker.submit(std::move(head), [manifest = std::move(*manifest), done = std::move(done)](
                                           Result<HttpResponse> answer) mutable {
            done(update_offer(std::move(manifest), bool(answer)));
        });
    };
    worker.submit(manifest_request(options), std::move(on_manifest));
}

}  // namespace ferrovanta
