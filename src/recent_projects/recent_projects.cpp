/*
 * Keeps the recent list in order and moves it between memory and its JSON file. Reading gives an
 * empty list on any failure, and saving ignores errors, so neither can stop the caller. The
 * functions work on a plain list and take no lock.
 */
#include "recent_projects/recent_projects.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/atomic_file.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/app_data.h"

namespace ferrovanta {

// Found by the JSON readers through argument-dependent lookup.
static JsonResult<void> json_read(JsonIn& in, RecentProjectList& list) {
    static constexpr JsonField kFields[] = {{"paths"}};
    static constexpr JsonRecordSpec kSpec{"struct RecentProjects", kFields};
    // With a single field there is no index to tell apart.
    return in.read_record(kSpec, [&](JsonIn& in, std::size_t) { return in.read(list.paths); });
}

void add_recent_project(RecentProjectList& list, std::string path) {
    // Erasing first makes a reopened project move up instead of appearing twice: a, b, c with c
    // added becomes c, a, b.
    std::erase(list.paths, path);
    list.paths.insert(list.paths.begin(), std::move(path));
    // The size test matters, as resizing a shorter list would pad it with empty paths.
    if (list.paths.size() > kMaxRecentProjects) list.paths.resize(kMaxRecentProjects);
}

std::filesystem::path recent_projects_path() {
    auto dir = ensure_application_data_dir();
    std::filesystem::path folder = dir ? *dir : std::filesystem::path(".");
    return folder / "recent_projects.json";
}

std::string recent_projects_json(const RecentProjectList& list) {
    std::string out;
    JsonWriter w(out, JsonStyle::Pretty);
    w.begin_object();
    w.key("paths");
    w.begin_array();
    for (const auto& p : list.paths) w.string(p);
    w.end_array();
    w.end_object();
    return out;
}

void save_recent_projects(const RecentProjectList& list, const std::filesystem::path& file) {
    (void)write_file_atomically(file, recent_projects_json(list));
}

void save_recent_projects(const RecentProjectList& list) { save_recent_projects(list, recent_projects_path()); }

RecentProjectList read_recent_projects(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as stored, without line-end translation.
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    auto list = from_json_text<RecentProjectList>(text);
    if (!list) return {};
    return std::move(list).value();
}

}  // namespace ferrovanta
