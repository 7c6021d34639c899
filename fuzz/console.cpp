// Console lines from any bytes: the input is split at line ends and each line
// goes to the interpreter, in turn, on a small project (two straights and a
// turnout, three blocks, a sensor on each bus, three locomotives in two
// trains, a route table and a queued request) with a recording bridge and
// recording operations. No crash and no sanitizer report; the bridge and the
// operations that take the project lock themselves are never called while the
// console holds it (they abort, and they take the lock as the main thread
// would, so a held lock would also hang the run).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app_setup/main_thread_bridge.h"
#include "catalog/track_catalog.h"
#include "command_line/console.h"
#include "command_line/interpreter.h"
#include "command_line/operations.h"
#include "network/blocks.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "supervisor/routes.h"

using namespace ferrovanta;

namespace {

// Checks through abort rather than assert, so they still hold in a build with NDEBUG, and the
// fuzzer records the input as a crash.
void must(bool holds) {
    if (!holds) std::abort();
}

// One Checks is shared by the bridge and the operations, so they draw on a single call count.
// `state` has to be set before the first command runs, because call() dereferences it.
struct Checks {
    std::shared_ptr<SharedProject> project;
    const ConsoleState* state = nullptr;
    unsigned calls = 0;

    // Every third call fails, so the error paths run too.
    Result<void> call() {
        // Looked at before the lock is taken: if the console still held the project, the next line
        // would hang instead of aborting at once.
        must(!state->holding_project);
        project->with([](Project&) {});
        // Calls 3, 6, 9 and so on are refused, whichever callback makes them. The count starts at
        // 0 for each input, so a failing input replays the same way.
        if (++calls % 3 == 0) return Err(std::string("refused"));
        return {};
    }
};

class Bridge final : public MainThreadBridge {
public:
    explicit Bridge(Checks& checks) : checks_(checks) {}
    Result<void> request_open_project(std::string) override { return checks_.call(); }
    Result<void> request_execution_mode(std::uint8_t mode) override {
        auto r = checks_.call();
        // Takes the lock a second time, after call() has released it, and changes the mode only
        // when the call was not refused.
        if (r) checks_.project->with([&](Project& p) { p.mode = static_cast<ExecutionMode>(mode); });
        return r;
    }
    void request_interaction_mode(std::uint8_t mode) override {
        (void)checks_.call();
        // There is no result to return here, so the mode changes even on a refused turn; the call
        // still moves the shared count on.
        checks_.project->with([&](Project& p) { p.interaction_mode = static_cast<InteractionMode>(mode); });
    }
    Result<void> request_switch_actuator(std::uint32_t, std::string) override { return checks_.call(); }
    Result<void> request_locomotive_function(std::uint32_t, std::uint8_t, bool) override { return checks_.call(); }

private:
    Checks& checks_;
};

class Operations final : public ConsoleOperations {
public:
    explicit Operations(Checks& checks) : checks_(checks) {}
    Result<void> apply_locomotive_speed(SharedProject&, LocomotiveID, double speed) override {
        // A speed that is not a number or is infinite has to be stopped by the interpreter before
        // it gets this far.
        must(std::isfinite(speed));
        return checks_.call();
    }
    Result<void> submit_travel_request(SharedProject&, TravelRequestID) override { return checks_.call(); }
    Result<void, I18nMessage> place_train_at_position(SharedProject&, LocomotiveID, NetworkPosition position,
                                                      bool) override {
        must(std::isfinite(position.abscissa));
        // The argument holds quotes and a line end, so a refused placement hands the interpreter
        // an error with such characters in it.
        if (!checks_.call()) return Err(I18nMessage("locomotive.error.loco_not_found", {{"id", "\"1\"\n"}}));
        return {};
    }

private:
    Checks& checks_;
};

// The catalogue must already be loaded and hold `reference`, because the definition found is
// dereferenced straight away.
TrackID add_piece(Project& project, const char* reference, double x) {
    const TrackDefinition* d = project.infra.catalog->find_definition(Vendor::Generic, reference);
    TrackInstance t;
    t.reference = d->reference;
    t.definition = d->id;
    t.position = Point{x, 0.0};
    t.active_path_id = d->paths.front();
    return project.infra.tracks.add_entity(std::move(t)).value();
}

// Looks the port up through the track's catalogue definition, so `index` counts in the
// definition's own port order.
PortReference end_of(const Project& project, TrackID track, std::size_t index) {
    const TrackDefinition* d = project.infra.catalog->definition(project.infra.tracks.get(track)->definition);
    return PortReference{track, d->ports.at(index)};
}

Project small_project() {
    Project project = create_default_project();
    // Has to come before the first add_piece, which searches this catalogue.
    reload_track_catalog(project);
    Infrastructure& infra = project.infra;
    const TrackID a = add_piece(project, "002", 0);
    const TrackID turnout = add_piece(project, "020", 100);
    const TrackID b = add_piece(project, "002", 200);
    const auto join = [&](PortReference x, PortReference y) {
        Connectivity link;
        link.a = x;
        link.b = y;
        (void)infra.connectivities.add_entity(link);
    };
    // The chain runs a, turnout, b: port 1 of each piece meets port 0 of the next.
    join(end_of(project, a, 1), end_of(project, turnout, 0));
    join(end_of(project, turnout, 1), end_of(project, b, 0));
    Actuator motor;
    motor.track_id = turnout;
    motor.role = "Motor";
    motor.label = "Yard entry";
    motor.address = 7;
    motor.state = "Straight";
    (void)infra.actuators.add_entity(motor);
    const char* names[] = {"Main", "Yard", "Yard sidings"};
    // Not in chain order: "Main" lies on a, "Yard" on b and "Yard sidings" on the turnout. "Yard"
    // is also the start of another name, and that longer name has a space.
    const TrackID block_tracks[] = {a, b, turnout};
    for (int i = 0; i < 3; ++i) {
        Block block;
        block.name = names[i];
        block.from = end_of(project, block_tracks[i], 0);
        block.to = end_of(project, block_tracks[i], 1);
        (void)infra.blocks.add_entity(block);
    }
    for (std::uint8_t bus = 0; bus < 4; ++bus) {
        Sensor sensor;
        sensor.address = SensorAddress{static_cast<SensorBus>(bus), 1, bus};
        // The four sensors share track a without overlapping: 0 to 5, 10 to 15, 20 to 25 and 30 to
        // 35. Those on buses 0 and 2 start out on.
        sensor.from = NetworkPosition{a, infra.tracks.get(a)->active_path_id, 10.0 * bus};
        sensor.to = NetworkPosition{a, infra.tracks.get(a)->active_path_id, 10.0 * bus + 5};
        sensor.state = bus % 2 == 0;
        (void)infra.sensors.add_entity(sensor);
    }
    // Comes after the tracks, links, blocks and sensors are added, so what is derived from them,
    // routes included, covers them all.
    recompute_infrastructure(infra, *project.listener, *project.log,
                             [&](Infrastructure& i) { rebuild_routes(i, *project.listener); });
    for (std::uint16_t address : {3, 12, 5}) {
        Locomotive loco;
        loco.name = address == 3 ? "BR218" : address == 12 ? "V100" : "Spare";
        loco.address = address;
        loco.active_functions = {0};
        (void)project.locomotives.add_entity(loco);
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        Train train;
        train.name = i == 0 ? "ICE" : "Cargo";
        // Ids are written out by hand here and for the blocks below, counting on entities being
        // numbered from 0 in the order added. The trains then get BR218 and V100, and Spare stays
        // without one.
        train.composition.push_back(LocomotiveVehicle{LocomotiveID(i)});
        // The path id is read from a for both trains; it fits b too, since both are the same
        // catalogue piece.
        train.position = NetworkPosition{i == 0 ? a : b, infra.tracks.get(a)->active_path_id, 50};
        (void)project.trains.add_entity(train);
    }
    infra.blocks.get(BlockID(1))->reserved_by = 1;
    // No locomotive or train here has id 9, so commands also meet a block reserved by something
    // that does not exist.
    infra.blocks.get(BlockID(0))->reserved_by = 9;
    TravelRequest queued;
    queued.id = TravelRequestID(1);
    queued.locomotive_id = 1;
    // Put straight into the queue, without going through the operations, so it uses up none of the
    // counted calls.
    project.supervisor.request_queue.push_back(queued);
    return project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Declared first so that it is destroyed last: the bridge and the operations keep references
    // to it.
    Checks checks;
    checks.project = std::make_shared<SharedProject>(small_project());
    ConsoleState state;
    checks.state = &state;
    Operations operations(checks);
    state.project = checks.project;
    state.bridge = std::make_shared<Bridge>(checks);
    state.operations = &operations;
    std::size_t at = 0;
    // With `<=`, empty input still gives one empty line. "a\n\nb" gives "a", "" and "b", at
    // offsets 0, 2 and 3; then `at` becomes 5, past the size of 4, and the loop stops.
    while (at <= input.size()) {
        std::size_t end = input.find('\n', at);
        if (end == std::string_view::npos) end = input.size();
        const ConsoleOutcome outcome = interpret_console_command(state, input.substr(at, end - at));
        // Must hold after every line, failed ones included, as the next line runs on the same
        // state.
        must(!state.holding_project);
        if (outcome.kind == ConsoleOutcome::Kind::End) break;
        // An error is one line.
        if (outcome.kind == ConsoleOutcome::Kind::Error) must(!outcome.text.empty());
        at = end + 1;
    }
    return 0;
}
