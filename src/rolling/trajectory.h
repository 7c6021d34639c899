#pragma once
// Trains moving by dead reckoning: once per execution step a train's speed
// approaches its target with its acceleration, the grade under it scales the
// speed, and its head travels along the paths, through the connections and
// the turnouts as they are set. Where the track ends or a turnout stands
// against it, the train derails with the reason. All of it runs under the
// project lock and reports nothing: the step publishes changed trains.

#include <chrono>
#include <vector>

#include "infra/infrastructure.h"
#include "network/track_span.h"
#include "rolling/locomotive.h"
#include "rolling/train.h"

namespace ferrovanta {

// The head walk makes at most this many crossings in one advance; at the
// bound it stops at the last path end reached, without derailing.
inline constexpr std::size_t kMaxHeadCrossings = 1000;

// What one advance of one train tells the sensors.
struct TrainAdvance {
    std::vector<TrackSpan> detection_before;  // under the triggering vehicles before the move
    std::vector<TrackSpan> detection_after;   // and after it
    std::vector<TrackSpan> sweep;             // passed by the leading end, in the direction of travel
    double sweep_direction = 0.0;             // +1 head leading, -1 tail leading, 0 no move

    bool operator==(const TrainAdvance&) const = default;
};

// Moves the train by one step of `time_step`. With `limit_to_cleared_blocks`
// the head stops before a block that is not reserved for the train and
// reported occupied by its sensors. Never fails: a failed walk derails.
// Every value stored in the train stays finite.
TrainAdvance advance_train(Train& train, const Infrastructure& infra, const LocomotiveManager& locomotives,
                           std::chrono::nanoseconds time_step, bool limit_to_cleared_blocks);

// Derailing zeroes the speed and the target; re-railing (Derailed to
// Stopped) pulls the head at least 20 mm inside its path, or to the middle of
// a path shorter than 40 mm.
void set_train_status(Train& train, const TrainStatus& status, const Infrastructure& infra);

// Rise over run of the path from its from-end to its to-end, from the
// altitudes stored for the track's ports; 0 for an unknown or empty path.
double track_path_grade(const Infrastructure& infra, TrackID track, PathID path);

// The speed scale that the grade under the footprint gives the train with the
// mean grade sensitivity of its locomotives, within [0.3, 1.5].
double train_grade_factor(const Train& train, const Infrastructure& infra, const LocomotiveManager& locomotives);

}  // namespace ferrovanta
