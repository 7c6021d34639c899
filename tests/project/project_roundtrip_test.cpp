// A large layout through both texts and both readers comes back equal, and
// every fixture project saves back to its own bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "catalog/track_catalog.h"
#include "project/project_file.h"
#include "project_test_support.h"
#include "support/large_layout.h"

namespace ferrovanta::project_roundtrip_test {
namespace {

using testing::compact_text;
using testing::expect_same_saved_fields;
using testing::fixture_path;
using testing::pretty_text;
using testing::read_text;
using testing::strip_layout;

const Project& layout() {
    static const Project p = bench::make_large_layout();
    return p;
}

TEST(LargeLayout, HasTheAskedSize) {
    const Project& p = layout();
    EXPECT_EQ(p.infra.tracks.size(), 5000u);
    EXPECT_EQ(p.infra.blocks.size(), 200u);
    EXPECT_EQ(p.infra.sensors.size(), 400u);
    EXPECT_EQ(p.infra.actuators.size(), 400u);
    EXPECT_EQ(p.locomotives.size(), 50u);
    EXPECT_EQ(p.trains.size(), 50u);
    ASSERT_TRUE(p.scenery.terrain);
    EXPECT_EQ(p.scenery.terrain->heights.size(), 300u * 200u);
    // Every connection joins two real ends of catalogue pieces.
    for (const auto& [id, c] : p.infra.connectivities) {
        for (const PortReference& end : {c.a, c.b}) {
            const TrackInstance* t = p.infra.tracks.get(end.track);
            ASSERT_NE(t, nullptr);
            const TrackDefinition* d = p.infra.catalog->definition(t->definition);
            ASSERT_NE(d, nullptr);
            EXPECT_NE(std::find(d->ports.begin(), d->ports.end(), end.port), d->ports.end());
        }
    }
}

TEST(LargeLayout, SnapshotReadsBackEqual) {
    const std::string snapshot = compact_text(layout());
    EXPECT_EQ(strip_layout(pretty_text(layout())), snapshot);
    auto back = read_project_str(snapshot);
    ASSERT_TRUE(back) << back.error();
    expect_same_saved_fields(*back, layout());
    EXPECT_EQ(compact_text(*back), snapshot);
}

TEST(LargeLayout, FileReadsBackEqual) {
    auto back = read_project_text(pretty_text(layout()), "large.fvx");
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE(back->dirty);
    EXPECT_TRUE(back->infra.skipped_tracks.empty());
    // A file read stops the trains and derives nothing else here: the layout
    // has its baseboard-less terrain, so one is derived.
    Project expected = bench::make_large_layout();
    for (auto& [id, t] : expected.trains) t.status = TrainStatus::stopped();
    ASSERT_TRUE(back->baseboard);
    expected.baseboard = back->baseboard;
    expect_same_saved_fields(*back, expected);
}

// Each fixture in the current format is a file as this program saves it:
// loaded and saved again it keeps every byte, and its snapshot reads back to
// the same snapshot. The older layouts are migrated when read, so their text
// changes.
TEST(FixtureProjects, SaveBackByteForByte) {
    const std::set<std::string> older = {"trainless.fvx"};
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixture_path(""))) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".fvx" || older.contains(name)) continue;
        SCOPED_TRACE(name);
        const std::string text = read_text(entry.path().string());
        auto read = read_project_file(entry.path().string());
        ASSERT_TRUE(read) << read.error();
        EXPECT_FALSE(read->dirty);
        EXPECT_EQ(pretty_text(*read), text);
        const std::string snapshot = compact_text(*read);
        EXPECT_EQ(snapshot, strip_layout(text));
        auto back = read_project_str(snapshot);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(compact_text(*back), snapshot);
        ++checked;
    }
    EXPECT_GE(checked, 2u);
}

}  // namespace
}  // namespace ferrovanta::project_roundtrip_test
