/*
 * Turns a train's head position and vehicle lengths into the stretches of track beneath it, and
 * reads positions back off those stretches. Lengths accumulate from the head in real mm, while
 * spans hold path abscissas, so conversions multiply or divide by the span's `length_scale`.
 * Refreshing a train stores the footprint that detection later slices as it stands; drawing checks
 * the stored one and computes a substitute when it does not fit. The reverse question, where the
 * head lies given one locomotive's centre, is answered by walking ahead along the tracks.
 */
#include "rolling/footprint.h"

#include <cmath>

#include "network/tracks.h"

namespace ferrovanta {

namespace {

// Zero for a point span, which has no direction of its own, so offsets along it vanish; NaN gives
// zero too.
double sign_or_zero(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

double span_length(const TrackSpan& s) { return std::abs(s.to - s.from) * s.length_scale; }

double vehicle_length(const Vehicle& v, const LocomotiveManager& locomotives) {
    if (const auto* loco = std::get_if<LocomotiveVehicle>(&v)) {
        const Locomotive* record = locomotives.get(loco->id);
        return record ? record->length_mm : 0.0;
    }
    return std::get<Wagon>(v).length_mm;
}

bool vehicle_triggers(const Vehicle& v) {
    if (const auto* wagon = std::get_if<Wagon>(&v)) return wagon->triggers_sensors;
    return true;
}

TrackSpan point_span(const NetworkPosition& at) { return TrackSpan{at.path_id, at.abscissa, at.abscissa, 1.0, at.track_id}; }

// The point `distance` real mm behind the head, on the first span that reaches
// it; the tail when the footprint is shorter. Its span is returned too.
std::pair<const TrackSpan*, double> point_behind_head(const std::vector<TrackSpan>& footprint, double distance) {
    // The footprint must hold at least one span, because the fallback reads `back()`. The returned
    // pointer refers into the caller's vector and lasts as long as that vector is left unchanged.
    double before = 0.0;
    for (const TrackSpan& s : footprint) {
        const double after = before + span_length(s);
        // With `>=`, a distance that falls exactly on a joint belongs to the span nearer the head.
        if (after >= distance) {
            // Example: behind a first span of 300 mm lies one with to 200, from 0 and scale 2. A
            // distance of 350 leaves 50 real mm there, an offset of 25, so the point is at 175. A
            // zero scale would divide by zero, so its span answers with its `to` end.
            const double offset = s.length_scale > 0.0 ? (distance - before) / s.length_scale : 0.0;
            return {&s, s.to - offset * sign_or_zero(s.to - s.from)};
        }
        before = after;
    }
    return {&footprint.back(), footprint.back().from};
}

}  // namespace

std::vector<VehicleExtent> vehicle_extents(const std::vector<Vehicle>& composition,
                                           const LocomotiveManager& locomotives) {
    std::vector<VehicleExtent> out;
    if (composition.empty()) {
        // Keeps one entry for a train without vehicles, so that placement still yields one point
        // at the head; the total stays 0 mm, as in `train_length`.
        out.push_back({0.0, true});
        return out;
    }
    out.reserve(composition.size());
    for (const Vehicle& v : composition) out.push_back({vehicle_length(v, locomotives), vehicle_triggers(v)});
    return out;
}

double train_length(const std::vector<Vehicle>& composition, const LocomotiveManager& locomotives) {
    double length = 0.0;
    for (const Vehicle& v : composition) length += vehicle_length(v, locomotives);
    return length;
}

double measured_extent(const std::vector<TrackSpan>& footprint) {
    double sum = 0.0;
    for (const TrackSpan& s : footprint) sum += span_length(s);
    return sum;
}

std::vector<TrackSpan> compute_train_footprint(const Infrastructure& infra, const NetworkPosition& head,
                                               bool forward_direction, double length_mm) {
    // The walk starts at the head and runs against the train's facing, so its spans come out
    // ordered head to tail but each pointing to the tail. Swapping the ends restores `to` toward
    // the head: a forward train with its head at 500 and 200 mm long on one path of scale 1 gets
    // from 300, to 500.
    std::vector<TrackSpan> spans = advance_along_tracks(infra, head, !forward_direction, length_mm, {});
    for (TrackSpan& s : spans) std::swap(s.from, s.to);
    // Point lookups need a non-empty footprint, hence this span even for a train of length 0.
    if (spans.empty()) spans.push_back(point_span(head));
    return spans;
}

bool footprint_fits(const std::vector<TrackSpan>& footprint, const NetworkPosition& head, double length_mm) {
    if (footprint.empty()) return false;
    const TrackSpan& first = footprint.front();
    // The path must match as well as the track, since an abscissa means nothing on another path. A
    // NaN in either difference fails the comparison, so such a footprint does not fit.
    return first.track_id == head.track_id && first.path_id == head.path_id &&
           std::abs(first.to - head.abscissa) < 0.5 && std::abs(measured_extent(footprint) - length_mm) < 0.5;
}

void refresh_train_footprint(Train& train, const Infrastructure& infra, const LocomotiveManager& locomotives) {
    if (train.status.kind == TrainStatus::Kind::OffNetwork) {
        train.footprint.clear();
        return;
    }
    const double length = train_length(train.composition, locomotives);
    train.cached_length = length;
    // Must precede the fit test, which measures the footprint with the scales held in the spans; a
    // changed scale would otherwise go unnoticed and the old extent would still pass.
    for (TrackSpan& s : train.footprint) s.length_scale = track_length_scale(infra, s.track_id, s.path_id);
    if (footprint_fits(train.footprint, train.position, length)) return;
    train.footprint = compute_train_footprint(infra, train.position, train.forward_direction, length);
}

std::vector<TrackSpan> footprint_slice(const std::vector<TrackSpan>& footprint, double from_mm, double to_mm) {
    std::vector<TrackSpan> out;
    if (footprint.empty()) return out;
    // Written as a negation so that a NaN bound also takes the point branch.
    if (!(from_mm < to_mm)) {
        const auto [span, point] = point_behind_head(footprint, from_mm);
        out.push_back(TrackSpan{span->path_id, point, point, 1.0, span->track_id});
        return out;
    }
    double before = 0.0;
    for (const TrackSpan& s : footprint) {
        const double after = before + span_length(s);
        const double lo = std::max(before, from_mm);
        const double hi = std::min(after, to_mm);
        // Drops spans that merely meet the range at an end. A span of scale 0 has no extent and is
        // dropped here as well, which keeps the divisions below away from zero.
        if (hi > lo) {
            const double sign = sign_or_zero(s.to - s.from);
            const double scale = s.length_scale;
            // Both ends are measured back from `to`, so the piece keeps pointing toward the head.
            // For from 0, to 300 and scale 2, the slice from 100 to 250 mm becomes from 175, to
            // 250.
            out.push_back(TrackSpan{s.path_id, s.to - sign * (hi - before) / scale, s.to - sign * (lo - before) / scale,
                                    scale, s.track_id});
        }
        before = after;
    }
    return out;
}

std::vector<VehiclePlacement> place_vehicles_on_footprint(const Train& train, const Infrastructure& infra,
                                                          const LocomotiveManager& locomotives) {
    const std::vector<VehicleExtent> extents = vehicle_extents(train.composition, locomotives);
    double length = 0.0;
    for (const VehicleExtent& e : extents) length += e.length_mm;
    // Declared outside the branch because `footprint` may point to it until the loop ends.
    std::vector<TrackSpan> computed;
    const std::vector<TrackSpan>* footprint = &train.footprint;
    if (!footprint_fits(train.footprint, train.position, length)) {
        computed = compute_train_footprint(infra, train.position, train.forward_direction, length);
        footprint = &computed;
    }
    std::vector<VehiclePlacement> out;
    out.reserve(extents.size());
    double ahead = 0.0;
    for (const VehicleExtent& e : extents) {
        // Vehicles of 200 and 100 mm have their centres 100 and 250 mm behind the head.
        const auto [span, abscissa] = point_behind_head(*footprint, ahead + e.length_mm / 2.0);
        // Facing comes from the span under the centre, as paths joined along the train may count
        // abscissas in opposite senses. A point span gives no sense, so the train's own direction
        // stands in.
        const bool facing = span->to == span->from ? train.forward_direction : span->to > span->from;
        out.push_back({NetworkPosition{span->track_id, span->path_id, abscissa}, facing, e.length_mm});
        ahead += e.length_mm;
    }
    return out;
}

std::pair<NetworkPosition, bool> train_head_from_vehicle_position(const std::vector<Vehicle>& composition,
                                                                  const Infrastructure& infra,
                                                                  const LocomotiveManager& locomotives,
                                                                  std::uint32_t locomotive_id,
                                                                  const NetworkPosition& position, bool forward) {
    double distance = 0.0;
    double before = 0.0;
    for (const Vehicle& v : composition) {
        const double length = vehicle_length(v, locomotives);
        const auto* loco = std::get_if<LocomotiveVehicle>(&v);
        if (loco && loco->id.value == locomotive_id) {
            // With a 120 mm wagon ahead of a 200 mm locomotive, the head is 120 + 100 = 220 mm
            // beyond the given centre. An id absent from the composition leaves the distance at 0.
            distance = before + length / 2.0;
            break;
        }
        before += length;
    }
    const std::vector<TrackSpan> walk = advance_along_tracks(infra, position, forward, distance, {});
    if (walk.empty()) return {position, forward};
    const TrackSpan& last = walk.back();
    // The walk may end on another path, so the facing is read from its last span and not copied
    // from `forward`.
    return {NetworkPosition{last.track_id, last.path_id, last.to}, last.to > last.from};
}

std::vector<TrackSpan> train_detection_spans(const Train& train, const LocomotiveManager& locomotives) {
    std::vector<TrackSpan> out;
    if (train.composition.empty()) {
        // The one extent of an empty composition: 0 mm that triggers.
        return footprint_slice(train.footprint, 0.0, 0.0);
    }
    // The stored footprint is used without a fit test, so it has to be refreshed beforehand.
    // Non-triggering vehicles still add to `ahead`, or those behind them would be sliced too near
    // the head.
    double ahead = 0.0;
    for (const Vehicle& v : train.composition) {
        const double length = vehicle_length(v, locomotives);
        if (vehicle_triggers(v)) {
            // A triggering vehicle of 0 mm makes an empty range, which still yields a point span.
            // Neighbouring vehicles give separate pieces; they are not merged.
            std::vector<TrackSpan> piece = footprint_slice(train.footprint, ahead, ahead + length);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        ahead += length;
    }
    return out;
}

}  // namespace ferrovanta
