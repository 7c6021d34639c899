#pragma once
// Whether a newer release is published: the maker's manifest "latest.json" is
// fetched, this platform's download is checked with a HEAD request, and the
// manifest is offered when its version is newer than the program's. Nothing
// is downloaded or run; the page shows the texts and opens the addresses.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/record.h"

namespace ferrovanta {

struct ReleaseNotes {
    std::optional<std::string> title;
    std::string url;

    bool operator==(const ReleaseNotes&) const = default;
};

template <>
struct JsonDescription<ReleaseNotes> {
    static constexpr auto record =
        json_record("struct ReleaseNotes", json_field("title", &ReleaseNotes::title, JsonFieldKind::Optional),
                    json_field("url", &ReleaseNotes::url));
};
FV_JSON_RECORD(ReleaseNotes);

// The update manifest. Keys it does not know are skipped.
struct LatestRelease {
    std::string version;
    std::optional<std::string> pub_date;
    std::map<std::string, ReleaseNotes> notes;         // by language
    std::map<std::string, std::string> download_page;  // by language
    std::map<std::string, std::string> downloads;      // by platform

    bool operator==(const LatestRelease&) const = default;
};

template <>
struct JsonDescription<LatestRelease> {
    static constexpr auto record = json_record(
        "struct LatestRelease", json_field("version", &LatestRelease::version),
        json_field("pub_date", &LatestRelease::pub_date, JsonFieldKind::Defaulted),
        json_field("notes", &LatestRelease::notes, JsonFieldKind::Defaulted),
        json_field("download_page", &LatestRelease::download_page, JsonFieldKind::Defaulted),
        json_field("downloads", &LatestRelease::downloads, JsonFieldKind::Defaulted));
};
FV_JSON_RECORD(LatestRelease);

// The manifest's text; the error is the reader's text with its position.
Result<LatestRelease> read_latest_release(std::string_view text);

using ReleaseVersion = std::array<std::uint64_t, 3>;

// "2.7.0", also "v2.7.0", " 2.7.0\n", "+2.7.0", "02.7.0"; none for "V2.7.0",
// "2.7", "2.7.0.0", "2.7.0.", "2.7.0-beta", a part above 2^64 - 1.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

struct UpdateCheck {
    std::string current_version;
    std::optional<LatestRelease> update;  // none: nothing newer to offer

    bool operator==(const UpdateCheck&) const = default;
};

// {"current_version": "2.6.1", "update": manifest or null}
std::string update_check_reply_json(const UpdateCheck& check);

struct UpdateCheckOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{20'000};
    std::stop_token stop;
};

// Blocking: GET of update_manifest_url() (errors: the client's texts, or
// "json: …" for a body that is no manifest), then a HEAD of the manifest's
// download for this platform when it names one. A failed HEAD, an unreadable
// version or one that is not newer give no update, never an error.
Result<UpdateCheck> run_update_check(const UpdateCheckOptions& options = {});

class HttpWorker;
using UpdateCheckDone = std::function<void(Result<UpdateCheck>)>;

// The same check without holding the caller's thread: both requests run on
// `worker` (any number of checks at once share its one thread) and `done`
// gets the outcome there. `worker` outlives the check.
void start_update_check(HttpWorker& worker, const UpdateCheckOptions& options, UpdateCheckDone done);

}  // namespace ferrovanta
