/*
 * Fills a TrackCatalog from fixed tables of track pieces, one table per product line. Each public
 * builder passes its table to add_entries with the vendor and scale that hold for the whole line.
 * add_entries walks the rows in order, and add_entry picks the shape helper that matches the row's
 * type. The ids come back in row order, and most builders hand them to set_series to give the line
 * its series name. The tables are compile-time constants, so the catalogue passed in is the only
 * state that changes.
 */
#include "catalog/catalog_contents.h"

#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/shapes.h"

namespace ferrovanta {

namespace {

// One shape with its numbers, as a product line lists it. Lengths, radii and
// coordinates in millimetres, angles in degrees; negative y or angle for
// right-hand exits.
struct Straight { double length; };
// Holds the same single number as Straight but stays a separate type, because the type alone sends
// the row to add_flex_piece instead of add_straight_piece.
struct Flex { double length; };
// The angle is positive in every Curve row, since a plain curve has no left or right version here.
// Values run from 5.7 up to 180 degrees, the latter for R091.
struct Curve { double radius, angle; };
// Has no hand field, so the sign of the angle tells mirrored crossings apart: ST-50 and ST-51 are
// both 87 long, at 22.5 and -22.5.
struct Crossing { double length, angle; };
struct Turnout { double straight_length; TurnoutExit diverging; };
// Left comes first and has the positive y and angle. The two exits need not mirror each other: in
// SL-E399F the right one has x 153.006 and length 153.8615 against 126.806 and 127.6615 on the
// left, the same branch starting 26.2 later.
struct ThreeWay { double straight_length; TurnoutExit left, right; };
// There is no angle field, so a row can only choose radius, extension and hand. In the tables the
// extension equals the step to the next larger curve radius of the line: 24671 has 360 and 77.5,
// and 360 + 77.5 = 437.5, the radius of R2.
struct Curved30 { double radius, extension; Hand hand; };
// Carries only the hand, so the dimensions of this turnout cannot be changed from the table.
struct FleischmannCurved { Hand hand; };
// The hand gives the side, so radii and angles stay positive in both versions: SL-E386F and
// SL-E387F list the same 457, 20, 914, 10 and differ only in Right and Left. Do not negate an
// angle here as a Turnout row does.
struct TwoRadius { double inner_radius, inner_angle, outer_radius, outer_angle; Hand hand; };
// Needs no hand, as one row describes both branches. The angle is the total that the label quotes,
// for example 24 for SL-97, not the angle of a single branch. The lead may be 0, as in ST-247.
struct YTurnout { double radius, total_angle, lead, tail; };
// Has the same two fields as Crossing and SingleSlip. SL-94, SL-80 and SL-90 are all 249 long at
// 12°, so only the type name in the row makes them a crossing, a single slip and a double slip.
struct DoubleSlip { double length, angle; };
// Used only in Peco tables, because add_entry sends it to a helper that is specific to Peco and
// asserts the vendor first.
struct SingleSlip { double length, angle; };
// Takes a spacing in place of an angle. The 10° in the label of SL-E383F is therefore text only,
// and the helper receives just 271 and 26.9.
struct Scissors { double length, spacing; };

using Shape = std::variant<Straight, Flex, Curve, Crossing, Turnout, ThreeWay, Curved30, FleischmannCurved, TwoRadius,
                           YTurnout, DoubleSlip, SingleSlip, Scissors>;

// One table row. Vendor, scale and series are left out because they are the same for a whole table
// and the builder supplies them, so a piece with another vendor or scale needs a table of its own.
struct CatalogEntry {
    // A view, not a copy. The rows point at string literals, which live as long as the program; a
    // row made from a temporary string would be left pointing at freed memory.
    std::string_view reference;
    // Never parsed: the geometry comes from the shape alone, so a new length or angle has to be
    // changed in the shape and, if wanted, in the text as well.
    std::string_view label;
    // Must be given in every row. A row without it still compiles, because the variant then starts
    // as its first alternative, and the piece becomes a Straight of length 0.
    Shape shape;
};

// Merges several lambdas into one callable object by inheriting from all of them. The using line
// brings their call operators into one overload set; without it a call would be ambiguous between
// the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas in the braces, which is needed
// because lambda types have no name that could be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Adds one row to the catalogue and returns the id that its shape helper gives back. A new shape
// needs three changes: a struct, an entry in Shape, and a lambda here.
std::uint64_t add_entry(TrackCatalog& catalog, Vendor vendor, std::optional<Scale> scale, const CatalogEntry& entry) {
    // Bundles what the general shape helpers share. The vendor-specific helpers further down do
    // not take it and get reference and label one by one, so a field added to it would not reach
    // them by itself.
    PieceIdentity piece{vendor, entry.reference, entry.label, scale};
    // Dispatches on the type held by the variant, not on its position, so the order of the lambdas
    // is free. A shape without a matching lambda fails to compile instead of being skipped, and
    // all lambdas must return the same type, as std::visit requires. Capturing by reference is
    // fine because the visit ends before this function returns.
    return std::visit(
        Overloaded{
            [&](const Straight& s) { return add_straight_piece(catalog, piece, s.length); },
            [&](const Flex& s) { return add_flex_piece(catalog, piece, s.length); },
            [&](const Curve& s) { return add_curve_piece(catalog, piece, s.radius, s.angle); },
            [&](const Crossing& s) { return add_crossing_piece(catalog, piece, s.length, s.angle); },
            [&](const Turnout& s) { return add_turnout(catalog, piece, s.straight_length, s.diverging); },
            [&](const ThreeWay& s) { return add_three_way_turnout(catalog, piece, s.straight_length, s.left, s.right); },
            [&](const Curved30& s) { return add_curved_turnout_30(catalog, piece, s.radius, s.extension, s.hand); },
            [&](const FleischmannCurved& s) {
                // The helper below takes no vendor argument, so a FleischmannCurved row in another
                // vendor's table would lose its own vendor without notice. The assert stops that
                // in builds without NDEBUG.
                assert(vendor == Vendor::Fleischmann);
                // Neither vendor nor scale is passed on, so the scale given to the builder has no
                // effect on this shape. Hand is the only geometric choice.
                return add_fleischmann_curved_turnout(catalog, entry.reference, entry.label, s.hand);
            },
            [&](const TwoRadius& s) {
                // TwoRadius rows belong in Peco tables only, as the vendor is not among the
                // arguments below. Curved turnouts of Märklin and Rokuhan use Curved30, which
                // carries the vendor in its identity.
                assert(vendor == Vendor::Peco);
                // Inner radius and angle go before the outer pair. All four are plain doubles, so
                // the compiler would not notice a swap: ST-44 must arrive as 263.5, 33.75, 470.2,
                // 16.875. Unlike the Fleischmann helper, this one does receive the scale, which
                // differs between the Peco lines.
                return add_peco_curved_turnout(catalog, entry.reference, entry.label, s.inner_radius, s.inner_angle,
                                               s.outer_radius, s.outer_angle, s.hand, scale);
            },
            [&](const YTurnout& s) {
                // Same rule as for TwoRadius: the vendor is not passed on, so it has to be Peco
                // already.
                assert(vendor == Vendor::Peco);
                // Lead and tail are both lengths in plain doubles, so their order matters: SL-397
                // passes 15 as lead and 58.8 as tail.
                return add_peco_y_turnout(catalog, entry.reference, entry.label, s.radius, s.total_angle, s.lead,
                                          s.tail, scale);
            },
            [&](const DoubleSlip& s) { return add_double_slip(catalog, piece, s.length, s.angle); },
            [&](const SingleSlip& s) {
                // Single slips are tied to Peco, while double slips go through the general helper
                // and occur in the Fleischmann, Märklin and Rokuhan tables too.
                assert(vendor == Vendor::Peco);
                return add_peco_single_slip(catalog, entry.reference, entry.label, s.length, s.angle, scale);
            },
            [&](const Scissors& s) { return add_scissors_crossover(catalog, piece, s.length, s.spacing); },
        },
        entry.shape);
}

// Adds a whole table and returns the ids in row order, so the id at position i belongs to row i.
// An empty table gives an empty list. The span takes its length from the array, so adding a row
// needs no count to be updated.
std::vector<std::uint64_t> add_entries(TrackCatalog& catalog, Vendor vendor, std::optional<Scale> scale,
                                       std::span<const CatalogEntry> entries) {
    // Collected even when a builder ignores the result; the series builders need them to name
    // exactly the pieces they have just added.
    std::vector<std::uint64_t> ids;
    // The final size is known, so the list is allocated once instead of growing while a long table
    // is added.
    ids.reserve(entries.size());
    // Goes strictly from first to last row and must not be sorted or run in parallel. Some tables
    // are deliberately left out of numeric order: 22220 stands at the end of the Fleischmann list,
    // after 22303.
    for (const CatalogEntry& entry : entries) ids.push_back(add_entry(catalog, vendor, scale, entry));
    return ids;
}

// Short names so that table rows can say Left and Right without the enum prefix. They serve only
// the shapes with a hand field; Turnout and ThreeWay rows show the side by sign.
constexpr Hand Left = Hand::Left;
constexpr Hand Right = Hand::Right;

// The lists below are part of the project file format: references, the order
// of pieces and their shapes decide the ids that saved layouts refer to.
// References and labels are kept letter for letter (UTF-8, composed form).
// A few labels do not match their geometry, on purpose: the Fleischmann
// "10°" turnouts 22301/22303 diverge at 12°, the adjustable straights 8592
// and R031 are 120 long, Rokuhan's left and right double slips are identical
// and ST-51 crosses at -22.5°.

constexpr CatalogEntry kFleischmann[] = {
    {"22200", "Flex track 730mm", Flex{730}},
    {"22201", "Flexible track 730mm", Flex{730}},
    {"22202", "Straight track 312.6mm", Straight{312.6}},
    {"22203", "Straight track 104.2mm", Straight{104.2}},
    {"22204", "Straight track 54.2mm", Straight{54.2}},
    {"22205", "Straight track 50.0mm", Straight{50}},
    {"22206", "Straight track 33.6mm", Straight{33.6}},
    {"22207", "Straight track 17.2mm", Straight{17.2}},
    {"22210", "Re-railer track 104.2mm", Straight{104.2}},
    {"22212", "Electromagnetic uncoupler track 104.2mm", Straight{104.2}},
    {"22221", "Curved track R1 30°", Curve{194.6, 30}},
    {"22222", "Curved track R2 30°", Curve{228.2, 30}},
    {"22223", "Curved track R3 30°", Curve{261.8, 30}},
    {"22224", "Curved track R3a 30°", Curve{295.4, 30}},
    {"22225", "Curved track R4 15°", Curve{329, 15}},
    {"22226", "Curved track R5 15°", Curve{362.6, 15}},
    {"22227", "Curved track R6 15°", Curve{480, 15}},
    {"22228", "Curved track R7 12°", Curve{765, 12}},
    {"22231", "Curved track R1 24°", Curve{194.6, 24}},
    {"22232", "Curved track R1 6°", Curve{194.6, 6}},
    {"22233", "Curved track R2 24°", Curve{228.2, 24}},
    {"22234", "Curved track R2 6°", Curve{228.2, 6}},
    {"22235", "Curved track R3a 15°", Curve{295.4, 15}},
    {"22244", "Crossing 30°", Crossing{104.2, 30}},
    {"22245", "Crossing 15°", Crossing{112.6, 15}},
    {"22246", "Electric Double-slip turnout 15°", DoubleSlip{129.8, 15}},
    {"22247", "Electric Triple Turnout", ThreeWay{112.6, {111.3181, 14.6553, 15, 112.5999}, {111.3181, -14.6553, -15, 112.5999}}},
    {"22249", "Electric Turnout Left 24°", Turnout{104.2, {79.151, 16.8241, 24, 81.5139}}},
    {"22251", "Electric Turnout Right 24°", Turnout{104.2, {79.151, -16.8241, -24, 81.5139}}},
    {"22253", "Electric Turnout Left 24°", Turnout{104.2, {79.151, 16.8241, 24, 81.5139}}},
    {"22255", "Electric Turnout Right 24°", Turnout{104.2, {79.151, -16.8241, -24, 81.5139}}},
    {"22261", "Electric Turnout Left 15°", Turnout{112.6, {110.4617, 16.807, 15, 112.1285}}},
    {"22263", "Electric Turnout Right 15°", Turnout{112.6, {110.4617, -16.807, -15, 112.1285}}},
    {"22265", "Manual Turnout Left 15°", Turnout{112.6, {110.4617, 16.807, 15, 112.1285}}},
    {"22267", "Manual Turnout Right 15°", Turnout{112.6, {110.4617, -16.807, -15, 112.1285}}},
    {"22273", "Curved Turnout Left 42°", FleischmannCurved{Left}},
    {"22275", "Curved Turnout Right 42°", FleischmannCurved{Right}},
    {"22301", "Turnout Left 10°", Turnout{155, {159.0524, 16.7171, 12, 160.2212}}},
    {"22303", "Turnout Right 10°", Turnout{155, {159.0524, -16.7171, -12, 160.2212}}},
    {"22220", "Feeder track 104.2mm", Straight{104.2}},
};

// Electrofrog and Unifrog versions repeat the same geometry in separate rows. SL-E391F, SL-E392F,
// SL-U391F and SL-U392F share 123, 120.6909 and 121.7325, and the left ones flip only the signs of
// y and angle, so a corrected dimension has to be entered in all four.
constexpr CatalogEntry kPecoCode55[] = {
    {"SL-300F", "Code 55 Flex track wooden sleeper 914mm", Flex{914}},
    {"SL-302F", "Code 55 Flex track concrete sleeper 914mm", Flex{914}},
    {"SL-E391F", "Code 55 Electrofrog Small Turnout Right 10°", Turnout{123, {120.6909, -13.455, -10, 121.7325}}},
    {"SL-E392F", "Code 55 Electrofrog Small Turnout Left 10°", Turnout{123, {120.6909, 13.455, 10, 121.7325}}},
    {"SL-U391F", "Code 55 Unifrog Small Turnout Right 10°", Turnout{123, {120.6909, -13.455, -10, 121.7325}}},
    {"SL-U392F", "Code 55 Unifrog Small Turnout Left 10°", Turnout{123, {120.6909, 13.455, 10, 121.7325}}},
    {"SL-E395F", "Code 55 Electrofrog Medium Turnout Right 10°", Turnout{136.8, {134.4875, -13.4547, -10, 135.4615}}},
    {"SL-E396F", "Code 55 Electrofrog Medium Turnout Left 10°", Turnout{136.8, {134.4875, 13.4547, 10, 135.4615}}},
    {"SL-U395F", "Code 55 Unifrog Medium Turnout Right 10°", Turnout{136.8, {134.4875, -13.4547, -10, 135.4615}}},
    {"SL-U396F", "Code 55 Unifrog Medium Turnout Left 10°", Turnout{136.8, {134.4875, 13.4547, 10, 135.4615}}},
    {"SL-E388F", "Code 55 Electrofrog Large Turnout Right 10°", Turnout{163.5, {161.2144, -13.8857, -10, 162.0231}}},
    {"SL-E389F", "Code 55 Electrofrog Large Turnout Left 10°", Turnout{163.5, {161.2144, 13.8857, 10, 162.0231}}},
    {"SL-U388F", "Code 55 Unifrog Large Turnout Right 10°", Turnout{163.5, {161.2144, -13.8857, -10, 162.0231}}},
    {"SL-U389F", "Code 55 Unifrog Large Turnout Left 10°", Turnout{163.5, {161.2144, 13.8857, 10, 162.0231}}},
    {"SL-E397F", "Code 55 Electrofrog Medium Y Turnout 10°", YTurnout{610, 10, 17.5, 55.5}},
    {"SL-U397F", "Code 55 Unifrog Medium Y Turnout 10°", YTurnout{610, 10, 17.5, 55.5}},
    {"SL-E386F", "Code 55 Electrofrog Curved Turnout Right 10°", TwoRadius{457, 20, 914, 10, Right}},
    {"SL-E387F", "Code 55 Electrofrog Curved Turnout Left 10°", TwoRadius{457, 20, 914, 10, Left}},
    {"SL-U386F", "Code 55 Unifrog Curved Turnout Right 10°", TwoRadius{457, 20, 914, 10, Right}},
    {"SL-U387F", "Code 55 Unifrog Curved Turnout Left 10°", TwoRadius{457, 20, 914, 10, Left}},
    {"SL-E399F", "Code 55 Electrofrog Asymmetric 3-Way Turnout 10°", ThreeWay{153, {126.806, 12.1002, 10, 127.6615}, {153.006, -12.1002, -10, 153.8615}}},
    {"SL-U399F", "Code 55 Unifrog Asymmetric 3-Way Turnout 10°", ThreeWay{153, {126.806, 12.1002, 10, 127.6615}, {153.006, -12.1002, -10, 153.8615}}},
    {"SL-393F", "Code 55 Insulfrog Short Crossing 20°", Crossing{104, 20}},
    {"SL-E393F", "Code 55 Electrofrog Short Crossing 20°", Crossing{104, 20}},
    {"SL-U393F", "Code 55 Unifrog Short Crossing 20°", Crossing{104, 20}},
    {"SL-394F", "Code 55 Insulfrog Long Crossing 10°", Crossing{154, 10}},
    {"SL-E394F", "Code 55 Electrofrog Long Crossing 10°", Crossing{154, 10}},
    {"SL-U394F", "Code 55 Unifrog Long Crossing 10°", Crossing{154, 10}},
    {"SL-E380F", "Code 55 Electrofrog Single-slip turnout 10°", SingleSlip{154, 10}},
    {"SL-U380F", "Code 55 Unifrog Single-slip turnout 10°", SingleSlip{154, 10}},
    {"SL-E390F", "Code 55 Electrofrog Double-slip turnout 10°", DoubleSlip{154, 10}},
    {"SL-U390F", "Code 55 Unifrog Double-slip turnout 10°", DoubleSlip{154, 10}},
    {"SL-E383F", "Code 55 Electrofrog Scissors Crossover 10°", Scissors{271, 26.9}},
};

// Setrack turnouts diverge along a curve of the same table: ST-5 ends at x = 228·sin 22.5° =
// 87.2518 with a path of 89.5354, just like ST-3 with radius 228 and 22.5°. Changing one without
// the other would make the two disagree.
constexpr CatalogEntry kPecoCode80[] = {
    {"SL-300", "Code 80 Flex track wooden sleeper 914mm", Flex{914}},
    {"SL-303", "Code 80 Flex track concrete sleeper 914mm", Flex{914}},
    {"ST-1", "Code 80 Standard straight track 87mm", Straight{87}},
    {"ST-2", "Code 80 Short straight track 58mm", Straight{58}},
    {"ST-10", "Code 80 Standard straight track wired 87mm", Straight{87}},
    {"ST-11", "Code 80 Double straight track 174mm", Straight{174}},
    {"ST-3", "Code 80 Curved track R1 22.5°", Curve{228, 22.5}},
    {"ST-4", "Code 80 Curved track R1 11.25°", Curve{228, 11.25}},
    {"ST-12", "Code 80 Double curved track R1 45°", Curve{228, 45}},
    {"ST-14", "Code 80 Curved track R2 22.5°", Curve{263.5, 22.5}},
    {"ST-15", "Code 80 Double curved track R2 45°", Curve{263.5, 45}},
    {"ST-16", "Code 80 Curved track R3 22.5°", Curve{298.5, 22.5}},
    {"ST-17", "Code 80 Double curved track R3 45°", Curve{298.5, 45}},
    {"ST-18", "Code 80 Curved track R4 22.5°", Curve{333.4, 22.5}},
    {"ST-19", "Code 80 Double curved track R4 45°", Curve{333.4, 45}},
    {"ST-5", "Code 80 Setrack Turnout Right 22.5°", Turnout{87, {87.2518, -17.3555, -22.5, 89.5354}}},
    {"ST-6", "Code 80 Setrack Turnout Left 22.5°", Turnout{87, {87.2518, 17.3555, 22.5, 89.5354}}},
    {"ST-44", "Code 80 Setrack Curved Turnout Right", TwoRadius{263.5, 33.75, 470.2, 16.875, Right}},
    {"ST-45", "Code 80 Setrack Curved Turnout Left", TwoRadius{263.5, 33.75, 470.2, 16.875, Left}},
    {"ST-50", "Code 80 Setrack Crossing Right 22.5°", Crossing{87, 22.5}},
    {"ST-51", "Code 80 Setrack Crossing Left 22.5°", Crossing{87, -22.5}},
    {"SL-384", "Code 80 Insulfrog Catch Turnout Right", Turnout{86, {85.9181, -3.7513, -2.5, 86}}},
    {"SL-385", "Code 80 Insulfrog Catch Turnout Left", Turnout{86, {85.9181, 3.7513, 2.5, 86}}},
    {"SL-395", "Code 80 Insulfrog Medium Turnout Right 14°", Turnout{123.7, {123.2583, -13.5749, -14, 124.3662}}},
    {"SL-396", "Code 80 Insulfrog Medium Turnout Left 14°", Turnout{123.7, {123.2583, 13.5749, 14, 124.3662}}},
    {"SL-E395", "Code 80 Electrofrog Medium Turnout Right 14°", Turnout{123.7, {123.2583, -13.5749, -14, 124.3662}}},
    {"SL-E396", "Code 80 Electrofrog Medium Turnout Left 14°", Turnout{123.7, {123.2583, 13.5749, 14, 124.3662}}},
    {"SL-388", "Code 80 Insulfrog Large Turnout Right 8°", Turnout{160, {159.0485, -11.1218, -8, 159.6185}}},
    {"SL-389", "Code 80 Insulfrog Large Turnout Left 8°", Turnout{160, {159.0485, 11.1218, 8, 159.6185}}},
    {"SL-E388", "Code 80 Electrofrog Large Turnout Right 8°", Turnout{160, {159.0485, -11.1218, -8, 159.6185}}},
    {"SL-E389", "Code 80 Electrofrog Large Turnout Left 8°", Turnout{160, {159.0485, 11.1218, 8, 159.6185}}},
    {"SL-397", "Code 80 Insulfrog Medium Y Turnout 8°", YTurnout{762, 8, 15, 58.8}},
    {"SL-E397", "Code 80 Electrofrog Medium Y Turnout 8°", YTurnout{762, 8, 15, 58.8}},
    {"SL-386", "Code 80 Insulfrog Curved Turnout Right", TwoRadius{457, 18, 914, 10, Right}},
    {"SL-387", "Code 80 Insulfrog Curved Turnout Left", TwoRadius{457, 18, 914, 10, Left}},
    {"SL-E386", "Code 80 Electrofrog Curved Turnout Right", TwoRadius{457, 18, 914, 10, Right}},
    {"SL-E387", "Code 80 Electrofrog Curved Turnout Left", TwoRadius{457, 18, 914, 10, Left}},
    {"SL-393", "Code 80 Insulfrog Short Crossing 25°", Crossing{91, 25}},
    {"SL-394", "Code 80 Insulfrog Long Crossing 8°", Crossing{187, 8}},
    {"SL-E394", "Code 80 Electrofrog Long Crossing 8°", Crossing{187, 8}},
};

// The three-way turnouts reuse the branch of the small turnout, moved 35 along the track: SL-91
// has x 185 and length 187.2316, SL-99 has 220 and 222.2316, while the 25.6952 offset and the 12°
// stay the same.
constexpr CatalogEntry kPecoCode100[] = {
    {"SL-100", "Code 100 Flex track wooden sleeper 914mm", Flex{914}},
    {"SL-102", "Code 100 Flex track concrete sleeper 914mm", Flex{914}},
    {"SL-103", "Code 100 Flex track 914mm", Flex{914}},
    {"ST-200", "Code 100 Standard straight track 167.5mm", Straight{167.5}},
    {"ST-201", "Code 100 Double straight track 335mm", Straight{335}},
    {"ST-202", "Code 100 Short straight track 79mm", Straight{79}},
    {"ST-203", "Code 100 Special short straight track 41mm", Straight{41}},
    {"ST-204", "Code 100 Long straight track 670mm", Straight{670}},
    {"ST-205", "Code 100 Isolating standard straight track 167.5mm", Straight{167.5}},
    {"ST-220", "Code 100 Curved track R1 22.5°", Curve{371, 22.5}},
    {"ST-221", "Code 100 Double curved track R1 45°", Curve{371, 45}},
    {"ST-222", "Code 100 Half curved track R1 11.25°", Curve{371, 11.25}},
    {"ST-225", "Code 100 Curved track R2 22.5°", Curve{438, 22.5}},
    {"ST-226", "Code 100 Double curved track R2 45°", Curve{438, 45}},
    {"ST-227", "Code 100 Half curved track R2 11.25°", Curve{438, 11.25}},
    {"ST-230", "Code 100 Curved track R3 22.5°", Curve{505, 22.5}},
    {"ST-231", "Code 100 Double curved track R3 45°", Curve{505, 45}},
    {"ST-235", "Code 100 Curved track R4 22.5°", Curve{571.5, 22.5}},
    {"ST-238", "Code 100 Special curved track R4 11.25°", Curve{571.5, 11.25}},
    {"ST-240", "Code 100 Setrack Turnout Right 22.5°", Turnout{167.5, {167.6153, -33.3408, -22.5, 172.0022}}},
    {"ST-241", "Code 100 Setrack Turnout Left 22.5°", Turnout{167.5, {167.6153, 33.3408, 22.5, 172.0022}}},
    {"ST-244", "Code 100 Setrack Curved Turnout Right", TwoRadius{438, 33.75, 505, 22.5, Right}},
    {"ST-245", "Code 100 Setrack Curved Turnout Left", TwoRadius{438, 33.75, 505, 22.5, Left}},
    {"ST-247", "Code 100 Setrack Y Turnout 22.5°", YTurnout{859.6, 22.5, 0, 2.3454}},
    {"ST-250", "Code 100 Setrack Crossing 22.5°", Crossing{168, 22.5}},
    {"SL-84", "Code 100 Insulfrog Catch Turnout Right", Turnout{98, {97.9067, -4.2747, -2.5, 98}}},
    {"SL-85", "Code 100 Insulfrog Catch Turnout Left", Turnout{98, {97.9067, 4.2747, 2.5, 98}}},
    {"SL-91", "Code 100 Insulfrog Small Turnout Right 12°", Turnout{185, {185, -25.6952, -12, 187.2316}}},
    {"SL-92", "Code 100 Insulfrog Small Turnout Left 12°", Turnout{185, {185, 25.6952, 12, 187.2316}}},
    {"SL-E91", "Code 100 Electrofrog Small Turnout Right 12°", Turnout{185, {185, -25.6952, -12, 187.2316}}},
    {"SL-E92", "Code 100 Electrofrog Small Turnout Left 12°", Turnout{185, {185, 25.6952, 12, 187.2316}}},
    {"SL-95", "Code 100 Insulfrog Medium Turnout Right 12°", Turnout{219, {219, -26.1306, -12, 221.0436}}},
    {"SL-96", "Code 100 Insulfrog Medium Turnout Left 12°", Turnout{219, {219, 26.1306, 12, 221.0436}}},
    {"SL-E95", "Code 100 Electrofrog Medium Turnout Right 12°", Turnout{219, {219, -26.1306, -12, 221.0436}}},
    {"SL-E96", "Code 100 Electrofrog Medium Turnout Left 12°", Turnout{219, {219, 26.1306, 12, 221.0436}}},
    {"SL-88", "Code 100 Insulfrog Large Turnout Right 12°", Turnout{259, {259, -26.1311, -12, 260.827}}},
    {"SL-89", "Code 100 Insulfrog Large Turnout Left 12°", Turnout{259, {259, 26.1311, 12, 260.827}}},
    {"SL-E88", "Code 100 Electrofrog Large Turnout Right 12°", Turnout{259, {259, -26.1311, -12, 260.827}}},
    {"SL-E89", "Code 100 Electrofrog Large Turnout Left 12°", Turnout{259, {259, 26.1311, 12, 260.827}}},
    {"SL-97", "Code 100 Insulfrog Small Y Turnout 24°", YTurnout{610, 24, 0, 21.6469}},
    {"SL-E97", "Code 100 Electrofrog Small Y Turnout 24°", YTurnout{610, 24, 0, 21.6469}},
    {"SL-U97", "Code 100 Unifrog Small Y Turnout 24°", YTurnout{610, 24, 0, 21.6469}},
    {"SL-98", "Code 100 Insulfrog Large Y Turnout 12°", YTurnout{1828, 12, 0, 29.0813}},
    {"SL-E98", "Code 100 Electrofrog Large Y Turnout 12°", YTurnout{1828, 12, 0, 29.0813}},
    {"SL-99", "Code 100 Insulfrog 3-Way Turnout 12°", ThreeWay{220, {220, 25.6952, 12, 222.2316}, {220, -25.6952, -12, 222.2316}}},
    {"SL-E99", "Code 100 Electrofrog 3-Way Turnout 12°", ThreeWay{220, {220, 25.6952, 12, 222.2316}, {220, -25.6952, -12, 222.2316}}},
    {"SL-U76", "Code 100 Unifrog Small Curved Turnout Right", TwoRadius{438, 33.75, 505, 22.5, Right}},
    {"SL-U77", "Code 100 Unifrog Small Curved Turnout Left", TwoRadius{438, 33.75, 505, 22.5, Left}},
    {"SL-86", "Code 100 Insulfrog Curved Turnout Right", TwoRadius{762, 20.5, 1524, 9.5, Right}},
    {"SL-87", "Code 100 Insulfrog Curved Turnout Left", TwoRadius{762, 20.5, 1524, 9.5, Left}},
    {"SL-E86", "Code 100 Electrofrog Curved Turnout Right", TwoRadius{762, 20.5, 1524, 9.5, Right}},
    {"SL-E87", "Code 100 Electrofrog Curved Turnout Left", TwoRadius{762, 20.5, 1524, 9.5, Left}},
    {"SL-93", "Code 100 Insulfrog Short Crossing 24°", Crossing{127, 24}},
    {"SL-94", "Code 100 Insulfrog Long Crossing 12°", Crossing{249, 12}},
    {"SL-80", "Code 100 Insulfrog Single Slip 12°", SingleSlip{249, 12}},
    {"SL-90", "Code 100 Insulfrog Double Slip 12°", DoubleSlip{249, 12}},
};

// Electric and manual turnouts are separate rows with equal shapes, such as 8562 and 8565. Their
// branch is the curve 8591: 490·sin 13° = 110.226 for x and a path of 111.1775.
constexpr CatalogEntry kMaerklinMiniClub[] = {
    {"8505", "Straight track 220mm", Straight{220}},
    {"85051", "Straight track concrete sleepers 220mm", Straight{220}},
    {"8500", "Straight track 110mm", Straight{110}},
    {"8503", "Straight track 55mm", Straight{55}},
    {"8504", "Straight track 25mm", Straight{25}},
    {"8506", "Straight track 108.6mm", Straight{108.6}},
    {"8507", "Straight track 112.8mm", Straight{112.8}},
    {"8592", "Adjustable straight track 100-120mm", Straight{120}},
    {"8590", "Feeder track 110mm", Straight{110}},
    {"8587", "Uncoupler track 55mm", Straight{55}},
    {"8588", "Isolating track 55mm", Straight{55}},
    {"8589", "Circuit track 55mm", Straight{55}},
    {"8510", "Curved track R145 45°", Curve{145, 45}},
    {"8520", "Curved track R195 45°", Curve{195, 45}},
    {"8521", "Curved track R195 30°", Curve{195, 30}},
    {"8529", "Circuit track curved R195 30°", Curve{195, 30}},
    {"8530", "Curved track R220 45°", Curve{220, 45}},
    {"8531", "Curved track R220 30°", Curve{220, 30}},
    {"8539", "Circuit track curved R220 30°", Curve{220, 30}},
    {"8591", "Curved track R490 13°", Curve{490, 13}},
    {"8594", "Flex track 660mm", Flex{660}},
    {"85941", "Flex track concrete sleepers 660mm", Flex{660}},
    {"8562", "Electric Turnout Left 13°", Turnout{110, {110.226, 12.5587, 13, 111.1775}}},
    {"8563", "Electric Turnout Right 13°", Turnout{110, {110.226, -12.5587, -13, 111.1775}}},
    {"8565", "Manual Turnout Left 13°", Turnout{110, {110.226, 12.5587, 13, 111.1775}}},
    {"8566", "Manual Turnout Right 13°", Turnout{110, {110.226, -12.5587, -13, 111.1775}}},
    {"8568", "Electric Curved Turnout Left 30°", Curved30{195, 25, Left}},
    {"8569", "Electric Curved Turnout Right 30°", Curved30{195, 25, Right}},
    {"8559", "Crossing 13°", Crossing{112.8, 13}},
    {"8560", "Electric Double-slip turnout 13°", DoubleSlip{112.8, 13}},
};

// The odd angles belong together. Turnout 24611 diverges along curve 24224 (437.5·sin 24.3° =
// 180.0375), and 24206 adds the missing 5.7° to reach the 30° of 24230. The wide radius turnouts
// follow 24912 in the same way, with radius 1114.6 and 12.1°.
constexpr CatalogEntry kMaerklinCTrack[] = {
    {"24064", "Straight track 64.3mm", Straight{64.3}},
    {"24071", "Straight track 70.8mm", Straight{70.8}},
    {"24077", "Straight track 77.5mm", Straight{77.5}},
    {"24094", "Straight track 94.2mm", Straight{94.2}},
    {"24172", "Straight track 171.7mm", Straight{171.7}},
    {"24188", "Straight track 188.3mm", Straight{188.3}},
    {"24229", "Straight track 229.3mm", Straight{229.3}},
    {"24236", "Straight track 236.1mm", Straight{236.1}},
    {"24360", "Straight track 360mm", Straight{360}},
    {"20197", "Straight track 188.3mm transparent", Straight{188.3}},
    {"24088", "Feeder track 188.3mm", Straight{188.3}},
    {"24994", "Circuit track 94.2mm", Straight{94.2}},
    {"24995", "Contact track 94.2mm", Straight{94.2}},
    {"24997", "Uncoupler track 94.2mm", Straight{94.2}},
    {"24977", "Track end with bumper 77.5mm", Straight{77.5}},
    {"24978", "Track end with bumper and lantern 77.5mm", Straight{77.5}},
    {"20977", "Track end with bumper 77.5mm (Start up set)", Straight{77.5}},
    {"24922", "Adapter track to K track 180mm", Straight{180}},
    {"24951", "Adapter track to M track 180mm", Straight{180}},
    {"24130", "Curved track R1 360mm 30°", Curve{360, 30}},
    {"24115", "Curved track R1 360mm 15°", Curve{360, 15}},
    {"24107", "Curved track R1 360mm 7.5°", Curve{360, 7.5}},
    {"24194", "Circuit track curved R1 360mm 15°", Curve{360, 15}},
    {"20196", "Curved track R1 360mm 30° transparent", Curve{360, 30}},
    {"24230", "Curved track R2 437.5mm 30°", Curve{437.5, 30}},
    {"24224", "Curved track R2 437.5mm 24.3°", Curve{437.5, 24.3}},
    {"20224", "Curved track R2 437.5mm 24.3° (Start up set)", Curve{437.5, 24.3}},
    {"24215", "Curved track R2 437.5mm 15°", Curve{437.5, 15}},
    {"24207", "Curved track R2 437.5mm 7.5°", Curve{437.5, 7.5}},
    {"24206", "Curved track R2 437.5mm 5.7°", Curve{437.5, 5.7}},
    {"24294", "Circuit track curved R2 437.5mm 15°", Curve{437.5, 15}},
    {"24330", "Curved track R3 515mm 30°", Curve{515, 30}},
    {"24315", "Curved track R3 515mm 15°", Curve{515, 15}},
    {"24430", "Curved track R4 579.3mm 30°", Curve{579.3, 30}},
    {"24530", "Curved track R5 643.6mm 30°", Curve{643.6, 30}},
    {"24912", "Curved track R9 1114.6mm 12.1°", Curve{1114.6, 12.1}},
    {"24611", "Turnout Left 24.3°", Turnout{188.3, {180.0375, 38.7611, 24.3, 185.5503}}},
    {"24612", "Turnout Right 24.3°", Turnout{188.3, {180.0375, -38.7611, -24.3, 185.5503}}},
    {"20611", "Turnout Left 24.3° (Start up set)", Turnout{188.3, {180.0375, 38.7611, 24.3, 185.5503}}},
    {"20612", "Turnout Right 24.3° (Start up set)", Turnout{188.3, {180.0375, -38.7611, -24.3, 185.5503}}},
    {"24630", "Three-way Turnout 24.3°", ThreeWay{188.3, {180.0375, 38.7611, 24.3, 185.5503}, {180.0375, -38.7611, -24.3, 185.5503}}},
    {"24711", "Wide radius Turnout Left 12.1°", Turnout{236.1, {233.6409, 24.7628, 12.1, 235.3866}}},
    {"24712", "Wide radius Turnout Right 12.1°", Turnout{236.1, {233.6409, -24.7628, -12.1, 235.3866}}},
    {"24671", "Curved Turnout Left R1", Curved30{360, 77.5, Left}},
    {"24672", "Curved Turnout Right R1", Curved30{360, 77.5, Right}},
    {"20671", "Curved Turnout Left R1 (Start up set)", Curved30{360, 77.5, Left}},
    {"20672", "Curved Turnout Right R1 (Start up set)", Curved30{360, 77.5, Right}},
    {"24771", "Curved Turnout Left R3", Curved30{515, 64.3, Left}},
    {"24772", "Curved Turnout Right R3", Curved30{515, 64.3, Right}},
    {"24624", "Double-slip turnout 24.3°", DoubleSlip{188.3, 24.3}},
    {"24620", "Digital double-slip turnout 24.3°", DoubleSlip{188.3, 24.3}},
    {"24720", "Wide radius Double-slip turnout 12.1°", DoubleSlip{236.1, 12.1}},
    {"24640", "Crossing 24.3°", Crossing{188.3, 24.3}},
    {"24649", "Crossing 48.6°", Crossing{103.3, 48.6}},
    {"24740", "Wide angle crossing 12.1°", Crossing{236.1, 12.1}},
};

// Two turnout sizes are listed: R039 follows curve R012 (490, 13°), and R022 follows R019, where
// 127·sin 26° = 55.6731. The small one is 55 long, half of the 110 of the other.
constexpr CatalogEntry kRokuhanClassic[] = {
    {"R083", "Straight track 440mm", Straight{440}},
    {"R009", "Straight track 220mm", Straight{220}},
    {"R001", "Straight track 110mm", Straight{110}},
    {"R024", "Straight track 55mm", Straight{55}},
    {"R030", "Straight track 25mm", Straight{25}},
    {"R036", "Straight track 112.8mm", Straight{112.8}},
    {"R045", "Straight track without track bed 110mm", Straight{110}},
    {"R092", "Straight track without track bed 55mm", Straight{55}},
    {"R031", "Adjustable track 100-120mm", Straight{120}},
    {"R037", "Uncoupler track 55mm", Straight{55}},
    {"R077", "Uncoupler track set 55mm", Straight{55}},
    {"R013", "Japanese buffer 42mm", Straight{42}},
    {"R029", "European buffer 42mm", Straight{42}},
    {"R046", "Curved track R45 45°", Curve{45, 45}},
    {"R018", "Curved track R70 45°", Curve{70, 45}},
    {"R010", "Curved track R95 45°", Curve{95, 45}},
    {"R011", "Curved track R120 45°", Curve{120, 45}},
    {"R005", "Curved track R145 45°", Curve{145, 45}},
    {"R003", "Curved track R170 45°", Curve{170, 45}},
    {"R002", "Curved track R195 45°", Curve{195, 45}},
    {"R004", "Curved track R220 45°", Curve{220, 45}},
    {"R032", "Curved track R195 30°", Curve{195, 30}},
    {"R033", "Curved track R220 30°", Curve{220, 30}},
    {"R014", "Curved track R245 30°", Curve{245, 30}},
    {"R015", "Curved track R270 30°", Curve{270, 30}},
    {"R064", "Super-elevated curved track R195 30°", Curve{195, 30}},
    {"R065", "Super-elevated curved track R220 30°", Curve{220, 30}},
    {"R073", "Super-elevated curved track R245 30°", Curve{245, 30}},
    {"R074", "Super-elevated curved track R270 30°", Curve{270, 30}},
    {"R019", "Curved track R127 26°", Curve{127, 26}},
    {"R012", "Curved track R490 13°", Curve{490, 13}},
    {"R091", "Curved track without track bed R45 180°", Curve{45, 180}},
    {"R016", "Flexible track 330mm", Flex{330}},
    {"R039", "Electric turnout left R490 13°", Turnout{110, {110.226, 12.5587, 13, 111.1775}}},
    {"R040", "Electric turnout right R490 13°", Turnout{110, {110.226, -12.5587, -13, 111.1775}}},
    {"R022", "Electric turnout left R127 26°", Turnout{55, {55.6731, 12.8532, 26, 57.6308}}},
    {"R023", "Electric turnout right R127 26°", Turnout{55, {55.6731, -12.8532, -26, 57.6308}}},
    {"R026", "Electric curved turnout left R195/220 30°", Curved30{195, 25, Left}},
    {"R027", "Electric curved turnout right R195/220 30°", Curved30{195, 25, Right}},
    {"R020", "Crossing 13°", Crossing{112.8, 13}},
    {"R025", "Crossing 90°", Crossing{25, 90}},
    {"R034", "Electric double-slip turnout 13° left", DoubleSlip{112.8, 13}},
    {"R035", "Electric double-slip turnout 13° right", DoubleSlip{112.8, 13}},
    {"R078", "Double crossover 220mm", Scissors{220, 25}},
};

// Every shape here also occurs in the Classic table, for example R055 with the numbers of R039.
// The rows stay separate because the reference numbers differ and each table gets its own series
// name, so a change of geometry usually concerns both.
constexpr CatalogEntry kRokuhanPc[] = {
    {"R084", "Straight track 440mm", Straight{440}},
    {"R050", "Straight track 220mm", Straight{220}},
    {"R049", "Straight track 110mm", Straight{110}},
    {"R048", "Straight track 55mm", Straight{55}},
    {"R038", "Straight track 112.8mm", Straight{112.8}},
    {"R051", "Curved track R195 30°", Curve{195, 30}},
    {"R052", "Curved track R220 30°", Curve{220, 30}},
    {"R053", "Curved track R245 30°", Curve{245, 30}},
    {"R054", "Curved track R270 30°", Curve{270, 30}},
    {"R066", "Super-elevated curved track R195 30°", Curve{195, 30}},
    {"R067", "Super-elevated curved track R220 30°", Curve{220, 30}},
    {"R075", "Super-elevated curved track R245 30°", Curve{245, 30}},
    {"R076", "Super-elevated curved track R270 30°", Curve{270, 30}},
    {"R059", "Curved track R490 13°", Curve{490, 13}},
    {"R055", "Electric turnout left R490 13°", Turnout{110, {110.226, 12.5587, 13, 111.1775}}},
    {"R056", "Electric turnout right R490 13°", Turnout{110, {110.226, -12.5587, -13, 111.1775}}},
    {"R057", "Electric curved turnout left R195/220 30°", Curved30{195, 25, Left}},
    {"R058", "Electric curved turnout right R195/220 30°", Curved30{195, 25, Right}},
    {"R068", "Electric double-slip turnout 13° left", DoubleSlip{112.8, 13}},
    {"R069", "Electric double-slip turnout 13° right", DoubleSlip{112.8, 13}},
    {"R082", "Double crossover 220mm", Scissors{220, 25}},
};

// The turnout exits have angle 0: the branch ends parallel to the straight, 25 to the side, and
// left and right differ only in the sign of y. The path length of 120 is a given value, longer
// than the direct distance of about 103.1, so it cannot be worked out from the end point.
constexpr CatalogEntry kGeneric[] = {
    {"001", "Straight 50mm", Straight{50}},
    {"002", "Straight 100mm", Straight{100}},
    {"010", "Curve R25 90°", Curve{25, 90}},
    {"011", "Curve R50 90°", Curve{50, 90}},
    {"020", "Turnout Left 100mm", Turnout{100, {100, 25, 0, 120}}},
    {"021", "Turnout Right 100mm", Turnout{100, {100, -25, 0, 120}}},
};
}  // namespace

// Sets no series name, so the returned ids are dropped. This is the one builder whose table may
// hold FleischmannCurved rows.
void build_catalog_fleischmann(TrackCatalog& catalog) {
    add_entries(catalog, Vendor::Fleischmann, Scale::N, kFleischmann);
}

void build_catalog_peco_code55(TrackCatalog& catalog) {
    // The inner call runs first, as arguments are evaluated before the function is entered, so the
    // pieces are already in the catalogue when set_series receives their ids.
    set_series(catalog, add_entries(catalog, Vendor::Peco, Scale::N, kPecoCode55), "Code 55");
}

void build_catalog_peco_code80(TrackCatalog& catalog) {
    // Same vendor and scale as Code 55, so the series name is what separates the two lines,
    // besides the reference numbers.
    set_series(catalog, add_entries(catalog, Vendor::Peco, Scale::N, kPecoCode80), "Code 80");
}

void build_catalog_peco_code100(TrackCatalog& catalog) {
    // The only Peco line in HO. The scale given here is also what the Peco-specific helpers
    // receive, so it must fit every row of the table.
    set_series(catalog, add_entries(catalog, Vendor::Peco, Scale::HO, kPecoCode100), "Code 100");
}

void build_catalog_maerklin_mini_club(TrackCatalog& catalog) {
    // Shares its vendor with the C Track but not its scale, which is why the two lines have
    // separate tables and builders.
    set_series(catalog, add_entries(catalog, Vendor::Maerklin, Scale::Z, kMaerklinMiniClub), "mini-club");
}

// Every shape in this table goes through a general helper, so vendor and scale reach each piece by
// way of PieceIdentity.
void build_catalog_maerklin_c_track(TrackCatalog& catalog) {
    set_series(catalog, add_entries(catalog, Vendor::Maerklin, Scale::HO, kMaerklinCTrack), "C Track");
}

// Adds two product lines of one vendor and scale. The id lists are kept apart because set_series
// takes one name for all ids it is given.
void build_catalog_rokuhan(TrackCatalog& catalog) {
    auto classic = add_entries(catalog, Vendor::Rokuhan, Scale::Z, kRokuhanClassic);
    // Runs after the Classic table, and the two calls should keep that order, since the order of
    // pieces counts for saved layouts.
    auto pc = add_entries(catalog, Vendor::Rokuhan, Scale::Z, kRokuhanPc);
    set_series(catalog, classic, "Classic Track");
    set_series(catalog, pc, "PC Track");
}

// Generic pieces have no scale, hence nullopt, and get no series name. New rows must avoid
// FleischmannCurved, TwoRadius, YTurnout and SingleSlip, whose asserts reject this vendor.
void build_catalog_generic(TrackCatalog& catalog) {
    add_entries(catalog, Vendor::Generic, std::nullopt, kGeneric);
}

}  // namespace ferrovanta
