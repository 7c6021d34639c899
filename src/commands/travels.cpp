/*
 * Puts locomotives on the network and steers their travels: requesting, queueing, pausing,
 * cancelling, stopping everything, and listing the results as JSON. A travel begins as a request
 * registered under its own id; a second command puts that request in the queue, and from there the
 * supervisor's state holds active travels by train id and finished ones in a list. Functions
 * ending in _locked expect the caller to hold the project lock, while those given a SharedProject
 * take it themselves. Changes to queue, travels or history are reported through the project's
 * listener so that the page can follow.
 */
#include "commands/travels.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "json/writer.h"
#include "project/history.h"
#include "project/shared_project.h"
#include "rolling/footprint.h"
#include "rolling/locomotive_view.h"
#include "rolling/rolling.h"
#include "supervisor/project_travels.h"
#include "supervisor/queue.h"
#include "supervisor/supervisor.h"

namespace ferrovanta {

namespace {

// A message key in the form of those given to I18nMessage, not a finished sentence. It is returned
// by goto, resubmit and resume.
constexpr const char* kAutoModeRequired = "travel.error.auto_mode_required";

struct AssignArgs {
    std::uint32_t loco_id = 0;
    NetworkPosition pos;
    bool forward = true;
};
// Shared by several commands, and the id means something different in each: a request for goto and
// drop_queued_travel, a finished travel for resubmit_travel and remove_finished_travel, a
// locomotive for remove_locomotive_from_network. The wrapper picks the id type.
struct TravelIdArgs {
    std::uint32_t id = 0;
};
struct TrainArgs {
    std::uint32_t train_id = 0;
};

}  // namespace

// A template can be specialised only in a namespace that encloses it, so the unnamed namespace is
// closed before these descriptions and opened again after them.
template <>
struct JsonDescription<AssignArgs> {
    static constexpr auto record = json_record("assign_locomotive",  //
                                               json_field("locoId", &AssignArgs::loco_id),
                                               json_field("pos", &AssignArgs::pos),
                                               json_field("forward", &AssignArgs::forward));
};
template <>
struct JsonDescription<TravelIdArgs> {
    // The record's name is a general label rather than a command's name, since several commands
    // read this record.
    static constexpr auto record = json_record("travel id", json_field("id", &TravelIdArgs::id));
};
template <>
struct JsonDescription<TrainArgs> {
    static constexpr auto record = json_record("train id", json_field("trainId", &TrainArgs::train_id));
};

namespace {

// Changes the target alone and leaves the present speed as it is. An unknown train is passed over.
void set_target_to_zero(Project& project, std::uint32_t train) {
    if (Train* t = project.trains.get(train)) t->target_speed = 0.0;
}

// Queues the order in pending_commands instead of sending it, and in any mode but Normal does
// nothing. The train's own speed fields are not touched; callers set those themselves.
void order_stop(Project& project, std::uint32_t train) {
    if (project.mode == ExecutionMode::Normal) project.pending_commands.push_back(SetTrainSpeed{train, 0.0});
}

// The queue is emptied at once; the page's list follows from this report.
void empty_queue(Project& project) {
    // Registered requests and active travels are not part of the queue and stay. The empty list
    // reported below matches the queue as it now is.
    project.supervisor.request_queue.clear();
    project.listener->travel_queue_updated({});
}

Result<std::string> null_or_text(const Result<void>& r) {
    if (!r) return Err(json_string(r.error()));
    return std::string("null");
}

// Takes the lock just for this read, so it is called before shared.lock(), not while that guard is
// held.
bool in_auto(SharedProject& shared) {
    return shared.with([](Project& p) { return p.interaction_mode == InteractionMode::Auto; });
}

}  // namespace

// Works in three separately locked stages: check and undo step, placement, dirty flag. The
// placement is given the SharedProject and therefore runs outside the lock of the first stage. A
// failure in either of the first two returns before the project is marked dirty.
Result<std::optional<Block>, I18nMessage> assign_locomotive(SharedProject& shared, LocomotiveID locomotive,
                                                            const NetworkPosition& position, bool forward) {
    auto checked = shared.with([&](Project& project) -> Result<void, I18nMessage> {
        // Brings every train's footprint up to date first, so that the placement check does not
        // work with data from before a train moved.
        for (auto& [id, train] : project.trains) refresh_train_footprint(train, project.infra, project.locomotives);
        // The position given is the locomotive's, but the check is made for the train's head,
        // which may lie elsewhere and face the other way. Hence head->head and
        // head->forward_direction go into the check, while the placement below gets the original
        // position and direction.
        const auto head = train_head_for_locomotive(project, locomotive, position, forward);
        if (!head) return Err(I18nMessage("locomotive.error.loco_not_found"));
        // The sense is reversed here: a returned value is a refusal, and an empty one means the
        // train may stand there.
        if (auto refused = check_train_placement(project, head->train_id, head->head, head->forward_direction,
                                                 project.interaction_mode == InteractionMode::Auto)) {
            return Err(std::move(*refused));
        }
        // Last in the stage, so a refused placement leaves no undo step behind.
        push_undo_snapshot(project, "history.assign_locomotive");
        return {};
    });
    if (!checked) return Err(std::move(checked).error());
    auto placed = place_train_at_position(shared, locomotive, position, forward);
    if (!placed) return placed;
    shared.with([](Project& p) { p.dirty = true; });
    return placed;
}

// Registers the request without queueing it; the returned id is what the page later passes to
// goto.
Result<TravelRequestID, I18nMessage> create_travel_request_locked(Project& project, std::optional<std::uint32_t> train,
                                                                  std::optional<std::uint32_t> locomotive,
                                                                  std::optional<BlockSide> exit_side,
                                                                  BlockID target_block,
                                                                  std::optional<BlockSide> target_side) {
    std::optional<std::uint32_t> chosen;
    // A train that exists wins; otherwise the locomotive decides. With train 7 unknown and
    // locomotive 3 belonging to train 5, the request is made for train 5. With train 7 unknown and
    // no locomotive given, it is refused.
    if (train && project.trains.contains(*train)) {
        chosen = *train;
    } else if (locomotive) {
        if (const Train* holder = train_of_locomotive(project.trains, LocomotiveID(*locomotive))) chosen = holder->id;
    }
    if (!chosen) return Err(I18nMessage("train.error.train_not_found"));
    return register_travel_request(project.supervisor, *chosen, exit_side, target_block, target_side);
}

// The request stays in the register after it is queued; only a lookup is made here. The
// interaction mode is not tested either, that is left to callers such as goto_travel.
Result<void> submit_travel_request_locked(Project& project, TravelRequestID id, Clock& clock) {
    const auto it = project.supervisor.requests.find(id);
    if (it == project.supervisor.requests.end()) return Err("Travel request " + debug_text(id) + " not found");
    enqueue_travel_request(project.supervisor, it->second, *project.listener, clock);
    return {};
}

Result<void> submit_travel_request(SharedProject& shared, TravelRequestID id, Clock& clock) {
    // The guard lives until the function returns, so lookup and queueing happen under one lock.
    auto project = shared.lock();
    return submit_travel_request_locked(*project, id, clock);
}

Result<void> goto_travel(SharedProject& shared, TravelRequestID id, Clock& clock) {
    if (!in_auto(shared)) return Err(std::string(kAutoModeRequired));
    return submit_travel_request(shared, id, clock);
}

// Repeats a finished travel by registering a fresh request with the original's train, sides and
// target, then queueing it at once. The new request has an id of its own, and the finished travel
// stays in the history.
Result<void> resubmit_travel(SharedProject& shared, TravelID id, Clock& clock) {
    if (!in_auto(shared)) return Err(std::string(kAutoModeRequired));
    auto project = shared.lock();
    Supervisor& s = project->supervisor;
    const auto finished = std::find_if(s.finished_travels.begin(), s.finished_travels.end(),
                                       [&](const Travel& t) { return t.id == id; });
    if (finished == s.finished_travels.end()) return Err("Finished travel " + debug_text(id) + " not found");
    // A travel can be finished without a stored request, and then there is nothing to repeat.
    if (!finished->original_request) return Err(std::string("No original request found for this travel"));
    // A reference into finished_travels, so that list must not change until the new request has
    // been registered.
    const TravelRequest& original = *finished->original_request;
    // locomotive_id takes the place where create_travel_request_locked passes a train id.
    const TravelRequestID again = register_travel_request(s, original.locomotive_id, original.exit_side,
                                                          original.target_block_id, original.target_side);
    // Registering returns just the id, while queueing needs the stored request itself, hence the
    // lookup.
    const auto registered = s.requests.find(again);
    if (registered == s.requests.end()) return Err(std::string("Failed to look up newly created travel request"));
    enqueue_travel_request(s, registered->second, *project->listener, clock);
    return {};
}

// The test is whether the train exists, not whether it is travelling. An unknown id is ignored
// without an error.
void cancel_travel_locked(Project& project, std::uint32_t train) {
    if (project.trains.contains(train)) stop_and_cancel_travel(project, train);
}

void pause_travel_locked(Project& project, std::uint32_t train) {
    Supervisor& s = project.supervisor;
    const auto travel = s.active_travels.find(train);
    // A second pause must stop here: by then the target speed is 0, and storing it again would
    // overwrite the speed remembered by the first.
    if (travel == s.active_travels.end() || travel->second.paused) return;
    const Train* t = project.trains.get(train);
    // Has to be read before the target is cleared below. A train with target speed 40 leaves 40 in
    // paused_speeds and then gets target 0.
    s.paused_speeds[train] = t ? t->target_speed : 0.0;
    travel->second.paused = true;
    // Reported after the flag is set, so that the listener receives the travel as paused.
    project.listener->active_travel_updated(train, travel->second);
    set_target_to_zero(project, train);
    order_stop(project, train);
}

// Clears the flag and reports the travel; neither the target speed nor the remembered one is
// touched here. The mode is tested first, so outside Auto the call is refused even for a train
// without a travel, whereas in Auto a train with nothing to resume counts as success.
Result<void> resume_travel_locked(Project& project, std::uint32_t train) {
    if (project.interaction_mode != InteractionMode::Auto) return Err(std::string(kAutoModeRequired));
    const auto travel = project.supervisor.active_travels.find(train);
    if (travel == project.supervisor.active_travels.end() || !travel->second.paused) return {};
    travel->second.paused = false;
    project.listener->active_travel_updated(train, travel->second);
    return {};
}

void cancel_all_travels_locked(Project& project) {
    // The ids are copied first because cancelling can take entries out of active_travels, which
    // would break a loop running over that map.
    std::vector<std::uint32_t> travelling;
    for (const auto& [train, travel] : project.supervisor.active_travels) travelling.push_back(train);
    for (std::uint32_t train : travelling) stop_and_cancel_travel(project, train);
    empty_queue(project);
}

// Takes the whole train that holds the locomotive off the network: if locomotive 3 runs in train
// 5, train 5 is the one stopped. The train itself stays in the project's list with its status
// changed.
Result<void> remove_locomotive_from_network_locked(Project& project, LocomotiveID locomotive) {
    push_undo_snapshot(project, "history.remove_locomotive_from_network");
    const Train* holder = train_of_locomotive(project.trains, locomotive);
    if (!holder) return Err(std::string("Locomotive not found"));
    // Copied so that the steps after the supervisor call need not rely on the holder pointer; the
    // train is looked up again by this id further down.
    const std::uint32_t id = holder->id;
    forget_locomotive(project.supervisor, id, project.infra, *project.listener, *project.log);
    order_stop(project, id);
    Train& train = *project.trains.get(id);
    train.speed = 0.0;
    train.target_speed = 0.0;
    train.status = TrainStatus::off_network();
    project.dirty = true;
    return {};
}

// Power is cut before any bookkeeping, then every train is brought to zero, then travels and queue
// are cleared so that no travel remains to set the trains going again.
void emergency_stop_locked(Project& project) {
    project.command_station->set_power(PowerOrder::Off);
    // Goes through the ids in sorted order, so the stop orders are queued in the same order each
    // time.
    for (std::uint32_t id : project.trains.sorted_ids()) {
        Train& train = *project.trains.get(id);
        train.speed = 0.0;
        train.target_speed = 0.0;
        // Otherwise the decoders keep their old speeds and run off again at power-on.
        order_stop(project, id);
    }
    // Copied for the same reason as in cancel_all_travels_locked. The trains have already been
    // stopped by the loop above, so just the travel is cancelled here, without the combined stop
    // and cancel used there.
    std::vector<std::uint32_t> travelling;
    for (const auto& [train, travel] : project.supervisor.active_travels) travelling.push_back(train);
    for (std::uint32_t train : travelling)
        (void)cancel_train_travel(project.supervisor, train, project.infra, *project.listener, *project.log);
    empty_queue(project);
    project.log->info("log.system.emergency_stop", {}, "System");
}

// An id that is not in the history removes nothing, but the list is still reported.
void remove_finished_travel_locked(Project& project, TravelID id) {
    Supervisor& s = project.supervisor;
    std::erase_if(s.finished_travels, [&](const Travel& t) { return t.id == id; });
    project.listener->finished_travels_updated(collect_travel_history(s));
}

void clear_travel_history_locked(Project& project) {
    project.supervisor.finished_travels.clear();
    project.listener->finished_travels_updated({});
}

// The array keeps the order of the queue, front first; an empty queue gives an empty array.
std::string queued_travels_json(const Project& project) {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (const TravelRequest& r : project.supervisor.request_queue) json_write(w, r);
    w.end_array();
    return out;
}

// An object and not an array: each travel stands under its train's id, so the page can find the
// travel of train 7 by the key 7.
std::string active_travels_json(const Project& project) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    for (const auto& [train, travel] : project.supervisor.active_travels) {
        // The key has to be written before its value.
        w.id_key(train);
        json_write(w, travel);
    }
    w.end_object();
    return out;
}

std::string finished_travels_json(const Project& project) {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    for (const Travel& t : project.supervisor.finished_travels) json_write(w, t);
    w.end_array();
    return out;
}

// Errors leave in two forms: those held as an I18nMessage are written with to_json, so the page
// gets the message as data, while plain texts become JSON strings. Commands that have nothing to
// return answer null.
void register_travel_commands(CommandDispatcher& dispatcher) {
    (void)dispatcher.add("assign_locomotive", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                             AssignArgs args) -> Result<std::string> {
        auto block = assign_locomotive(shared, LocomotiveID(args.loco_id), args.pos, args.forward);
        if (!block) return Err(to_json(block.error()));
        // The result holds an optional block: *block tests whether there is one, **block is the
        // block itself. A placement that yields no block is still a success and answers null.
        return *block ? to_json(**block) : std::string("null");
    }));

    (void)dispatcher.add("create_travel_request", [](CommandContext& ctx) -> Result<std::string> {
        auto shared = ctx.managed<SharedProject>();
        if (!shared) return Err(shared.error());
        auto train = ctx.optional_arg<std::uint32_t>("trainId");
        if (!train) return Err(train.error());
        auto locomotive = ctx.optional_arg<std::uint32_t>("locomotiveId");
        if (!locomotive) return Err(locomotive.error());
        // The two sides are optional and have a reader of their own, whose error is plain text and
        // so is quoted here, unlike the errors of the other arguments.
        auto exit_side = read_block_side_argument(ctx.args(), "exitSide");
        if (!exit_side) return Err(json_string(exit_side.error()));
        auto target = ctx.arg<std::uint32_t>("targetBlockId");
        if (!target) return Err(target.error());
        auto target_side = read_block_side_argument(ctx.args(), "targetSide");
        if (!target_side) return Err(json_string(target_side.error()));
        auto id = (*shared)->with([&](Project& p) {
            return create_travel_request_locked(p, *train, *locomotive, *exit_side, BlockID(*target), *target_side);
        });
        if (!id) return Err(to_json(id.error()));
        return std::to_string(id->value);
    });
    (void)dispatcher.add("goto", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                TravelIdArgs args) -> Result<std::string> {
        return null_or_text(goto_travel(shared, TravelRequestID(args.id)));
    }));
    (void)dispatcher.add("drop_queued_travel",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        TravelIdArgs args) -> Result<std::string> {
                             shared.with([&](Project& p) {
                                 // Takes the id of a request, not that of a travel.
                                 drop_queued_request(p.supervisor, TravelRequestID(args.id), *p.listener);
                             });
                             return std::string("null");
                         }));
    (void)dispatcher.add("cancel_travel", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                         TrainArgs args) -> Result<std::string> {
        // Answers null also when the train does not exist, since the body reports no failure.
        shared.with([&](Project& p) { cancel_travel_locked(p, args.train_id); });
        return std::string("null");
    }));
    (void)dispatcher.add("pause_travel", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                        TrainArgs args) -> Result<std::string> {
        shared.with([&](Project& p) { pause_travel_locked(p, args.train_id); });
        return std::string("null");
    }));
    (void)dispatcher.add("resume_travel", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                         TrainArgs args) -> Result<std::string> {
        return null_or_text(shared.with([&](Project& p) { return resume_travel_locked(p, args.train_id); }));
    }));
    (void)dispatcher.add("cancel_all_travels", with_managed<SharedProject>([](CommandContext&, SharedProject& shared)
                                                                               -> Result<std::string> {
        shared.with([](Project& p) { cancel_all_travels_locked(p); });
        return std::string("null");
    }));
    (void)dispatcher.add("remove_locomotive_from_network",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        TravelIdArgs args) -> Result<std::string> {
                             return null_or_text(shared.with([&](Project& p) {
                                 return remove_locomotive_from_network_locked(p, LocomotiveID(args.id));
                             }));
                         }));
    (void)dispatcher.add("emergency_stop", with_managed<SharedProject>([](CommandContext&, SharedProject& shared)
                                                                           -> Result<std::string> {
        shared.with([](Project& p) { emergency_stop_locked(p); });
        return std::string("null");
    }));
    (void)dispatcher.add("remove_finished_travel",
                         with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                        TravelIdArgs args) -> Result<std::string> {
                             shared.with([&](Project& p) { remove_finished_travel_locked(p, TravelID(args.id)); });
                             return std::string("null");
                         }));
    (void)dispatcher.add("resubmit_travel", with_managed<SharedProject>([](CommandContext&, SharedProject& shared,
                                                                           TravelIdArgs args) -> Result<std::string> {
        return null_or_text(resubmit_travel(shared, TravelID(args.id)));
    }));
    (void)dispatcher.add("clear_travel_history", with_managed<SharedProject>([](CommandContext&, SharedProject& shared)
                                                                                 -> Result<std::string> {
        shared.with([](Project& p) { clear_travel_history_locked(p); });
        return std::string("null");
    }));
    (void)dispatcher.add("get_queued_travels", with_managed<SharedProject>([](CommandContext&, SharedProject& shared)
                                                                               -> Result<std::string> {
        // The text is written while the lock is held, because the writer reads the supervisor's
        // own containers and not a copy. The two commands below do the same.
        return shared.with([](Project& p) { return queued_travels_json(p); });
    }));
    (void)dispatcher.add("get_active_travels", with_managed<SharedProject>([](CommandContext&, SharedProject& shared)
                                                                               -> Result<std::string> {
        return shared.with([](Project& p) { return active_travels_json(p); });
    }));
    (void)dispatcher.add("get_finished_travels", with_managed<SharedProject>([](CommandContext&, SharedProject& shared)
                                                                                 -> Result<std::string> {
        return shared.with([](Project& p) { return finished_travels_json(p); });
    }));
}

}  // namespace ferrovanta
