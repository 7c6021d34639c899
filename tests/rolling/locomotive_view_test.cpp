/*
 * Fills a view with locomotive and train values and compares the written JSON object as one
 * string, which fixes key order, number format and the defaults of fields left unset, such as
 * position_lost.
 */
#include "rolling/locomotive_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ferrovanta::locomotive_view_test {
namespace {

// The page reads these keys by name; the order is the reply's contract too:
// the locomotive's own keys, then those taken from its train.
TEST(LocomotiveView, WritesTheLocomotiveKeysThenTheTrainKeys) {
    LocomotiveView view;
    view.locomotive.id = LocomotiveID{4};
    view.locomotive.name = "BR 01";
    view.locomotive.address = 3;
    view.locomotive.max_speed = 200.0;
    view.locomotive.length_mm = 250.0;
    // The color sits one level down in the reply, inside the representation object next to its
    // type.
    view.locomotive.representation = VehicleRepresentation::with_color("#112233");
    view.speed = 12.5;
    view.target_speed = 40.0;
    view.acceleration = 60.0;
    view.position = NetworkPosition{TrackID{9}, PathID{2}, 35.25};
    view.forward_direction = false;
    // A derailed status carries its reason, so it is written as an object with the one key
    // Derailed.
    view.status = TrainStatus::derailed("off the end");
    view.reversed_in_train = true;
    // JSON has no NaN. The writer must put null here, or the whole reply would fail to parse.
    view.grade_factor = NAN;
    std::string out;
    JsonWriter w(out);
    write_locomotive_view_json(w, view);
    EXPECT_EQ(out,
              R"({"id":4,"name":"BR 01","address":3,"functions":[],"active_functions":[],"max_speed":200.0,)"
              R"("scale":"HO","speed_steps":128,"calibration_table":[],)"
              R"("representation":{"type":"Default","color":"#112233"},"length_mm":250.0,)"
              R"("decoder_reversed":false,"grade_sensitivity":5.0,)"
              R"("speed":12.5,"target_speed":40.0,"acceleration":60.0,)"
              R"("position":{"track_id":9,"path_id":2,"abscissa":35.25},"forward_direction":false,)"
              R"("status":{"Derailed":"off the end"},"reversed_in_train":true,"position_lost":false,)"
              R"("grade_factor":null})");
}

}  // namespace
}  // namespace ferrovanta::locomotive_view_test
