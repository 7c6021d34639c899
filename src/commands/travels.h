#pragma once
// The page's commands that put trains on the track and run automatic
// travels: placing a train by one of its locomotives, requesting, queueing,
// pausing, resuming and cancelling travels, the travel lists and history,
// taking a train off the network and the emergency stop.
//
// The bodies named *_locked run under the project lock held by the caller;
// the others take it themselves, so the console can call them from its own
// thread.

#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "i18n/i18n_message.h"
#include "infra/block.h"
#include "infra/ids.h"
#include "infra/network_position.h"
#include "supervisor/travel_records.h"

namespace ferrovanta {

class CommandDispatcher;
class SharedProject;
struct Project;

// `assign_locomotive`: checks under the lock, records the undo step, then
// places through place_train_at_position (which checks again under its own
// lock) and marks the project dirty. The undo step stays when the second
// check refuses.
Result<std::optional<Block>, I18nMessage> assign_locomotive(SharedProject& shared, LocomotiveID locomotive,
                                                            const NetworkPosition& position, bool forward);

// `create_travel_request`: registers a request for the train `train`, else
// for the train holding `locomotive`; nothing is queued.
Result<TravelRequestID, I18nMessage> create_travel_request_locked(Project& project, std::optional<std::uint32_t> train,
                                                                  std::optional<std::uint32_t> locomotive,
                                                                  std::optional<BlockSide> exit_side,
                                                                  BlockID target_block,
                                                                  std::optional<BlockSide> target_side);

// `submit_travel_request`: a copy of the registered request joins the back
// of the queue, stamped with `clock`'s time; "Travel request
// TravelRequestID(n) not found" for an id never registered.
Result<void> submit_travel_request_locked(Project& project, TravelRequestID id, Clock& clock = system_clock());
Result<void> submit_travel_request(SharedProject& shared, TravelRequestID id, Clock& clock = system_clock());

// The mode-checked commands: "travel.error.auto_mode_required" outside Auto.
Result<void> goto_travel(SharedProject& shared, TravelRequestID id, Clock& clock = system_clock());
Result<void> resubmit_travel(SharedProject& shared, TravelID id, Clock& clock = system_clock());
Result<void> resume_travel_locked(Project& project, std::uint32_t train);

void cancel_travel_locked(Project& project, std::uint32_t train);
void pause_travel_locked(Project& project, std::uint32_t train);
void cancel_all_travels_locked(Project& project);
Result<void> remove_locomotive_from_network_locked(Project& project, LocomotiveID locomotive);
void emergency_stop_locked(Project& project);
void remove_finished_travel_locked(Project& project, TravelID id);
void clear_travel_history_locked(Project& project);

// The three lists as the page reads them.
std::string queued_travels_json(const Project& project);
std::string active_travels_json(const Project& project);
std::string finished_travels_json(const Project& project);

void register_travel_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
