// Which station a project runs and in what order stations are swapped, with a
// station kind that records what happens to its stations.
#include <gtest/gtest.h>

#include "commands/modes.h"
#include "logger/logger.h"
#include "services/neighbours.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "shell/fake_shell.h"
#include "support/manual_clock.h"
#include "support/recording_station.h"

namespace ferrovanta::restart_test {
namespace {

using testing::StationJournal;
using Lines = std::vector<std::string>;

// Hands restart_command_station a set of recording kinds, so a restart builds stations that write
// to the journal. The callback holds its own shared_ptr to the journal, which therefore lives at
// least as long as these kinds hold the callback.
class StationNeighbours : public ProjectNeighbours {
public:
    StationNeighbours(Clock& clock, ThreadLauncher& threads, std::shared_ptr<StationJournal> journal)
        : kinds_(clock, threads) {
        testing::add_recording_kinds(kinds_, [journal](std::string line) { journal->add(std::move(line)); });
    }
    const StationKinds& station_kinds() override { return kinds_; }

private:
    StationKinds kinds_;
};

class StationRestart : public ::testing::Test {
protected:
    // Threads come from the system unless a derived fixture passes its own launcher. The launcher
    // is taken by reference and must outlive the fixture.
    explicit StationRestart(ThreadLauncher& threads = system_thread_launcher())
        : neighbours_(std::make_shared<StationNeighbours>(clock_, threads, journal_)) {}

    // Restarts in Normal mode with `stations`; waits for the new worker.
    void restart_normal(std::vector<CommandStationConfig> stations, const std::string& expect_run,
                        std::size_t times = 1) {
        // Mode and stations must be in the project before the restart, which takes both from it.
        project_.mode = ExecutionMode::Normal;
        project_.hardware.command_stations = std::move(stations);
        restart_command_station(*neighbours_, project_);
        // `times` counts the matching lines since the journal was last cleared, not since this
        // restart. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(journal_->await(expect_run, times)) << expect_run;
    }

    // The declaration order matters: clock_ and journal_ must exist before the constructor builds
    // neighbours_ from them. Destruction runs the other way, so project_ and its running station
    // go before the journal and the clock.
    testing::ManualClock clock_;
    std::shared_ptr<StationJournal> journal_ = std::make_shared<StationJournal>();
    std::shared_ptr<StationNeighbours> neighbours_;
    Project project_ = create_default_project();
};

TEST_F(StationRestart, NormalModeRunsOnlyTheFirstStationOnANamedWorker) {
    // Two stations are configured, but the journal must show no "build main": the second entry is
    // not even built. The worker's name joins the kind and the station's name, here "lenz-yard".
    restart_normal({{"yard", LenzStation{"/dev/ttyUSB0", 3}}, {"main", Z21Station{"10.0.0.2", 21105}}},
                   "run yard lenz-yard");
    EXPECT_EQ(journal_->lines(), (Lines{"build yard", "run yard lenz-yard"}));
    EXPECT_EQ(project_.command_station->station_statuses(),
              (std::map<std::string, ConnectionStatus>{{"yard", ConnectionStatus::Connecting}}));
    const auto* driver = dynamic_cast<const DriverStation*>(project_.command_station.get());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->state().config, (CommandStationConfig{"yard", LenzStation{"/dev/ttyUSB0", 3}}));

    // A file may hold no station at all: the default Z21 runs.
    journal_->clear();
    // The default station's kind and name are both z21, hence the worker name "z21-z21".
    restart_normal({}, "run z21 z21-z21");
    driver = dynamic_cast<const DriverStation*>(project_.command_station.get());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->state().config, default_command_stations().front());
}

TEST_F(StationRestart, TheOldStationStopsBeforeTheNewWorkerPassesItsGate) {
    restart_normal({{"a", EcosStation{"10.0.0.3", 15471}}}, "run a ecos-a");
    // Changed, then unchanged: each restart replaces the station.
    restart_normal({{"b", Z21Station{"10.0.0.2", 21105}}}, "run b z21-b");
    // The journal already holds one "run b z21-b" from the restart before. Waiting for a single
    // line would return at once, before the new worker had run.
    restart_normal({{"b", Z21Station{"10.0.0.2", 21105}}}, "run b z21-b", 2);
    // Each swap builds the new station first, then stops the old one and waits for its worker to
    // end, and then lets the new worker run. Two workers are thus never active together, even when
    // the configuration is the same.
    EXPECT_EQ(journal_->lines(), (Lines{"build a", "run a ecos-a", "build b", "stop a", "end a", "run b z21-b",
                                        "build b", "stop b", "end b", "run b z21-b"}));
}

TEST_F(StationRestart, ModeChangesSwapTheStationBothWays) {
    SharedProject shared(create_default_project());
    ASSERT_TRUE(apply_execution_mode(*neighbours_, shared, ExecutionMode::Normal));
    ASSERT_TRUE(journal_->await("run z21 z21-z21"));
    EXPECT_NE(dynamic_cast<const DriverStation*>(shared.lock()->command_station.get()), nullptr);

    ASSERT_TRUE(apply_execution_mode(*neighbours_, shared, ExecutionMode::Simulation));
    // Nothing is awaited here, so the old worker must have ended by the time apply_execution_mode
    // returns. The NullStation that takes over leaves no line in the journal.
    EXPECT_EQ(journal_->lines(), (Lines{"build z21", "run z21 z21-z21", "stop z21", "end z21"}));
    EXPECT_NE(dynamic_cast<const NullStation*>(shared.lock()->command_station.get()), nullptr);
}

class StationRestartWithoutThreads : public StationRestart {
protected:
    StationRestartWithoutThreads() : StationRestart(failing_) {}
    // Static because the base constructor takes the launcher by reference before any member of
    // this derived class would be constructed.
    static testing::FailingThreadLauncher failing_;
};
testing::FailingThreadLauncher StationRestartWithoutThreads::failing_;

TEST_F(StationRestartWithoutThreads, KeepsTheOldStationAndLogsTheError) {
    auto kept = std::make_unique<testing::FixedStation>();
    // Ownership moves into the project on the next line, so the plain pointer is kept to recognise
    // the same object after the failed restart.
    const CommandStation* old = kept.get();
    project_.command_station = std::move(kept);
    project_.mode = ExecutionMode::Normal;
    restart_command_station(*neighbours_, project_);

    EXPECT_EQ(project_.command_station.get(), old);
    // The new station is built before its thread is requested, so "build z21" appears without a
    // "run". The old station is stopped only once the new thread exists, which is why it survives
    // the failure.
    EXPECT_EQ(journal_->lines(), (Lines{"build z21"}));
    const auto log = project_.log->history();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().severity, Severity::Error);
    EXPECT_EQ(log.back().source, "System");
    EXPECT_EQ(log.back().message, "cannot start the Z21 thread: Resource temporarily unavailable");
}

}  // namespace
}  // namespace ferrovanta::restart_test
