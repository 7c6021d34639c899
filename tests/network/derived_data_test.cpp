// The data derived from blocks and sensors, and the full rebuild's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "services/app_neighbours.h"
#include "logger/logger.h"
#include "network/blocks.h"
#include "network/connectivity.h"
#include "network/tracks.h"
#include "project/history.h"
#include "project/install.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "supervisor/routes.h"
#include "support/small_layout.h"

namespace ferrovanta::derived_data_test {
namespace {

using testing::SmallLayout;

// Checks the tables derived from a network by changing it, running a rebuild and comparing the
// result with expected ids or with a fresh search. The first tests use Row, four joined pieces
// with a block over the middle two, and read the tables straight from the infrastructure.
// Recording collects the listener's reports in call order, so a test can check both their order
// and their absence. The last two tests go through saved text: a snapshot restored into a new
// project, then undo and redo, where copies held in Derived are compared table by table.
class Recording : public NullEventListener {
public:
    std::vector<std::string> names;
    JsonValue track_to_block;
    void track_updated(const std::vector<TrackInstance>&, const std::vector<TrackID>&) override {
        names.push_back("track");
    }
    void connections_updated(const std::vector<PortLink>& links) override {
        names.push_back("connections " + std::to_string(links.size()));
    }
    void emit_update(const std::string& path, const JsonValue& value) override {
        names.push_back(path);
        if (path == "infra.trackToBlock") track_to_block = value;
    }
};

// Counts by key over the whole history, so a caller that wants the entries of one call has to take
// the count before it and compare with the count after.
std::size_t log_count(const Log& from, const std::string& key) {
    auto log = from.history();
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const LogEntry& e) { return e.key == key; }));
}

// a - b - c - d in a row, a block over b and c.
struct Row {
    SmallLayout l;
    TrackID a, b, c, d;
    BlockID block;
    // Pieces of a length no product has do not survive a save and a load.
    explicit Row(double middle_mm = 200) {
        a = l.straight(100), b = l.straight(middle_mm), c = l.straight(middle_mm), d = l.straight(100);
        l.chain({a, b, c, d});
        // The block enters at b's end 0 and leaves at c's end 1, so it runs the same way as the
        // paths of both pieces. Tracks a and d stay outside and serve as the counterexamples.
        block = l.block("Station", l.end(b, 0), l.end(c, 1));
    }
};

TEST(DerivedData, RecomputeOrderAndTheTable) {
    Row r;
    std::vector<std::string> order;
    Recording listener;
    r.l.set_active_path(r.a, 0);
    // Filled by the layout as it was built: emptied, so that both come out anew.
    r.l.infra().derived.track_to_block.clear();
    r.l.infra().derived.port_links.clear();
    // The callback stands in for the route rebuild and records which tables are already filled
    // when it is called.
    recompute_infrastructure(r.l.infra(), listener, *r.l.project().log, [&](Infrastructure& infra) {
        // Routes come after the links and the track -> block table they read.
        order.push_back(linked_port(infra, r.l.end(r.a, 1)) ? "routes after links" : "routes before links");
        order.push_back(infra.derived.track_to_block.empty() ? "routes before table" : "routes after table");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"routes after links", "routes after table"}));
    // Three joints give six links, since a joint is entered once from either end. The list is
    // exact: the table is reported before the connections, and nothing else is reported.
    EXPECT_EQ(listener.names, (std::vector<std::string>{"infra.trackToBlock", "connections 6"}));
    // Again on the same network: both tables come out as the listener heard them.
    recompute_infrastructure(r.l.infra(), listener, *r.l.project().log, nullptr);
    // Still the two names of the first run: a rebuild that arrives at the same tables reports
    // neither of them again.
    EXPECT_EQ(listener.names.size(), 2u);
    // Track ids become the object's keys, hence quoted, while the block ids are plain numbers.
    // With b = 2, c = 3 and block 1 the text would be {"2":1,"3":1}.
    EXPECT_EQ(to_json_text(listener.track_to_block),
              "{\"" + std::to_string(r.b.value) + "\":" + std::to_string(r.block.value) + ",\"" +
                  std::to_string(r.c.value) + "\":" + std::to_string(r.block.value) + "}");
    // Tracks a and d must be missing from the table just as the search finds no block for them, so
    // a missing entry is turned into nullopt before the comparison.
    for (TrackID t : {r.a, r.b, r.c, r.d}) {
        auto it = r.l.infra().derived.track_to_block.find(t);
        auto expected = block_of_track(r.l.infra(), t);
        EXPECT_EQ(it == r.l.infra().derived.track_to_block.end() ? std::nullopt : std::optional(it->second),
                  expected);
    }
}

TEST(DerivedData, OverlappingBlocksKeepTheLowestId) {
    Row r;
    // Long covers a, b and c and so shares b and c with Station. Track a belongs to Long alone,
    // and d to neither.
    const BlockID second = r.l.block("Long", r.l.end(r.a, 0), r.l.end(r.c, 1));
    Recording listener;
    recompute_infrastructure(r.l.infra(), listener, *r.l.project().log, {});
    const auto& table = r.l.infra().derived.track_to_block;
    EXPECT_EQ(table.at(r.a), second);
    // Taking the smaller of the two ids keeps the expectation independent of the order in which
    // the layout hands them out.
    EXPECT_EQ(table.at(r.b), std::min(r.block, second));
    EXPECT_EQ(table.count(r.d), 0u);
}

TEST(DerivedData, PointModeNeedsTwoSensorsOnTheBlocksWay) {
    struct Case {
        std::string name;
        std::vector<std::pair<double, double>> on_c;  // sensors (from, to) on track c
        bool outside;                                  // one more sensor on track d
        bool point_mode;
    };
    // The last case lists its sensors by falling abscissa, so ids[0] lies at 150 and ids[1] at 10.
    // A rebuild that took the creation order for the order along the block would swap start and
    // end.
    const std::vector<Case> cases = {
        {"one sensor", {{10, 20}}, false, false},
        {"three sensors", {{10, 20}, {50, 60}, {100, 110}}, false, false},
        {"one of two outside the block", {{10, 20}}, true, false},
        {"two on the same track path", {{150, 160}, {10, 20}}, false, true},
    };
    for (const Case& c : cases) {
        Row r;
        std::vector<SensorID> ids;
        for (auto [from, to] : c.on_c) ids.push_back(r.l.sensor(r.l.at(r.c, from), r.l.at(r.c, to), r.block));
        // This sensor names the block but lies on d, beyond its end. The block then has two
        // sensors, of which one is on its way, and that is not enough for point mode.
        if (c.outside) ids.push_back(r.l.sensor(r.l.at(r.d, 10), r.l.at(r.d, 20), r.block));
        const std::size_t shared_before = log_count(*r.l.project().log, "log.infrastructure.multiple_sensors");
        Recording listener;
        recompute_infrastructure(r.l.infra(), listener, *r.l.project().log, {});
        const BlockPointMode& mode = r.l.infra().derived.block_point_modes.at(r.block);
        EXPECT_EQ(mode.enabled, c.point_mode) << c.name;
        // A block without point mode still has its entry, otherwise at() above would throw; the
        // entry equals a default one, with no sensors left in it.
        if (!c.point_mode) {
            EXPECT_EQ(mode, BlockPointMode{}) << c.name;
            continue;
        }
        // The block runs along c's path: the smaller abscissa starts.
        EXPECT_EQ(mode.start_sensor, ids[1]);
        EXPECT_EQ(mode.end_sensor, ids[0]);
        const auto& sides = r.l.infra().derived.sensor_block_sides;
        // The side table is the same fact read from the sensor: it lists pairs of block and side,
        // here one pair for either sensor.
        EXPECT_EQ(sides.at(ids[1]), (std::vector<std::pair<BlockID, BlockSide>>{{r.block, BlockSide::Start}}));
        EXPECT_EQ(sides.at(ids[0]), (std::vector<std::pair<BlockID, BlockSide>>{{r.block, BlockSide::End}}));
        // Two sensors on one track path are accepted but logged once per rebuild; the difference
        // from the earlier count leaves out what was logged before.
        EXPECT_EQ(log_count(*r.l.project().log, "log.infrastructure.multiple_sensors"), shared_before + 1);
    }
}

TEST(DerivedData, BlockRunningAgainstThePathStartsAtTheLargerAbscissa) {
    Row r;
    // This block covers the same pieces as Station but enters at c's far end. It passes c from 200
    // down to 0 and so meets the sensor at 150 to 160 before the one at 10 to 20.
    const BlockID reversed = r.l.block("Back", r.l.end(r.c, 1), r.l.end(r.b, 0));
    const SensorID near = r.l.sensor(r.l.at(r.c, 10), r.l.at(r.c, 20), reversed);
    const SensorID far = r.l.sensor(r.l.at(r.c, 150), r.l.at(r.c, 160), reversed);
    compute_block_point_mode(r.l.infra(), *r.l.project().log);
    const BlockPointMode& mode = r.l.infra().derived.block_point_modes.at(reversed);
    ASSERT_TRUE(mode.enabled);
    EXPECT_EQ(mode.start_sensor, far);
    EXPECT_EQ(mode.end_sensor, near);
}

TEST(DerivedData, SensorIndexAndSpans) {
    Row r;
    // The sensor starts on b and ends on c, across a joint, so it needs two spans, listed in the
    // order in which they are passed.
    const SensorID first = r.l.sensor(r.l.at(r.b, 10), r.l.at(r.c, 20), r.block);
    const SensorID twin = r.l.sensor(r.l.at(r.d, 10), r.l.at(r.d, 20));
    // Two sensors now share one address, and an address can lead to a single sensor in the index.
    // The one added first is expected to keep it.
    r.l.infra().sensors.get(twin)->address = r.l.infra().sensors.get(first)->address;
    // A sensor whose ends cannot be joined gets no spans.
    const SensorID lost = r.l.sensor(r.l.at(r.a, 10), NetworkPosition{TrackID{999}, PathID{1}, 0.0});
    rebuild_sensor_index(r.l.infra(), *r.l.project().log);
    const auto& derived = r.l.infra().derived;
    const SensorAddress& a = r.l.infra().sensors.get(first)->address;
    EXPECT_EQ(derived.sensor_address_index.at({static_cast<std::uint8_t>(a.bus), a.first, a.second}), first);
    // A fatal check, because the next two lines index into the vector and must not run on a
    // shorter one.
    ASSERT_EQ(derived.sensor_spans.at(first).size(), 2u);
    EXPECT_EQ(derived.sensor_spans.at(first)[0].track_id, r.b);
    EXPECT_EQ(derived.sensor_spans.at(first)[1].track_id, r.c);
    EXPECT_EQ(derived.sensor_spans.count(lost), 0u);
}

TEST(DerivedData, BackWhenAnUndoSnapshotIsRestored) {
    Row r(100);
    const SensorID s1 = r.l.sensor(r.l.at(r.b, 10), r.l.at(r.b, 20), r.block);
    const SensorID s2 = r.l.sensor(r.l.at(r.c, 10), r.l.at(r.c, 20), r.block);
    std::string snapshot;
    ASSERT_TRUE(write_project_json_compact(r.l.project(), snapshot));
    AppNeighbours neighbours;
    Project restored = create_default_project();
    Recording listener;
    ASSERT_TRUE(restore_project_snapshot(neighbours, restored, snapshot));
    const InfrastructureDerived& d = restored.infra.derived;
    // The saved network is checked before the derived data: with a piece or a joint lost on the
    // way, the counts below would fail for the wrong reason.
    ASSERT_EQ(restored.infra.tracks.size(), 4u);
    ASSERT_EQ(restored.infra.connectivities.size(), 3u);
    EXPECT_EQ(port_connections(restored.infra).size(), 6u);
    EXPECT_EQ(d.track_to_block.size(), 2u);
    // The lookup uses the block and sensor ids of the source project, so this also requires that
    // ids survive the save and the load.
    EXPECT_EQ(d.block_point_modes.at(r.block), (BlockPointMode{s1, s2, true}));
    EXPECT_EQ(d.sensor_spans.size(), 2u);
    EXPECT_EQ(d.sensor_address_index.size(), 2u);
}

// Every derived table and the route table of a network, with the routes in
// id order but without their ids.
struct Derived {
    InfrastructureDerived tables;
    EntityManager<TrackID, TrackInstance> tracks;  // the active paths follow the actuators
    // Parallel to route_paths: the same index in both vectors means the same route.
    std::vector<std::pair<BlockEnd, BlockEnd>> route_ends;
    std::vector<std::vector<std::pair<TrackID, PathID>>> route_paths;

    // Copies by value, so the result stays as it was when the lock is released and the project is
    // changed again.
    explicit Derived(const Infrastructure& infra) : tables(infra.derived), tracks(infra.tracks) {
        for (const auto& [id, route] : infra.routes.sorted()) {
            route_ends.emplace_back(route->from, route->to);
            route_paths.push_back(route->path);
        }
    }
};

void expect_same(const Derived& got, const Derived& fresh) {
    const InfrastructureDerived& a = got.tables;
    const InfrastructureDerived& b = fresh.tables;
    EXPECT_EQ(a.port_links, b.port_links);
    EXPECT_EQ(a.sensor_address_index, b.sensor_address_index);
    EXPECT_EQ(a.sensor_spans, b.sensor_spans);
    EXPECT_EQ(a.block_point_modes, b.block_point_modes);
    EXPECT_EQ(a.sensor_block_sides, b.sensor_block_sides);
    EXPECT_EQ(a.track_to_block, b.track_to_block);
    EXPECT_EQ(a.block_sensor_occupancy, b.block_sensor_occupancy);
    EXPECT_EQ(a.train_occupied_blocks, b.train_occupied_blocks);
    EXPECT_TRUE(got.tracks == fresh.tracks);
    EXPECT_EQ(got.route_ends, fresh.route_ends);
    EXPECT_EQ(got.route_paths, fresh.route_paths);
}

// Undo and redo of a step that leaves the network alone, of one that moves a
// piece and of one that takes a joint away: each time the network holds what
// a project read from the same state and rebuilt from nothing holds; the
// routes keep their ids while the ways stay as they were and carry new ids
// once a rebuild had to search them.
TEST(DerivedData, UndoAndRedoGiveWhatAFreshRebuildGives) {
    SmallLayout l;
    const TrackID a = l.straight(100), t = l.turnout("Thrown"), b = l.straight(100), c = l.straight(100),
                  d = l.straight(100);
    l.chain({a, t, b});
    // The turnout's third end leads to c, which gives two branches: a, t, b, d on one side and a,
    // t, c on the other.
    l.join(l.end(t, 2), l.end(c, 0));
    l.chain({b, d});
    // West gets two sensors on one track and North a single one, so the compared tables hold a
    // block with point mode and one without.
    const BlockID west = l.block("West", l.end(a, 0), l.end(a, 1));
    const BlockID north = l.block("North", l.end(b, 0), l.end(b, 1));
    (void)l.block("South", l.end(c, 0), l.end(c, 1));
    (void)l.block("East", l.end(d, 0), l.end(d, 1));
    (void)l.sensor(l.at(a, 10), l.at(a, 20), west);
    (void)l.sensor(l.at(a, 60), l.at(a, 70), west);
    (void)l.sensor(l.at(b, 10), l.at(b, 20), north);
    AppNeighbours neighbours;
    // The project moves into the shared one here. After this line the layout object is no longer
    // asked for anything; the edits use the track ids alone.
    SharedProject shared(std::move(l.project()));
    rebuild_derived_data(neighbours, shared.lock().get());
    ASSERT_GT(shared.lock()->infra.routes.size(), 4u);

    // Takes the lock itself while writing, so the caller must not hold it. The checks inside are
    // EXPECT because a fatal ASSERT needs a function returning void.
    auto fresh = [&] {
        std::string text;
        EXPECT_TRUE(write_project_json_compact(shared.lock().get(), text));
        Project rebuilt = create_default_project();
        EXPECT_TRUE(restore_project_snapshot(neighbours, rebuilt, text));
        return Derived(rebuilt.infra);
    };
    enum class Ways : bool { Kept, Changed };
    auto step = [&](bool (*command)(ProjectNeighbours&, SharedProject&), Ways ways) {
        const std::uint32_t counter = shared.lock()->infra.routes.next_id();
        const std::vector<std::uint32_t> ids_before = shared.lock()->infra.routes.sorted_ids();
        ASSERT_TRUE(command(neighbours, shared));
        auto project = shared.lock();
        const std::vector<std::uint32_t> ids = project->infra.routes.sorted_ids();
        ASSERT_FALSE(ids.empty());
        if (ways == Ways::Kept) {
            EXPECT_EQ(ids, ids_before);
            EXPECT_EQ(project->infra.routes.next_id(), counter);
        } else {
            // Sorted, distinct ids that start at the old counter and end at counter + size - 1
            // form a run without gaps. With a counter of 13 and six routes they are 13 to 18, so
            // no old id is used again.
            EXPECT_EQ(ids.front(), counter);
            EXPECT_EQ(ids.back(), counter + ids.size() - 1);
        }
    };
    struct Edit {
        std::string label;
        std::function<void(Project&)> edit;
        Ways ways;
    };
    const std::vector<Edit> edits = {
        {"history.update_project_settings", [](Project& p) { p.metadata.name = "Renamed"; }, Ways::Kept},
        {"history.move_track", [&](Project& p) { p.infra.tracks.get(c)->position.y += 40.0; }, Ways::Kept},
        {"history.disconnect_tracks",
         [&](Project& p) {
             for (const auto& [id, joint] : p.infra.connectivities)
                 if (joint.a.track == t || joint.b.track == t) {
                     (void)p.infra.connectivities.remove_entity(id);
                     // The removal changes the container being walked, so the loop has to end
                     // here; it also limits the edit to a single joint.
                     break;
                 }
             // Removing the record directly leaves links, tables and routes as they were, so this
             // edit rebuilds them itself. The other two leave the joints alone and need no
             // rebuild.
             rebuild_derived_data(neighbours, p);
         },
         Ways::Changed},
    };
    for (const auto& [label, edit, ways] : edits) {
        SCOPED_TRACE(label);
        const Derived before(shared.lock()->infra);
        {
            auto project = shared.lock();
            // The snapshot has to be taken before the edit, since it is the state undo returns to.
            // The enclosing braces release the lock before fresh() asks for it.
            push_undo_snapshot(*project, label);
            edit(*project);
        }
        const Derived edited = fresh();
        // The network as it stands, read before the fresh rebuild takes the lock in its turn.
        auto current = [&] { return Derived(shared.lock()->infra); };
        step(&undo, ways);
        const Derived undone = current();
        expect_same(undone, fresh());
        // Matching the fresh rebuild shows the tables fit the restored state; matching the copy
        // from before the edit shows that it is the right state.
        expect_same(undone, before);
        step(&redo, ways);
        const Derived redone = current();
        expect_same(redone, fresh());
        expect_same(redone, edited);
    }
}

}  // namespace
}  // namespace ferrovanta::derived_data_test
