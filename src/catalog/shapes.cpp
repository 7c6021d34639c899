/*
 * Computes the geometry of track pieces and stores it in the catalogue. Each shape works out end
 * positions, headings and path lengths, then drives a PieceBuilder: ports first, since paths need
 * their ids, then paths, then finish, which stores the definition listing both. Turnouts, slips
 * and crossovers also attach to each path the actuator positions that open it. Simple shapes start
 * at the origin and run toward +x, while crossings, slips and scissors are centred on it.
 */
#include "catalog/shapes.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace ferrovanta {

namespace {

double to_radians(double degrees) { return degrees * (std::numbers::pi / 180.0); }

// Takes degrees, not radians: radius 180 through 42° gives 180 * 42 * pi / 180, about 131.95.
double arc_length(double radius, double degrees) { return radius * degrees * std::numbers::pi / 180.0; }

// Applied to y offsets and headings but not to x or lengths, so a right-hand piece is the
// left-hand one mirrored in the x axis.
double hand_sign(Hand hand) { return hand == Hand::Left ? 1.0 : -1.0; }

// Adds a piece's ports, then its paths in index order, then the definition
// holding both lists, which is the order every shape follows.
class PieceBuilder {
public:
    // Keeps references to both arguments, so the catalogue and the identity must outlive the
    // builder.
    PieceBuilder(TrackCatalog& catalog, const PieceIdentity& piece) : catalog_(catalog), piece_(piece) {}

    // The name is part of the id's key, so names must differ within a piece. A repeated name would
    // replace the first port's record and list the same id twice.
    PortID port(std::string_view name, double x, double y, double angle) {
        PortID id = add_port(catalog_, piece_.vendor, piece_.reference, name, x, y, angle);
        ports_.push_back(id);
        return id;
    }

    void path(PortID from, PortID to, double length, RequiredSettings settings = {}) {
        // The index is the number of paths added so far, read before this one is appended: the
        // first path gets 0, the next 1. Reordering path calls in a shape therefore gives existing
        // ids to different routes.
        paths_.push_back(
            add_path(catalog_, piece_.vendor, piece_.reference, paths_.size(), from, to, length, std::move(settings)));
    }

    // Moves both lists out, so it must be the last call on a builder and made only once.
    std::uint64_t finish(TrackType kind) {
        return add_piece(catalog_, piece_.vendor, piece_.reference, piece_.label, kind, std::move(ports_),
                         std::move(paths_), piece_.scale);
    }

private:
    TrackCatalog& catalog_;
    const PieceIdentity& piece_;
    std::vector<PortID> ports_;
    std::vector<PathID> paths_;
};

RequiredSettings motor(std::string_view position) { return {{"Motor", std::string(position)}}; }

// In the slip shapes M1 selects the A end and M2 the B end: Straight means A1 or B1, Thrown means
// A2 or B2. The path from A2 to B1 thus needs M1 Thrown and M2 Straight.
RequiredSettings slip(std::string_view m1, std::string_view m2) {
    return {{"M1", std::string(m1)}, {"M2", std::string(m2)}};
}

RequiredSettings scissors(std::string_view m1, std::string_view m2, std::string_view m3, std::string_view m4) {
    return {{"M1", std::string(m1)}, {"M2", std::string(m2)}, {"M3", std::string(m3)}, {"M4", std::string(m4)}};
}

constexpr std::string_view kStraight = "Straight";
constexpr std::string_view kThrown = "Thrown";

// The four ends of a crossing-like piece centred on the origin.
struct CrossingPorts {
    PortID a1, a2, b1, b2;
};

// Places each end half a length from the centre, with the second line turned by angle about it.
// For length 100 and angle 30, B2 lies at (43.3, 25) heading 30 and A2 opposite at (-43.3, -25)
// heading 210. The creation order A1, A2, B1, B2 is also the order in the definition's port list.
CrossingPorts crossing_ports(PieceBuilder& b, double length, double angle) {
    double h = length / 2.0;
    double c = std::cos(to_radians(angle));
    double s = std::sin(to_radians(angle));
    CrossingPorts p;
    p.a1 = b.port("A1", -h, 0.0, 180.0);
    p.a2 = b.port("A2", -h * c, -h * s, 180.0 + angle);
    p.b1 = b.port("B1", h, 0.0, 0.0);
    p.b2 = b.port("B2", h * c, h * s, angle);
    return p;
}

// Two branches from one toe, each an arc turning the same way.
std::uint64_t two_arc_turnout(TrackCatalog& catalog, const PieceIdentity& piece, double inner_radius,
                              double inner_angle, double outer_radius, double outer_angle, Hand hand) {
    double s = hand_sign(hand);
    PieceBuilder b(catalog, piece);
    PortID toe = b.port("Pointe", 0.0, 0.0, 180.0);
    // The arc leaves the origin along +x around a centre at (0, s * radius), so turning by the
    // angle ends at x = r sin, y = s * r(1 - cos). Radius 180 and 42° to the left give about
    // (120.4, 46.2), heading 42.
    PortID inner = b.port("Int", inner_radius * std::sin(to_radians(inner_angle)),
                          s * inner_radius * (1.0 - std::cos(to_radians(inner_angle))), s * inner_angle);
    PortID outer = b.port("Ext", outer_radius * std::sin(to_radians(outer_angle)),
                          s * outer_radius * (1.0 - std::cos(to_radians(outer_angle))), s * outer_angle);
    b.path(toe, inner, arc_length(inner_radius, inner_angle), motor("Inner"));
    b.path(toe, outer, arc_length(outer_radius, outer_angle), motor("Outer"));
    return b.finish(TrackType::Turnout);
}

// Shared by straight and flexible track, which differ only in the stored kind. The path has no
// required settings, as nothing in the piece moves. A faces back along the line, hence its heading
// of 180.
std::uint64_t plain_piece(TrackCatalog& catalog, const PieceIdentity& piece, double length, TrackType kind) {
    PieceBuilder b(catalog, piece);
    PortID a = b.port("A", 0.0, 0.0, 180.0);
    PortID end = b.port("B", length, 0.0, 0.0);
    b.path(a, end, length);
    return b.finish(kind);
}

}  // namespace

std::uint64_t add_straight_piece(TrackCatalog& catalog, const PieceIdentity& piece, double length) {
    return plain_piece(catalog, piece, length, TrackType::Fixed);
}

std::uint64_t add_flex_piece(TrackCatalog& catalog, const PieceIdentity& piece, double length) {
    return plain_piece(catalog, piece, length, TrackType::Flexible);
}

// Takes no hand: a positive angle bends toward +y. Entered from B instead of A, the same piece
// bends the other way, so one definition covers both directions.
std::uint64_t add_curve_piece(TrackCatalog& catalog, const PieceIdentity& piece, double radius, double angle) {
    PieceBuilder b(catalog, piece);
    PortID a = b.port("A", 0.0, 0.0, 180.0);
    PortID end =
        b.port("B", radius * std::sin(to_radians(angle)), radius * (1.0 - std::cos(to_radians(angle))), angle);
    b.path(a, end, arc_length(radius, angle));
    return b.finish(TrackType::Fixed);
}

// The two lines cross without a connection, so there is no path from A1 to B2 or from A2 to B1.
// With no actuator either, the piece is Fixed.
std::uint64_t add_crossing_piece(TrackCatalog& catalog, const PieceIdentity& piece, double length, double angle) {
    PieceBuilder b(catalog, piece);
    CrossingPorts p = crossing_ports(b, length, angle);
    b.path(p.a1, p.b1, length);
    b.path(p.a2, p.b2, length);
    return b.finish(TrackType::Fixed);
}

// The diverging exit is stored exactly as given, without checking it against the straight. The
// caller chooses the hand through the signs of y and angle.
std::uint64_t add_turnout(TrackCatalog& catalog, const PieceIdentity& piece, double straight_length,
                          const TurnoutExit& diverging) {
    PieceBuilder b(catalog, piece);
    PortID toe = b.port("Pointe", 0.0, 0.0, 180.0);
    PortID straight = b.port("Droit", straight_length, 0.0, 0.0);
    // The accented name is hashed byte by byte, so saving this source in another encoding would
    // change the port's id.
    PortID thrown = b.port("Dévié", diverging.x, diverging.y, diverging.angle);
    b.path(toe, straight, straight_length, motor(kStraight));
    b.path(toe, thrown, diverging.length, motor(kThrown));
    return b.finish(TrackType::Turnout);
}

// One actuator named Motor has three positions here, so exactly one of the three routes matches
// any of them.
std::uint64_t add_three_way_turnout(TrackCatalog& catalog, const PieceIdentity& piece, double straight_length,
                                    const TurnoutExit& left, const TurnoutExit& right) {
    PieceBuilder b(catalog, piece);
    PortID toe = b.port("Pointe", 0.0, 0.0, 180.0);
    PortID straight = b.port("Droit", straight_length, 0.0, 0.0);
    PortID to_left = b.port("Dévié gauche", left.x, left.y, left.angle);
    PortID to_right = b.port("Dévié droit", right.x, right.y, right.angle);
    b.path(toe, straight, straight_length, motor(kStraight));
    b.path(toe, to_left, left.length, motor("ThrownLeft"));
    b.path(toe, to_right, right.length, motor("ThrownRight"));
    return b.finish(TrackType::Turnout);
}

// Both branches use the same arc, the outer one starting it `extension` later, so the exits are
// parallel and differ only in x. Radius 300 with extension 50 puts Int at (150, 40.2) and Ext at
// (200, 40.2), with path lengths of about 157.1 and 207.1.
std::uint64_t add_curved_turnout_30(TrackCatalog& catalog, const PieceIdentity& piece, double radius,
                                    double extension, Hand hand) {
    double s = hand_sign(hand);
    double x = radius * std::sin(to_radians(30.0));
    double y = s * radius * (1.0 - std::cos(to_radians(30.0)));
    double arc = radius * std::numbers::pi / 6.0;
    PieceBuilder b(catalog, piece);
    PortID toe = b.port("Pointe", 0.0, 0.0, 180.0);
    PortID inner = b.port("Int", x, y, 30.0 * s);
    PortID outer = b.port("Ext", x + extension, y, 30.0 * s);
    b.path(toe, inner, arc, motor("Inner"));
    b.path(toe, outer, extension + arc, motor("Outer"));
    return b.finish(TrackType::Turnout);
}

std::uint64_t add_fleischmann_curved_turnout(TrackCatalog& catalog, std::string_view reference,
                                             std::string_view label, Hand hand) {
    PieceIdentity piece{Vendor::Fleischmann, reference, label, Scale::N};
    return two_arc_turnout(catalog, piece, 180.0, 42.0, 238.2, 42.0, hand);
}

std::uint64_t add_peco_curved_turnout(TrackCatalog& catalog, std::string_view reference, std::string_view label,
                                      double inner_radius, double inner_angle, double outer_radius,
                                      double outer_angle, Hand hand, std::optional<Scale> scale) {
    PieceIdentity piece{Vendor::Peco, reference, label, scale};
    return two_arc_turnout(catalog, piece, inner_radius, inner_angle, outer_radius, outer_angle, hand);
}

std::uint64_t add_peco_y_turnout(TrackCatalog& catalog, std::string_view reference, std::string_view label,
                                 double radius, double total_angle, double lead, double tail,
                                 std::optional<Scale> scale) {
    PieceIdentity piece{Vendor::Peco, reference, label, scale};
    double half = total_angle / 2.0;
    // The tail runs on at the half angle, so it adds to both x and y, while the lead adds only to
    // x. With radius 300, total angle 20, lead 10 and tail 20, the left exit is at about (81.8,
    // 8.0) heading 10, and each path is about 82.4 long.
    double x = lead + radius * std::sin(to_radians(half)) + tail * std::cos(to_radians(half));
    double y = tail * std::sin(to_radians(half)) + radius * (1.0 - std::cos(to_radians(half)));
    double length = lead + arc_length(radius, half) + tail;
    PieceBuilder b(catalog, piece);
    PortID toe = b.port("Pointe", 0.0, 0.0, 180.0);
    PortID left = b.port("Gauche", x, y, half);
    // Here Droit is the exit toward -y, whereas in add_turnout it names the end of the straight.
    PortID right = b.port("Droit", x, -y, -half);
    // Neither branch is straight; the two positions merely tell them apart, Straight for the left
    // exit and Thrown for the right.
    b.path(toe, left, length, motor(kStraight));
    b.path(toe, right, length, motor(kThrown));
    return b.finish(TrackType::Turnout);
}

std::uint64_t add_double_slip(TrackCatalog& catalog, const PieceIdentity& piece, double length, double angle) {
    double crossing = length / std::cos(to_radians(angle));
    PieceBuilder b(catalog, piece);
    CrossingPorts p = crossing_ports(b, length, angle);
    b.path(p.a1, p.b1, length, slip(kStraight, kStraight));
    b.path(p.a1, p.b2, crossing, slip(kStraight, kThrown));
    b.path(p.a2, p.b2, length, slip(kThrown, kThrown));
    b.path(p.a2, p.b1, crossing, slip(kThrown, kStraight));
    return b.finish(TrackType::Turnout);
}

// Has no path from A1 to B2, so M1 Straight with M2 Thrown opens nothing. Path indices differ from
// the double slip: index 1 is A2 to B2 here but A1 to B2 there.
std::uint64_t add_peco_single_slip(TrackCatalog& catalog, std::string_view reference, std::string_view label,
                                   double length, double angle, std::optional<Scale> scale) {
    PieceIdentity piece{Vendor::Peco, reference, label, scale};
    PieceBuilder b(catalog, piece);
    CrossingPorts p = crossing_ports(b, length, angle);
    b.path(p.a1, p.b1, length, slip(kStraight, kStraight));
    b.path(p.a2, p.b2, length, slip(kThrown, kThrown));
    b.path(p.a2, p.b1, length / std::cos(to_radians(angle)), slip(kThrown, kStraight));
    return b.finish(TrackType::Turnout);
}

std::uint64_t add_scissors_crossover(TrackCatalog& catalog, const PieceIdentity& piece, double length,
                                     double spacing) {
    double h = length / 2.0;
    double w = spacing / 2.0;
    // Diagonals are measured corner to corner: length 120 and spacing 50 give 130. The ends keep
    // headings of 0 and 180, as both tracks are parallel to x.
    double diagonal = std::sqrt(length * length + spacing * spacing);
    PieceBuilder b(catalog, piece);
    PortID a1 = b.port("A1", -h, w, 180.0);
    PortID a2 = b.port("A2", -h, -w, 180.0);
    PortID b1 = b.port("B1", h, w, 0.0);
    PortID b2 = b.port("B2", h, -w, 0.0);
    // Both straight paths ask for the same settings and can be open together. The diagonals
    // contradict each other on all four actuators, so at most one of them is open.
    b.path(a1, b1, length, scissors(kStraight, kStraight, kStraight, kStraight));
    b.path(a2, b2, length, scissors(kStraight, kStraight, kStraight, kStraight));
    b.path(a1, b2, diagonal, scissors(kThrown, kStraight, kStraight, kThrown));
    b.path(a2, b1, diagonal, scissors(kStraight, kThrown, kThrown, kStraight));
    return b.finish(TrackType::Turnout);
}

}  // namespace ferrovanta
