#include "user_feedback/update_check.h"

#include <vector>

#include "user_feedback/feedback_settings.h"
#include "user_feedback/http_client.h"
#include "user_feedback/unicode_text.h"

namespace ferrovanta {

namespace {

constexpr long kMaxRedirects = 10;

std::optional<std::uint64_t> version_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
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
    request.fail_on_error_status = true;
    request.stop = options.stop;
    return request;
}

// Only whether the download answers; any failure is just "not available".
bool download_available(const UpdateCheckOptions& options, const std::string& url) {
    if (!is_http_url(url)) return false;
    return bool(http_request(update_http_agent(options, HttpMethod::Head, url)));
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
    text = trim_white_space(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    ReleaseVersion version{};
    for (std::size_t i = 0; i < version.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == version.size();
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        auto part = version_part(text.substr(0, dot));
        if (!part) return std::nullopt;
        version[i] = *part;
        if (!last) text.remove_prefix(dot + 1);
    }
    return version;
}

Result<UpdateCheck> run_update_check(const UpdateCheckOptions& options) {
    auto get = update_http_agent(options, HttpMethod::Get, update_manifest_url());
    get.headers = {"Accept: application/json"};
    auto response = http_request(get);
    if (!response) return Err(std::move(response).error());
    auto manifest = read_latest_release(response->body);
    if (!manifest) return Err("json: " + manifest.error());

    // Asked whatever the versions say, as the release's own check would.
    bool download_ok = true;
    if (auto it = manifest->downloads.find(std::string(kBuildOs)); it != manifest->downloads.end())
        download_ok = download_available(options, it->second);

    UpdateCheck check{std::string(kAppVersion), std::nullopt};
    const auto offered = parse_release_version(manifest->version);
    const auto current = parse_release_version(kAppVersion);
    if (offered && current && *offered > *current && download_ok) check.update = std::move(*manifest);
    return check;
}

}  // namespace ferrovanta
