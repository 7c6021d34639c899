// The rolling-stock and travel commands with any argument object, through the
// dispatcher, against a small project: three straights in a row, a block on
// each of the first two, two locomotives (one placed) and a train of a wagon.
// The first byte picks the command, the second the interaction and execution
// modes; the rest is the arguments' text. Every call must reply (an argument
// error or the command's own), and the project must still write a snapshot
// that reads back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/track_catalog.h"
#include "commands/commands.h"
#include "commands/dispatcher.h"
#include "commands/rolling.h"
#include "network/blocks.h"
#include "network/connectivity.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "rolling/rolling.h"
#include "shell/fake_shell.h"
#include "shell/task_runtime.h"

using namespace ferrovanta;

namespace {

// The first input byte is taken modulo the table's size, so bytes 0 and 28 both pick
// "create_locomotive". Adding, removing or reordering names changes which command a saved input
// drives. The size is written out: dropping a name without lowering it leaves an empty command at
// the end.
constexpr std::array<std::string_view, 28> kCommands = {
    "create_locomotive",    "update_locomotive",     "delete_locomotive",       "set_locomotive_speed",
    "set_locomotive_status", "get_locomotive_speed_steps", "get_finished_travels", "get_active_travels",
    "get_all_trains",       "set_train_composition", "set_train_name",          "set_train_cruise_speed",
    "preview_train_composition", "assign_locomotive", "create_travel_request",  "goto",
    "drop_queued_travel",   "cancel_travel",         "pause_travel",            "resume_travel",
    "cancel_all_travels",   "remove_locomotive_from_network", "emergency_stop", "remove_finished_travel",
    "resubmit_travel",      "clear_travel_history",  "get_queued_travels",      "set_locomotive_function",
};

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG and the fuzzer
// records the input.
void must(bool holds) {
    if (!holds) std::abort();
}

Project small_project(std::uint8_t modes) {
    Project project = create_default_project();
    reload_track_catalog(project);
    const TrackDefinition* straight = project.infra.catalog->find_definition(Vendor::Generic, "002");
    std::array<TrackID, 3> tracks;
    for (TrackID& id : tracks) {
        TrackInstance t;
        t.reference = straight->reference;
        t.definition = straight->id;
        t.active_path_id = straight->paths.front();
        id = project.infra.tracks.add_entity(std::move(t)).value();
    }
    const TrackDefinition& d = *straight;
    for (std::size_t i = 0; i + 1 < tracks.size(); ++i) {
        // Port 1 of each piece meets port 0 of the next: 0 to 1, then 1 to 2. The link is entered
        // once from each side, so the row can be followed both ways.
        const PortReference a{tracks[i], d.ports[1]}, b{tracks[i + 1], d.ports[0]};
        (void)project.infra.connectivities.add_entity(Connectivity{0, a, b});
        (void)link_ports(project.infra, a, b);
        (void)link_ports(project.infra, b, a);
    }
    // The second block has an empty name and the third straight has no block, so commands also
    // meet an unnamed block and a track outside any block.
    for (std::size_t i = 0; i < 2; ++i) {
        Block b;
        b.name = i == 0 ? "A" : "";
        b.from = PortReference{tracks[i], d.ports[0]};
        b.to = PortReference{tracks[i], d.ports[1]};
        (void)project.infra.blocks.add_entity(std::move(b));
    }
    // Has to follow the loop above, since the table is derived from the blocks, and comes before
    // trains are placed.
    refresh_track_to_block(project.infra);
    for (int i = 0; i < 2; ++i) {
        LocomotiveDescription loco;
        loco.name = "L" + std::to_string(i);
        loco.speed_steps = 128;
        loco.max_speed = 200;
        (void)create_locomotive_body(project, loco);
    }
    // A train without a locomotive, standing on the straight that has no block.
    Train wagons;
    wagons.name = "W";
    wagons.composition.push_back(Wagon{VehicleRepresentation::with_color("#000"), 40.0, true});
    wagons.position = NetworkPosition{tracks[2], d.paths.front(), 10.0};
    (void)project.trains.add_entity(std::move(wagons));
    (void)place_train_at_position_locked(project, LocomotiveID(0), NetworkPosition{tracks[0], d.paths.front(), 30.0},
                                         true);
    // The modes are set last, so the setup above runs under the default ones. Byte 5 gives
    // interaction mode 2 (5 % 3) and, with bit 2 set, Normal; byte 3 gives mode 0 and Simulation.
    project.interaction_mode = static_cast<InteractionMode>(modes % 3);
    project.mode = (modes & 4) ? ExecutionMode::Normal : ExecutionMode::Simulation;
    // Drops whatever undo steps the setup left, so the command starts from an empty stack.
    project.undo_stack.clear();
    return project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both selector bytes are needed; an input of exactly two bytes runs its command with empty
    // argument text.
    if (size < 2) return 0;
    const std::string_view command = kCommands[data[0] % kCommands.size()];
    const std::uint8_t modes = data[1];
    const std::string args(reinterpret_cast<const char*>(data + 2), size - 2);

    FakeShell shell;
    TaskRuntime runtime(1, 1);
    CommandDispatcher dispatcher(shell, runtime);
    register_page_commands(dispatcher);
    // Built anew for each input, so no command sees what an earlier one changed and a crash can be
    // replayed from its input alone.
    auto shared = std::make_shared<SharedProject>(small_project(modes));
    shell.states().manage(shared);
    bool replied = false;
    must(dispatcher.invoke(command, args, [&](bool, std::string) { replied = true; }));
    // The reply may arrive inside invoke or only when queued work runs, so the flag is read after
    // both. A failure reply counts as well, as the callback ignores its arguments.
    shell.run_pending();
    must(replied);
    shared->with([](Project& p) {
        std::string saved;
        must(static_cast<bool>(write_project_json_compact(p, saved)));
        must(static_cast<bool>(read_project_str(saved)));
    });
    return 0;
}
