// Switching turnouts and configuring their motors through the headless
// program, on a small layout saved once per pair of modes and opened afresh
// for every case: each case's reply, the events the page receives in order,
// the Edit menu's Undo item and the title's "*". The orders the path commands
// queue for the execution step are checked in-process
// (tests/commands/turnout_commands_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "infra/actuator.h"
#include "infra/track_instance.h"
#include "project/project.h"
#include "support/headless_program.h"
#include "support/page_records.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::turnouts_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeadlessProgram;
using testing::as_json;
using testing::ProgramEvent;
using testing::SmallLayout;

// A turnout with a train standing on its straight path, a free turnout, a
// straight, a three-way turnout set to its third path, a double slip that
// has only its M1 motor, and a crossing.
struct Layout {
    // The order of these calls fixes the ids. Each turnout comes with its own motor, so the first
    // two take 0 and 1, as held_motor and free_motor assume. The three-way motor and the slip's M1
    // follow as 2 and 3, and the row that reads the actuator ids expects exactly 0 to 3. A new
    // piece with a motor belongs after these.
    Layout() {
        held = l.turnout();
        free = l.turnout();
        // Not chosen yet, so a configuration without commit shows it stays so.
        l.infra().actuators.get(free_motor)->address_chosen = false;
        straight = l.straight(100);
        three_way = l.piece(Vendor::Fleischmann, "22247");
        three_way_motor = motor(three_way, "Motor", "ThrownRight");
        // Index 2 is the last path, matching the motor's ThrownRight. Asking for the next path
        // must therefore wrap round to index 0 and send the motor to Straight.
        l.set_active_path(three_way, 2);
        // Path 1 of the slip needs a motor for the role M2. Only M1 is added, so activating that
        // path is refused for want of an actuator.
        slip = l.piece(Vendor::Fleischmann, "22246");
        (void)motor(slip, "M1", "Straight");
        // Its paths call for no motor, so activating one yields a track event alone.
        crossing = l.crossing();
        (void)l.train(l.at(held, 20.0));
        // Normal mode talks to a station on this machine where nothing listens.
        l.project().hardware.command_stations = {{"z21", Z21Station{"127.0.0.1", 9}}};
    }

    ActuatorID motor(TrackID track, const std::string& role, const std::string& state) {
        Actuator a;
        a.track_id = track;
        a.role = role;
        a.label = role;
        a.state = state;
        return l.infra().actuators.add_entity(std::move(a)).value();
    }

    // The project file in these modes, written once.
    const fs::path& file(InteractionMode interaction, ExecutionMode execution) {
        // The pair of modes is the key, so rows that share both modes load the same file.
        auto key = std::pair{interaction, execution};
        auto it = files.find(key);
        if (it != files.end()) return it->second;
        // The modes are written into the shared project just before saving and stay there
        // afterwards. That does no harm to the expected events, which are built from tracks and
        // actuators only.
        l.project().interaction_mode = interaction;
        l.project().mode = execution;
        fs::path path = data.path() / "turnouts.fvx";
        // The count is read before the new entry goes in, so the files are named turnouts-0.fvx,
        // turnouts-1.fvx and so on, in the order the pairs are first asked for.
        path.replace_filename("turnouts-" + std::to_string(files.size()) + ".fvx");
        l.save(path);
        // References into a std::map survive later insertions, so the path handed out stays valid
        // while other pairs are added.
        return files.emplace(key, path).first->second;
    }

    // Builds the event expected after a change by applying it to a copy of the saved actuator. The
    // layout stays as saved, so every expectation starts from the state the program loads. For
    // motor 1 the event name is "infra.actuators.entities.1" and the payload is the whole record,
    // not only the changed field.
    ProgramEvent actuator_event(ActuatorID id, const std::function<void(Actuator&)>& change) {
        Actuator a = *l.project().infra.actuators.get(id);
        change(a);
        return {"infra.actuators.entities." + std::to_string(id.value), as_json(a)};
    }
    // The counterpart for tracks: takes the position of a path in the piece's list, looks up its
    // id and puts that in a copy of the track.
    ProgramEvent track_event(TrackID id, std::size_t path_index) {
        TrackInstance t = *l.project().infra.tracks.get(id);
        t.active_path_id = l.path(id, path_index);
        return {"infra.tracks.entities." + std::to_string(id.value), as_json(t)};
    }

    testing::TempDir data;
    SmallLayout l;
    TrackID held, free, straight, three_way, slip, crossing;
    ActuatorID three_way_motor;
    // Set by hand because turnout() returns the track's id, not the motor's. They hold only as
    // long as the two turnouts are the first pieces with a motor.
    const ActuatorID held_motor{0}, free_motor{1};
    std::map<std::pair<InteractionMode, ExecutionMode>, fs::path> files;
};

// One row of the table. The modes pick the file to load, the command and its arguments are sent,
// and the remaining fields are what must come back.
struct Case {
    std::string name;
    InteractionMode interaction;
    ExecutionMode execution;
    std::string command;
    json args;
    int status;
    json reply;
    // Compared whole and in order, so an empty list demands that the command sends no event at
    // all.
    std::vector<ProgramEvent> events;
    std::string undo;  // the Undo item's label, "" when disabled
    // Independent of the Undo item. The row for a role without a motor expects "Undo Switch
    // Turnout" and no "*", while a configuration without commit changes the motor yet expects
    // neither.
    bool dirty;
};

TEST(TurnoutsProgram, SwitchConfigureAndChoosePaths) {
    Layout k;
    using I = InteractionMode;
    using E = ExecutionMode;
    // A default-constructed json is null. It stands both for the reply of a command that returns
    // nothing and for an event without a payload.
    const json null;
    const std::string under_train = "This turnout cannot be switched: train Train 1 is on it.";
    auto thrown = [](Actuator& a) { a.state = "Thrown"; };
    // The motor comes first and the track second, because the events are compared in order. Index
    // 1 is the path that needs the motor at Thrown.
    const std::vector<ProgramEvent> free_thrown = {k.actuator_event(k.free_motor, thrown),
                                                   k.track_event(k.free, 1)};
    const std::vector<ProgramEvent> held_thrown = {k.actuator_event(k.held_motor, thrown),
                                                   k.track_event(k.held, 1)};
    // The inner braces of the mapping become the object {"Thrown": 3}, since json reads a list of
    // pairs that start with a string as an object.
    const json configure = {{"id", k.free_motor.value}, {"label", "Left exit"}, {"address", 12},
                            {"kind", "Mapping"},        {"isInverted", true},    {"mapping", {{"Thrown", 3}}}};
    auto configured = [&](bool chosen) {
        return k.actuator_event(k.free_motor, [&](Actuator& a) {
            a.label = "Left exit";
            a.address = 12;
            a.kind = ActuatorKind::Mapping;
            a.is_inverted = true;
            a.mapping = {{"Thrown", 3}};
            // A commit can set the flag but its absence never clears it. The free motor is saved
            // with false, so it stays false without commit and turns true with it.
            a.address_chosen = a.address_chosen || chosen;
        });
    };
    auto with_commit = [&](bool commit) {
        json args = configure;
        args["commit"] = commit;
        return args;
    };
    const std::string switch_actuator = "Undo Switch Actuator", switch_turnout = "Undo Switch Turnout";

    // Rows don't depend on each other, since the file is loaded again before each one. The track
    // guard is covered in both directions: Simulation refuses to move a turnout under a train in
    // Manual, Normal mode allows it there, and Edit allows it too.
    const std::vector<Case> cases = {
        // switch_actuator: the position is set at once in both execution modes
        {"a motor in Simulation", I::Manual, E::Simulation, "switch_actuator",
         {{"id", k.free_motor.value}, {"stateVal", "Thrown"}}, 200, null, free_thrown, switch_actuator, true},
        {"a motor in Normal mode", I::Manual, E::Normal, "switch_actuator",
         {{"id", k.free_motor.value}, {"stateVal", "Thrown"}}, 200, null, free_thrown, switch_actuator, true},
        {"a position no path needs keeps the path", I::Edit, E::Simulation, "switch_actuator",
         {{"id", k.free_motor.value}, {"stateVal", "Left"}}, 200, null,
         {k.actuator_event(k.free_motor, [](Actuator& a) { a.state = "Left"; })}, switch_actuator, true},
        {"a motor in Auto", I::Auto, E::Simulation, "switch_actuator",
         {{"id", k.free_motor.value}, {"stateVal", "Thrown"}}, 400,
         "Manual actuator control is only allowed in Manual or Edit mode", {}, "", false},
        {"an unknown motor", I::Manual, E::Normal, "switch_actuator", {{"id", 99}, {"stateVal", "Thrown"}}, 400,
         "Actuator not found", {}, "", false},
        // the train guard, by mode
        {"under a train, Manual in Simulation", I::Manual, E::Simulation, "switch_actuator",
         {{"id", k.held_motor.value}, {"stateVal", "Thrown"}}, 400, under_train, {}, "", false},
        {"under a train, Manual in Normal mode", I::Manual, E::Normal, "switch_actuator",
         {{"id", k.held_motor.value}, {"stateVal", "Thrown"}}, 200, null, held_thrown, switch_actuator, true},
        {"under a train, Edit", I::Edit, E::Simulation, "switch_actuator",
         {{"id", k.held_motor.value}, {"stateVal", "Thrown"}}, 200, null, held_thrown, switch_actuator, true},
        {"under a train, to the position its path needs", I::Manual, E::Simulation, "switch_actuator",
         {{"id", k.held_motor.value}, {"stateVal", "Straight"}}, 200, null,
         {k.actuator_event(k.held_motor, [](Actuator&) {})}, switch_actuator, true},
        {"a path under a train in Auto", I::Auto, E::Normal, "activate_track_next_path", {{"id", k.held.value}},
         400, under_train, {}, "", false},
        {"a path under a train, Manual in Simulation", I::Manual, E::Simulation, "activate_track_path",
         {{"id", k.held.value}, {"pathIndex", 1}}, 400, under_train, {}, "", false},
        {"a path under a train, Manual in Normal mode", I::Manual, E::Normal, "activate_track_path",
         {{"id", k.held.value}, {"pathIndex", 1}}, 200, null, held_thrown, switch_turnout, true},
        // the path commands set nothing themselves: they queue orders, which
        // the next execution step carries out
        {"the next path of a free turnout in Auto", I::Auto, E::Simulation, "activate_track_next_path",
         {{"id", k.free.value}}, 200, null, free_thrown, switch_turnout, true},
        {"the next path of a three-way on its third", I::Manual, E::Simulation, "activate_track_next_path",
         {{"id", k.three_way.value}},
         200,
         null,
         {k.actuator_event(k.three_way_motor, [](Actuator& a) { a.state = "Straight"; }), k.track_event(k.three_way, 0)},
         switch_turnout,
         true},
        {"the next path of a straight", I::Edit, E::Simulation, "activate_track_next_path",
         {{"id", k.straight.value}}, 200, null, {}, switch_turnout, true},
        {"a crossing's path needs no motor: set at once", I::Edit, E::Normal, "activate_track_path",
         {{"id", k.crossing.value}, {"pathIndex", 1}}, 200, null, {k.track_event(k.crossing, 1)}, switch_turnout,
         true},
        {"a role without a motor", I::Manual, E::Simulation, "activate_track_path",
         {{"id", k.slip.value}, {"pathIndex", 1}}, 400,
         "No actuator found for role 'M2' on track TrackID(" + std::to_string(k.slip.value) + ")", {},
         switch_turnout, false},
        {"a path in Auto, even of an unknown track", I::Auto, E::Simulation, "activate_track_path",
         {{"id", 999}, {"pathIndex", 0}}, 400, "Manual turnout control is only allowed in Manual or Edit mode", {},
         "", false},
        {"an index equal to the number of paths", I::Manual, E::Simulation, "activate_track_path",
         {{"id", k.free.value}, {"pathIndex", 2}}, 400, "Path index out of bounds", {}, "", false},
        {"the next path of an unknown track", I::Manual, E::Simulation, "activate_track_next_path", {{"id", 999}},
         400, "Track not found", {}, "", false},
        // configuring
        {"configuring without commit", I::Auto, E::Simulation, "configure_actuator", with_commit(false), 200, null,
         {configured(false), {"infra-updated", null}}, "", false},
        {"configuring with commit", I::Auto, E::Simulation, "configure_actuator", with_commit(true), 200, null,
         {configured(true)}, "Undo Configure Actuator", true},
        {"configuring an unknown motor with commit", I::Edit, E::Simulation, "configure_actuator",
         [&] {
             // The arguments are otherwise valid, so the unknown id is the only thing that can
             // cause the refusal. The layout's motors end at 3.
             json args = with_commit(true);
             args["id"] = 99;
             return args;
         }(),
         400, "Actuator not found", {}, "Undo Configure Actuator", false},
        // reads
        {"one actuator", I::Edit, E::Simulation, "get_actuator", {{"id", k.three_way_motor.value}}, 200,
         as_json(*k.l.infra().actuators.get(k.three_way_motor)), {}, "", false},
        {"an unknown actuator reads null", I::Edit, E::Simulation, "get_actuator", {{"id", 99}}, 200, null, {}, "",
         false},
        {"the actuator ids", I::Edit, E::Simulation, "get_actuators", json::object(), 200, json::array({0, 1, 2, 3}),
         {}, "", false},
    };

    // Declared after the layout, so the program is gone before the layout's temporary folder is
    // destroyed.
    HeadlessProgram program(k.data.path());
    ASSERT_TRUE(program.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path& file = k.file(c.interaction, c.execution);
        // Loading puts back the saved state, and with it an empty undo history and a clean title.
        // Without it a refused command would still show the Undo item of the row before. The load
        // sends events of its own, which are dropped before the command runs.
        ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}).status, 200);
        (void)program.events();
        const auto reply = program.invoke(c.command, c.args);
        EXPECT_EQ(reply.status, c.status);
        // Parsing without exceptions turns a malformed or empty body into a discarded value. That
        // equals no expected reply, so the row fails with the body printed and the loop goes on.
        EXPECT_EQ(json::parse(reply.body, nullptr, false), c.reply) << reply.body;
        EXPECT_EQ(program.events(), c.events);
        EXPECT_EQ(program.undo_item(), c.undo);
        // For the first file the title is "Ferrovanta - turnouts-0.fvx", with "*" appended when
        // the row expects unsaved changes.
        EXPECT_EQ(program.title(), "Ferrovanta - " + file.filename().string() + (c.dirty ? "*" : ""));
    }
}

}  // namespace
}  // namespace ferrovanta::turnouts_program_test
