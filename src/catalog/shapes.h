#pragma once
// The thirteen piece shapes: each derives a piece's ports, paths and actuator
// settings from a few numbers and adds them to the catalogue. Port names and
// path order enter the ids that project files store, so they never change.

#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/track_catalog.h"
#include "infra/vendor.h"

namespace ferrovanta {

// Left-hand pieces diverge toward +y, right-hand ones toward -y.
enum class Hand : std::uint8_t { Left, Right };

// Who a piece is: vendor and reference make its key, the label is its name.
struct PieceIdentity {
    Vendor vendor;
    std::string_view reference;
    std::string_view label;
    std::optional<Scale> scale;
};

// An exit given by numbers rather than derived: position and outward heading
// in piece coordinates, and the length of the path that leads to it.
struct TurnoutExit {
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
    double length = 0.0;
};

// Every shape returns the definition id. Lengths and radii in millimetres,
// angles in degrees.
std::uint64_t add_straight_piece(TrackCatalog& catalog, const PieceIdentity& piece, double length);
std::uint64_t add_curve_piece(TrackCatalog& catalog, const PieceIdentity& piece, double radius, double angle);
std::uint64_t add_flex_piece(TrackCatalog& catalog, const PieceIdentity& piece, double length);
std::uint64_t add_crossing_piece(TrackCatalog& catalog, const PieceIdentity& piece, double length, double angle);
std::uint64_t add_turnout(TrackCatalog& catalog, const PieceIdentity& piece, double straight_length,
                          const TurnoutExit& diverging);
std::uint64_t add_three_way_turnout(TrackCatalog& catalog, const PieceIdentity& piece, double straight_length,
                                    const TurnoutExit& left, const TurnoutExit& right);
// Both exits leave at 30°; the outer one runs a straight of `extension` first.
std::uint64_t add_curved_turnout_30(TrackCatalog& catalog, const PieceIdentity& piece, double radius,
                                    double extension, Hand hand);
// Vendor Fleischmann and scale N are fixed: arcs of 42° on radii 180 and 238.2.
std::uint64_t add_fleischmann_curved_turnout(TrackCatalog& catalog, std::string_view reference,
                                             std::string_view label, Hand hand);
// The remaining Peco shapes fix the vendor Peco.
std::uint64_t add_peco_curved_turnout(TrackCatalog& catalog, std::string_view reference, std::string_view label,
                                      double inner_radius, double inner_angle, double outer_radius,
                                      double outer_angle, Hand hand, std::optional<Scale> scale);
// total_angle is the angle between the two exits; each branch is the lead
// straight, an arc through half of it, then the tail straight.
std::uint64_t add_peco_y_turnout(TrackCatalog& catalog, std::string_view reference, std::string_view label,
                                 double radius, double total_angle, double lead, double tail,
                                 std::optional<Scale> scale);
std::uint64_t add_double_slip(TrackCatalog& catalog, const PieceIdentity& piece, double length, double angle);
std::uint64_t add_peco_single_slip(TrackCatalog& catalog, std::string_view reference, std::string_view label,
                                   double length, double angle, std::optional<Scale> scale);
std::uint64_t add_scissors_crossover(TrackCatalog& catalog, const PieceIdentity& piece, double length,
                                     double spacing);

}  // namespace ferrovanta
