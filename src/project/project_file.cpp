#include "project/project_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "catalog/track_catalog.h"
#include "common/safe_save.h"
#include "json/padded_text.h"
#include "logger/logger.h"
#include "project/install.h"
#include "project/shared_project.h"
#include "services/services.h"

namespace ferrovanta {

namespace {

// ---------------------------------------------------------------- the file

std::string io_error_text(int err) { return std::system_category().message(err); }

// Far above any real layout (the largest examples are a few megabytes), and
// low enough that a wrong file cannot take the machine's memory.
constexpr std::uint64_t kMaxProjectFileBytes = 1ull << 30;
constexpr std::string_view kNotRegularFileError = "Not a regular file";
// The JSON reader's text for a file that is not UTF-8.
constexpr std::string_view kNotUtf8Error = "stream did not contain valid UTF-8";

// Only a regular file is read: a pipe would hold the program until someone
// writes to it, a device such as /dev/zero would never end. The open does not
// wait for a pipe's writer, so the check comes before any read.
Result<std::string> read_whole_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return Err(std::string(kNulInPathError));
    // Looked at before the open too: opening some devices already acts on them.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Err(io_error_text(errno));
    if (S_ISDIR(st.st_mode)) return Err(io_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return Err(std::string(kNotRegularFileError));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Err(io_error_text(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The path may have been replaced between the look and the open.
    if (::fstat(fd, &st) != 0) return Err(io_error_text(errno));
    if (S_ISDIR(st.st_mode)) return Err(io_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return Err(std::string(kNotRegularFileError));
    if (static_cast<std::uint64_t>(st.st_size) > kMaxProjectFileBytes) return Err(io_error_text(EFBIG));
    // Read straight into the text, reserved for the file's size and the room
    // the fast reader wants after the end, a piece at a time. Each piece is
    // checked as UTF-8 as it comes, so a file that is not text is refused
    // at its first bad byte instead of being read whole and parsed.
    constexpr std::size_t kPiece = 1 << 20;
    // One byte more than the file had, so that the read that finds its end
    // needs no second buffer.
    const std::size_t expected = static_cast<std::size_t>(st.st_size) + 1;
    std::string text;
    text.reserve(expected + kJsonTextPadding);
    std::size_t filled = 0;
    std::size_t checked = 0;  // bytes known to be whole valid UTF-8
    while (true) {
        if (filled >= kMaxProjectFileBytes + 1) return Err(io_error_text(EFBIG));
        // Within the reserve unless the file grew while it was read.
        const std::size_t piece = filled < expected ? std::min(kPiece, expected - filled) : kPiece;
        text.resize(filled + std::min(piece, kMaxProjectFileBytes + 1 - filled));
        const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err(io_error_text(errno));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        bool invalid = false;
        checked += utf8_whole_prefix(std::string_view(text).substr(checked, filled - checked), invalid);
        if (invalid) return Err(std::string(kNotUtf8Error));
    }
    if (filled > kMaxProjectFileBytes) return Err(io_error_text(EFBIG));
    // A sequence the end of the file cut is no text either.
    if (checked != filled) return Err(std::string(kNotUtf8Error));
    text.resize(filled);
    return text;
}

// ---------------------------------------------------------------- migration

// Real lengths of the prototypes of the page's built-in models, mm.
double prototype_length_mm(const JsonValue* representation) {
    if (!representation) return 20000.0;
    auto rep = vehicle_representation_from_value(*representation);
    if (!rep) return 20000.0;
    const auto* glb = std::get_if<GlbLook>(&rep->look);
    if (!glb) return 20000.0;
    if (glb->model == "EAD-X") return 21200.0;
    if (glb->model == "141-R") return 24130.0;
    if (glb->model == "BB67000") return 17090.0;
    return 20000.0;
}

double scale_divisor(const JsonValue* scale) {
    Scale s = Scale::HO;
    if (scale) {
        auto r = scale_from_value(*scale);
        if (r) s = *r;
    }
    switch (s) {
        case Scale::N: return 160.0;
        case Scale::Z: return 220.0;
        case Scale::HO: break;
    }
    return 87.0;
}

constexpr std::array<std::string_view, 6> kRunningFields = {"speed",    "target_speed",      "acceleration",
                                                            "position", "forward_direction", "status"};

// ---------------------------------------------------------------- post-read

void derive_baseboard_from_terrain(Project& p) {
    if (p.baseboard || !p.scenery.terrain) return;
    const Terrain& t = *p.scenery.terrain;
    const double c = t.cell_size;
    const double w = c * (static_cast<double>(t.cols) - 1.0);
    const double h = c * (static_cast<double>(t.rows) - 1.0);
    // A grid without extent (a bad cell size, fewer than two points a side)
    // would give a frame that no check accepts; keep the project without one.
    if (!std::isfinite(c) || !(c > 0.0) || !std::isfinite(w) || !std::isfinite(h) || !(w > 0.0) || !(h > 0.0))
        return;
    const double ox = t.origin.x;
    const double oy = t.origin.y;
    Baseboard b;
    b.outline = {Point{ox, oy}, Point{ox + w, oy}, Point{ox + w, oy + h}, Point{ox, oy + h}};
    BaseboardTemplate tpl;
    tpl.shape = BaseboardRectangle{Point{ox, oy}, w, h};
    b.template_ = tpl;
    b.margin = 0.0;
    b.edge_margins = std::vector<std::optional<double>>(4);
    p.baseboard = std::move(b);
}

bool position_is_on_network(const Project& p, const NetworkPosition& pos) {
    const TrackInstance* track = p.infra.tracks.get(pos.track_id);
    if (!track || !p.infra.catalog) return false;
    const TrackDefinition* def = p.infra.catalog->definition(track->definition);
    if (!def) return false;
    return std::find(def->paths.begin(), def->paths.end(), pos.path_id) != def->paths.end();
}

void settle_rolling_stock(Project& p) {
    for (auto& [id, loco] : p.locomotives) loco.active_functions.clear();
    for (auto& [id, train] : p.trains) {
        train.speed = 0.0;
        train.target_speed = 0.0;
        if (train.status.kind == TrainStatus::Kind::OffNetwork) {
            train.status = TrainStatus::off_network();
            continue;
        }
        train.status = position_is_on_network(p, train.position) ? TrainStatus::stopped() : TrainStatus::off_network();
    }
    // A reservation held by a train that does not exist could never be given
    // back: the block would stay closed to every travel.
    for (auto& [id, block] : p.infra.blocks) {
        if (block.reserved_by && !p.trains.contains(*block.reserved_by)) block.reserved_by.reset();
    }
}

Result<Project> complete_read_project(Project p, const std::string& path) {
    reload_track_catalog(p);
    if (!resolve_track_definitions(p.infra).empty()) p.dirty = true;
    p.file_path = path;
    p.metadata.version = std::string(kProjectFormatVersion);
    derive_baseboard_from_terrain(p);
    settle_rolling_stock(p);
    return p;
}

}  // namespace

void reload_track_catalog(Project& project) {
    project.infra.catalog = std::make_shared<const TrackCatalog>(builtin_track_catalog());
}

void migrate_trainless_project(JsonValue& p) {
    if (!p.is_object() || p.as_object().empty()) return;
    if (p.find("trains") || !p.find("locomotives")) return;
    JsonValue* locos = p.find("locomotives");
    JsonValue next_id(std::uint64_t{0});
    if (const JsonValue* n = locos->find("next_id")) next_id = *n;

    JsonValue trains = JsonValue::object();
    JsonValue* entities = locos->is_object() ? locos->find("entities") : nullptr;
    if (entities && entities->is_object()) {
        for (auto& [key, loco] : entities->as_object()) {
            if (!loco.is_object()) continue;
            const JsonValue* id = loco.find("id");
            const JsonValue id_value = id ? *id : JsonValue(nullptr);
            const JsonValue* name = loco.find("name");

            JsonValue train = JsonValue::object();
            train.set("id", id_value);
            train.set("name", name ? *name : JsonValue(""));
            JsonValue vehicle = JsonValue::object();
            vehicle.set("type", "Locomotive");
            vehicle.set("id", id_value);
            vehicle.set("reversed", false);
            JsonValue composition = JsonValue::array();
            composition.push_back(std::move(vehicle));
            train.set("composition", std::move(composition));
            for (std::string_view field : kRunningFields) {
                if (JsonValue* v = loco.find(field)) {
                    JsonValue moved = std::move(*v);
                    loco.erase(field);
                    train.set(field, std::move(moved));
                }
            }
            const double length = prototype_length_mm(loco.find("representation")) / scale_divisor(loco.find("scale"));
            loco.set("length_mm", JsonValue(length));
            trains.set(key, std::move(train));
        }
    }
    JsonValue collection = JsonValue::object();
    collection.set("next_id", std::move(next_id));
    collection.set("entities", std::move(trains));
    p.set("trains", std::move(collection));
}

std::vector<SkippedTrack> resolve_track_definitions(Infrastructure& infra) {
    std::vector<SkippedTrack> skipped;
    for (auto& [id, track] : infra.tracks) {
        const TrackDefinition* def =
            infra.catalog ? infra.catalog->find_definition(track.vendor, track.reference) : nullptr;
        if (def) track.definition = def->id;
        else skipped.push_back(SkippedTrack{id, track.vendor, track.reference});
    }
    std::sort(skipped.begin(), skipped.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    if (!skipped.empty()) {
        std::unordered_set<TrackID> gone;
        for (const auto& s : skipped) gone.insert(s.id);
        for (const auto& s : skipped) infra.tracks.remove_entity(s.id);
        std::vector<std::uint32_t> links;
        for (const auto& [id, c] : infra.connectivities)
            if (gone.count(c.a.track) || gone.count(c.b.track)) links.push_back(id);
        for (auto id : links) infra.connectivities.remove_entity(id);
        std::vector<ActuatorID> actuators;
        for (const auto& [id, a] : infra.actuators)
            if (gone.count(a.track_id)) actuators.push_back(id);
        for (auto id : actuators) infra.actuators.remove_entity(id);
    }
    infra.skipped_tracks = skipped;
    return skipped;
}

namespace {
Result<Project> read_project_text_route(std::string_view text, const std::string& path, bool padded) {
    {
        // A current layout (neither kept under "world" nor without trains) is
        // read straight from the text, with the value route's rules; anything
        // else, or anything that does not read, takes the way below.
        Project p;
        auto fn = [&](JsonIn& in) -> JsonResult<void> {
            bool world = false, trains = false, locomotives = false;
            FV_JSON_TRY(in.read_text_map([&](JsonIn& member, std::string_view name) -> JsonResult<void> {
                world = world || name == "world";
                trains = trains || name == "trains";
                locomotives = locomotives || name == "locomotives";
                return member.skip();
            }));
            if (world || (locomotives && !trains)) return Err(in.custom_error("an older layout"));
            return json_read(in, p.document());
        };
        const bool read = padded ? read_json_value_fast_padded(text, fn) : read_json_value_fast(text, fn);
        if (read) return complete_read_project(std::move(p), path);
    }
    auto parsed = parse_json(text);
    if (!parsed) return Err(std::move(parsed).error());
    JsonValue& root = *parsed;

    std::optional<Project> project;
    if (JsonValue* world = root.is_object() ? root.find("world") : nullptr) {
        // The older layout kept the project under "world" and its metadata beside it.
        migrate_trainless_project(*world);
        auto p = project_from_value(*world);
        if (!p) return Err(std::move(p).error());
        if (const JsonValue* metadata = root.find("metadata")) {
            auto m = project_metadata_from_value(*metadata);
            if (!m) return Err(std::move(m).error());
            p->metadata = std::move(*m);
        }
        project.emplace(std::move(*p));
    } else {
        migrate_trainless_project(root);
        auto p = project_from_value(root);
        if (!p) return Err(std::move(p).error());
        project.emplace(std::move(*p));
    }
    return complete_read_project(std::move(*project), path);
}

}  // namespace

Result<Project> read_project_text(std::string_view text, const std::string& path) {
    return read_project_text_route(text, path, false);
}

Result<Project> read_project_file(const std::string& path) {
    auto text = read_whole_file(path);
    if (!text) return Err(std::move(text).error());
    return read_project_text_route(*text, path, has_json_padding(*text));
}

std::string display_path(std::string_view path) { return utf8_lossy(path); }

void log_skipped_tracks(Log& log, const Project& project) {
    for (const SkippedTrack& s : project.infra.skipped_tracks) {
        log.warning("log.project.unknown_track_ref",
                    {{"id", fmt::format("{}", s.id.value)},
                     {"vendor", std::string(vendor_name(s.vendor))},
                     {"reference", utf8_lossy(s.reference)}},
                    "Project");
    }
}

Result<std::vector<ConnectivityIssue>> load_project_file(const Services& services, SharedProject& shared,
                                                         std::string path, RememberPath remember,
                                                         std::optional<std::string> known_as) {
    const std::string file = display_path(path);
    auto read = read_project_file(path);
    if (!read) {
        // Without a name to go by, the file that failed is the one to name.
        const std::string& shown = known_as && !known_as->empty() ? *known_as : file;
        services.log().error("log.project.load_failed", {{"path", shown}, {"error", read.error()}}, "Project");
        return Err(std::move(read).error());
    }
    Project next = std::move(*read);
    const std::string shown = !known_as ? file : !known_as->empty() ? *known_as : utf8_lossy(next.metadata.name);
    services.log().info("log.project.loaded", {{"path", shown}}, "Project");
    log_skipped_tracks(services.log(), next);
    std::optional<std::string> remembered;
    if (remember == RememberPath::No) next.file_path.reset();
    else remembered = path;
    return install_project(services, shared, std::move(next), InstallKind::Load, remembered);
}

}  // namespace ferrovanta
