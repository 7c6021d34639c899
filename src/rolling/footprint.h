#pragma once
// Where a train stands: the stretch of track its vehicles cover behind its
// head (the footprint, head to tail, every span's `to` toward the head), how
// it is computed, kept while it still fits, cut and read, and where each
// vehicle stands on it. Everything runs under the project lock and reports
// nothing.

#include <cstdint>
#include <utility>
#include <vector>

#include "infra/infrastructure.h"
#include "infra/network_position.h"
#include "network/track_span.h"
#include "rolling/locomotive.h"
#include "rolling/train.h"

namespace ferrovanta {

struct VehicleExtent {
    double length_mm = 0.0;
    bool triggers_sensors = true;

    bool operator==(const VehicleExtent&) const = default;
};

// Where the page draws a vehicle: its centre, the way it faces on that path
// and its length.
struct VehiclePlacement {
    NetworkPosition position;
    bool forward_direction = true;
    double length_mm = 0.0;

    bool operator==(const VehiclePlacement&) const = default;
};

// One extent per vehicle, front to back; a locomotive without a record counts
// 0 mm and still triggers sensors; an empty composition gives one {0, true}.
std::vector<VehicleExtent> vehicle_extents(const std::vector<Vehicle>& composition,
                                           const LocomotiveManager& locomotives);
// The sum of the extents, without building them.
double train_length(const std::vector<Vehicle>& composition, const LocomotiveManager& locomotives);

// Σ |to − from| × length_scale, real mm.
double measured_extent(const std::vector<TrackSpan>& footprint);

// The walk back from the head for `length_mm` along the turnouts' settings; a
// single point span at the head when it covers nothing.
std::vector<TrackSpan> compute_train_footprint(const Infrastructure& infra, const NetworkPosition& head,
                                               bool forward_direction, double length_mm);

// Whether a footprint still belongs to this head and length: it starts on the
// head's track and path within 0.5 mm of the head and covers the length
// within 0.5 mm (both strict), with the scales it holds.
bool footprint_fits(const std::vector<TrackSpan>& footprint, const NetworkPosition& head, double length_mm);

// Empties the footprint of a train off the network; otherwise stores the
// train's length, refreshes the spans' scales and recomputes the footprint
// when it no longer fits.
void refresh_train_footprint(Train& train, const Infrastructure& infra, const LocomotiveManager& locomotives);

// The part between `from_mm` and `to_mm` from the head (real mm). An empty or
// inverted range gives the point at `from_mm` (the tail beyond the end); a
// range that misses every span gives nothing.
std::vector<TrackSpan> footprint_slice(const std::vector<TrackSpan>& footprint, double from_mm, double to_mm);

// One placement per vehicle, front to back, on the stored footprint when it
// fits, else on one computed for this call. The train is not changed.
std::vector<VehiclePlacement> place_vehicles_on_footprint(const Train& train, const Infrastructure& infra,
                                                          const LocomotiveManager& locomotives);

// The head of a train whose locomotive `locomotive_id` is put with its centre
// at `position` facing `forward`, and the way the head faces.
std::pair<NetworkPosition, bool> train_head_from_vehicle_position(const std::vector<Vehicle>& composition,
                                                                  const Infrastructure& infra,
                                                                  const LocomotiveManager& locomotives,
                                                                  std::uint32_t locomotive_id,
                                                                  const NetworkPosition& position, bool forward);

// The slices of the footprint under the vehicles that trigger sensors, front
// to back; a vehicle that does not trigger leaves a gap.
std::vector<TrackSpan> train_detection_spans(const Train& train, const LocomotiveManager& locomotives);

}  // namespace ferrovanta
