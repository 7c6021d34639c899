// Loading a file as the open project: the swap, the station, the log and the
// page events, in their order.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "app_setup/main_thread_bridge.h"
#include "catalog/track_catalog.h"
#include "logger/logger.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "project_test_support.h"
#include "shell/fake_shell.h"

namespace ferrovanta::project_load_test {
namespace {

using testing::dec;
using testing::RecordingNeighbours;
using testing::ProjectTempDir;

// Turns the three travel reports a load makes into page events, as the
// shell's listener does.
class TravelEventListener final : public EventListener {
public:
    explicit TravelEventListener(Shell& shell) : shell_(shell) {}
    // Each of the three travel overrides passes on the size alone, so a test sees that a report
    // came and in which place, while the travels themselves stay out of the payload.
    void travel_queue_updated(const std::vector<TravelRequest>& q) override { send("travels.queued", q.size()); }
    void finished_travels_updated(const std::vector<Travel>& h) override { send("travels.finished", h.size()); }
    void active_travels_updated(const std::map<std::uint32_t, Travel>& a) override {
        send("travels.active.entities", a.size());
    }
    // Reports other than the three travel ones are swallowed, so this listener adds no further
    // page events to the list a test compares.
    void track_updated(const std::vector<TrackInstance>&, const std::vector<TrackID>&) override {}
    void locomotive_updated(const LocomotiveView&) override {}
    void train_updated(const TrainView&) override {}
    void locomotive_removed(LocomotiveID) override {}
    void sensor_updated(const Sensor&, const std::optional<std::vector<PathSegment>>&) override {}
    void sensor_removed(SensorID) override {}
    void block_updated(const Block&) override {}
    void block_removed(BlockID) override {}
    void actuator_updated(const Actuator&) override {}
    void actuator_removed(ActuatorID) override {}
    void connections_updated(const std::vector<PortLink>&) override {}
    void active_travel_updated(std::uint32_t, const Travel&) override {}
    void active_travel_removed(std::uint32_t) override {}
    void travel_finished(const Travel&) override {}
    void routes_updated(const std::vector<Route>&) override {}
    void connectivity_issues_updated(const std::vector<ConnectivityIssue>&) override {}
    void execution_mode_updated(ExecutionMode) override {}
    void interaction_mode_updated(InteractionMode) override {}
    void emit_update(const std::string&, const JsonValue&) override {}
    void trains_moved(const std::vector<TrainMove>&) override {}

private:
    // Builds the JSON by hand: a call with "travels.queued" and 0 gives
    // {"path":"travels.queued","size":0}. The path goes in unescaped, so it must hold no quotes or
    // backslashes. Key order and spacing matter, because the tests compare the payload as a
    // string.
    void send(const std::string& path, std::size_t n) {
        (void)shell_.emit("project-update", R"({"path":")" + path + R"(","size":)" + dec(n) + "}");
    }
    // Borrowed, not owned: the shell has to outlive the listener.
    Shell& shell_;
};

// The parts of a log entry that the tests compare. The source is left out because logged() has
// already filtered by it.
struct Logged {
    std::string key;
    Severity severity;
    LogParams params;
};

// Entries logged since the fixture began.
class ProjectLoad : public ::testing::Test {
protected:
    // The order matters: the neighbours need the shell and carry the listener, and the services
    // take the same neighbours for both of their arguments. The log position is read last, so that
    // entries written while the services are built stay out of logged().
    void SetUp() override {
        neighbours = std::make_shared<RecordingNeighbours>(&shell);
        neighbours->listener = std::make_shared<TravelEventListener>(shell);
        services.emplace(neighbours, neighbours);
        first_log = services->log().history().size();
    }
    // Starts at first_log and keeps entries whose source is "Project" or "Infrastructure", in the
    // order they were written. Entries from other sources are dropped, so a count taken from the
    // result says nothing about them.
    std::vector<Logged> logged() const {
        std::vector<Logged> out;
        const auto all = services->log().history();
        for (std::size_t i = first_log; i < all.size(); ++i)
            if (all[i].source == "Project" || all[i].source == "Infrastructure")
                out.push_back({all[i].key, all[i].severity, all[i].params});
        return out;
    }
    // Lists the shell's events in order without "log-message", since log entries are checked
    // through logged(). A "project-update" gets its payload appended, because the three travel
    // events share that name and differ only there. The payload is dereferenced, so a
    // "project-update" must carry one; other events are listed by name alone.
    std::vector<std::string> event_names() const {
        std::vector<std::string> out;
        for (const auto& e : shell.events())
            if (e.name != "log-message") out.push_back(e.name + (e.name == "project-update" ? " " + *e.payload : ""));
        return out;
    }

    // Declared first and so destroyed last: the neighbours are given its address and the listener
    // holds a reference to it.
    FakeShell shell;
    std::shared_ptr<RecordingNeighbours> neighbours;
    // Optional because the constructor needs the neighbours, which exist only once SetUp has made
    // them.
    std::optional<Services> services;
    // Index in the log history of the first entry that belongs to the test; logged() starts
    // reading here.
    std::size_t first_log = 0;
    ProjectTempDir dir;
};

TEST_F(ProjectLoad, SwapsTheProjectAndTellsEveryoneInOrder) {
    SharedProject shared;
    // Makes the open project dirty beforehand, so the check for a clean one at the end proves that
    // the load replaced the flag.
    shared.with([](Project& p) { p.dirty = true; });
    const std::string path = dir.file("yard.fvx", testing::kMinimalProject);

    auto r = load_project_file(*services, shared, path, RememberPath::Yes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->empty());

    // The comparison is exact, so an extra, missing or reordered event fails. The travel events
    // are expected even though each size is 0: the page has to hear that the lists are empty, or
    // it could go on showing those of the project before.
    EXPECT_EQ(event_names(), (std::vector<std::string>{
                                 R"(project-update {"path":"travels.queued","size":0})",
                                 R"(project-update {"path":"travels.finished","size":0})",
                                 R"(project-update {"path":"travels.active.entities","size":0})",
                                 "project-loaded",
                                 "project-metadata-updated",
                             }));
    // Derived data and sensors come first, then the page listener. The autosave goes before the
    // path is remembered, and the refresh is last, so it already reports the new path and the
    // clean state. No station start or stop is expected for this file.
    EXPECT_EQ(neighbours->calls(),
              (std::vector<std::string>{"recompute", "simulate_sensors", "page_listener", "remove_autosave",
                                        "remember " + path, "refresh " + path + " clean"}));
    const auto log = logged();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].key, "log.project.loaded");
    EXPECT_EQ(log[0].params, (LogParams{{"path", path}}));

    auto p = shared.lock();
    EXPECT_EQ(p->file_path, path);
    EXPECT_FALSE(p->dirty);
    // Compares pointers: the new project holds the very listener the neighbours supplied, not
    // another of its kind.
    EXPECT_EQ(p->listener, neighbours->listener);
}

TEST_F(ProjectLoad, FailureChangesNothing) {
    SharedProject shared;
    // Sets three fields to values a fresh project would not have, so that even a partial swap
    // before the failure would show in the checks below.
    shared.with([](Project& p) {
        p.dirty = true;
        p.file_path = "/keep/me.fvx";
        p.metadata.name = "Open one";
    });
    const std::string path = dir.path() + "/missing.fvx";

    auto r = load_project_file(*services, shared, path, RememberPath::Yes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory");
    const auto log = logged();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].key, "log.project.load_failed");
    EXPECT_EQ(log[0].severity, Severity::Error);
    // The log carries the path and the same error text that the caller receives.
    EXPECT_EQ(log[0].params, (LogParams{{"path", path}, {"error", "No such file or directory"}}));
    EXPECT_TRUE(event_names().empty());
    // No recorded call means that the autosave is still there, the path was not remembered and no
    // refresh was asked for.
    EXPECT_TRUE(neighbours->calls().empty());
    auto p = shared.lock();
    EXPECT_TRUE(p->dirty);
    EXPECT_EQ(p->file_path, "/keep/me.fvx");
    EXPECT_EQ(p->metadata.name, "Open one");
}

TEST_F(ProjectLoad, ExampleOrRecoveryCopyKeepsNoPath) {
    SharedProject shared;
    const std::string path = dir.file("example.fvx", testing::kMinimalProject);
    ASSERT_TRUE(load_project_file(*services, shared, path, RememberPath::No));
    EXPECT_FALSE(shared.lock()->file_path);
    // The dash stands where the path would be: the refresh is still made, but reports a project
    // without a file.
    EXPECT_EQ(neighbours->calls().back(), "refresh - clean");
    EXPECT_EQ(neighbours->calls().end()[-2], "remove_autosave");  // nothing remembered
}

TEST_F(ProjectLoad, OldStationStopsBeforeTheNewOneStarts) {
    Project running = create_default_project();
    running.mode = ExecutionMode::Normal;
    // Gives the running station an id of its own, so that its stop can be told apart from the
    // start of the station the loaded file brings.
    running.hardware.command_stations[0].id = "old";
    // Starts the station before the project moves into the shared holder, so the load finds one
    // running that it has to stop.
    restart_command_station(*neighbours, running);
    SharedProject shared(std::move(running));
    // The file names no hardware, so the default station is the one to start, and its mode is
    // "Normal", which makes the install start it.
    const std::string path =
        dir.file("normal.fvx", R"({"infra":{},"locomotives":{"next_id":0,"entities":{}},"mode":"Normal"})");

    ASSERT_TRUE(load_project_file(*services, shared, path, RememberPath::Yes));
    // One copy serves both searches: the iterators compared below must point into the same vector.
    const auto calls = neighbours->calls();
    const auto stop = std::find(calls.begin(), calls.end(), "stop old");
    const auto start = std::find(calls.begin(), calls.end(), "start z21");
    ASSERT_NE(stop, calls.end());
    ASSERT_NE(start, calls.end());
    EXPECT_LT(stop, start);
    // A second start would pass the order check above, so the count is checked as well.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start z21"), 1);
}

TEST_F(ProjectLoad, DroppedTracksAndIssuesAreLogged) {
    // Writes one member of "entities", with the same number as key and as "id". It adds no comma,
    // so the caller puts one between two tracks.
    auto track = [](int id, const char* vendor, const char* reference) {
        return "\"" + dec(id) + R"(":{"id":)" + dec(id) + R"(,"vendor":")" + vendor + R"(","reference":")" +
               reference + R"(","position":{"x":0,"y":0},"rotation":0,"active_path_id":0,"port_offsets":{}})";
    };
    // Track 1 is kept and joined through port 5, which its piece does not have.
    const std::string path = dir.file(
        "unknown.fvx", R"({"locomotives":{"next_id":0,"entities":{}},"mode":"Simulation","infra":{"tracks":)"
                       R"({"next_id":10,"entities":{)" +
                           track(9, "Peco", "NINE") + "," + track(4, "Peco", "FOUR") + "," +
                           track(1, "Fleischmann", "22205") +
                           R"(}},"connectivities":{"next_id":1,"entities":{"0":{"id":0,)"
                           R"("a":{"track":1,"port":5},"b":{"track":77,"port":5}}}}}})");
    SharedProject shared;

    auto r = load_project_file(*services, shared, path, RememberPath::Yes);
    ASSERT_TRUE(r) << r.error();
    // Copies the ports of the kept piece, since the expected issue names the smallest of them.
    // Computing it here keeps the test independent of how the catalogue numbers its ports.
    const auto ports = shared.lock()->infra.catalog->find_definition(Vendor::Fleischmann, "22205")->ports;
    const std::string message = "Connection: Port 5 not found on track 1 (reference 22205)";
    // Only one issue is expected, for the end on track 1, although the other end names track 77,
    // which the file does not hold.
    EXPECT_EQ(*r, (std::vector<ConnectivityIssue>{
                      {0, TrackID(1), PortID(5), *std::min_element(ports.begin(), ports.end()), message}}));
    EXPECT_EQ(shared.lock()->infra.connectivity_issues, *r);
    const auto log = logged();
    // Four entries: the load itself, one for each of the two dropped tracks and one for the
    // connection.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].key, "log.project.unknown_track_ref");
    EXPECT_EQ(log[1].severity, Severity::Warning);
    EXPECT_EQ(log[1].params, (LogParams{{"id", "4"}, {"vendor", "Peco"}, {"reference", "FOUR"}}));
    // Track 9 comes first in the file but is logged after track 4, so the entries follow the ids
    // and not the text.
    EXPECT_EQ(log[2].params.at("id"), "9");
    EXPECT_EQ(log[3].key, "log.infrastructure.connectivity_issue");
    EXPECT_EQ(log[3].params, (LogParams{{"message", message}}));
    EXPECT_EQ(neighbours->calls().end()[-2], "remember " + path);
    // Dropping tracks leaves the project different from its file, hence dirty, yet the path is
    // still remembered.
    EXPECT_EQ(neighbours->calls().back(), "refresh " + path + " dirty");
    EXPECT_EQ(shared.lock()->infra.skipped_tracks.size(), 2u);
}

TEST_F(ProjectLoad, PathThatIsNotUtf8) {
    // The byte E9 alone is not valid UTF-8. The hex escape ends at the dot, which is not a hex
    // digit.
    const std::string path = dir.file("caf\xe9.fvx", testing::kMinimalProject);
    SharedProject shared;
    ASSERT_TRUE(load_project_file(*services, shared, path, RememberPath::Yes));
    EXPECT_EQ(shared.lock()->file_path, path);  // the bytes the file system knows
    const auto log = logged();
    ASSERT_EQ(log.size(), 1u);
    // The log takes text, so the bad byte appears there as U+FFFD, written EF BF BD. That altered
    // path would no longer open the file, which is why the project keeps the raw bytes.
    EXPECT_EQ(log[0].params.at("path"), dir.path() + "/caf\xef\xbf\xbd.fvx");
}

TEST_F(ProjectLoad, ConsoleOpenUsesTheManagedProject) {
    auto shared = std::make_shared<SharedProject>();
    // The bridge is given no project, only the shell and the services, so the project has to be
    // registered with the shell before the request.
    shell.states().manage(shared);
    ShellMainThreadBridge bridge(shell, *services);
    const std::string path = dir.file("console.fvx", testing::kMinimalProject);
    ASSERT_TRUE(bridge.request_open_project(path));
    EXPECT_EQ(shared->lock()->file_path, path);
    // The install's refresh, then the one after every main-thread action.
    EXPECT_EQ(neighbours->calls().end()[-2], "refresh " + path + " clean");
    EXPECT_EQ(neighbours->calls().back(), "refresh " + path + " clean items");
    // The load's error text reaches the caller of the bridge unchanged.
    auto bad = bridge.request_open_project(dir.path() + "/nothing.fvx");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "No such file or directory");
}

}  // namespace
}  // namespace ferrovanta::project_load_test
