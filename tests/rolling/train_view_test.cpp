// The train and locomotive views the page receives: key orders of the reply
// text, the event values that carry the same data, whether a train overhangs
// its block, and the order in which a changed train is published.
#include "rolling/locomotive_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/report_recorder.h"
#include "support/small_layout.h"

namespace ferrovanta::train_view_test {
namespace {

using testing::SmallLayout;
using json = nlohmann::json;

// JsonWriter writes into the string it was given, so out holds the complete text once the write
// call returns.
std::string text_of(const TrainView& v) {
    std::string out;
    JsonWriter w(out);
    write_train_view_json(w, v);
    return out;
}

std::string text_of(const LocomotiveView& v) {
    std::string out;
    JsonWriter w(out);
    write_locomotive_view_json(w, v);
    return out;
}

// a (300, block "A") - b (100, block "B") - turnout t - c (100); a wagon-led
// train with two locomotives, the second reversed.
class Views : public ::testing::Test {
protected:
    // Builds the layout and a running train. Ids are handed out in order of creation, and the
    // expected texts depend on it: the locomotives get 0 and 1, the train 0.
    void SetUp() override {
        a = l.straight(300);
        b = l.straight(100);
        t = l.turnout();
        c = l.straight(100);
        l.join(l.end(a, 1), l.end(b, 0));
        l.join(l.end(t, 0), l.end(a, 0));  // the turnout's point end behind a
        l.join(l.end(t, 1), l.end(c, 1));
        // Only a and b belong to blocks. The turnout and c stay outside, which the overhang cases
        // need.
        block_a = l.block("A", l.end(a, 0), l.end(a, 1));
        block_b = l.block("B", l.end(b, 0), l.end(b, 1));
        first = l.locomotive(80);
        second = l.locomotive(60);
        // Lengths 80, 40 and 60 add up to 180, so with its head at 250 the train covers 70 to 250
        // on a and lies wholly inside block A.
        id = l.train({LocomotiveVehicle{first}, SmallLayout::wagon(40, true), LocomotiveVehicle{second, true}},
                     l.at(a, 250));
        Train& tr = train();
        tr.speed = 25.5;
        tr.target_speed = 40;
        tr.status = TrainStatus::running();
        tr.grade_factor = 0.9;
    }
    Train& train() { return l.train_record(id); }
    // Built anew on each call, so a test can change the train and see the effect in the next view.
    TrainView view() { return build_train_view(train(), l.infra(), l.project().locomotives); }

    SmallLayout l;
    TrackID a, b, t, c;
    BlockID block_a, block_b;
    LocomotiveID first, second;
    std::uint32_t id = 0;
};

// Compares the full reply, which fixes key order as well as values. Each vehicle is placed by its
// middle, counted back from the head at 250: 250 - 40 = 210, 250 - 80 - 20 = 150 and 250 - 120 -
// 30 = 100. Path ids are inserted from the layout instead of being spelled out.
TEST_F(Views, TrainViewReplyText) {
    train().cruise_speed = 90.0;
    EXPECT_EQ(
        text_of(view()),
        R"({"id":0,"name":"Train 1","composition":[{"type":"Locomotive","id":0,"reversed":false},)"
        R"({"type":"Wagon","representation":{"type":"Default","color":"#8a5a2b"},"length_mm":40.0,)"
        R"("triggers_sensors":true},{"type":"Locomotive","id":1,"reversed":true}],"length_mm":180.0,)"
        R"("vehicles":[{"position":{"track_id":0,"path_id":)" +
            std::to_string(l.path(a).value) +
            R"(,"abscissa":210.0},"forward_direction":true,"length_mm":80.0},)"
            R"({"position":{"track_id":0,"path_id":)" +
            std::to_string(l.path(a).value) +
            R"(,"abscissa":150.0},"forward_direction":true,"length_mm":40.0},)"
            R"({"position":{"track_id":0,"path_id":)" +
            std::to_string(l.path(a).value) +
            R"(,"abscissa":100.0},"forward_direction":true,"length_mm":60.0}],)"
            R"("front":{"track_id":0,"path_id":)" +
            std::to_string(l.path(a).value) +
            R"(,"abscissa":250.0},"status":"Running","overhangs_block":false,"position_lost":false,)"
            R"("cruise_speed":90.0})");
    // In a view an unset cruise speed is sent as null, whereas the stored form of a train leaves
    // the key out.
    train().cruise_speed.reset();
    EXPECT_NE(text_of(view()).find(R"("cruise_speed":null})"), std::string::npos);
}

TEST_F(Views, PublishSendsTheTrainThenItsLocomotivesWithTheReplysValues) {
    // Gives the locomotives data of their own, so that the comparisons below also cover functions,
    // calibration and representation and not just motion.
    l.project().locomotives.get(first)->functions = {LocoFunction{0, "Light", FunctionType::Toggle, "bulb", true}};
    l.project().locomotives.get(first)->active_functions = {0, 3};
    l.project().locomotives.get(first)->calibration_table = {{10, 42.5}};
    l.project().locomotives.get(second)->representation = VehicleRepresentation::with_model("BB67000");
    // A locomotive without record is skipped.
    train().composition.push_back(LocomotiveVehicle{LocomotiveID(77)});
    testing::ReportRecorder recorder;
    publish_train_update(train(), l.project().locomotives, l.infra(), *recorder.listener());

    // The train comes first, then its locomotives in train order. Number 77 has no record and so
    // yields no report.
    ASSERT_EQ(recorder.paths(),
              (std::vector<std::string>{"trains.entities.0", "locomotives.entities.0", "locomotives.entities.1"}));
    const auto reports = recorder.reports();
    // Comparing parsed values ignores key order, because nlohmann::json objects are sorted by key.
    // What counts here is that event and reply carry the same data.
    EXPECT_EQ(reports[0].value, json::parse(text_of(view())));
    const auto one = locomotive_view_by_id(l.project().locomotives, l.project().trains, l.infra(), first.value);
    const auto two = locomotive_view_by_id(l.project().locomotives, l.project().trains, l.infra(), second.value);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(reports[1].value, json::parse(text_of(*one)));
    EXPECT_EQ(reports[2].value, json::parse(text_of(*two)));

    // One train: the same motion, each its own place; only the second runs reversed.
    for (const json& v : {reports[1].value, reports[2].value}) {
        EXPECT_EQ(v["speed"], 25.5);
        EXPECT_EQ(v["status"], "Running");
        EXPECT_EQ(v["grade_factor"], 0.9);
    }
    // The appended locomotive 77 sits at the rear, so the places in front of it stay at 210 and
    // 100.
    EXPECT_EQ(reports[1].value["position"]["abscissa"], 210.0);
    EXPECT_EQ(reports[2].value["position"]["abscissa"], 100.0);
    EXPECT_FALSE(reports[1].value["reversed_in_train"]);
    EXPECT_TRUE(reports[2].value["reversed_in_train"]);
}

// A train overhangs when part of it lies outside the block that holds its head. Without such a
// block, or off the network, the answer is false.
TEST_F(Views, OverhangingTheHeadsBlock) {
    struct Case {
        std::string name;
        NetworkPosition head;
        bool forward;
        TrainStatus status;
        bool overhangs;
    };
    // The train is 180 long. With the head at 100 on a, 80 of it reach back past the start of a
    // onto the turnout; at 50 on b, 130 still stand on a, in block A.
    const std::vector<Case> cases = {
        {"inside A", l.at(a, 250), true, TrainStatus::stopped(), false},
        {"rear on the turnout behind A", l.at(a, 100), true, TrainStatus::stopped(), true},
        {"rear on the next block", l.at(b, 50), true, TrainStatus::stopped(), true},
        {"head on a track of no block", l.at(c, 90), false, TrainStatus::stopped(), false},
        {"off the network", l.at(a, 100), true, TrainStatus::off_network(), false},
    };
    for (const Case& k : cases) {
        Train& tr = train();
        tr.position = k.head;
        tr.forward_direction = k.forward;
        tr.status = k.status;
        // Drops the footprint of the previous case, so the answer has to come from the position
        // just set.
        tr.footprint.clear();
        EXPECT_EQ(view().overhangs_block, k.overhangs) << k.name;
    }
    // A stored footprint that no longer fits is judged afresh and left as it was.
    Train& tr = train();
    tr.status = TrainStatus::stopped();
    tr.position = l.at(a, 250);
    // Stores a footprint that fits position 250 on a. The head then moves to b without a refresh,
    // leaving the stored spans outdated on purpose.
    refresh_train_footprint(tr, l.infra(), l.project().locomotives);
    tr.position = l.at(b, 50);
    const std::vector<TrackSpan> stored = tr.footprint;
    EXPECT_TRUE(view().overhangs_block);
    // Building a view must not repair the train as a side effect, so the outdated spans are still
    // there.
    EXPECT_EQ(tr.footprint, stored);
}

// A view needs both a record and a place in a train. Locomotive 3 has only a record, 99 only a
// place, and 1234 neither.
TEST_F(Views, LocomotivesWithoutATrainHaveNoView) {
    SmallLayout m;
    const TrackID track = m.straight(500);
    // Ids 0..10; the trains hold 10, 2 and 7 only, in that order.
    for (int i = 0; i <= 10; ++i) (void)m.locomotive(50);
    (void)m.train({LocomotiveVehicle{LocomotiveID(10)}, LocomotiveVehicle{LocomotiveID(2)}}, m.at(track, 400));
    (void)m.train({LocomotiveVehicle{LocomotiveID(7)}, LocomotiveVehicle{LocomotiveID(99)}}, m.at(track, 200));
    const auto views = all_locomotive_views(m.project().locomotives, m.project().trains, m.infra());
    std::vector<std::uint32_t> ids;
    for (const auto& v : views) ids.push_back(v.locomotive.id.value);
    // Sorted by locomotive id and not by train order, which would give 10, 2, 7.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 7, 10}));
    // Locomotive 2 runs second behind a head at 400, with both 50 long, so its middle is at 400 -
    // 50 - 25 = 325.
    EXPECT_EQ(views[0].position, m.at(track, 325));
    EXPECT_FALSE(locomotive_view_by_id(m.project().locomotives, m.project().trains, m.infra(), 3));
    EXPECT_FALSE(locomotive_view_by_id(m.project().locomotives, m.project().trains, m.infra(), 99));
    EXPECT_FALSE(locomotive_view_by_id(m.project().locomotives, m.project().trains, m.infra(), 1234));
    ASSERT_TRUE(locomotive_view_by_id(m.project().locomotives, m.project().trains, m.infra(), 10));
}

}  // namespace
}  // namespace ferrovanta::train_view_test
