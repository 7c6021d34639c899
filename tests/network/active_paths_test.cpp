// Motor positions choose a turnout's active path, and the guard that keeps a
// motor under a train where the train needs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/translate.h"
#include "network/active_paths.h"
#include "network/blocks.h"
#include "network/placing.h"
#include "project/modes.h"
#include "shell/native_texts.h"
#include "support/small_layout.h"

namespace ferrovanta::active_paths_test {
namespace {

using testing::SmallLayout;

// The names of the reports, in order.
class ReportNames : public NullEventListener {
public:
    std::vector<std::string> names;
    void track_updated(const std::vector<TrackInstance>& changed, const std::vector<TrackID>& removed) override {
        names.push_back("track " + std::to_string(changed.at(0).id.value) + (removed.empty() ? "" : " removed"));
    }
    void actuator_updated(const Actuator& a) override { names.push_back("actuator " + a.state); }
};

ActuatorID motor_of(const Infrastructure& infra, TrackID track) {
    for (const auto& [id, a] : infra.actuators)
        if (a.track_id == track) return id;
    return ActuatorID{};
}

TEST(ActivePaths, MotorPositionsChooseThePath) {
    SmallLayout l;
    const TrackID t = l.turnout();
    const ActuatorID motor = motor_of(l.infra(), t);
    const std::string track = "track " + std::to_string(t.value);
    struct Step {
        std::string position;
        std::size_t active_index;
        std::vector<std::string> reports;
    };
    const std::vector<Step> steps = {
        {"Thrown", 1, {"actuator Thrown", track}},
        {"Straight", 0, {"actuator Straight", track}},
        {"Straight", 0, {"actuator Straight"}},
        // A position no path asks for keeps the path the piece had.
        {"Left", 0, {"actuator Left"}},
    };
    for (const Step& step : steps) {
        ReportNames reports;
        set_actuator_state(l.infra(), reports, motor, step.position);
        EXPECT_EQ(reports.names, step.reports) << step.position;
        EXPECT_EQ(l.infra().tracks.get(t)->active_path_id, l.path(t, step.active_index)) << step.position;
    }
    ReportNames none;
    set_actuator_state(l.infra(), none, ActuatorID{999}, "Thrown");
    EXPECT_TRUE(none.names.empty());
}

TEST(ActivePaths, NoMatchingPathKeepsTheActivePath) {
    // Like a curved turnout whose paths ask for "Inner" or "Outer" while the
    // motor shows "Straight": no path fits, nothing moves.
    SmallLayout l;
    const TrackID t = l.turnout("Thrown");
    const ActuatorID motor = motor_of(l.infra(), t);
    l.infra().actuators.get(motor)->role = "Other";
    ReportNames reports;
    sync_track_path_from_actuators(l.infra(), reports, t);
    EXPECT_TRUE(reports.names.empty());
    EXPECT_EQ(l.infra().tracks.get(t)->active_path_id, l.path(t, 1));
}

// A built-in curved turnout, placed as the page places it: its motor starts at
// "Straight", which none of its paths asks for, so the first path stays until
// the motor shows "Inner" or "Outer".
TEST(ActivePaths, ABuiltInCurvedTurnout) {
    SmallLayout l;
    auto placed = create_track_instance(l.infra(), *l.project().listener, Vendor::Rokuhan, "R057", Point{}, 0.0);
    ASSERT_TRUE(placed) << placed.error();
    const TrackID t = *placed;
    const ActuatorID motor = motor_of(l.infra(), t);
    ASSERT_EQ(l.infra().actuators.get(motor)->state, "Straight");
    const std::string track = "track " + std::to_string(t.value);
    struct Step {
        std::string position;
        std::size_t active_index;
        std::vector<std::string> reports;
    };
    const std::vector<Step> steps = {
        {"", 0, {}},  // the rebuild after a load
        {"Outer", 1, {"actuator Outer", track}},
        {"Straight", 1, {"actuator Straight"}},
        {"Inner", 0, {"actuator Inner", track}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        ReportNames reports;
        if (step.position.empty()) sync_track_path_from_actuators(l.infra(), reports, t);
        else set_actuator_state(l.infra(), reports, motor, step.position);
        EXPECT_EQ(reports.names, step.reports);
        EXPECT_EQ(l.infra().tracks.get(t)->active_path_id, l.path(t, step.active_index));
    }
}

TEST(ActivePaths, PathIndexAndRebuild) {
    SmallLayout l;
    const TrackID x = l.crossing();
    ReportNames reports;
    EXPECT_TRUE(set_active_path_index(l.infra(), reports, x, 1));
    EXPECT_TRUE(set_active_path_index(l.infra(), reports, x, 1));
    EXPECT_EQ(reports.names, std::vector<std::string>{"track " + std::to_string(x.value)});

    struct Case {
        TrackID track;
        std::uint32_t index;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{{TrackID{999}, 0, "Track not found"},
                                           {x, 2, "Path index out of bounds"}}) {
        auto result = set_active_path_index(l.infra(), reports, c.track, c.index);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    l.infra().tracks.get(x)->definition = 12345;
    EXPECT_EQ(set_active_path_index(l.infra(), reports, x, 0).error(), "Track definition not found");

    // A crossing's paths need no motor: the rebuild sets its first path again.
    SmallLayout m;
    const TrackID y = m.crossing();
    m.set_active_path(y, 1);
    recompute_infrastructure(m.infra(), reports, *m.project().log, {});
    EXPECT_EQ(m.infra().tracks.get(y)->active_path_id, m.path(y, 0));
}

// The rebuild finds every piece's motors in one pass; it must set the paths
// and report exactly as syncing the pieces one by one does, also with several
// motors on a piece (one role given twice) and a motor whose piece is gone.
TEST(ActivePaths, TheRebuildSyncsEveryPieceAsOneByOne) {
    auto build = [](SmallLayout& l) {
        auto motor = [&](TrackID track, const std::string& role, const std::string& state) {
            Actuator a;
            a.track_id = track;
            a.role = role;
            a.state = state;
            ASSERT_TRUE(l.infra().actuators.add_entity(a));
        };
        const TrackID twice = l.turnout("Straight");
        motor(twice, "Motor", "Thrown");
        const TrackID thrown = l.turnout("Straight");
        l.infra().actuators.get(motor_of(l.infra(), thrown))->state = "Thrown";
        const TrackID other_role = l.turnout("Thrown");
        l.infra().actuators.get(motor_of(l.infra(), other_role))->role = "Other";
        const TrackID extra_role = l.turnout("Straight");
        l.infra().actuators.get(motor_of(l.infra(), extra_role))->state = "Thrown";
        motor(extra_role, "Lamp", "On");
        const TrackID crossing = l.crossing();
        l.set_active_path(crossing, 1);
        motor(TrackID{999}, "Motor", "Thrown");
        // Paths that disagree with the motors, so that syncing moves them.
        l.set_active_path(thrown, 0);
        l.set_active_path(extra_role, 0);
    };
    SmallLayout bulk, single;
    build(bulk);
    build(single);
    ReportNames bulk_reports, single_reports;
    sync_every_track_path_from_actuators(bulk.infra(), bulk_reports);
    for (TrackID t : single.infra().tracks.sorted_ids()) sync_track_path_from_actuators(single.infra(), single_reports, t);

    EXPECT_EQ(bulk_reports.names, single_reports.names);
    std::vector<std::uint64_t> bulk_paths, single_paths;
    for (TrackID t : bulk.infra().tracks.sorted_ids()) bulk_paths.push_back(bulk.infra().tracks.get(t)->active_path_id.value);
    for (TrackID t : single.infra().tracks.sorted_ids())
        single_paths.push_back(single.infra().tracks.get(t)->active_path_id.value);
    EXPECT_EQ(bulk_paths, single_paths);
    // Beyond agreeing: the pieces whose motors ask for "Thrown" moved.
    const std::vector<TrackID> ids = bulk.infra().tracks.sorted_ids();
    EXPECT_EQ(bulk.infra().tracks.get(ids[1])->active_path_id, bulk.path(ids[1], 1));
    EXPECT_EQ(bulk.infra().tracks.get(ids[3])->active_path_id, bulk.path(ids[3], 1));
    EXPECT_EQ(bulk.infra().tracks.get(ids[4])->active_path_id, bulk.path(ids[4], 0));
}

TEST(ActivePaths, ConfigurationKeepsAChosenAddress) {
    SmallLayout l;
    const ActuatorID motor = motor_of(l.infra(), l.turnout("Thrown"));
    ReportNames reports;
    ASSERT_TRUE(set_actuator_config(l.infra(), reports, motor, "W1", 12, ActuatorKind::Mapping, true,
                                    {{"Straight", 3}}, true));
    ASSERT_TRUE(set_actuator_config(l.infra(), reports, motor, "W2", 13, ActuatorKind::Binary, false, {}, false));
    const Actuator& a = *l.infra().actuators.get(motor);
    EXPECT_TRUE(a.address_chosen);
    EXPECT_EQ(a.label, "W2");
    EXPECT_EQ(a.address, 13);
    EXPECT_TRUE(a.mapping.empty());
    EXPECT_EQ(a.state, "Thrown");
    EXPECT_EQ(reports.names, (std::vector<std::string>{"actuator Thrown", "actuator Thrown"}));
    EXPECT_EQ(set_actuator_config(l.infra(), reports, ActuatorID{999}, "", 0, ActuatorKind::Binary, false, {}, true)
                  .error(),
              "Actuator not found");
}

TEST(TurnoutGuard, ModesLanguagesAndTrains) {
    SmallLayout l;
    const TrackID t = l.turnout();
    const ActuatorID motor = motor_of(l.infra(), t);
    const std::uint32_t train = l.train(l.at(t, 10.0, 0));
    Train& on_turnout = *l.project().trains.get(train);
    on_turnout.name = "Orient";
    on_turnout.footprint = {TrackSpan{l.path(t, 0), 5.0, 20.0, 1.0, t}};

    struct Case {
        InteractionMode interaction;
        ExecutionMode execution;
        std::uint8_t language;
        std::string position;
        std::string error;  // empty: allowed
    };
    const std::string en = "This turnout cannot be switched: train Orient is on it.";
    const std::string fr = "Cet aiguillage ne peut pas être manœuvré : le train Orient est dessus.";
    const std::vector<Case> cases = {
        {InteractionMode::Auto, ExecutionMode::Normal, kEnglish, "Thrown", en},
        {InteractionMode::Auto, ExecutionMode::Simulation, kFrench, "Thrown", fr},
        {InteractionMode::Manual, ExecutionMode::Simulation, kEnglish, "Thrown", en},
        {InteractionMode::Manual, ExecutionMode::Normal, kEnglish, "Thrown", ""},
        {InteractionMode::Edit, ExecutionMode::Simulation, kEnglish, "Thrown", ""},
        {InteractionMode::Edit, ExecutionMode::Normal, kEnglish, "Thrown", ""},
        // The path the train stands on asks for this very position.
        {InteractionMode::Auto, ExecutionMode::Simulation, kEnglish, "Straight", ""},
    };
    for (const Case& c : cases) {
        l.project().interaction_mode = c.interaction;
        l.project().mode = c.execution;
        SharedLocale locale(c.language);
        auto result = check_turnout_under_train(locale, l.project(), motor, c.position);
        EXPECT_EQ(result ? std::string() : result.error(), c.error)
            << static_cast<int>(c.interaction) << static_cast<int>(c.execution);
    }

    // Labels, trains off the network and trains reduced to their front.
    const TrainManager& trains = l.project().trains;
    on_turnout.name.clear();
    EXPECT_EQ(train_on_actuator_track(l.infra(), trains, motor, "Thrown"), "#" + std::to_string(train));
    on_turnout.status = TrainStatus::off_network();
    EXPECT_EQ(train_on_actuator_track(l.infra(), trains, motor, "Thrown"), std::nullopt);
    on_turnout.status = TrainStatus::stopped();
    on_turnout.footprint.clear();
    on_turnout.position = l.at(t, 10.0, 1);  // the front on the diverging path
    EXPECT_EQ(train_on_actuator_track(l.infra(), trains, motor, "Thrown"), std::nullopt);
    EXPECT_EQ(train_on_actuator_track(l.infra(), trains, motor, "Other"), "#" + std::to_string(train));
    // An unchanged position never conflicts.
    EXPECT_EQ(train_on_actuator_track(l.infra(), trains, motor, "Straight"), std::nullopt);
}

}  // namespace
}  // namespace ferrovanta::active_paths_test
