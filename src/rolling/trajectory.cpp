/*
 * Moves one train through one time step along the linked tracks. advance_train drives it: speed
 * first, then the displacement, cut on request before blocks the train may not enter; then
 * walk_head carries the head across tracks, and follow_with_footprint draws the body after it and
 * reports the stretch swept by the leading end. The train is changed in place, while the
 * infrastructure and locomotives are only read. Length scales convert abscissas to millimetres.
 * Footprint spans are listed front to back, each with `to` nearer the head.
 */
#include "rolling/trajectory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "elevation/elevation.h"
#include "network/connectivity.h"
#include "network/lookups.h"
#include "network/tracks.h"
#include "rolling/detection.h"
#include "rolling/footprint.h"

namespace ferrovanta {

using network_detail::catalog_path;
using network_detail::definition_of;
using network_detail::path_has_end;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52

double sign_of(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

bool same_path(const TrackSpan& a, const TrackSpan& b) { return a.track_id == b.track_id && a.path_id == b.path_id; }

// ---------------------------------------------------------------- speed

double updated_speed(double speed, double target, double dt, double acceleration) {
    // Steps towards the target without passing it: from 100 to a target of 160 at 60 mm/s² over
    // 0.5 s gives 130, and over 2 s gives 160. A reversal runs through zero, 50 towards -50 giving
    // -10 after 1 s.
    double next = speed;
    if (target > speed) next = std::min(target, speed + dt * acceleration);
    else if (speed > target) next = std::max(target, speed - dt * acceleration);
    // A rate that is not a number, or one so large that the sum overflows,
    // lands on the target: the speed never leaves the finite range.
    return std::isfinite(next) ? next : target;
}

// ---------------------------------------------------------------- cleared blocks

bool may_enter(const Infrastructure& infra, std::uint32_t train_id, TrackID from, TrackID into) {
    const std::optional<BlockID> next = block_of_track(infra, into);
    if (!next) return true;
    const std::optional<BlockID> current = block_of_track(infra, from);
    if (current == next) return true;
    const Block* block = infra.blocks.get(*next);
    if (!block || block->reserved_by != std::optional<std::uint32_t>(train_id)) return false;
    // A reservation alone is not enough: the block must also have a true entry in the sensor
    // occupancy, and a missing entry refuses like a false one.
    auto occupancy = infra.derived.block_sensor_occupancy.find(*next);
    return occupancy != infra.derived.block_sensor_occupancy.end() && occupancy->second;
}

// The displacement, cut at the end of the last path before the first block
// ahead that the train may not enter yet.
double limit_to_cleared(const Train& train, const Infrastructure& infra, double displacement) {
    TrackID track = train.position.track_id;
    PathID path_id = train.position.path_id;
    double a = train.position.abscissa;
    bool increasing = (displacement < 0.0) != train.forward_direction;
    // Going backwards the tail reaches a block first, so the walk starts from the rear end of the
    // last span. A tail span from 100 to 300 leads on towards lower abscissas. Without a tail span
    // of some length, the head stands in.
    if (displacement < 0.0 && !train.footprint.empty()) {
        const TrackSpan& tail = train.footprint.back();
        if (tail.to != tail.from) {
            track = tail.track_id;
            path_id = tail.path_id;
            a = tail.from;
            increasing = tail.to < tail.from;
        }
    }
    const double wanted = std::abs(displacement);
    double distance = 0.0;
    for (std::size_t crossings = 0; crossings <= kMaxHeadCrossings; ++crossings) {
        const DefinitionPath* path = catalog_path(infra, path_id);
        const auto range = path ? track_path_length(infra, track, path_id) : std::nullopt;
        if (!range) return displacement;
        const double scale = track_length_scale(infra, track, path_id);
        distance += (increasing ? std::max(range->end - a, 0.0) : std::max(a - range->start, 0.0)) * scale;
        // Tested before the port is looked up, so a displacement that ends on this path needs
        // nothing ahead. With 30 mm left and 50 wanted the walk goes on, and a refused block then
        // returns 30 with the displacement's sign.
        if (distance >= wanted) return displacement;
        const auto entry = linked_port(infra, PortReference{track, increasing ? path->to_port : path->from_port});
        if (!entry) return displacement;
        if (!may_enter(infra, train.id, track, entry->track)) return sign_of(displacement) * distance;
        const DefinitionPath* next = path_through_port(infra, entry->port, entry->track);
        const auto next_range = next ? track_path_length(infra, entry->track, next->id) : std::nullopt;
        if (!next_range) return displacement;
        increasing = next->from_port == entry->port;
        a = increasing ? next_range->start : next_range->end;
        track = entry->track;
        path_id = next->id;
    }
    return displacement;
}

// ---------------------------------------------------------------- head walk

struct HeadWalk {
    std::vector<TrackSpan> stretches;  // length scales not yet set
    std::optional<std::string> derailment;
};

HeadWalk walk_head(Train& train, const Infrastructure& infra, double displacement) {
    HeadWalk out;
    TrackID track = train.position.track_id;
    PathID path_id = train.position.path_id;
    bool facing = train.forward_direction;
    double s = track_length_scale(infra, track, path_id);
    // Displacement counts along the train, d along the abscissa. At abscissa 100 with scale 1.5,
    // 30 mm forwards leads to 120, or to 80 when forward_direction is false.
    const double d = train.forward_direction ? displacement : -displacement;
    double target = train.position.abscissa + d / s;
    double entry = train.position.abscissa;
    auto derail = [&](std::string reason) {
        out.derailment = std::move(reason);
        return out;
    };

    for (std::size_t crossings = 0;; ++crossings) {
        if (!infra.tracks.get(track)) return derail(fmt::format("Invalid track ID: TrackID({})", track.value));
        const DefinitionPath* path = catalog_path(infra, path_id);
        const auto range = path ? track_path_length(infra, track, path_id) : std::nullopt;
        if (!range) return derail(fmt::format("Invalid path ID: PathID({})", path_id.value));
        if (range->start <= target && target <= range->end) {
            out.stretches.push_back(TrackSpan{path_id, entry, target, 1.0, track});
            train.position = {track, path_id, target};
            train.forward_direction = facing;
            return out;
        }
        const bool leaves_at_start = target < range->start;
        const double exit = leaves_at_start ? range->start : range->end;
        out.stretches.push_back(TrackSpan{path_id, entry, exit, 1.0, track});
        const auto link = linked_port(infra, PortReference{track, leaves_at_start ? path->from_port : path->to_port});
        if (!link || crossings >= kMaxHeadCrossings) {
            // An open end derails; the crossing bound only ends the walk.
            train.position = {track, path_id, exit};
            train.forward_direction = facing;
            if (!link) out.derailment = "End of track (no connection)";
            return out;
        }
        const TrackInstance* entered = infra.tracks.get(link->track);
        if (!entered) return derail(fmt::format("Invalid track ID: TrackID({})", link->track.value));
        const TrackDefinition* definition = definition_of(infra, *entered);
        if (!definition) return derail("Missing track definition");
        const DefinitionPath* next = nullptr;
        // On a turnout only the active path counts, and a train arriving at a port that path does
        // not touch derails. On other tracks the first path with that port is taken, in the
        // definition's order.
        if (definition->kind == TrackType::Turnout) {
            next = catalog_path(infra, entered->active_path_id);
            if (!next) return derail("Active path not found");
            if (!path_has_end(next, link->port)) return derail("Turnout misaligned");
        } else {
            for (PathID id : definition->paths) {
                const DefinitionPath* candidate = catalog_path(infra, id);
                if (path_has_end(candidate, link->port)) {
                    next = candidate;
                    break;
                }
            }
            if (!next) return derail(fmt::format("Matching path not found for port PortID({})", link->port.value));
        }
        const auto next_range = track_path_length(infra, link->track, next->id);
        if (!next_range) return derail(fmt::format("Invalid path ID: PathID({})", next->id.value));
        const double s_next = track_length_scale(infra, link->track, next->id);
        // The rest of the move is converted through millimetres to the next path's units: 30 past
        // the end at scale 1, entering scale 1.5, becomes 20.
        double overshoot = (leaves_at_start ? range->start - target : target - range->end) * s / s_next;
        // With a target that is not a number the range test would fail on each track in turn; zero
        // ends the walk at the entry port.
        if (std::isnan(overshoot)) overshoot = 0.0;
        const bool increasing = next->from_port == link->port;
        target = increasing ? next_range->start + overshoot : next_range->end - overshoot;
        entry = increasing ? next_range->start : next_range->end;
        // Facing is where the train points, not where it travels: backing in at the from_port
        // moves the head up the path while the train points down it. The sign is read from
        // train.speed, so the speed must be updated before the walk.
        facing = increasing != (train.speed < 0.0);
        s = s_next;
        track = link->track;
        path_id = next->id;
    }
}

// ---------------------------------------------------------------- footprint and sweep

struct Sweep {
    std::vector<TrackSpan> spans;
    // 1 when the head led, -1 when the tail led, 0 when nothing moved or the train has no length.
    double direction = 0.0;
};

Sweep follow_with_footprint(Train& train, const Infrastructure& infra, const std::vector<VehicleExtent>& extents,
                            std::vector<TrackSpan> stretches) {
    Sweep out;
    std::vector<TrackSpan> swept;
    for (TrackSpan& s : stretches) {
        // A standing train yields a stretch of no length; with those dropped, swept is empty and
        // the footprint stays untouched.
        if (s.to == s.from) continue;
        s.length_scale = track_length_scale(infra, s.track_id, s.path_id);
        swept.push_back(s);
    }
    if (swept.empty()) return out;

    double length = 0.0;
    bool any_triggers = false;
    for (const VehicleExtent& e : extents) {
        length += e.length_mm;
        any_triggers = any_triggers || e.triggers_sensors;
    }
    std::vector<TrackSpan>& footprint = train.footprint;
    // Written this way round so that a length that is not a number lands here too. Empty extents
    // also end here, so front() and back() of extents below have an element to return.
    if (!(length > 0.0)) {
        footprint.assign(1, TrackSpan{train.position.path_id, train.position.abscissa, train.position.abscissa, 1.0,
                                      train.position.track_id});
        if (any_triggers) out.spans = std::move(swept);
        return out;
    }

    // The speed's sign is a fallback. When the front span and the first stretch share a path,
    // their directions decide: after a front span from 100 to 300, a stretch from 300 to 350 means
    // the head leads, and 300 to 250 the tail.
    bool head_leads = train.speed >= 0.0;
    if (!footprint.empty() && footprint.front().to != footprint.front().from && same_path(footprint.front(), swept.front()))
        head_leads = sign_of(footprint.front().to - footprint.front().from) == sign_of(swept.front().to - swept.front().from);

    if (head_leads) {
        for (const TrackSpan& s : swept) {
            // A stretch that carries on from the front span lengthens it instead of adding a span.
            // For a 200 mm train at scale 1, 100 to 300 becomes 100 to 350, and the slice then
            // cuts it to 150 to 350.
            if (!footprint.empty() && same_path(footprint.front(), s) && std::abs(footprint.front().to - s.from) < 1e-6)
                footprint.front().to = s.to;
            else
                footprint.insert(footprint.begin(), s);
        }
        footprint = footprint_slice(footprint, 0.0, length);
        if (extents.front().triggers_sensors) out.spans = std::move(swept);
        out.direction = 1.0;
        return out;
    }

    double distance = 0.0;
    // The stretches belong to the head, so when the tail leads they give only the distance; the
    // tail is walked that far along its own route.
    for (const TrackSpan& s : swept) distance += std::abs(s.to - s.from) * s.length_scale;
    std::vector<TrackSpan> tail_spans;
    if (!footprint.empty() && footprint.back().to != footprint.back().from) {
        const TrackSpan tail = footprint.back();
        tail_spans = advance_along_tracks(infra, NetworkPosition{tail.track_id, tail.path_id, tail.from},
                                          tail.to < tail.from, distance, {});
        // These spans run outwards from the tail while footprint spans run towards the head, so
        // their ends are swapped on joining. At scale 1, a tail of 100 to 300 backed by 50 mm
        // becomes 50 to 300, and the slice below drops 50 mm at the head.
        for (const TrackSpan& t : tail_spans) {
            TrackSpan& last = footprint.back();
            if (same_path(last, t) && std::abs(last.from - t.from) < 1e-6)
                last.from = t.to;
            else
                footprint.push_back(TrackSpan{t.path_id, t.to, t.from, t.length_scale, t.track_id});
        }
    }
    footprint = footprint_slice(footprint, distance, length + distance);
    if (extents.back().triggers_sensors) out.spans = std::move(tail_spans);
    out.direction = -1.0;
    return out;
}

}  // namespace

// ---------------------------------------------------------------- grade

double track_path_grade(const Infrastructure& infra, TrackID track, PathID path_id) {
    const DefinitionPath* path = catalog_path(infra, path_id);
    if (!path) return 0.0;
    const auto range = track_path_length(infra, track, path_id);
    if (!range) return 0.0;
    const double length = track_length_scale(infra, track, path_id) * std::max(range->end - range->start, 0.0);
    if (!(length > kEpsilon)) return 0.0;
    return (port_altitude(infra, track, path->to_port) - port_altitude(infra, track, path->from_port)) / length;
}

double train_grade_factor(const Train& train, const Infrastructure& infra, const LocomotiveManager& locomotives) {
    double grade = 0.0;
    if (!train.footprint.empty()) {
        double weighted = 0.0;
        double weights = 0.0;
        double first = 0.0;
        for (std::size_t i = 0; i < train.footprint.size(); ++i) {
            const TrackSpan& s = train.footprint[i];
            double direction = sign_of(s.to - s.from);
            if (direction == 0.0) direction = train.forward_direction ? 1.0 : -1.0;
            // Made positive for a climb in the direction of travel: a path's grade is measured
            // from from_port to to_port, so it changes sign for a span running down the abscissa,
            // and again when the train backs.
            double g = direction * track_path_grade(infra, s.track_id, s.path_id);
            if (train.speed < 0.0) g = -g;
            if (i == 0) first = g;
            const double w = std::abs(s.to - s.from) * s.length_scale;
            weighted += g * w;
            weights += w;
        }
        // Spans weigh by their length in millimetres; a footprint of a single point has no weight,
        // so its first grade stands in.
        grade = weights > kEpsilon ? weighted / weights : first;
    }
    double sensitivity = 0.0;
    std::size_t count = 0;
    for (const Vehicle& v : train.composition) {
        const auto* loco = std::get_if<LocomotiveVehicle>(&v);
        const Locomotive* record = loco ? locomotives.get(loco->id) : nullptr;
        if (!record) continue;
        sensitivity += record->grade_sensitivity;
        ++count;
    }
    if (count) sensitivity /= static_cast<double>(count);
    // Grade as a percentage times the mean sensitivity of the locomotives found: a climb of 0.02
    // with sensitivity 10 gives 0.8. With no locomotive the sensitivity is 0 and the factor 1.
    const double factor = 1.0 - (grade * 100.0) * (sensitivity / 100.0);
    if (std::isnan(factor)) return 1.0;
    // The lower bound is above zero, so a grade can slow the train but not halt or reverse it.
    // std::clamp would pass NaN through, hence the test before it.
    return std::clamp(factor, 0.3, 1.5);
}

// ---------------------------------------------------------------- status

void set_train_status(Train& train, const TrainStatus& status, const Infrastructure& infra) {
    if (status.kind == TrainStatus::Kind::Derailed) {
        train.speed = 0.0;
        train.target_speed = 0.0;
    } else if (train.status.kind == TrainStatus::Kind::Derailed && status.kind == TrainStatus::Kind::Stopped) {
        if (const auto range = track_path_length(infra, train.position.track_id, train.position.path_id)) {
            double& a = train.position.abscissa;
            // A train set back after a derailment is moved 20 clear of both path ends, from 200 to
            // 180 on a path of 0 to 200. A path shorter than 40 would give clamp crossed bounds,
            // so the middle is used.
            if (range->end - 20.0 >= range->start + 20.0) a = std::clamp(a, range->start + 20.0, range->end - 20.0);
            else a = finite_or((range->start + range->end) / 2.0, a);
        }
    }
    train.status = status;
}

// ---------------------------------------------------------------- advance

TrainAdvance advance_train(Train& train, const Infrastructure& infra, const LocomotiveManager& locomotives,
                           std::chrono::nanoseconds time_step, bool limit_to_cleared_blocks) {
    TrainAdvance out;
    // Nothing that is not finite stays in a train: it would be saved as null.
    if (!std::isfinite(train.target_speed)) train.target_speed = 0.0;
    if (!std::isfinite(train.speed)) train.speed = train.target_speed;
    const std::vector<VehicleExtent> extents = vehicle_extents(train.composition, locomotives);
    refresh_train_footprint(train, infra, locomotives);
    // Has to come before the speed is updated, as a speed of zero is what marks the start.
    if (train.speed == 0.0 && train.target_speed != 0.0) record_sensors_under_starting_train(train, infra, locomotives);
    out.detection_before = train_detection_spans(train, locomotives);
    train.grade_factor = train_grade_factor(train, infra, locomotives);

    std::vector<TrackSpan> stretches;
    const TrainStatus::Kind kind = train.status.kind;
    if (kind != TrainStatus::Kind::Derailed && kind != TrainStatus::Kind::OffNetwork) {
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(time_step);
        const double dt =
            static_cast<double>(whole.count()) + static_cast<double>((time_step - whole).count()) / 1e9;
        train.speed = updated_speed(train.speed, train.target_speed, dt, train.acceleration);
        if (train.speed == 0.0 && kind == TrainStatus::Kind::Running) train.status = TrainStatus::stopped();
        // The grade factor scales the distance and not the stored speed: 100 mm/s for 0.5 s at 0.8
        // gives 40 mm. The cut for blocks comes before the odometer is raised, so only the allowed
        // distance is counted.
        double displacement = finite_or(dt * (train.speed * train.grade_factor), 0.0);
        if (limit_to_cleared_blocks && displacement != 0.0) displacement = limit_to_cleared(train, infra, displacement);
        train.distance_travelled =
            std::min(train.distance_travelled + std::abs(displacement), std::numeric_limits<double>::max());
        // Also a standing train walks (by 0): a head whose track or path has
        // gone derails here.
        HeadWalk walk = walk_head(train, infra, displacement);
        stretches = std::move(walk.stretches);
        if (walk.derailment) set_train_status(train, TrainStatus::derailed(std::move(*walk.derailment)), infra);
    }

    Sweep sweep = follow_with_footprint(train, infra, extents, std::move(stretches));
    out.sweep = std::move(sweep.spans);
    out.sweep_direction = sweep.direction;
    refresh_train_footprint(train, infra, locomotives);
    out.detection_after = train_detection_spans(train, locomotives);
    return out;
}

}  // namespace ferrovanta
