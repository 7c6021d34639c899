// The locomotive views through ferrovanta-headless, after loading a project
// that holds a placed train: the exact replies of get_all_locomotives and
// get_locomotive.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/headless_program.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::locomotives_program_test {
namespace {

using testing::SmallLayout;

// The thirteen keys of a locomotive made by SmallLayout, then its place in the stopped train.
std::string view_text(std::uint32_t id, std::uint16_t address, double length, TrackID track, PathID path,
                      double abscissa, bool reversed) {
    return fmt::format(
        R"({{"id":{},"name":"Loco {}","address":{},"functions":[],"active_functions":[],"max_speed":300.0,)"
        R"("scale":"HO","speed_steps":128,"calibration_table":[],)"
        R"("representation":{{"type":"Default","color":"#6b7280"}},"length_mm":{:.1f},"decoder_reversed":false,)"
        R"("grade_sensitivity":5.0,"speed":0.0,"target_speed":0.0,"acceleration":60.0,)"
        R"("position":{{"track_id":{},"path_id":{},"abscissa":{:.1f}}},"forward_direction":true,"status":"Stopped",)"
        R"("reversed_in_train":{},"position_lost":false,"grade_factor":1.0}})",
        id, id + 1, address, length, track.value, path.value, abscissa, reversed);
}

TEST(LocomotivesProgram, ViewsOfTheLocomotivesInTrains) {
    // a - b, both built-in 100 mm straights; the train's head at b 60: the
    // first locomotive (80 mm) centred at b 20, the second (60 mm, reversed)
    // 50 mm onto a. A third locomotive stands in no train.
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100);
    l.chain({a, b});
    const LocomotiveID first = l.locomotive(80), second = l.locomotive(60);
    (void)l.locomotive(70);
    (void)l.train({LocomotiveVehicle{first}, LocomotiveVehicle{second, true}}, l.at(b, 60));

    testing::TempDir data;
    const auto file = data.path() / "placed.fvx";
    l.save(file);
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(program.invoke("load_project", nlohmann::json{{"path", file.string()}}).status, 200);

    const std::string one = view_text(first.value, 3, 80, b, l.path(b), 20, false);
    const std::string two = view_text(second.value, 4, 60, a, l.path(a), 50, true);
    const auto all = program.invoke("get_all_locomotives");
    EXPECT_EQ(all.status, 200);
    EXPECT_EQ(all.body, "[" + one + "," + two + "]");

    EXPECT_EQ(program.invoke("get_locomotive", R"({"id":1})").body, two);
    EXPECT_EQ(program.invoke("get_locomotive", R"({"id":2})").body, "null");   // in no train
    EXPECT_EQ(program.invoke("get_locomotive", R"({"id":99})").body, "null");  // no such locomotive
    const auto missing = program.invoke("get_locomotive", "{}");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body,
              R"("invalid args `id` for command `get_locomotive`: command get_locomotive missing required key id")");
    // Reading changes nothing.
    EXPECT_EQ(program.undo_item(), "");
}

}  // namespace
}  // namespace ferrovanta::locomotives_program_test
