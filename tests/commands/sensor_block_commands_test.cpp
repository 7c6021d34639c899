// What the sensor and block commands do where the headless program cannot
// reach: a toggle whose event channel is closed, and freeing a block whose
// reserving train is on an active travel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/blocks.h"
#include "commands/dispatch_fixture.h"
#include "commands/dispatcher.h"
#include "event_listener/event_listener.h"
#include "logger/logger.h"
#include "project/shared_project.h"
#include "services/app_neighbours.h"
#include "services/services.h"
#include "services/shell_host.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"
#include "stations/sensor_event.h"
#include "support/small_layout.h"

namespace ferrovanta::sensor_block_commands_test {
namespace {

// The fixture builds a layout of one straight track with a block, a sensor and a train, hands its
// project to the shell as managed state, and registers the block commands on a dispatcher. Tests
// then send a command by name with JSON arguments and look at both sides of the outcome: the
// project, read under its lock through project_, and the project-update events that the fake shell
// recorded. No sensor event channel is set up here, so a test that needs one must manage it
// itself.
class SensorBlockCommands : public ::testing::Test {
protected:
    SensorBlockCommands() {
        a_ = layout_.straight(100);
        block_ = layout_.block("Station", layout_.end(a_, 0), layout_.end(a_, 1));
        sensor_ = layout_.sensor(layout_.at(a_, 10), layout_.at(a_, 20), block_);
        train_ = layout_.train(layout_.at(a_, 50));
        layout_.project().listener = std::make_shared<ShellEventListener>(shell_);
        // Moving the project out leaves layout_ with an emptied one, so the ids and the listener
        // have to be set before this line. From here on, tests must reach the project through
        // project_.
        project_ = std::make_shared<SharedProject>(std::move(layout_.project()));
        shell_.states().manage(project_);
        register_block_commands(dispatcher_);
    }

    std::pair<bool, std::string> call(std::string_view name, std::string args) {
        return testing::call_handled(shell_, dispatcher_, name, std::move(args));
    }
    std::string id_args(std::uint32_t id) { return R"({"id":)" + std::to_string(id) + "}"; }
    // Returns the payloads in the order the shell recorded them. An event without a payload
    // becomes an empty string, so it still counts as an entry.
    std::vector<std::string> updates() const {
        std::vector<std::string> out;
        for (const auto& e : shell_.events_named("project-update")) out.push_back(e.payload.value_or(""));
        return out;
    }

    testing::SmallLayout layout_;
    TrackID a_;
    BlockID block_;
    SensorID sensor_;
    std::uint32_t train_ = 0;
    // Members are built in the order of declaration, so shell_ must stay above services_ and
    // dispatcher_, which receive it when they are constructed. Destruction runs the other way,
    // which takes the dispatcher down before the runtime and services it was given.
    FakeShell shell_;
    std::shared_ptr<SharedProject> project_;
    Services services_{std::make_shared<AppNeighbours>(), std::make_shared<ShellHost>(shell_)};
    TaskRuntime runtime_{1, 1};
    CommandDispatcher dispatcher_{shell_, runtime_, services_};
};

TEST_F(SensorBlockCommands, ToggleOnAClosedChannelFailsAndLogsTheError) {
    // The receiver is moved into an inner scope and dies at its closing brace, while the sender
    // lives on. That gives a managed sender whose sends fail, unlike the next test, where no
    // sender is managed at all.
    auto [sender, receiver] = sensor_event_channel();
    { auto gone = std::move(receiver); }
    shell_.states().manage(std::make_shared<SharedEventTx>(std::move(sender)));
    const std::shared_ptr<Log> log = project_->with([](Project& p) { return p.log; });
    const auto before = log->history();
    // The id of the last entry before the call. Entries above it were written by the toggle, so
    // log lines left by the setup do not disturb the count.
    const std::uint64_t mark = before.empty() ? 0 : before.back().id;

    EXPECT_EQ(call("toggle_sensor", id_args(sensor_.value)),
              (std::pair<bool, std::string>{false, R"("Failed to send simulated sensor event")"}));
    std::vector<LogEntry> logged;
    for (LogEntry& e : log->history())
        if (e.id > mark) logged.push_back(std::move(e));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].severity, Severity::Error);
    EXPECT_EQ(logged[0].source, "Backend");
    EXPECT_EQ(logged[0].key, "log.backend.sim_sensor_failed");
    EXPECT_EQ(logged[0].params, (LogParams{{"error", "sending on a closed channel"}}));
    // The toggle goes through the channel, so a failed send must leave the sensor's own state as
    // it was.
    EXPECT_FALSE(project_->with([&](Project& p) { return p.infra.sensors.get(sensor_)->state; }));
}

// The constructor manages only the project, so the command finds no sender. The expected reply is
// the shell's text for that state and command, wrapped as a JSON string because replies are
// compared in their encoded form.
TEST_F(SensorBlockCommands, ToggleWithoutTheChannelNamesTheState) {
    EXPECT_EQ(call("toggle_sensor", id_args(sensor_.value)),
              (std::pair<bool, std::string>{
                  false, json_string(state_not_managed_text("eventTxState", "toggle_sensor"))}));
}

// The train holds the block; with or without an active travel, in either
// mode, the block ends free and unreserved without an undo step or a dirty
// mark, and only a travelling train is stopped.
TEST_F(SensorBlockCommands, ForceClearCancelsTheReservingTrainsTravel) {
    struct Case {
        std::string name;
        ExecutionMode mode;
        bool travelling;
        std::vector<ExecutionCommand> queued;
        double target_after;
    };
    const std::vector<Case> cases = {
        {"travelling in Normal mode", ExecutionMode::Normal, true, {SetTrainSpeed{train_, 0.0}}, 0.0},
        {"travelling in Simulation", ExecutionMode::Simulation, true, {}, 0.0},
        {"reserving without a travel", ExecutionMode::Normal, false, {}, 80.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // All rows share one project, so whatever a row checks is set again here. Without this, an
        // order or a cleared reservation from one row would leak into the next. The target starts
        // at 80, so a stopped train (0) can be told from an untouched one (80).
        project_->with([&](Project& p) {
            p.mode = k.mode;
            p.pending_commands.clear();
            p.supervisor.active_travels.clear();
            if (k.travelling) p.supervisor.active_travels.emplace(train_, Travel{});
            p.trains.get(train_)->target_speed = 80.0;
            Block& b = *p.infra.blocks.get(block_);
            b.occupied = true;
            b.reserved_by = train_;
            p.dirty = false;
        });
        // Drops the events of earlier rows, so that the count of two below covers this call alone.
        shell_.clear_events();
        EXPECT_EQ(call("force_clear_block", id_args(block_.value)), (std::pair<bool, std::string>{true, "null"}));
        project_->with([&](Project& p) {
            const Block& b = *p.infra.blocks.get(block_);
            EXPECT_FALSE(b.occupied);
            EXPECT_EQ(b.reserved_by, std::nullopt);
            EXPECT_TRUE(p.supervisor.active_travels.empty());
            EXPECT_EQ(p.pending_commands, k.queued);
            EXPECT_EQ(p.trains.get(train_)->target_speed, k.target_after);
            EXPECT_TRUE(p.undo_stack.empty());
            EXPECT_FALSE(p.dirty);
        });
        // The occupancy first, then the reservation.
        const std::string path = R"({"path":"infra.blocks.entities.)" + std::to_string(block_.value) + R"(")";
        std::vector<std::string> blocks;
        for (const std::string& u : updates())
            if (u.rfind(path, 0) == 0) blocks.push_back(u);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_NE(blocks[0].find(R"("occupied":false)"), std::string::npos);
        EXPECT_NE(blocks[0].find(R"("reserved_by":)" + std::to_string(train_)), std::string::npos);
        EXPECT_NE(blocks[1].find(R"("reserved_by":null)"), std::string::npos);
    }
}

}  // namespace
}  // namespace ferrovanta::sensor_block_commands_test
