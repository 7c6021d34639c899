#pragma once
// Travel operations that reach beyond the supervisor into the project: the
// trains' speeds, the pending orders and the route table the travels hold ids
// of. The caller holds the project lock.

#include <cstdint>

namespace ferrovanta {

struct Project;

// `stop_and_cancel_travel`: cancels the train's travel (giving back its blocks
// and reporting the removal when it had one), orders the train to stop in
// Normal mode and sets its target speed to 0, travel or not.
void stop_and_cancel_travel(Project& project, std::uint32_t train_id);

// The route rebuild of every network change made while travels may run
// (undo, redo, repair, block, track and joint edits): the table is rebuilt,
// then each active travel has every route id it holds replaced by the id of
// the new route with the same ends and path, and is reported again when an
// id changed. A travel with a route that has no such successor is stopped and
// cancelled, its blocks given back from the routes it held before.
void rebuild_routes_and_travels(Project& project);

}  // namespace ferrovanta
