#pragma once
// The page's commands for locomotives and trains: create, update and delete
// a locomotive (with the train of its own it comes with), drive it, set its
// status, switch its functions, turn a speed into a decoder step; list the
// trains, change a train's vehicles, name and cruise speed, and preview a
// composition. The bodies run under the project lock held by the caller,
// except the composition edit and the console's speed entry, which lock
// themselves.
//
// Locomotive commands fail with plain English texts; train commands with
// I18nMessage values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "i18n/i18n_message.h"
#include "infra/ids.h"
#include "infra/vendor.h"
#include "rolling/locomotive.h"
#include "rolling/locomotive_view.h"
#include "rolling/train.h"

namespace ferrovanta {

class CommandDispatcher;
class SharedProject;
struct Project;

// What the page gives for a locomotive it creates or updates.
struct LocomotiveDescription {
    std::string name;
    std::uint16_t address = 0;
    bool forward_direction = true;
    Scale scale = Scale::HO;
    std::uint16_t speed_steps = 0;
    double max_speed = 0.0;
    std::vector<CalibrationEntry> calibration_table;
    std::vector<LocoFunction> functions;
    VehicleRepresentation representation;
    std::optional<double> length_mm;
    std::optional<bool> decoder_reversed;
    std::optional<double> grade_sensitivity;
};

// Prototype length (by the page's built-in models, 20 m otherwise) over the
// scale's divisor; not rounded.
double default_locomotive_length_mm(const VehicleRepresentation& representation, Scale scale);

// "Locomotive with ID LocomotiveID(7) not found"
std::string locomotive_not_found_text(LocomotiveID id);

// ---- locomotive bodies (the caller holds the project lock)

// The new locomotive with a train of its own, off the network; its id.
Result<LocomotiveID> create_locomotive_body(Project& project, LocomotiveDescription description);
// The undo step is recorded before the look-up. The locomotive keeps its
// place on the track: its train's head moves to fit the new length.
Result<void> update_locomotive_body(Project& project, LocomotiveID id, LocomotiveDescription description);
Result<void> delete_locomotive_body(Project& project, LocomotiveID id);
// `apply_locomotive_speed`: the train holding the locomotive gets the target
// speed (and an order in Normal mode); outside Edit any speed, in Edit only 0.
Result<void> apply_locomotive_speed(Project& project, LocomotiveID id, double speed_mms);
// The same under the project lock, taken here (the console's entry point).
Result<void> apply_locomotive_speed(SharedProject& shared, LocomotiveID id, double speed_mms);
// Stores the status on the locomotive's train; nothing for an unknown one.
// Taking a train off the network also ends its travel, queued requests and
// reservations.
void set_locomotive_status_body(Project& project, LocomotiveID id, const TrainStatus& status);
Result<std::uint8_t> locomotive_speed_step(const Project& project, LocomotiveID id, double speed_mms);
// `switch_locomotive_function`: the function's number joins or leaves the
// active ones and an On or Off order is queued in every mode (an Off also for
// a function that was not on); the train is published and the project marked
// dirty, with no undo step. The console reaches it on the main thread.
Result<void> switch_locomotive_function(Project& project, LocomotiveID id, std::uint8_t function, bool active);

// ---- train bodies

// Every train's view, ascending by id, as a JSON array; footprints refreshed.
std::string all_trains_json(Project& project);
// Takes the lock itself three times: the undo step, the work, the dirty mark.
Result<void, I18nMessage> set_train_composition(SharedProject& shared, std::uint32_t train_id,
                                                std::vector<Vehicle> composition);
Result<void, I18nMessage> set_train_name_body(Project& project, std::uint32_t train_id, std::string name);
Result<void, I18nMessage> set_train_cruise_speed_body(Project& project, std::uint32_t train_id,
                                                      std::optional<double> speed);
Result<TrainView, I18nMessage> preview_train_composition(const Project& project, std::uint32_t train_id,
                                                         const std::vector<Vehicle>& composition);

void register_rolling_commands(CommandDispatcher& dispatcher);

}  // namespace ferrovanta
