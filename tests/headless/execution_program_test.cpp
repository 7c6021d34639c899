// The execution step inside the headless program: what it pushes to the page
// at start and after a project with trains is opened.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "project/project.h"
#include "support/headless_program.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::execution_program_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::SmallLayout;
using Event = testing::ProgramEvent;
using Program = testing::HeadlessProgram;

// The exact comparisons below rest on this filter: the program's other events are dropped, so they
// can neither fail a test nor count towards a wait.
const std::set<std::string> kStepValues = {"stationStatus", "trackPower", "stationDetails", "missingLocomotives",
                                           "autoSpeeds"};

// The step's station and speed values among the events, in order.
std::vector<Event> step_values(const std::vector<Event>& events) {
    std::vector<Event> out;
    for (const Event& e : events) {
        if (kStepValues.count(e.first)) out.push_back(e);
    }
    return out;
}

// Collects the step's values until `count` have come (or a minute passed).
std::vector<Event> await_step_values(Program& program, std::size_t count) {
    // Each pass appends what all_events() returns, so that call has to hand out an event once
    // only. A batch is appended whole: with count 5, a sixth value in the same batch is kept and
    // makes the caller's comparison fail. On timeout the shorter list comes back and fails there
    // too.
    std::vector<Event> out;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        for (Event& e : step_values(program.all_events())) out.push_back(std::move(e));
    }
    return out;
}

TEST(ExecutionProgram, PushesTheStationValuesOnceAtStart) {
    testing::TempDir data;
    Program program(data.path());
    ASSERT_TRUE(program.ready());
    EXPECT_EQ(await_step_values(program, 5),
              (std::vector<Event>{{"stationStatus", json::object()},
                                  {"trackPower", json::object()},
                                  {"stationDetails", json::object()},
                                  {"missingLocomotives", json::array()},
                                  {"autoSpeeds", json::object()}}));
    // Twenty steps later nothing has changed, so nothing more came.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(step_values(program.all_events()), std::vector<Event>{});
}

TEST(ExecutionProgram, PushesTheAutomaticSpeedsOfAnOpenedProject) {
    testing::TempDir data;
    SmallLayout l;
    l.project().metadata.scale = Scale::N;
    const TrackID a = l.straight(300);
    const LocomotiveID slow = l.locomotive(), fast = l.locomotive();
    // The lower limit wins: a cruise speed of 150 against a maximum of 120 gives 120, with the
    // locomotive as cause. The second train is given neither value here, and its cause is the
    // project.
    l.project().locomotives.get(slow)->max_speed = 120.0;
    const std::uint32_t capped = l.train({LocomotiveVehicle{slow, false}}, l.at(a, 100.0));
    l.train_record(capped).cruise_speed = 150.0;
    (void)l.train({LocomotiveVehicle{fast, false}}, l.at(a, 250.0));
    const auto file = data.path() / "two-trains.fvx";
    l.save(file);

    Program program(data.path());
    ASSERT_TRUE(program.ready());
    (void)await_step_values(program, 5);
    // The five start values must be taken before this call. Left waiting, the empty autoSpeeds
    // among them would end the one-value wait below before the project's speeds arrived.
    ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
    const json expected = json::parse(
        R"({"0":{"speed":120.0,"cause":{"type":"Locomotive","id":0},"cruise":120.0},)"
        R"("1":{"speed":104.16666666666667,"cause":{"type":"Project"},"cruise":104.16666666666667}})");
    // One event is expected although five kinds pass the filter: loading leaves the other four
    // values as they were at start.
    EXPECT_EQ(await_step_values(program, 1), (std::vector<Event>{{"autoSpeeds", expected}}));
    EXPECT_EQ(program.read("get_auto_speeds"), expected);
}

}  // namespace
}  // namespace ferrovanta::execution_program_test
