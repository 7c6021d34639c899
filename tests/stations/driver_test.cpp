/*
 * Checks what the station drivers share: the connection status over time, the naming and gating of
 * worker threads, and the step from a configuration to a running station. Time comes from a
 * ManualClock, so tests move it instead of waiting. A worker's thread is started first but runs
 * its body after open_gate; destroying the worker requests the stop. The StationJournal records
 * these steps from the threads involved, so their order can be compared.
 */
#include <gtest/gtest.h>

#include "stations/driver_station.h"
#include "support/manual_clock.h"
#include "support/recording_station.h"

namespace ferrovanta::driver_test {
namespace {

using namespace std::chrono_literals;
using testing::FailingThreadLauncher;
using testing::ManualClock;
using testing::StationJournal;

CommandStationConfig z21(std::string id) { return {std::move(id), Z21Station{"192.168.0.111", 21105}}; }

TEST(ConnectionStatus, FollowsTheTimeoutFromCreationAndFromTheLastReception) {
    ManualClock clock;
    DriverState state(z21("z21"), clock, std::nullopt);
    const auto t0 = state.created;
    struct Case {
        std::chrono::milliseconds at;
        ConnectionStatus expected;
    };
    // Never heard from: connecting for the first three seconds only.
    for (const Case& c : {Case{-5ms, ConnectionStatus::Connecting}, Case{0ms, ConnectionStatus::Connecting},
                          Case{2999ms, ConnectionStatus::Connecting}, Case{3000ms, ConnectionStatus::Offline},
                          Case{60000ms, ConnectionStatus::Offline}}) {
        // The limit itself is already too late: 2999 ms is connecting, 3000 ms is offline. A time
        // before creation, -5 ms, still counts as connecting.
        EXPECT_EQ(connection_status(state, t0 + c.at), c.expected) << c.at.count();
    }

    // Ten seconds of silence would mean offline. One reception brings the state online, and from
    // then on the three seconds count from that moment instead of from creation.
    clock.advance(10000ms);
    state.mark_received();
    const auto heard = t0 + 10000ms;
    ASSERT_EQ(state.last_received(), heard);
    for (const Case& c : {Case{-1ms, ConnectionStatus::Online}, Case{2900ms, ConnectionStatus::Online},
                          Case{2999ms, ConnectionStatus::Online}, Case{3000ms, ConnectionStatus::Offline}}) {
        EXPECT_EQ(connection_status(state, heard + c.at), c.expected) << c.at.count();
    }
    // connection_status is given a time, while status() reads the clock. 2900 ms is still online,
    // and another 100 ms reaches the limit of 3000.
    clock.advance(2900ms);
    EXPECT_EQ(state.status(), ConnectionStatus::Online);
    clock.advance(100ms);
    EXPECT_EQ(state.status(), ConnectionStatus::Offline);
}

TEST(ConnectionStatus, TakesTheTimeoutOfTheState) {
    ManualClock clock;
    // The second duration is the timeout, as the change between 49 and 50 ms shows.
    DriverState state(z21("z21"), clock, std::nullopt, DriverTiming{20ms, 50ms});
    EXPECT_EQ(connection_status(state, state.created + 49ms), ConnectionStatus::Connecting);
    EXPECT_EQ(connection_status(state, state.created + 50ms), ConnectionStatus::Offline);
}

TEST(ThreadName, KeepsFifteenBytesWithoutSplittingACharacter) {
    // Linux keeps 15 bytes of a thread name besides the closing null byte.
    EXPECT_EQ(thread_name_for("z21-z21"), "z21-z21");
    EXPECT_EQ(thread_name_for("ecos-main-station"), "ecos-main-stati");
    // "lenz-x" takes 6 bytes and each é takes 2. Four of them end at byte 14, and a fifth would
    // end at 16, so the name stays one byte short of the limit.
    EXPECT_EQ(thread_name_for("lenz-x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
              "lenz-x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    // Here 5 bytes and three euro signs of 3 bytes make 14; a fourth sign would make 17.
    EXPECT_EQ(thread_name_for("lenz-\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"),
              "lenz-\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    // The name is built from the station's kind and its id.
    EXPECT_EQ(station_thread_name({"yard", LenzStation{"/dev/ttyUSB0", std::nullopt}}), "lenz-yard");
    EXPECT_EQ(station_thread_name({"e", EcosStation{"h", 15471}}), "ecos-e");
}

TEST(StationWorker, RunsItsBodyOnlyOnceTheGateIsOpen) {
    auto journal = std::make_shared<StationJournal>();
    std::stop_source stop;
    auto worker = StationWorker::start("lenz-gate", stop, [&](std::stop_token) { journal->add("ran"); });
    ASSERT_TRUE(worker);
    // The worker exists but waits at the gate, so the journal stays empty.
    EXPECT_TRUE(journal->lines().empty());
    worker->open_gate();
    EXPECT_TRUE(journal->await("ran"));

    // Stopped at the gate, a worker ends without running its body.
    std::stop_source never;
    {
        auto unused = StationWorker::start("z21-never", never, [&](std::stop_token) { journal->add("never"); });
        ASSERT_TRUE(unused);
    }
    // Leaving the block destroyed the worker, which requested the stop and so released it from the
    // gate.
    EXPECT_TRUE(never.stop_requested());
    EXPECT_EQ(journal->lines(), std::vector<std::string>{"ran"});
}

TEST(StationKinds, BuildsByKindAndNamesTheThreadError) {
    ManualClock clock;
    auto journal = std::make_shared<StationJournal>();
    StationKinds kinds(clock);
    kinds.add(StationKind::Z21, testing::recording_station_builder(journal));

    // No builder was added for Lenz. That is a success holding a null pointer, not an error, so a
    // caller has to test both, as is done for the next station.
    auto none = kinds.build({"l", LenzStation{"/dev/ttyS0", 3}});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, nullptr);

    auto built = kinds.build(z21("main"));
    ASSERT_TRUE(built && *built);
    EXPECT_EQ((*built)->station_statuses(),
              (std::map<std::string, ConnectionStatus>{{"main", ConnectionStatus::Connecting}}));
    (*built)->open_gate();
    EXPECT_TRUE(journal->await("run main z21-main"));
    // Destroying the station stops its worker and waits for it to end, so the journal is complete
    // when it is read on the next line.
    built->reset();
    EXPECT_EQ(journal->lines(), (std::vector<std::string>{"build main", "run main z21-main", "stop main", "end main"}));

    // Refuses to start threads, so the build returns an error made of the station kind and the
    // system's reason.
    FailingThreadLauncher failing;
    StationKinds broken(clock, failing);
    broken.add(StationKind::Lenz, testing::recording_station_builder(journal));
    auto failed = broken.build({"yard", LenzStation{"/dev/ttyUSB0", std::nullopt}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot start the Lenz thread: Resource temporarily unavailable");
}

}  // namespace
}  // namespace ferrovanta::driver_test
