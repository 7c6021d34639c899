// The page's mirror kept by the events alone: a tree keyed by the back end's
// dotted paths, filled by the page's full read and changed by every
// "project-update" (and every move of "trains-moved") as the page changes its
// store, compared with a fresh full read after each step of a random run of
// edits, undos, redos and loads on a small layout, and after each execution
// step of a train running over it. The page reads everything again after a
// load and after an undo or redo that took a step; the tables an undo
// rebuilds (joints, routes, track -> block) must already be right before that
// read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/commands.h"
#include "commands/project_harness.h"
#include "execution/execution.h"
#include "json/writer.h"
#include "network/connectivity.h"
#include "rolling/locomotive_view.h"
#include "support/page_reads.h"
#include "support/small_layout.h"

namespace ferrovanta::page_mirror_test {
namespace {

using nlohmann::json;
using testing::Reply;

// How the page files a read's reply in its store (actions/mirror.ts,
// snapshotEntries): lists of records by their id, the rest as they come, a
// missing value as the page's default; a null deletes.
enum class Filed : std::uint8_t { ById, AsIs };
struct Entry {
    const char* command;
    const char* path;
    Filed filed;
    json absent;  // what the page stores for a null reply
};

const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        {"get_all_sensors", "infra.sensors.entities", Filed::ById, json::object()},
        {"get_all_locomotives", "locomotives.entities", Filed::ById, json::object()},
        {"get_all_trains", "trains.entities", Filed::ById, json::object()},
        {"get_all_blocks", "infra.blocks.entities", Filed::ById, json::object()},
        {"get_all_sensor_segments", "sensorSegments", Filed::AsIs, json::object()},
        {"get_all_track_to_block", "infra.trackToBlock", Filed::AsIs, json::object()},
        {"get_all_tracks", "infra.tracks.entities", Filed::ById, json::object()},
        {"get_all_actuators", "infra.actuators.entities", Filed::ById, json::object()},
        {"get_all_connections", "infra.connections", Filed::AsIs, json::array()},
        {"get_all_routes", "infra.routes.entities", Filed::ById, json::object()},
        {"audit_infrastructure", "infra.connectivityIssues", Filed::AsIs, json::array()},
        {"get_queued_travels", "travels.queued", Filed::AsIs, json::array()},
        {"get_active_travels", "travels.active.entities", Filed::AsIs, json::object()},
        {"get_finished_travels", "travels.finished", Filed::AsIs, json::array()},
        {"get_floating_locomotives", "floating_locomotives", Filed::AsIs, json::array()},
        {"get_hardware_config", "hardware", Filed::AsIs, nullptr},
        {"get_station_statuses", "stationStatus", Filed::AsIs, json::object()},
        {"get_track_powers", "trackPower", Filed::AsIs, json::object()},
        {"get_station_details", "stationDetails", Filed::AsIs, json::object()},
        {"get_missing_locomotives", "missingLocomotives", Filed::AsIs, json::array()},
        {"get_auto_speeds", "autoSpeeds", Filed::AsIs, json::object()},
        {"get_speed_limits", "infra.speedLimits", Filed::AsIs, json::object()},
        {"get_levels", "infra.levels", Filed::AsIs, json{{"next_id", 0}, {"entities", json::object()}}},
        {"get_baseboard", "baseboard", Filed::AsIs, nullptr},
    };
    return table;
}

// The page's store: the mirror by path, the metadata and the two modes.
struct PageState {
    json mirror = json::object();
    json metadata;
    json mode;
    json interaction_mode;

    void set(const std::string& path, const json& value) {
        std::vector<std::string> keys;
        for (std::size_t at = 0;;) {
            const std::size_t dot = path.find('.', at);
            keys.push_back(path.substr(at, dot - at));
            if (dot == std::string::npos) break;
            at = dot + 1;
        }
        json* node = &mirror;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            if (!node->is_object()) {
                if (value.is_null()) return;
                *node = json::object();
            }
            if (value.is_null() && !node->contains(keys[i])) return;
            node = &(*node)[keys[i]];
        }
        if (value.is_null()) {
            if (node->is_object()) node->erase(keys.back());
            return;
        }
        if (!node->is_object()) *node = json::object();
        (*node)[keys.back()] = value;
    }

    json at(const std::string& path) const {
        const json* node = &mirror;
        for (std::size_t at = 0;;) {
            const std::size_t dot = path.find('.', at);
            const std::string key = path.substr(at, dot - at);
            if (!node->is_object() || !node->contains(key)) return nullptr;
            node = &(*node)[key];
            if (dot == std::string::npos) return *node;
            at = dot + 1;
        }
    }

    void push(const json& payload) {
        const std::string path = payload.at("path").get<std::string>();
        set(path, payload.at("value"));
        if (path == "mode") mode = payload.at("value");
        if (path == "interaction_mode") interaction_mode = payload.at("value");
    }

    // A "trains-moved" event: each entry's live fields replace the record's.
    void move(const json& entries) {
        for (const json& entry : entries) {
            const std::string prefix = entry.at(0).get<std::string>() + ".entities." +
                                       std::to_string(entry.at(1).get<std::uint64_t>());
            if (at(prefix).is_null()) ADD_FAILURE() << "a move of " << prefix << ", which the page does not hold";
            for (const auto& [field, value] : entry.at(2).items()) set(prefix + "." + field, value);
        }
    }
};

// One read through the dispatcher, parsed.
using Read = std::function<json(const std::string& command)>;

PageState full_read(const Read& read) {
    PageState page;
    for (const Entry& e : entries()) {
        json reply = read(e.command);
        if (reply.is_null()) reply = e.absent;
        if (e.filed == Filed::ById) {
            json by_id = json::object();
            for (const json& record : reply) by_id[std::to_string(record.at("id").get<std::uint64_t>())] = record;
            reply = std::move(by_id);
        }
        page.set(e.path, reply);
    }
    const json scenery = read("get_scenery");
    page.set("scenery.objects",
             scenery.contains("objects") ? scenery["objects"] : json{{"next_id", 0}, {"entities", json::object()}});
    page.set("scenery.terrain", scenery.value("terrain", json()));
    page.set("scenery.structures", scenery.value("structures", json()));
    page.metadata = read("get_project_metadata");
    page.mode = read("get_execution_mode");
    page.interaction_mode = read("get_interaction_mode");
    return page;
}

// Every path the full read fills.
std::vector<std::string> read_paths() {
    std::vector<std::string> paths;
    for (const Entry& e : entries()) paths.push_back(e.path);
    for (const char* p : {"scenery.objects", "scenery.terrain", "scenery.structures"}) paths.push_back(p);
    return paths;
}

std::string port_json(const PortReference& p) { return fmt::format(R"({{"track":{},"port":{}}})", p.track.value, p.port.value); }

class PageMirror : public testing::ProjectCommandHarness {
protected:
    PageMirror() { register_page_commands(dispatcher_); }

    json read(const std::string& command) {
        const Reply r = call(command);
        EXPECT_TRUE(r.ok) << command << ": " << r.value;
        return r.ok ? json::parse(r.value) : json();
    }

    // The page takes in the events sent since the last call, as it would; a
    // "project-loaded" or a step of the history read everything again, and
    // the events after the load's arrive during that read and are applied
    // again on top of it.
    void take_events(bool read_again = false) {
        const auto events = shell_.events();
        std::vector<json> during_read;
        for (; seen_ < events.size(); ++seen_) {
            const auto& e = events[seen_];
            if (e.name == "project-loaded") read_again = true;
            if (e.name == "project-metadata-updated" && e.payload) page_.metadata = json::parse(*e.payload);
            if (e.name == "trains-moved" && e.payload) page_.move(json::parse(*e.payload));
            if (e.name != "project-update" || !e.payload) continue;
            const json payload = json::parse(*e.payload);
            page_.push(payload);
            if (read_again) during_read.push_back(payload);
        }
        if (!read_again) return;
        page_ = full_read([&](const std::string& c) { return read(c); });
        for (const json& payload : during_read) page_.push(payload);
    }

    // The page's state against a full read made now, path by path.
    void expect_page_is_current(const std::string& step, const std::vector<std::string>& paths = read_paths()) {
        const PageState now = full_read([&](const std::string& c) { return read(c); });
        for (const std::string& path : paths)
            EXPECT_EQ(page_.at(path), now.at(path)) << "after " << step << ", at " << path;
        if (paths.size() == read_paths().size()) {
            EXPECT_EQ(page_.metadata, now.metadata) << "after " << step;
            EXPECT_EQ(page_.mode, now.mode) << "after " << step;
            EXPECT_EQ(page_.interaction_mode, now.interaction_mode) << "after " << step;
        }
    }

    // A turnout between two straights, a branch off its diverging end, two
    // blocks, a sensor and a train, in built-in pieces so that the file loads
    // whole. The train's head stands 70 mm into its piece and its tail runs
    // off the piece's free end: a piece joined there lengthens the track under
    // it. The run leaves the train's own piece in place.
    std::filesystem::path layout_file() {
        testing::SmallLayout l;
        const TrackID a = l.piece(Vendor::Generic, "002"), t = l.turnout(), b = l.piece(Vendor::Generic, "001"),
                      c = l.piece(Vendor::Generic, "001");
        train_track_ = a;
        l.chain({a, t, b});
        l.join(l.end(t, 2), l.end(c, 0));
        const BlockID west = l.block("West", l.end(a, 0), l.end(a, 1));
        (void)l.block("East", l.end(b, 0), l.end(b, 1));
        (void)l.sensor(l.at(a, 10), l.at(a, 20), west);
        locomotive_ = l.locomotive();
        train_ = l.train({LocomotiveVehicle{locomotive_, false}, testing::SmallLayout::wagon(30.0)}, l.at(a, 70));
        const auto path = file("layout.fvx");
        l.save(path);
        return path;
    }

    std::vector<PortLink> links() { return sorted_port_connections(shared_->lock()->infra); }

    PageState page_;
    std::size_t seen_ = 0;
    TrackID train_track_;
    LocomotiveID locomotive_;
    std::uint32_t train_ = 0;
    TrackID joined_;
    bool parted_ahead_ = false;
};


TEST_F(PageMirror, EventsKeepThePageAsAFullReadGivesThroughEditsUndosRedosAndLoads) {
    const auto path = layout_file();
    const std::string load_args = json{{"path", path.string()}}.dump();
    ASSERT_TRUE(call("load_project", load_args).ok);
    take_events(true);
    expect_page_is_current("the first load");

    std::mt19937 random(20261219);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Ends of the network, free or joined, and the pieces, as the page would find them.
    auto ends = [&] {
        std::vector<PortReference> out;
        auto project = shared_->lock();
        for (const auto& [id, track] : project->infra.tracks.sorted())
            if (const TrackDefinition* d = project->infra.catalog->definition(track->definition))
                for (PortID port : d->ports) out.push_back(PortReference{id, port});
        return out;
    };
    // The pieces the run may move or delete: all but the train's.
    auto tracks = [&] {
        std::vector<TrackID> ids = shared_->lock()->infra.tracks.sorted_ids();
        std::erase(ids, train_track_);
        return ids;
    };
    auto links = [&] { return sorted_port_connections(shared_->lock()->infra); };

    int undos = 0, edits = 0;
    for (int i = 0; i < 120; ++i) {
        std::string step;
        bool history = false;
        const auto e = ends();
        const auto t = tracks();
        switch (pick(12)) {
            case 0:
                step = "add_track_instance";
                (void)call(step, fmt::format(R"({{"vendor":"Generic","reference":"{}","position":{{"x":{},"y":{}}},"rotation":{}}})",
                                             pick(2) ? "001" : "020", pick(900), pick(600), 15 * pick(24)));
                break;
            case 1:
                if (e.size() < 2) continue;
                step = "connect_ports";
                (void)call(step, R"({"a":)" + port_json(e[pick(e.size())]) + R"(,"b":)" + port_json(e[pick(e.size())]) + "}");
                break;
            case 2: {
                const auto l = links();
                if (l.empty()) continue;
                step = "disconnect_ports";
                const auto& link = l[pick(l.size())];
                (void)call(step, R"({"a":)" + port_json(link.first) + R"(,"b":)" + port_json(link.second) + "}");
                break;
            }
            case 3:
                if (t.empty()) continue;
                step = "update_track_instance";
                (void)call(step, fmt::format(R"({{"id":{},"position":{{"x":{},"y":{}}},"rotation":{}}})",
                                             t[pick(t.size())].value, pick(900), pick(600), 15 * pick(24)));
                break;
            case 4:
                if (t.size() < 4) continue;
                step = "delete_track_instance";
                (void)call(step, fmt::format(R"({{"id":{}}})", t[pick(t.size())].value));
                break;
            case 5:
                if (e.size() < 2) continue;
                step = "create_block";
                (void)call(step, R"({"name":"B","from":)" + port_json(e[pick(e.size())]) + R"(,"to":)" +
                                     port_json(e[pick(e.size())]) + "}");
                break;
            case 6:
                if (t.empty()) continue;
                step = "activate_track_next_path";
                (void)call(step, fmt::format(R"({{"id":{}}})", t[pick(t.size())].value));
                break;
            case 7:
                if (t.empty()) continue;
                step = "set_track_speed_limit";
                (void)call(step, fmt::format(R"({{"id":{},"speed":{}}})", t[pick(t.size())].value, 40 + pick(100)));
                break;
            case 8: case 9:
                step = "undo";
                history = call(step).value == "true";
                undos += history;
                break;
            case 10:
                step = "redo";
                history = call(step).value == "true";
                break;
            default:
                if (pick(3)) continue;
                step = "load_project";
                ASSERT_TRUE(call(step, load_args).ok);
                break;
        }
        ++edits;
        step = fmt::format("step {} ({})", i, step);
        if (history) {
            // Before the page reads again: what the rebuild sent, or did not send, is right.
            take_events();
            expect_page_is_current(step + " before the read", {"infra.connections", "infra.routes.entities",
                                                                "infra.trackToBlock"});
        }
        take_events(history);
        expect_page_is_current(step);
        if (HasFailure()) return;
    }
    EXPECT_GT(undos, 10);
    EXPECT_GT(edits, 60);
}

// The train runs in Simulation; between its steps a piece is joined behind
// it, under its tail, and parted again, its speed changes (sent with the next
// step) and the joint ahead of it is parted while it runs over it. After each
// execution step and each edit the page holds what a full read gives, and the
// train's view is the one a footprint laid afresh on the network gives.
TEST_F(PageMirror, MovesAndJointsUnderARunningTrainKeepThePageAsAFullReadGives) {
    const auto path = layout_file();
    ASSERT_TRUE(call("load_project", json{{"path", path.string()}}.dump()).ok);
    ASSERT_TRUE(call("set_execution_mode", R"({"mode":"Simulation"})").ok);
    ASSERT_TRUE(call("set_interaction_mode", R"({"mode":"Manual"})").ok);
    take_events(true);
    expect_page_is_current("the load");

    const std::string train_path = "trains.entities." + std::to_string(train_);
    auto expect_fresh_view = [&](const std::string& step) {
        auto project = shared_->lock();
        Train fresh = *project->trains.get(train_);
        fresh.footprint.clear();
        std::string text;
        JsonWriter w(text);
        write_train_view_json(w, build_train_view(fresh, project->infra, project->locomotives));
        EXPECT_EQ(page_.at(train_path), json::parse(text)) << "after " << step;
    };
    auto free_end = [&](TrackID track) {
        auto project = shared_->lock();
        const TrackInstance* piece = project->infra.tracks.get(track);
        for (PortID port : project->infra.catalog->definition(piece->definition)->ports) {
            const PortReference end{track, port};
            if (!linked_port(project->infra, end)) return end;
        }
        return PortReference{};
    };
    const PortReference tail_end = free_end(train_track_);
    auto part = [&](const PortReference& end) {
        const std::optional<PortReference> partner = linked_port(shared_->lock()->infra, end);
        ASSERT_TRUE(partner);
        ASSERT_TRUE(call("disconnect_ports", R"({"a":)" + port_json(end) + R"(,"b":)" + port_json(*partner) + "}").ok);
    };
    PortReference ahead;  // the joint between the train's piece and the turnout
    for (const auto& [x, y] : links())
        if (x.track == train_track_ || y.track == train_track_) ahead = x.track == train_track_ ? x : y;

    ExecutionLoopState loop;
    Instant now = std::chrono::steady_clock::now();
    shared_->lock()->last_step_time = now;
    std::size_t moves = 0;
    // At 60 mm/s² the train reaches 120 mm/s after 40 steps; from there on it
    // only moves, 6 mm a step, beyond the 5 mm the page is spared, until it
    // slows down and runs off the far end.
    for (int i = 0; i < 70; ++i) {
        std::string step;
        switch (i) {
            case 0:
                step = "speed 120";
                (void)call("set_locomotive_speed", fmt::format(R"({{"id":{},"speed":120}})", locomotive_.value));
                break;
            case 2: {
                step = "a piece joined under the tail";
                const Reply added = call("add_track_instance", R"({"vendor":"Generic","reference":"002","position":{"x":-300,"y":0},"rotation":0})");
                ASSERT_TRUE(added.ok) << added.value;
                joined_ = TrackID(static_cast<std::uint32_t>(std::stoul(added.value)));
                const PortReference other = free_end(joined_);
                ASSERT_TRUE(call("connect_ports", R"({"a":)" + port_json(tail_end) + R"(,"b":)" + port_json(other) + "}").ok);
                break;
            }
            case 4:
                step = "the piece under the tail parted";
                part(tail_end);
                break;
            case 51:
                step = "speed 90";
                (void)call("set_locomotive_speed", fmt::format(R"({{"id":{},"speed":90}})", locomotive_.value));
                break;
            default: {
                bool over_ahead = false;
                {
                    auto project = shared_->lock();
                    // The head past the joint, the rest still on the train's piece.
                    const std::vector<TrackSpan>& under = project->trains.get(train_)->footprint;
                    over_ahead = !under.empty() && under.front().track_id != train_track_ &&
                                 std::any_of(under.begin(), under.end(),
                                             [&](const TrackSpan& s) { return s.track_id == train_track_; });
                }
                if (over_ahead && !parted_ahead_) {
                    step = "the joint under the running train parted";
                    parted_ahead_ = true;
                    part(ahead);
                    break;
                }
                step = "an execution step";
            }
        }
        // A speed reaches the page with the step that follows it.
        if (step.starts_with("speed")) execution_tick(loop, *shared_->lock(), now += std::chrono::milliseconds(50));
        if (step == "an execution step") execution_tick(loop, *shared_->lock(), now += std::chrono::milliseconds(50));
        const std::size_t before = seen_;
        take_events();
        for (std::size_t e = before; e < shell_.events().size(); ++e) moves += shell_.events()[e].name == "trains-moved";
        step = fmt::format("step {} ({})", i, step);
        expect_page_is_current(step);
        expect_fresh_view(step);
        if (HasFailure()) return;
    }
    EXPECT_TRUE(parted_ahead_) << "the train never ran over the joint ahead";
    EXPECT_GE(moves, 5u) << "the steps sent the train whole";
}

}  // namespace
}  // namespace ferrovanta::page_mirror_test
