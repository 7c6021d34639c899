/*
 * Builds small projects and compares the speed computed for their trains with the expected result,
 * including which setting, locomotive or limit decided it. A table case passes through project_of,
 * compute_auto_speeds and to_json in turn. The expected speed starts from the train's own cruise
 * speed, else the project's, else a default for the scale. A locomotive's cap and then the
 * supervisor's limit replace it only when strictly lower, and the reported cruise is the value
 * before that limit.
 */
#include "execution/auto_speeds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "project/project.h"

namespace ferrovanta::auto_speeds_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Loco {
    double max_speed;
    // Left empty, the locomotive has no table and max_speed is its cap.
    std::vector<double> calibrated;  // mm/s of the table's entries
};

struct Case {
    const char* name;
    Scale scale;
    std::optional<double> project_speed;
    std::optional<double> cruise;
    std::vector<Loco> locos;  // ids 0, 1, … in the train in this order
    std::optional<SpeedLimitCause> limit;
    std::string json;  // the train's entry
};

Project project_of(const Case& c) {
    Project p = create_default_project();
    p.metadata.scale = c.scale;
    p.metadata.auto_speed = c.project_speed;
    Train t;
    t.cruise_speed = c.cruise;
    for (const Loco& l : c.locos) {
        Locomotive loco;
        loco.max_speed = l.max_speed;
        for (double mm_s : l.calibrated) loco.calibration_table.push_back({10, mm_s});
        // The causes in the expected JSON name locomotives 0 and 1, so they rely on ids being
        // handed out in the order of adding.
        const LocomotiveID id = p.locomotives.add_entity(loco).value();
        t.composition.push_back(LocomotiveVehicle{id, false});
    }
    t.composition.push_back(Wagon{});
    t.composition.push_back(LocomotiveVehicle{LocomotiveID(40), false});  // no record: passed over
    const std::uint32_t id = p.trains.add_entity(t).value();
    // Limits are keyed by train id, so this has to follow the adding of the train.
    if (c.limit) p.supervisor.speed_limit_causes[id] = *c.limit;
    return p;
}

TEST(AutoSpeeds, TakeTheFirstSpeedThenTheStrictlyLowerCaps) {
    const SpeedLimitCause block_ahead{SpeedLimitSource::Block, 4, 40.0, true};
    // The three defaults agree with 60 km/h, or 16666.67 mm/s, divided by 160 for N, 87 for HO and
    // 220 for Z. A table caps at its highest entry that is a number: 30, 120, NaN and 80 give 120.
    // With only NaN in the table there is no cap at all, and max_speed 50 does not step in, so 120
    // stays.
    const Case cases[] = {
        {"scale N default", Scale::N, {}, {}, {}, {},
         R"({"speed":104.16666666666667,"cause":{"type":"Project"},"cruise":104.16666666666667})"},
        {"scale HO default", Scale::HO, {}, {}, {}, {},
         R"({"speed":191.57088122605364,"cause":{"type":"Project"},"cruise":191.57088122605364})"},
        {"scale Z default", Scale::Z, {}, {}, {}, {},
         R"({"speed":75.75757575757575,"cause":{"type":"Project"},"cruise":75.75757575757575})"},
        {"project setting", Scale::N, 90.0, {}, {{300.0, {}}}, {},
         R"({"speed":90.0,"cause":{"type":"Project"},"cruise":90.0})"},
        {"train cruise over the project", Scale::N, 90.0, 150.0, {{300.0, {}}}, {},
         R"({"speed":150.0,"cause":{"type":"Train"},"cruise":150.0})"},
        {"calibration caps", Scale::HO, {}, 150.0, {{300.0, {30.0, 120.0, kNaN, 80.0}}}, {},
         R"({"speed":120.0,"cause":{"type":"Locomotive","id":0},"cruise":120.0})"},
        {"the lower of two", Scale::HO, {}, 150.0, {{120.0, {}}, {100.0, {}}}, {},
         R"({"speed":100.0,"cause":{"type":"Locomotive","id":1},"cruise":100.0})"},
        {"max_speed without a table", Scale::HO, {}, {}, {{70.0, {}}}, {},
         R"({"speed":70.0,"cause":{"type":"Locomotive","id":0},"cruise":70.0})"},
        {"a tie keeps the cause", Scale::HO, {}, 120.0, {{120.0, {}}, {120.0, {}}}, {},
         R"({"speed":120.0,"cause":{"type":"Train"},"cruise":120.0})"},
        {"a table of NaN caps nothing", Scale::HO, {}, 120.0, {{50.0, {kNaN}}}, {},
         R"({"speed":120.0,"cause":{"type":"Train"},"cruise":120.0})"},
        {"limit ahead", Scale::HO, {}, 120.0, {{300.0, {}}}, block_ahead,
         R"({"speed":40.0,"cause":{"type":"Limit","source":{"type":"Block","id":4},"ahead":true},"cruise":120.0})"},
        {"limit under a locomotive cap", Scale::HO, {}, 150.0, {{100.0, {}}},
         SpeedLimitCause{SpeedLimitSource::DivergingTrack, 7, 30.0, false},
         R"({"speed":30.0,"cause":{"type":"Limit","source":{"type":"DivergingTrack","id":7},"ahead":false},"cruise":100.0})"},
        {"limit equal to the speed", Scale::HO, {}, 40.0, {}, block_ahead,
         R"({"speed":40.0,"cause":{"type":"Train"},"cruise":40.0})"},
        {"limit above the speed", Scale::HO, {}, 30.0, {}, block_ahead,
         R"({"speed":30.0,"cause":{"type":"Train"},"cruise":30.0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Project p = project_of(c);
        // The text is compared whole, so field order and number format count too; the project's
        // single train has id 0.
        EXPECT_EQ(to_json(compute_auto_speeds(p)), "{\"0\":" + c.json + "}");
    }
}

TEST(AutoSpeeds, CoverEveryTrainByAscendingId) {
    Project p = create_default_project();
    EXPECT_EQ(to_json(compute_auto_speeds(p)), "{}");
    // Inserted out of order, so the ascending result cannot come from the order of insertion.
    for (std::uint32_t id : {12u, 3u, 7u}) {
        Train t;
        t.id = id;
        // Ten times the id, so a speed filed under the wrong train would show.
        t.cruise_speed = id * 10.0;
        p.trains.insert_entity(id, t);
    }
    const AutoSpeeds speeds = compute_auto_speeds(p);
    std::vector<std::pair<std::uint32_t, double>> seen;
    for (const auto& [id, s] : speeds) seen.emplace_back(id, s.speed_mms);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, double>>{{3, 30.0}, {7, 70.0}, {12, 120.0}}));
}

}  // namespace
}  // namespace ferrovanta::auto_speeds_test
