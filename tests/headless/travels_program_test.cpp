// An automatic travel in the headless program, driven by its own execution
// thread: requested and sent over HTTP, followed on the event stream until
// it lands in the history.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "supervisor/travel_layout.h"
#include "support/headless_program.h"
#include "support/temp_dir.h"

namespace ferrovanta::travels_program_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Program = testing::HeadlessProgram;

TEST(TravelsProgram, ATravelRequestedOverHttpEndsInTheHistoryShortOfItsTargetsFarEnd) {
    testing::TempDir data;
    testing::TravelLayout x{"Thrown", 220};
    x.p().mode = ExecutionMode::Simulation;
    x.p().interaction_mode = InteractionMode::Auto;
    x.record().cruise_speed = 60.0;
    const auto file = data.path() / "line.fvx";
    x.l.save(file);

    Program program(data.path());
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
    const json id = program.read("create_travel_request", json{{"trainId", x.train}, {"targetBlockId", x.C.value}}.dump());
    ASSERT_TRUE(id.is_number()) << id;
    ASSERT_EQ(program.invoke("goto", json{{"id", id}}).status, 200);

    // The travel takes about 13 s of layout time; the ceiling is generous
    // for a loaded machine.
    bool finished = false;
    bool started = false;
    const auto ceiling = std::chrono::steady_clock::now() + 180s;
    while (!finished && std::chrono::steady_clock::now() < ceiling) {
        for (const testing::ProgramEvent& e : program.events()) {
            if (e.first == "travels.active.entities.0" && e.second.is_object()) started = true;
            if (e.first == "travels.finished" && !e.second.empty()) finished = true;
        }
    }
    ASSERT_TRUE(finished);
    EXPECT_TRUE(started);

    const json history = program.read("get_finished_travels");
    ASSERT_EQ(history.size(), 1u) << history;
    EXPECT_EQ(history[0]["to"]["block_id"], x.C.value);
    EXPECT_TRUE(history[0]["end_time"].is_string());
    EXPECT_EQ(program.read("get_active_travels"), json::object());

    const json trains = program.read("get_all_trains");
    bool seen = false;
    for (const json& train : trains) {
        if (train["id"] != x.train) continue;
        seen = true;
        EXPECT_EQ(train["status"], "Stopped");
        EXPECT_EQ(train["front"]["track_id"], x.c.value);
        EXPECT_LT(train["front"]["abscissa"].get<double>(), x.len);
    }
    EXPECT_TRUE(seen) << trains;
}

}  // namespace
}  // namespace ferrovanta::travels_program_test
