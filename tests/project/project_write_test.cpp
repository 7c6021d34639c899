// The project file's text and the undo snapshot's: key order, omissions,
// notation, and that the snapshot is the file without its layout.

#include <gtest/gtest.h>

#include "project/project.h"
#include "project/shared_project.h"
#include "project_test_support.h"
#include "shell/fake_shell.h"

namespace ferrovanta::project_write_test {
namespace {

using testing::compact_text;
using testing::fixture_path;
using testing::pretty_text;
using testing::read_text;
using testing::strip_layout;

// The comparison covers the whole text, so changing a default value, the key order or the
// indentation means updating new_project.fvx as well. read_text opens the fixture in binary mode,
// which makes line endings count, and a missing fixture reads as an empty string and fails here.
TEST(ProjectFile, NewProjectIsWrittenByteForByte) {
    const Project p = create_default_project();
    EXPECT_EQ(pretty_text(p), read_text(fixture_path("new_project.fvx")));
}

TEST(ProjectFile, NewProjectDefaults) {
    const Project p = create_default_project();
    EXPECT_EQ(p.mode, ExecutionMode::Simulation);
    EXPECT_EQ(p.interaction_mode, InteractionMode::Edit);
    EXPECT_FALSE(p.dirty);
    EXPECT_FALSE(p.file_path);
    // ASSERT rather than EXPECT, since the next line dereferences the pointer; the size check
    // below guards the [0] access in the same way.
    ASSERT_NE(p.command_station, nullptr);
    EXPECT_TRUE(p.command_station->station_statuses().empty());
    ASSERT_EQ(p.hardware.command_stations.size(), 1u);
    EXPECT_EQ(p.hardware.command_stations[0].id, "z21");
}

// Unset values are treated in two ways: auto_speed and min_flex_radius lose their key, while
// last_saved stays as null. The last_saved value is 2^64 - 1, which a trip through double would
// round up to 18446744073709551616, so it has to be written as an integer.
TEST(ProjectFile, MetadataLeavesUnsetNumbersOut) {
    ProjectMetadata m;
    EXPECT_EQ(to_json(m), R"({"id":"default-id","name":"New Project","scale":"HO","unit":"Mm",)"
                          R"("speed_unit":"Percent","last_saved":null,"version":"1.11"})");
    m.auto_speed = 60.0;
    m.min_flex_radius = 0.5;
    m.last_saved = 18446744073709551615ull;
    EXPECT_EQ(to_json(m), R"({"id":"default-id","name":"New Project","scale":"HO","unit":"Mm",)"
                          R"("speed_unit":"Percent","auto_speed":60.0,"min_flex_radius":0.5,)"
                          R"("last_saved":18446744073709551615,"version":"1.11"})");
}

TEST(ProjectFile, MetadataEventCarriesTheCompactRecord) {
    FakeShell shell;
    ProjectMetadata m;
    m.name = "Yard";
    m.max_grade = 2.5;
    EXPECT_TRUE(emit_project_metadata_updated(shell, m));
    const auto events = shell.events_named("project-metadata-updated");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, to_json(m));
    EXPECT_EQ(events[0].payload->find("auto_speed"), std::string::npos);
}

// 0.1f has to come out with the shortest digits of a float; widened to double first it would read
// 0.10000000149011612. Whole values keep their ".0", and large ones switch to an exponent with a
// plus sign.
TEST(ProjectFile, CameraAndFloatingThrottles) {
    Project p = create_default_project();
    p.camera_state = CameraState{true, {1.5f, 0.1f, 1e13f}, {0.0f, -2.0f, 3.0f}, 0.75f};
    p.floating_locomotives.push_back(FloatingLocomotiveState{4, Point{120.0, 1e16}});
    const std::string text = compact_text(p);
    EXPECT_NE(text.find(R"("camera_state":{"is_3d":true,"position":[1.5,0.1,1e+13],"target":[0.0,-2.0,3.0],)"
                        R"("zoom":0.75})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("floating_locomotives":[{"id":4,"position":{"x":120.0,"y":1e+16}}])"), std::string::npos)
        << text;
}

TEST(ProjectFile, SceneryAndBaseboardOnlyWhenPresent) {
    Project p = create_default_project();
    // A changed next_id does not count as content by itself. Once the terrain brings the scenery
    // key back, the 7 is written with it, so the ids of deleted objects are not handed out again
    // after loading.
    p.scenery.objects.set_next_id(7);  // objects all deleted: nothing worth keeping
    std::string text = compact_text(p);
    EXPECT_EQ(text.find("\"scenery\""), std::string::npos);
    EXPECT_EQ(text.find("\"baseboard\""), std::string::npos);

    Terrain t;
    t.cell_size = 10.0;
    t.cols = 2;
    t.rows = 2;
    t.heights.assign(4, 0);
    p.scenery.terrain = t;
    p.baseboard = Baseboard{{Point{0, 0}, Point{10, 0}, Point{10, 10}}, std::nullopt, std::nullopt, {}};
    text = compact_text(p);
    const auto scenery = text.find(R"("scenery":{"objects":{"next_id":7,"entities":{}},"terrain":{)");
    const auto baseboard = text.find(R"("baseboard":{"outline":)");
    ASSERT_NE(scenery, std::string::npos) << text;
    ASSERT_NE(baseboard, std::string::npos) << text;
    // If "hardware" were absent, find would return npos, the largest value, and this comparison
    // would fail too.
    EXPECT_LT(text.find("\"hardware\""), scenery);
    EXPECT_LT(scenery, baseboard);
    EXPECT_EQ(text.back(), '}');
}

TEST(ProjectFile, SnapshotIsTheFileWithoutLayout) {
    Project p = create_default_project();
    // The name holds what could mislead strip_layout: a colon, a comma, spaces, quotes and a
    // backslash. The tab and line break are written as the two-character escapes \t and \n, so
    // they survive the stripping.
    p.metadata.name = "Line: \"A\", B\\C\tnew\nline é";
    p.metadata.auto_speed = 1234.5;
    p.camera_state = CameraState{false, {1, 2, 3}, {4, 5, 6}, 1};
    p.floating_locomotives.push_back(FloatingLocomotiveState{1, Point{0.5, 2}});
    const std::string pretty = pretty_text(p);
    const std::string compact = compact_text(p);
    EXPECT_EQ(strip_layout(pretty), compact);
    EXPECT_NE(compact.find(R"("name":"Line: \"A\", B\\C\tnew\nline é")"), std::string::npos) << compact;
    EXPECT_NE(pretty.find("\n  \"metadata\": {\n    \"id\": \"default-id\",\n"), std::string::npos);
}

TEST(SharedProject, GuardsTheOneProject) {
    SharedProject shared;
    {
        // The inner scope releases the guard before with() asks for the project again.
        auto p = shared.lock();
        p->dirty = true;
    }
    EXPECT_TRUE(shared.with([](Project& p) { return p.dirty; }));
}

}  // namespace
}  // namespace ferrovanta::project_write_test
