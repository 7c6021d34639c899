#pragma once
// Heights of the laid track: one altitude per track end, the ramps that climb
// between them at one even grade, and the reports of the tracks they change.
// Levels, the altitude and ramp commands, placing a track at a height and
// measuring real lengths all go through these; the caller holds the project
// lock. Nothing here reports unless its comment says so.
//
//   set_port_altitude(infra, track, port, 12.3456);     // stores 12.346
//   auto chain = order_ramp_chain(infra, ids);         // or the refusal text
//   grade_ramp_altitudes(infra, *chain, 0.0, 30.0);
//   notify_tracks_changed(infra, *project.listener, changed);

#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "infra/event_listener.h"
#include "infra/infrastructure.h"
#include "infra/port_reference.h"

namespace ferrovanta {

// Two heights match when they differ by at most this (inclusive): a track end
// stands on a level, a ramp reaches one, a track is flat.
inline constexpr double kLevelToleranceMm = 0.5;

inline bool altitudes_match(double a, double b) {
    const double d = a - b;
    return d <= kLevelToleranceMm && d >= -kLevelToleranceMm;
}

// ---- rounding

// The nearest multiple of 0.001 mm, halves away from zero. A value too large to
// scale is already a whole number of steps and comes back as it is, so the
// result is finite whenever `v` is.
double round_altitude(double v);
// The same to 0.1 mm (scenery heights).
double round_scenery_height(double v);

// ---- altitudes of track ends

// Stores the rounded value under the port; a value that rounds to 0 removes the
// entry. Does nothing for an unknown track, and nothing for a value that is not
// finite (which only a ramp between heights beyond about 8e307 can produce):
// the entry keeps what it had.
void set_port_altitude(Infrastructure& infra, TrackID track, PortID port, double altitude);
// The stored value; 0 when the track or the entry is absent.
double port_altitude(const Infrastructure& infra, TrackID track, PortID port);
// The height of the joint as seen from outside the track: the stored value of
// the neighbour's end when the end is linked (0 when that end stores nothing),
// else this end's own.
double altitude_at_port(const Infrastructure& infra, TrackID track, PortID port);
// The ports of the track's catalogue piece in catalogue order; empty for an
// unknown track or piece.
std::vector<PortID> ports_of_track(const Infrastructure& infra, TrackID track);
// The ports of `track`, in catalogue order, linked to an end of another track of
// `set`.
std::vector<PortID> connected_ports_in_set(const Infrastructure& infra, const std::unordered_set<TrackID>& set,
                                           TrackID track);
// Gives every port of every listed track the altitude, then reports the
// distinct tracks in ascending id order in one `track_updated`. The first
// unknown id in list order refuses with "Track not found: TrackID(n)" before
// anything is changed. An empty list changes and reports nothing.
Result<void> set_all_port_altitudes(Infrastructure& infra, EventListener& listener, std::span<const TrackID> ids,
                                    double altitude);
// Every two consecutive port altitudes match. A track with fewer than two
// ports, or an unknown one, is flat.
bool track_is_flat(const Infrastructure& infra, TrackID track);

// ---- reports

// One `track_updated` with copies of the tracks of `ids` that exist, ascending;
// no call when none does.
void notify_tracks_changed(const Infrastructure& infra, EventListener& listener, const std::set<TrackID>& ids);
void notify_track_changed(const Infrastructure& infra, EventListener& listener, TrackID id);

// ---- ramps

// One track of an ordered chain, in walk order.
struct RampSegment {
    PathID path_id;
    PortID entry;
    PortID exit;
    double length = 0.0;  // real mm along the path
    TrackID track_id;

    friend bool operator==(const RampSegment&, const RampSegment&) = default;
};

// A chain as the page sees it.
struct RampPlan {
    PortReference start;
    PortReference end;
    double start_altitude = 0.0;
    double end_altitude = 0.0;
    double length = 0.0;
    std::vector<TrackID> tracks;

    friend bool operator==(const RampPlan&, const RampPlan&) = default;
};

// {"start":{"track","port"},"end":{...},"start_altitude","end_altitude","length","tracks"}, compact.
std::string write_ramp_plan_json(const RampPlan& plan);

// Real mm run along that path of that track: the usable stretch (never below
// 0) times the track's length scale; 0 when the stretch is unknown.
double ramp_segment_length(const Infrastructure& infra, TrackID track, PathID path);

struct PortsPath {
    PathID path_id;
    double length = 0.0;  // as ramp_segment_length
};
// The first path of the track's piece joining `a` and `b` in either direction;
// none for an unknown track or piece or when no path joins them.
std::optional<PortsPath> path_between_ports(const Infrastructure& infra, TrackID track, PortID a, PortID b);

// Orders the selected tracks into one chain, from the end with the smaller id.
// Refusals: "ramp.error.empty", "Track not found: TrackID(n)" (the smallest
// unknown id), "Path not found" (one track whose set path the catalogue lacks),
// "ramp.error.not_a_chain".
Result<std::vector<RampSegment>> order_ramp_chain(const Infrastructure& infra, std::span<const TrackID> ids);
// The plan of a chain already ordered (at least one segment): its ends, the
// heights found beyond them (altitude_at_port), its length and its tracks.
RampPlan plan_of_chain(const Infrastructure& infra, const std::vector<RampSegment>& chain);
// order_ramp_chain, then plan_of_chain.
Result<RampPlan> plan_ramp_chain(const Infrastructure& infra, std::span<const TrackID> ids);
// Writes every port of every chain track at one constant grade from `start`
// at the first entry to `end` at the last exit (grade 0 for a chain no longer
// than 2^-52 mm). A third port gets the height along its own path from the
// entry, else back from the exit, else the mean of the two. No report.
void grade_ramp_altitudes(Infrastructure& infra, std::span<const RampSegment> chain, double start, double end);
// Follows a ramp from `entry` of `track`: one segment per track, along the
// path through the entry port, until an exit reaches a level (0 mm when the
// network has none), an end is open, the next track is flat or a track comes
// round again. The first track is not tested for flatness.
std::vector<RampSegment> trace_ramp_from_port(const Infrastructure& infra, PortID entry, TrackID track);

}  // namespace ferrovanta
