#pragma once
// The bill of materials: one line per catalogue piece in use with its counts,
// a cutting plan for flexible track packed into as few supplied pieces ("bars")
// as a bounded search finds, the locomotives and the kinds of wagons. Nothing
// is kept: every request computes it afresh from the project.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/track_catalog.h"
#include "infra/ids.h"
#include "infra/vendor.h"

namespace ferrovanta {

struct Infrastructure;
struct Project;
class JsonWriter;

// The tolerance of every length comparison, in millimetres.
inline constexpr double kBomEpsilon = 0.000001;
// A flexible line with more parts than this gets no cutting plan: a project
// file or a typed real length could otherwise ask for billions of cuts.
inline constexpr std::uint64_t kMaxCutsPerLine = 10000;
// Calls the packing search may make per line.
inline constexpr std::uint32_t kPackSearchBudget = 200000;

struct FlexCut {
    TrackID track_id;
    double length_mm = 0.0;
    std::uint32_t part = 0;   // from 1
    std::uint32_t parts = 0;  // of its track

    friend bool operator==(const FlexCut&, const FlexCut&) = default;
};

struct CuttingPlanBar {
    std::vector<FlexCut> cuts;  // longest first
    double offcut_mm = 0.0;     // never negative

    friend bool operator==(const CuttingPlanBar&, const CuttingPlanBar&) = default;
};

struct BomTrackLine {
    Vendor vendor = Vendor::Generic;
    std::string reference;
    std::string label;
    TrackType track_type = TrackType::Fixed;
    std::optional<std::string> series;
    std::optional<Scale> scale;
    std::uint32_t pieces = 0;
    std::uint32_t cut_pieces = 0;
    std::optional<double> total_length_mm;    // flexible lines only
    std::optional<double> nominal_length_mm;  // flexible lines with a usable bar length
    std::optional<std::vector<CuttingPlanBar>> cutting_plan;
    std::uint32_t quantity_to_buy = 0;
};

struct BomLocomotiveLine {
    std::uint32_t id = 0;
    std::string name;
    std::uint16_t address = 0;
    Scale scale = Scale::HO;
    std::optional<std::string> model;
    double length_mm = 0.0;
};

struct BomWagonLine {
    std::optional<std::string> model;
    std::optional<std::string> color;  // lower-cased
    double length_mm = 0.0;
    bool triggers_sensors = false;
    std::uint32_t quantity = 0;
    std::vector<std::string> trains;  // distinct, non-empty, ascending bytes
};

struct BillOfMaterials {
    std::vector<BomTrackLine> tracks;
    std::vector<BomLocomotiveLine> locomotives;
    std::vector<BomWagonLine> wagons;
};

// The catalogue definition a placed piece stands for, or none.
const TrackDefinition* bom_definition_of(const TrackCatalog& catalog, Vendor vendor, std::string_view reference,
                                         std::uint64_t stored_definition);

// The track section, ordered by vendor, then Fixed < Turnout < Flexible, then
// reference bytes. Reads only; never fails.
std::vector<BomTrackLine> build_bill_of_materials(const Infrastructure& infra);

// How many parts a track of `length_mm` is cut into with bars of `bar_mm`:
// 0 for a length that is not above the tolerance or not finite.
std::uint32_t flex_part_count(double length_mm, double bar_mm);

// Packs the cuts of one line (sorted longest first, then by track and part;
// not empty) into bars of `bar_mm` (> 0): first fit, and the bounded search
// when first fit is above the lower bound.
std::vector<CuttingPlanBar> pack_cuts(std::span<const FlexCut> sorted_cuts, double bar_mm);

// The bounded depth-first search: a bar index per cut using fewer than
// `first_fit_bars` bars, or none when it found none within its budget.
std::optional<std::vector<std::uint32_t>> pack_cuts_search(std::span<const double> lengths, double bar_mm,
                                                           std::uint32_t first_fit_bars, std::uint32_t lower_bound);

// The whole bill of the project (the caller holds the project lock).
BillOfMaterials get_bill_of_materials(const Project& project);

// The reply's compact JSON, keys in the page's order.
void write_bill_of_materials_json(JsonWriter& w, const BillOfMaterials& bill);

// Text lower-cased by the Unicode rules (root locale).
std::string unicode_lower(std::string_view text);

}  // namespace ferrovanta
