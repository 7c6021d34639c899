#pragma once
// Shared helpers of the project tests: temporary files, the file text with its
// layout removed, saved-field comparison and recording neighbours.

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/neighbours.h"
#include "project/project.h"
#include "services/host_port.h"
#include "shell/shell.h"
#include "support/paths.h"
#include "support/recording_station.h"
#include "support/temp_dir.h"

namespace ferrovanta::testing {

// Decimal text of an integer, without the C library's formatting.
inline std::string dec(std::uint64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

inline std::string fixture_path(const std::string& name) {
    return std::string(FERROVANTA_SOURCE_DIR) + "/tests/fixtures/projects/" + name;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of its own for each test, removed afterwards, that writes project
// files and names paths as text.
class ProjectTempDir {
public:
    std::string file(const std::string& name, const std::string& content) const {
        const std::string p = path() + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string path() const { return dir_.path().string(); }

private:
    TempDir dir_;
};

// Drops every space, tab and line break outside string values.
inline std::string strip_layout(const std::string& text) {
    std::string out;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            out += c;
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        out += c;
    }
    return out;
}

inline std::string pretty_text(const Project& p) {
    std::string out;
    EXPECT_TRUE(write_project_json_pretty(p, out));
    return out;
}

inline std::string compact_text(const Project& p) {
    std::string out;
    EXPECT_TRUE(write_project_json_compact(p, out));
    return out;
}

// The saved fields compared one by one (the network's run-time part aside).
inline void expect_same_saved_fields(const Project& a, const Project& b) {
    EXPECT_EQ(a.metadata, b.metadata);
    EXPECT_EQ(a.infra.tracks, b.infra.tracks);
    EXPECT_EQ(a.infra.connectivities, b.infra.connectivities);
    EXPECT_EQ(a.infra.blocks, b.infra.blocks);
    EXPECT_EQ(a.infra.sensors, b.infra.sensors);
    EXPECT_EQ(a.infra.actuators, b.infra.actuators);
    EXPECT_EQ(a.infra.speed_limits, b.infra.speed_limits);
    EXPECT_EQ(a.infra.levels, b.infra.levels);
    EXPECT_EQ(a.locomotives, b.locomotives);
    EXPECT_EQ(a.trains, b.trains);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.interaction_mode, b.interaction_mode);
    EXPECT_EQ(a.camera_state, b.camera_state);
    EXPECT_EQ(a.floating_locomotives, b.floating_locomotives);
    EXPECT_EQ(a.hardware, b.hardware);
    EXPECT_EQ(a.scenery.objects, b.scenery.objects);
    EXPECT_EQ(a.scenery.terrain, b.scenery.terrain);
    EXPECT_EQ(a.scenery.structures, b.scenery.structures);
    EXPECT_EQ(a.baseboard, b.baseboard);
}

// The smallest text every reader accepts.
inline constexpr const char* kMinimalProject =
    R"({"infra":{},"locomotives":{"next_id":0,"entities":{}},"mode":"Simulation"})";

// Records what the project asks of its neighbours and of the host, in order,
// and stands in a station whose lifetime is logged. Serves as both parts of a
// Services: `Services services(recorder, recorder);`. Events go on to `shell`
// when one is given.
class RecordingNeighbours : public ProjectNeighbours, public HostPort {
public:
    // Stations note "start <id>" when built and "stop <id>" when released.
    explicit RecordingNeighbours(Shell* shell = nullptr) : shell_(shell) {
        add_recording_kinds(kinds_, [this](const std::string& line) {
            if (line.starts_with("build ")) note("start " + line.substr(6));
            if (line.starts_with("stop ")) note(line);
        });
    }

    void note(std::string what) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(what));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    void recompute_infrastructure(Project&) override { note("recompute"); }
    void simulate_sensors_from_trains(Project&) override { note("simulate_sensors"); }
    const StationKinds& station_kinds() override { return kinds_; }

    std::shared_ptr<EventListener> page_event_listener() override {
        note("page_listener");
        return listener ? listener : null_event_listener();
    }
    void emit(std::string_view event, std::optional<std::string> payload) override {
        if (shell_) (void)shell_->emit(event, std::move(payload));
    }
    void remember_recent(const std::string& path) override { note("remember " + path); }
    void remove_current_autosave() override { note("remove_autosave"); }
    void refresh(const HostView& view, MenuRefresh menu) override {
        note("refresh " + view.file_path.value_or("-") + (view.dirty ? " dirty" : " clean") +
             (menu == MenuRefresh::Whole ? "" : " items"));
    }

    std::shared_ptr<EventListener> listener;

private:
    Shell* shell_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    StationKinds kinds_;
};

}  // namespace ferrovanta::testing
