/*
 * Checks what changing the execution or interaction mode does to a project besides storing the
 * mode: restarting the station, queueing speeds and actuator states, cancelling travels,
 * refreshing sensors and telling the page. The fixture manages a project on a fake shell and puts
 * a recorder in the place of the neighbours. A command sent by name then leaves its traces in
 * pending_commands, the log, the project-update events and the recorder's lists, which the tests
 * read back. The last test calls the request functions from a second thread, which needs the main
 * thread to keep running pending tasks.
 */
#include "commands/modes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch_fixture.h"
#include "commands/dispatcher.h"
#include "commands/state_keys.h"
#include "event_listener/event_listener.h"
#include "i18n/translate.h"
#include "logger/logger.h"
#include "services/neighbours.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "shell/fake_shell.h"
#include "shell/native_texts.h"
#include "shell/task_runtime.h"
#include "support/recording_station.h"

namespace ferrovanta::modes_test {
namespace {

// A station handle that counts its own release, so that a restart shows even
// when the replacement is another null station.
struct Releases {
    int count = 0;
};

class CountedStation : public NullStation {
public:
    explicit CountedStation(Releases& releases) : releases_(releases) {}
    // Replacing the project's station destroys the old one, and that is what gets counted.
    ~CountedStation() override { ++releases_.count; }

private:
    // Must outlive the station, which writes to it while it is being destroyed.
    Releases& releases_;
};

// Records what a mode change asks of the sensors and the stations.
class RecordingNeighbours : public ProjectNeighbours {
public:
    // One call for simulated sensors: the project's mode at that moment and the thread the call
    // ran on.
    struct SensorRefresh {
        ExecutionMode mode;
        std::thread::id thread;
    };

    // Stations note their id in `started` when built and count their release.
    explicit RecordingNeighbours(Releases& releases) {
        // The project's last station goes after the neighbours.
        testing::add_recording_kinds(kinds_, [this, &releases](const std::string& line) {
            // "build " is six characters long, so "build first" leaves the id "first".
            if (line.starts_with("build ")) started.push_back(line.substr(6));
            // Counts in the outer object and touches no member, because a stop line can still come
            // when this recorder is gone.
            if (line.starts_with("stop ")) ++releases.count;
        });
    }

    // Takes a note and leaves the sensors as they are.
    void simulate_sensors_from_trains(Project& project) override {
        sensor_refreshes.push_back({project.mode, std::this_thread::get_id()});
    }
    const StationKinds& station_kinds() override { return kinds_; }

    std::vector<SensorRefresh> sensor_refreshes;
    std::vector<std::string> started;

private:
    StationKinds kinds_;
};

// Writes the speed straight into the struct, so preparing a train queues no order that pending()
// would show.
Train train_at(std::uint32_t id, double target_speed) {
    Train t;
    t.id = id;
    t.name = "T" + std::to_string(id);
    t.target_speed = target_speed;
    return t;
}

// The same number serves as actuator id and track id; the tests add no track for it.
Actuator actuator(std::uint32_t id, std::string state) {
    Actuator a;
    a.id = ActuatorID(id);
    a.track_id = TrackID(id);
    a.state = std::move(state);
    return a;
}

// Keys alone are enough to see whether a command added a line to the log.
std::vector<std::string> log_keys(const Log& log) {
    std::vector<std::string> keys;
    for (const auto& e : log.history()) keys.push_back(e.key);
    return keys;
}

// The project gets a listener on the fake shell and the services' own log, so what a command tells
// the page and what it logs can both be read back from the fixture.
class ModeCommandsTest : public ::testing::Test {
protected:
    ModeCommandsTest() {
        shell_.states().manage(project_);
        register_mode_commands(dispatcher_);
        with_project([&](Project& p) {
            p.listener = std::make_shared<ShellEventListener>(shell_);
            // Shares the services' log with the project, which is why the tests find the project's
            // lines in services_.log().
            p.log = services_.shared_log();
        });
        refresh_host(services_, *project_);  // the title the start-up sets
    }

    // Drops what f returns; tests that need a result call project_->with themselves.
    template <class F>
    void with_project(F&& f) {
        project_->with(std::forward<F>(f));
    }

    // What the command left for the main thread has run by the time this returns, so events and
    // the title can be read at once.
    std::pair<bool, std::string> call(std::string_view name, std::string args) {
        return testing::call_handled(shell_, dispatcher_, name, std::move(args));
    }

    // The values sent for one path, oldest first and still as JSON:
    // {"path":"mode","value":"Normal"} gives "Normal" with its quotes.
    std::vector<std::string> updates(std::string_view path) const {
        std::vector<std::string> values;
        // The quote after the path makes the match exact, so "mode" does not pick up a longer path
        // that starts the same.
        const std::string prefix = R"({"path":")" + std::string(path) + R"(","value":)";
        for (const auto& e : shell_.events_named("project-update")) {
            // value_or returns a temporary, and binding it to a const reference keeps it alive for
            // this round of the loop.
            const std::string& payload = e.payload.value_or("");
            // The prefix test comes first: it fails for an empty payload, on which back() must not
            // be called.
            if (payload.rfind(prefix, 0) == 0 && payload.back() == '}') {
                // The last 1 takes off the object's closing brace.
                values.push_back(payload.substr(prefix.size(), payload.size() - prefix.size() - 1));
            }
        }
        return values;
    }

    // The trains whose active travel went, in the order the page heard it.
    std::vector<std::string> removed_travels() const {
        std::vector<std::string> trains;
        const std::string prefix = R"({"path":"travels.active.entities.)";
        for (const auto& e : shell_.events_named("project-update")) {
            const std::string& payload = e.payload.value_or("");
            // A null value is how a removal reads. The train's id is the text between the prefix
            // and the next quote, so travels.active.entities.5 gives "5".
            if (payload.rfind(prefix, 0) == 0 && payload.ends_with(R"(,"value":null})"))
                trains.push_back(payload.substr(prefix.size(), payload.find('"', prefix.size()) - prefix.size()));
        }
        return trains;
    }

    // Returns a copy, which stays as it is when a later command changes the queue.
    std::vector<ExecutionCommand> pending() {
        return project_->with([](Project& p) { return p.pending_commands; });
    }

    // First in, last out: the project's station counts into it when released.
    Releases releases_;
    FakeShell shell_;
    std::shared_ptr<SharedProject> project_ = std::make_shared<SharedProject>();
    // Declared after the project, so it is destroyed first, and a station that the project still
    // holds is released without it.
    std::shared_ptr<RecordingNeighbours> neighbours_ = std::make_shared<RecordingNeighbours>(releases_);
    Services services_{neighbours_, std::make_shared<ShellHost>(shell_)};
    TaskRuntime runtime_{1, 1};
    CommandDispatcher dispatcher_{shell_, runtime_, services_};
};

// A fresh project starts in Simulation and Edit. The fields are then set directly, which shows
// that the getters read the project itself.
TEST_F(ModeCommandsTest, GettersReplyTheStoredWords) {
    EXPECT_EQ(call("get_execution_mode", "{}"), (std::pair<bool, std::string>{true, R"("Simulation")"}));
    EXPECT_EQ(call("get_interaction_mode", "{}"), (std::pair<bool, std::string>{true, R"("Edit")"}));
    with_project([](Project& p) {
        p.mode = ExecutionMode::Normal;
        p.interaction_mode = InteractionMode::Auto;
    });
    EXPECT_EQ(call("get_execution_mode", "{}").second, R"("Normal")");
    EXPECT_EQ(call("get_interaction_mode", "{}").second, R"("Auto")");
}

TEST(ModeCommandsWithoutProject, EveryCommandAnswersTheStateNotManagedText) {
    FakeShell shell;
    TaskRuntime runtime{1, 1};
    CommandDispatcher dispatcher{shell, runtime};
    register_mode_commands(dispatcher);
    for (const char* name : {"get_execution_mode", "get_interaction_mode", "set_execution_mode", "set_interaction_mode"}) {
        std::pair<bool, std::string> reply;
        // "Edit" is not an execution mode, yet set_execution_mode also answers with the missing
        // state: the state is looked up before the argument is read.
        dispatcher.invoke(name, R"({"mode":"Edit"})", [&](bool ok, std::string v) { reply = {ok, std::move(v)}; });
        EXPECT_FALSE(reply.first) << name;
        EXPECT_EQ(reply.second, json_string(state_not_managed_text(kProjectState, name))) << name;
    }
}

TEST_F(ModeCommandsTest, NormalResendsEverySpeedAndActuatorStateAndMarksTheProjectDirty) {
    with_project([](Project& p) {
        // Trains and actuators go in out of order, so that the ascending ids expected below are
        // not just the order of insertion.
        p.trains.insert_entity(4, train_at(4, 80.0));
        p.trains.insert_entity(2, train_at(2, 0.0));
        for (auto [id, state] : {std::pair{9u, "Diverging"}, {1u, "Straight"}, {5u, "Left"}}) {
            p.infra.actuators.insert_entity(ActuatorID(id), actuator(id, state));
        }
        // The id appears in the recorder's started list once Normal builds this station.
        p.hardware.command_stations.front().id = "first";
        p.file_path = "/layouts/garden.fvx";
    });

    EXPECT_EQ(call("set_execution_mode", R"({"mode":"Normal"})"), (std::pair<bool, std::string>{true, "null"}));

    // Trains come before actuators, both by ascending id. Train 2 stands still and gets its 0.0
    // all the same, because Normal sends the whole state and not just what moves.
    EXPECT_EQ(pending(), (std::vector<ExecutionCommand>{
                             SetTrainSpeed{2, 0.0}, SetTrainSpeed{4, 80.0},
                             SwitchActuator{ActuatorID(1), "Straight"}, SwitchActuator{ActuatorID(5), "Left"},
                             SwitchActuator{ActuatorID(9), "Diverging"}}));
    const auto log = services_.log().history();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().key, "log.project.sync_hardware");
    EXPECT_EQ(log.back().source, "Project");
    EXPECT_TRUE(log.back().params.empty());
    EXPECT_EQ(neighbours_->started, (std::vector<std::string>{"first"}));
    // Simulated sensors belong to Simulation; Normal does not ask for them.
    EXPECT_TRUE(neighbours_->sensor_refreshes.empty());
    EXPECT_EQ(updates("mode"), (std::vector<std::string>{R"("Normal")"}));
    EXPECT_TRUE(project_->with([](Project& p) { return p.dirty && p.mode == ExecutionMode::Normal; }));
    // The title is expected with the dirty flag set, so the host must be refreshed after the mode
    // change has marked the project.
    EXPECT_EQ(shell_.title(), window_title_text(kEnglish, std::string("/layouts/garden.fvx"), true));
    EXPECT_EQ(call("get_execution_mode", "{}").second, R"("Normal")");
}

TEST_F(ModeCommandsTest, EverySettingRestartsTheStationEvenWhenTheModeIsUnchanged) {
    for (int round = 1; round <= 2; ++round) {
        with_project([&](Project& p) {
            // Put in again for each round, since the station that replaces it is not a counted
            // one.
            p.command_station = std::make_unique<CountedStation>(releases_);
            p.dirty = false;
        });
        EXPECT_EQ(call("set_execution_mode", R"({"mode":"Simulation"})").second, "null");
        // One release per round: setting the mode that is already set still replaces the station,
        // and does so once.
        EXPECT_EQ(releases_.count, round);
        EXPECT_TRUE(project_->with([](Project& p) {
            return p.dirty && dynamic_cast<CountedStation*>(p.command_station.get()) == nullptr;
        }));
    }
    ASSERT_EQ(neighbours_->sensor_refreshes.size(), 2u);
    EXPECT_EQ(neighbours_->sensor_refreshes[0].mode, ExecutionMode::Simulation);
    EXPECT_TRUE(neighbours_->started.empty());
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(updates("mode").size(), 2u);

    // Normal twice: a new driver each time, the previous one released.
    call("set_execution_mode", R"({"mode":"Normal"})");
    call("set_execution_mode", R"({"mode":"Normal"})");
    EXPECT_EQ(neighbours_->started.size(), 2u);
    // Two counted stations from the rounds above, plus the station of the first Normal when the
    // second one replaced it. The null station in between does not count, and the last station is
    // still in use.
    EXPECT_EQ(releases_.count, 3);
}

TEST_F(ModeCommandsTest, ExecutionModeWordsAndTheirErrors) {
    struct Case {
        const char* args;
        // A null reply on a failing case means that its wording is not checked.
        const char* reply;  // the reply, or the error text when `ok` is false
        bool ok;
        // After a refusal this is the mode of the case before, so the cases depend on their order.
        ExecutionMode stored;
    };
    // Mixed is accepted and stored as Normal, and a word may also come as an object with that one
    // key and null. Words are case-sensitive: "normal" is refused.
    const Case cases[] = {
        {R"({"mode":"Mixed"})", "null", true, ExecutionMode::Normal},
        {R"({"mode":{"Simulation":null}})", "null", true, ExecutionMode::Simulation},
        {R"({"mode":"Normal"})", "null", true, ExecutionMode::Normal},
        {R"({"mode":"Hybrid"})",
         R"("invalid args `mode` for command `set_execution_mode`: unknown variant `Hybrid`, expected one of `Mixed`, `Normal`, `Simulation`")",
         false, ExecutionMode::Normal},
        {R"({"mode":"normal"})", nullptr, false, ExecutionMode::Normal},
        {R"({"mode":3})", nullptr, false, ExecutionMode::Normal},
        {R"({})", R"("invalid args `mode` for command `set_execution_mode`: command set_execution_mode missing required key mode")",
         false, ExecutionMode::Normal},
    };
    std::size_t events = 0;
    for (const auto& c : cases) {
        auto [ok, reply] = call("set_execution_mode", c.args);
        EXPECT_EQ(ok, c.ok) << c.args;
        if (c.reply) {
            EXPECT_EQ(reply, c.reply) << c.args;
        }
        if (c.ok) ++events;
        EXPECT_EQ(project_->with([](Project& p) { return p.mode; }), c.stored) << c.args;
        // The events add up over the cases, so a refused word must leave the count where it was.
        EXPECT_EQ(updates("mode").size(), events) << c.args;
    }
}

TEST_F(ModeCommandsTest, InteractionModeWordsAndTheirErrorsAndNoDirtyFlag) {
    const std::string title_before = shell_.title();
    EXPECT_EQ(call("set_interaction_mode", R"({"mode":{"Manual":null}})").second, "null");
    auto [ok, reply] = call("set_interaction_mode", R"({"mode":"Drive"})");
    EXPECT_FALSE(ok);
    EXPECT_EQ(reply,
              R"("invalid args `mode` for command `set_interaction_mode`: unknown variant `Drive`, expected one of `Edit`, `Manual`, `Auto`")");
    EXPECT_FALSE(call("set_interaction_mode", R"({"mode":null})").first);
    EXPECT_EQ(call("get_interaction_mode", "{}").second, R"("Manual")");
    // One event for the one accepted call; the two refused ones told the page nothing.
    EXPECT_EQ(updates("interaction_mode"), (std::vector<std::string>{R"("Manual")"}));
    // Unlike the execution mode, the interaction mode does not count as a change to the project,
    // so the title stays too.
    EXPECT_FALSE(project_->with([](Project& p) { return p.dirty; }));
    EXPECT_EQ(shell_.title(), title_before);
}

// Starts in Auto with three moving trains, each with an active travel. The mode is set on the
// field, so no command has run before the test's own.
class LeavingAuto : public ModeCommandsTest {
protected:
    LeavingAuto() {
        with_project([](Project& p) {
            p.interaction_mode = InteractionMode::Auto;
            // Inserted out of order on purpose of the removal check, which expects 3, 5, 7.
            for (std::uint32_t id : {7u, 3u, 5u}) {
                p.trains.insert_entity(id, train_at(id, 60.0));
                p.supervisor.active_travels[id] = Travel{};
            }
        });
    }
};

TEST_F(LeavingAuto, ToManualCancelsEveryActiveTravelAndLogsTheCount) {
    EXPECT_EQ(call("set_interaction_mode", R"({"mode":"Manual"})").second, "null");
    EXPECT_EQ(removed_travels(), (std::vector<std::string>{"3", "5", "7"}));
    const auto log = services_.log().history();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().key, "log.execution.travels_cancelled_leaving_auto");
    // Log parameters are texts, so the three cancelled travels are counted as "3".
    EXPECT_EQ(log.back().params, (LogParams{{"count", "3"}}));
    EXPECT_EQ(log.back().source, "Supervisor");
    project_->with([](Project& p) {
        EXPECT_TRUE(p.supervisor.active_travels.empty());
        // Simulation: the travels end without any order to the hardware.
        EXPECT_TRUE(p.pending_commands.empty());
        EXPECT_EQ(p.trains.get(5)->target_speed, 0.0);
    });
    EXPECT_EQ(updates("travels.active.entities.5"), (std::vector<std::string>{"null"}));
    EXPECT_EQ(updates("interaction_mode"), (std::vector<std::string>{R"("Manual")"}));
    // In Simulation the change of mode refreshes the sensors once, not once per cancelled travel.
    EXPECT_EQ(neighbours_->sensor_refreshes.size(), 1u);
}

TEST_F(LeavingAuto, ToEditInNormalCancelsTheTravelsFirstThenStopsTheTrainsStillMoving) {
    with_project([](Project& p) {
        p.mode = ExecutionMode::Normal;
        // Leaves three different trains: 3 with a travel and moving, 5 without a travel and with a
        // NaN speed, 7 without a travel and standing.
        p.supervisor.active_travels.erase(7);
        p.supervisor.active_travels.erase(5);
        p.trains.get(7)->target_speed = 0.0;
        // NaN != 0.0 is true while NaN > 0.0 is false, so this train tells the two ways of asking
        // for movement apart.
        p.trains.get(5)->target_speed = std::numeric_limits<double>::quiet_NaN();
    });
    call("set_interaction_mode", R"({"mode":"Edit"})");
    EXPECT_EQ(removed_travels(), (std::vector<std::string>{"3"}));
    EXPECT_EQ(services_.log().history().back().params, (LogParams{{"count", "1"}}));
    // Train 3 is stopped by its cancelled travel; 5 (NaN counts as moving) by
    // entering Edit; 7 stands already.
    EXPECT_EQ(pending(), (std::vector<ExecutionCommand>{SetTrainSpeed{3, 0.0}, SetTrainSpeed{5, 0.0}}));
    project_->with([](Project& p) {
        for (std::uint32_t id : {3u, 5u, 7u}) EXPECT_EQ(p.trains.get(id)->target_speed, 0.0) << id;
    });
    // The project is in Normal, where no sensors are simulated.
    EXPECT_TRUE(neighbours_->sensor_refreshes.empty());
}

TEST_F(LeavingAuto, AutoToAutoOnlyTellsThePageAndRefreshesTheSensors) {
    // Taken before the call and compared after it, so lines that are in the log already do not
    // matter.
    const auto log_before = log_keys(services_.log());
    call("set_interaction_mode", R"({"mode":"Auto"})");
    EXPECT_TRUE(removed_travels().empty());
    EXPECT_EQ(log_keys(services_.log()), log_before);
    // Auto was not left, so all three travels go on.
    EXPECT_EQ(project_->with([](Project& p) { return p.supervisor.active_travels.size(); }), 3u);
    EXPECT_EQ(updates("interaction_mode"), (std::vector<std::string>{R"("Auto")"}));
    EXPECT_EQ(neighbours_->sensor_refreshes.size(), 1u);
}

TEST_F(ModeCommandsTest, EnteringEditStopsMovingTrainsOnlyInNormalMode) {
    struct Case {
        ExecutionMode exec;
        InteractionMode from;
        bool stops;
    };
    const Case cases[] = {
        {ExecutionMode::Normal, InteractionMode::Manual, true},
        {ExecutionMode::Simulation, InteractionMode::Manual, false},
        {ExecutionMode::Normal, InteractionMode::Edit, false},  // already editing
    };
    for (const auto& c : cases) {
        with_project([&](Project& p) {
            p.mode = c.exec;
            p.interaction_mode = c.from;
            // The queue outlives a round of the loop; without this the order from the first case
            // would show up in the second.
            p.pending_commands.clear();
            // Uses the same id each time and so puts the train back to 120.0 after the first case
            // has stopped it.
            p.trains.insert_entity(1, train_at(1, 120.0));
        });
        call("set_interaction_mode", R"({"mode":"Edit"})");
        const auto expected = c.stops ? std::vector<ExecutionCommand>{SetTrainSpeed{1, 0.0}} : std::vector<ExecutionCommand>{};
        EXPECT_EQ(pending(), expected) << execution_mode_name(c.exec) << " from " << interaction_mode_name(c.from);
        // A train that is not stopped keeps its target speed, so the check covers the project as
        // well as the queue.
        EXPECT_EQ(project_->with([](Project& p) { return p.trains.get(1)->target_speed; }), c.stops ? 0.0 : 120.0);
    }
    EXPECT_TRUE(removed_travels().empty());
}

TEST_F(ModeCommandsTest, TheConsoleRunsBothBodiesOnTheMainThread) {
    std::optional<Result<void>> exec, interaction;
    // Tells the main thread when to stop looping. The two results are read after join(), which
    // makes the console thread's writes visible here.
    std::atomic<bool> done{false};
    std::thread console([&] {
        exec = request_execution_mode(shell_, services_, *project_, ExecutionMode::Simulation);
        interaction = request_interaction_mode(shell_, services_, *project_, InteractionMode::Manual);
        done = true;
    });
    // The requests wait until their bodies have run on the main thread, so joining at once would
    // leave both threads waiting for each other.
    while (!done) {
        shell_.run_pending();
        std::this_thread::yield();
    }
    console.join();
    EXPECT_TRUE(exec->has_value());
    EXPECT_TRUE(interaction->has_value());
    ASSERT_EQ(neighbours_->sensor_refreshes.size(), 2u);
    // The recorder noted the thread of each refresh: both ran here and not on the console thread.
    // There are two because the project stays in Simulation for both requests.
    for (const auto& refresh : neighbours_->sensor_refreshes) EXPECT_EQ(refresh.thread, std::this_thread::get_id());
    EXPECT_EQ(updates("interaction_mode"), (std::vector<std::string>{R"("Manual")"}));

    // With the main loop over, a request is refused instead of waiting, so the thread below can be
    // joined without running pending tasks.
    shell_.end_main_loop();
    std::optional<Result<void>> refused;
    std::thread([&] { refused = request_interaction_mode(shell_, services_, *project_, InteractionMode::Auto); }).join();
    ASSERT_FALSE(refused->has_value());
    // Compares the beginning alone, as the reason after the colon is not fixed here.
    EXPECT_EQ(refused->error().rfind("cannot reach the app's main thread: ", 0), 0u) << refused->error();
    // The refused request changed nothing, and Manual from the earlier one is still stored.
    EXPECT_EQ(call("get_interaction_mode", "{}").second, R"("Manual")");
}

}  // namespace
}  // namespace ferrovanta::modes_test
