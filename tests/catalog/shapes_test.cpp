/*
 * Builds pieces with the shape functions, each in a fresh catalogue, and compares the ports,
 * paths, actuators and ids that end up there with worked figures. The helpers go from the
 * catalogue to its single definition, and from the definition's id lists to the port and path
 * records. One table test covers what the shapes have in common; the tests after it trace the
 * geometry and the actuator settings shape by shape. Lengths and positions share one unit and
 * angles are in degrees, with the toe or first port facing backwards at 180.
 */
#include "catalog/shapes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog_id.h"

namespace ferrovanta::shapes_test {
namespace {

// The worked figures are given to four decimals.
constexpr double kTol = 5e-5;

// Its scale is left unset. Tests can reuse this one identity because they add it to separate
// catalogues; two shapes added to the same catalogue under it would get the same definition id.
const PieceIdentity kPiece{Vendor::Generic, "T1", "Test piece", std::nullopt};

// Expects a catalogue holding one definition, whatever its id. The reference points into the
// catalogue, so the catalogue has to outlive its use.
const TrackDefinition& only_definition(const TrackCatalog& catalog) {
    EXPECT_EQ(catalog.definitions().size(), 1u);
    return catalog.definitions().begin()->second;
}

// Looks through this definition's own ports, not through the whole catalogue, so a port that was
// stored but not listed in the definition counts as missing.
const DefinitionPort& port_named(const TrackCatalog& catalog, const TrackDefinition& def, std::string_view name) {
    for (PortID id : def.ports) {
        if (catalog.port(id)->name == name) return *catalog.port(id);
    }
    ADD_FAILURE() << "no port " << name;
    // A missing name is reported without ending the test, so the function still has to return a
    // reference. The static gives it an empty port that outlives the call.
    static const DefinitionPort none{};
    return none;
}

// The index is the position in the definition's list, the same number that goes into the path's
// key. An index past the end throws from at() instead of reading beyond the list.
const DefinitionPath& path_at(const TrackCatalog& catalog, const TrackDefinition& def, std::size_t index) {
    return *catalog.path(def.paths.at(index));
}

// Angles are compared as plain numbers, not modulo a full turn: 270 and -90 would count as
// different. The port name in the message tells which of several calls failed.
void expect_port(const DefinitionPort& p, double x, double y, double angle) {
    EXPECT_NEAR(p.x, x, kTol) << p.name;
    EXPECT_NEAR(p.y, y, kTol) << p.name;
    EXPECT_NEAR(p.angle, angle, kTol) << p.name;
}

std::vector<std::string> port_names(const TrackCatalog& catalog, const TrackDefinition& def) {
    std::vector<std::string> names;
    for (PortID id : def.ports) names.push_back(catalog.port(id)->name);
    return names;
}

// Path endpoints as port names, for checking which ends a path joins.
std::pair<std::string, std::string> ends(const TrackCatalog& catalog, const DefinitionPath& path) {
    return {catalog.port(path.from_port)->name, catalog.port(path.to_port)->name};
}

TEST(Shapes, EachShapeMakesItsPortsPathsActuatorsAndKind) {
    struct Case {
        const char* name;
        // Adds one piece to the catalogue it is given. Wrapping the call lets shapes with quite
        // different parameters share one table.
        std::function<void(TrackCatalog&)> add;
        std::vector<std::string> ports;
        std::size_t paths;
        // Names expected on each path of the piece, in the order required_settings yields them. A
        // path therefore has to list even the actuators it needs straight, not just those it needs
        // thrown.
        std::vector<std::string> actuators;
        TrackType kind;
    };
    const std::vector<Case> cases = {
        {"straight", [](TrackCatalog& c) { add_straight_piece(c, kPiece, 50); }, {"A", "B"}, 1, {}, TrackType::Fixed},
        {"curve", [](TrackCatalog& c) { add_curve_piece(c, kPiece, 25, 90); }, {"A", "B"}, 1, {}, TrackType::Fixed},
        {"flex", [](TrackCatalog& c) { add_flex_piece(c, kPiece, 660); }, {"A", "B"}, 1, {}, TrackType::Flexible},
        {"crossing", [](TrackCatalog& c) { add_crossing_piece(c, kPiece, 104, 20); }, {"A1", "A2", "B1", "B2"}, 2, {},
         TrackType::Fixed},
        {"turnout", [](TrackCatalog& c) { add_turnout(c, kPiece, 100, {100, 25, 0, 120}); },
         {"Pointe", "Droit", "Dévié"}, 2, {"Motor"}, TrackType::Turnout},
        {"three-way",
         [](TrackCatalog& c) { add_three_way_turnout(c, kPiece, 220, {220, 25.7, 12, 222.2}, {220, -25.7, -12, 222.2}); },
         {"Pointe", "Droit", "Dévié gauche", "Dévié droit"}, 3, {"Motor"}, TrackType::Turnout},
        {"curved-30", [](TrackCatalog& c) { add_curved_turnout_30(c, kPiece, 195, 25, Hand::Left); },
         {"Pointe", "Int", "Ext"}, 2, {"Motor"}, TrackType::Turnout},
        {"fleischmann curved", [](TrackCatalog& c) { add_fleischmann_curved_turnout(c, "22273", "L", Hand::Left); },
         {"Pointe", "Int", "Ext"}, 2, {"Motor"}, TrackType::Turnout},
        {"peco curved",
         [](TrackCatalog& c) { add_peco_curved_turnout(c, "ST-44", "L", 263.5, 33.75, 470.2, 16.875, Hand::Right, Scale::N); },
         {"Pointe", "Int", "Ext"}, 2, {"Motor"}, TrackType::Turnout},
        {"peco Y", [](TrackCatalog& c) { add_peco_y_turnout(c, "SL-E397F", "L", 610, 10, 17.5, 55.5, Scale::N); },
         {"Pointe", "Gauche", "Droit"}, 2, {"Motor"}, TrackType::Turnout},
        {"double slip", [](TrackCatalog& c) { add_double_slip(c, kPiece, 112.8, 13); }, {"A1", "A2", "B1", "B2"}, 4,
         {"M1", "M2"}, TrackType::Turnout},
        {"single slip", [](TrackCatalog& c) { add_peco_single_slip(c, "SL-80", "L", 249, 12, Scale::HO); },
         {"A1", "A2", "B1", "B2"}, 3, {"M1", "M2"}, TrackType::Turnout},
        {"scissors", [](TrackCatalog& c) { add_scissors_crossover(c, kPiece, 220, 25); }, {"A1", "A2", "B1", "B2"}, 4,
         {"M1", "M2", "M3", "M4"}, TrackType::Turnout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new catalogue for each case is needed because most cases share kPiece: in a common
        // one, each piece would replace the definition before it.
        TrackCatalog catalog;
        c.add(catalog);
        const TrackDefinition& def = only_definition(catalog);
        EXPECT_EQ(port_names(catalog, def), c.ports);
        // The loop below uses c.actuators for each path found, so a wrong number of paths ends the
        // test here, including the cases still to come.
        ASSERT_EQ(def.paths.size(), c.paths);
        // Counting the whole catalogue as well as the definition's lists catches records that were
        // stored but that no definition refers to.
        EXPECT_EQ(catalog.ports().size(), c.ports.size());
        EXPECT_EQ(catalog.paths().size(), c.paths);
        EXPECT_EQ(def.kind, c.kind);
        for (std::size_t i = 0; i < def.paths.size(); ++i) {
            const DefinitionPath& path = path_at(catalog, def, i);
            // Ids come from the key with the port name and the path index.
            EXPECT_EQ(path.id.value, catalog_id(path_key(def.vendor, def.reference, i)));
            std::vector<std::string> actuators;
            for (const auto& [name, position] : path.required_settings) actuators.push_back(name);
            EXPECT_EQ(actuators, c.actuators) << "path " << i;
        }
        for (PortID id : def.ports) {
            EXPECT_EQ(id.value, catalog_id(port_key(def.vendor, def.reference, catalog.port(id)->name)));
        }
        EXPECT_EQ(def.id, catalog_id(definition_key(def.vendor, def.reference)));
    }
}

TEST(Shapes, FixedVendorShapesUseTheirOwnVendorAndScale) {
    TrackCatalog catalog;
    // The call takes neither vendor nor scale, so both must come from the shape function itself.
    // The Peco call below takes the scale but not the vendor.
    auto fleischmann = add_fleischmann_curved_turnout(catalog, "22275", "Curved Turnout Right 42°", Hand::Right);
    auto peco = add_peco_y_turnout(catalog, "ST-247", "Y", 859.6, 22.5, 0, 2.3454, Scale::HO);
    EXPECT_EQ(catalog.definition(fleischmann)->vendor, Vendor::Fleischmann);
    EXPECT_EQ(catalog.definition(fleischmann)->scale, Scale::N);
    EXPECT_EQ(fleischmann, catalog_id("Fleischmann:22275"));
    EXPECT_EQ(catalog.definition(peco)->vendor, Vendor::Peco);
    EXPECT_EQ(catalog.definition(peco)->scale, Scale::HO);
    EXPECT_EQ(catalog.definition(peco)->name, "Y");
}

TEST(Shapes, StraightAndCurve) {
    TrackCatalog straight;
    add_straight_piece(straight, kPiece, 50);
    const TrackDefinition& s = only_definition(straight);
    expect_port(port_named(straight, s, "A"), 0, 0, 180);
    expect_port(port_named(straight, s, "B"), 50, 0, 0);
    // Compared exactly, since the length is the number passed in and no arithmetic should touch
    // it.
    EXPECT_EQ(path_at(straight, s, 0).length, 50.0);
    EXPECT_TRUE(path_at(straight, s, 0).required_settings.empty());

    TrackCatalog curve;
    add_curve_piece(curve, kPiece, 25, 90);
    const TrackDefinition& c = only_definition(curve);
    // A quarter turn on radius 25 ends at x = 25 sin 90° = 25 and y = 25 (1 - cos 90°) = 25. Its
    // length is 25 · π / 2 = 39.2699.
    expect_port(port_named(curve, c, "B"), 25, 25, 90);
    EXPECT_NEAR(path_at(curve, c, 0).length, 39.2699, kTol);
    EXPECT_EQ(ends(curve, path_at(curve, c, 0)), std::make_pair(std::string("A"), std::string("B")));
}

TEST(Shapes, CrossingAnglesAreKeptUnreduced) {
    TrackCatalog negative;
    add_crossing_piece(negative, kPiece, 87, -22.5);
    const TrackDefinition& n = only_definition(negative);
    // The far port of the second track faces 180 plus the crossing angle: 180 - 22.5 = 157.5. The
    // other end keeps -22.5 and is not turned into 337.5.
    EXPECT_EQ(port_named(negative, n, "A2").angle, 157.5);
    EXPECT_EQ(port_named(negative, n, "B2").angle, -22.5);

    TrackCatalog square;
    add_crossing_piece(square, kPiece, 25, 90);
    const TrackDefinition& q = only_definition(square);
    // The two tracks cross at the origin, so each port lies half the length away: 25 / 2 = 12.5.
    // At 90° the second track runs along y, and A2 faces 180 + 90 = 270, not -90.
    expect_port(port_named(square, q, "A1"), -12.5, 0, 180);
    expect_port(port_named(square, q, "A2"), 0, -12.5, 270);
    expect_port(port_named(square, q, "B1"), 12.5, 0, 0);
    expect_port(port_named(square, q, "B2"), 0, 12.5, 90);
    EXPECT_EQ(ends(square, path_at(square, q, 0)), std::make_pair(std::string("A1"), std::string("B1")));
    EXPECT_EQ(ends(square, path_at(square, q, 1)), std::make_pair(std::string("A2"), std::string("B2")));
    EXPECT_EQ(path_at(square, q, 1).length, 25.0);
}

TEST(Shapes, TurnoutExitsAreStoredAsGiven) {
    TrackCatalog catalog;
    // The braces give the exit's x, y, angle and path length. Here the exit lies 25 to the side
    // yet faces straight ahead, so its angle cannot be worked out from its position and has to be
    // kept as given.
    add_turnout(catalog, kPiece, 100, {100, 25, 0, 120});
    const TrackDefinition& def = only_definition(catalog);
    expect_port(port_named(catalog, def, "Pointe"), 0, 0, 180);
    expect_port(port_named(catalog, def, "Droit"), 100, 0, 0);
    const DefinitionPort& thrown = port_named(catalog, def, "Dévié");
    EXPECT_EQ(thrown.x, 100.0);
    EXPECT_EQ(thrown.y, 25.0);
    EXPECT_EQ(thrown.angle, 0.0);
    EXPECT_EQ(path_at(catalog, def, 0).required_settings, (RequiredSettings{{"Motor", "Straight"}}));
    EXPECT_EQ(path_at(catalog, def, 1).required_settings, (RequiredSettings{{"Motor", "Thrown"}}));
    EXPECT_EQ(path_at(catalog, def, 1).length, 120.0);
    EXPECT_EQ(ends(catalog, path_at(catalog, def, 1)), std::make_pair(std::string("Pointe"), std::string("Dévié")));
}

TEST(Shapes, ThreeWayTurnoutRoutesLeftThenRight) {
    TrackCatalog catalog;
    // Both exits lie on arcs of radius 437.5 turned by 24.3°: 437.5 sin 24.3° = 180.0375, 437.5 (1
    // - cos 24.3°) = 38.7611, and the arc is 185.5503 long. Left comes first in the arguments and
    // has the positive y; swapping the two would pair the wrong port with ThrownLeft.
    add_three_way_turnout(catalog, kPiece, 188.3, {180.0375, 38.7611, 24.3, 185.5503},
                          {180.0375, -38.7611, -24.3, 185.5503});
    const TrackDefinition& def = only_definition(catalog);
    EXPECT_EQ(ends(catalog, path_at(catalog, def, 1)).second, "Dévié gauche");
    EXPECT_EQ(path_at(catalog, def, 1).required_settings, (RequiredSettings{{"Motor", "ThrownLeft"}}));
    EXPECT_EQ(ends(catalog, path_at(catalog, def, 2)).second, "Dévié droit");
    EXPECT_EQ(path_at(catalog, def, 2).required_settings, (RequiredSettings{{"Motor", "ThrownRight"}}));
    EXPECT_EQ(port_named(catalog, def, "Dévié droit").y, -38.7611);
}

TEST(Shapes, CurvedTurnoutThirtyDegrees) {
    for (Hand hand : {Hand::Left, Hand::Right}) {
        // The right-hand piece mirrors the left-hand one across the x axis: y and angle change
        // sign while x and the path lengths stay the same.
        const double s = hand == Hand::Left ? 1 : -1;
        TrackCatalog catalog;
        add_curved_turnout_30(catalog, kPiece, 360, 77.5, hand);
        const TrackDefinition& def = only_definition(catalog);
        // The inner route is an arc of radius 360 through 30°: x = 360 sin 30° = 180, y = 360 (1 -
        // cos 30°) = 48.2309, length 360 · π / 6 = 188.4956.
        expect_port(port_named(catalog, def, "Int"), 180, s * 48.2309, s * 30);
        // The outer route turns on the same radius but is shifted 77.5 along x, so y and angle
        // match the inner exit, x is 180 + 77.5, and the length grows by the same 77.5 to
        // 265.9956.
        expect_port(port_named(catalog, def, "Ext"), 257.5, s * 48.2309, s * 30);
        EXPECT_NEAR(path_at(catalog, def, 0).length, 188.4956, kTol);
        EXPECT_NEAR(path_at(catalog, def, 1).length, 265.9956, kTol);
        EXPECT_EQ(path_at(catalog, def, 0).required_settings, (RequiredSettings{{"Motor", "Inner"}}));
        EXPECT_EQ(path_at(catalog, def, 1).required_settings, (RequiredSettings{{"Motor", "Outer"}}));
    }
}

TEST(Shapes, FleischmannCurvedTurnout) {
    for (Hand hand : {Hand::Left, Hand::Right}) {
        const double s = hand == Hand::Left ? 1 : -1;
        TrackCatalog catalog;
        add_fleischmann_curved_turnout(catalog, "22273", "Curved Turnout Left 42°", hand);
        const TrackDefinition& def = only_definition(catalog);
        // The figures correspond to radii 180 and 238.2, both turned by 42°: 180 sin 42° =
        // 120.4435 and 238.2 sin 42° = 159.3869. Unlike in the 30° shape, the outer route has its
        // own radius and so ends at a different y. No radius is passed in; the shape function
        // supplies them.
        expect_port(port_named(catalog, def, "Int"), 120.4435, s * 46.2339, s * 42);
        expect_port(port_named(catalog, def, "Ext"), 159.3869, s * 61.1829, s * 42);
        EXPECT_NEAR(path_at(catalog, def, 0).length, 131.9469, kTol);
        EXPECT_NEAR(path_at(catalog, def, 1).length, 174.6097, kTol);
    }
}

TEST(Shapes, PecoCurvedTurnoutUsesTwoRadii) {
    TrackCatalog catalog;
    add_peco_curved_turnout(catalog, "SL-E386F", "Right", 457, 20, 914, 10, Hand::Right, Scale::N);
    const TrackDefinition& def = only_definition(catalog);
    // 457 sin 20°, 457 (1 - cos 20°); 914 sin 10°, 914 (1 - cos 10°)
    expect_port(port_named(catalog, def, "Int"), 156.3032, -27.5605, -20);
    expect_port(port_named(catalog, def, "Ext"), 158.7144, -13.8857, -10);
    // Both routes are equally long because the second has twice the radius and half the angle: 457
    // · 20 = 914 · 10. The first radius and angle belong to Int, the second pair to Ext.
    EXPECT_NEAR(path_at(catalog, def, 0).length, 159.5231, kTol);
    EXPECT_NEAR(path_at(catalog, def, 1).length, 159.5231, kTol);
}

TEST(Shapes, PecoYTurnout) {
    TrackCatalog catalog;
    add_peco_y_turnout(catalog, "SL-E397F", "Y", 610, 10, 17.5, 55.5, Scale::N);
    const TrackDefinition& def = only_definition(catalog);
    // Each branch turns by half of the 10° given. A straight of 17.5 leads into a 5° arc of radius
    // 610, then a straight of 55.5 follows along the new direction: x = 17.5 + 53.1650 + 55.2888
    // and y = 2.3212 + 4.8371.
    expect_port(port_named(catalog, def, "Gauche"), 125.9538, 7.1584, 5);
    expect_port(port_named(catalog, def, "Droit"), 125.9538, -7.1584, -5);
    // The two straights and the arc add up: 17.5 + 53.2325 + 55.5 = 126.2325.
    EXPECT_NEAR(path_at(catalog, def, 0).length, 126.2325, kTol);
    EXPECT_NEAR(path_at(catalog, def, 1).length, 126.2325, kTol);
    EXPECT_EQ(ends(catalog, path_at(catalog, def, 0)).second, "Gauche");
    // Neither branch is straight, but the motor still uses the Straight and Thrown positions; the
    // left branch takes Straight.
    EXPECT_EQ(path_at(catalog, def, 0).required_settings, (RequiredSettings{{"Motor", "Straight"}}));
    EXPECT_EQ(path_at(catalog, def, 1).required_settings, (RequiredSettings{{"Motor", "Thrown"}}));
}

TEST(Shapes, SlipsAndScissorsJoinTheRightEndsWithTheRightSettings) {
    struct PathCase {
        const char* from;
        const char* to;
        double length;
        RequiredSettings settings;
    };
    // Checks the paths in their stored order, as the index is part of a path's id. A wrong count
    // leaves only this lambda, so the pieces after it are still checked.
    auto check = [](const TrackCatalog& catalog, const std::vector<PathCase>& expected) {
        const TrackDefinition& def = only_definition(catalog);
        ASSERT_EQ(def.paths.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const DefinitionPath& path = path_at(catalog, def, i);
            EXPECT_EQ(ends(catalog, path), std::make_pair(std::string(expected[i].from), std::string(expected[i].to)));
            EXPECT_NEAR(path.length, expected[i].length, kTol);
            EXPECT_EQ(path.required_settings, expected[i].settings);
        }
    };
    const std::string S = "Straight", T = "Thrown";

    TrackCatalog double_slip;
    add_double_slip(double_slip, kPiece, 112.8, 13);
    // A2 is half the length back along a track turned by 13°: -56.4 cos 13° = -54.9545 and -56.4
    // sin 13° = -12.6872, facing 180 + 13 = 193.
    expect_port(port_named(double_slip, only_definition(double_slip), "A2"), -54.9545, -12.6872, 193);
    // M1 follows the A end and M2 the B end: number 1 needs Straight, number 2 needs Thrown. The
    // four combinations therefore select the four paths one for one. The slip lengths are 112.8 /
    // cos 13° = 115.7671.
    check(double_slip, {{"A1", "B1", 112.8, {{"M1", S}, {"M2", S}}},
                        {"A1", "B2", 115.7671, {{"M1", S}, {"M2", T}}},
                        {"A2", "B2", 112.8, {{"M1", T}, {"M2", T}}},
                        {"A2", "B1", 115.7671, {{"M1", T}, {"M2", S}}}});

    TrackCatalog single_slip;
    add_peco_single_slip(single_slip, "SL-E380F", "Slip", 112.8, 13, Scale::N);
    // A single slip has the same two motors and settings but no A1 to B2 path, so M1 Straight with
    // M2 Thrown selects no route here.
    check(single_slip, {{"A1", "B1", 112.8, {{"M1", S}, {"M2", S}}},
                        {"A2", "B2", 112.8, {{"M1", T}, {"M2", T}}},
                        {"A2", "B1", 115.7671, {{"M1", T}, {"M2", S}}}});

    TrackCatalog crossover;
    add_scissors_crossover(crossover, kPiece, 220, 25);
    const TrackDefinition& x = only_definition(crossover);
    expect_port(port_named(crossover, x, "A1"), -110, 12.5, 180);
    expect_port(port_named(crossover, x, "A2"), -110, -12.5, 180);
    expect_port(port_named(crossover, x, "B1"), 110, 12.5, 0);
    expect_port(port_named(crossover, x, "B2"), 110, -12.5, 0);
    // The two parallel tracks share one setting, so both are open at once. Each diagonal throws
    // its own pair and needs the other pair straight, which keeps the two diagonals from being set
    // together. A diagonal is √(220² + 25²) = 221.4159 long.
    check(crossover, {{"A1", "B1", 220, {{"M1", S}, {"M2", S}, {"M3", S}, {"M4", S}}},
                      {"A2", "B2", 220, {{"M1", S}, {"M2", S}, {"M3", S}, {"M4", S}}},
                      {"A1", "B2", 221.4159, {{"M1", T}, {"M2", S}, {"M3", S}, {"M4", T}}},
                      {"A2", "B1", 221.4159, {{"M1", S}, {"M2", T}, {"M3", T}, {"M4", S}}}});
}

}  // namespace
}  // namespace ferrovanta::shapes_test
