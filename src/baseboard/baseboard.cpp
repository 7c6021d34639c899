/*
 * Checks and normalises a baseboard outline and fits the terrain grid to it. validate_baseboard
 * works on a copy: it checks counts and numbers, rounds the corners, tests the rounded outline for
 * short edges, crossings and area, turns it counter-clockwise and hands it to regrid_terrain. The
 * geometry tests must follow the rounding, because rounding can itself create a short edge or a
 * contact. regrid_terrain shifts the grid by whole cells, so heights are copied and not
 * interpolated.
 */
#include "baseboard/baseboard.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/rounding.h"

namespace ferrovanta {
namespace {

constexpr std::size_t kMinCorners = 3;
constexpr std::size_t kMaxCorners = 64;
// Keeps a bounding-box edge lying on a grid line (up to rounding noise) from adding a column or row.
constexpr double kGridTolerance = 0.000001;

bool positive(double v) { return std::isfinite(v) && v > 0.0; }
bool finite_point(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool right_angle(std::uint16_t o) { return o == 0 || o == 90 || o == 180 || o == 270; }

bool template_acceptable(const BaseboardTemplate& t) {
    struct Check {
        bool operator()(const BaseboardTemplate::Rectangle& r) const {
            return finite_point(r.origin) && positive(r.width) && positive(r.depth);
        }
        bool operator()(const BaseboardTemplate::L& l) const {
            // The x arm is compared with the depth and the y arm with the width; equality is
            // refused because it would leave no notch.
            return finite_point(l.origin) && positive(l.width) && positive(l.depth) && positive(l.x_arm) &&
                   positive(l.y_arm) && l.width > l.y_arm && l.depth > l.x_arm && right_angle(l.orientation);
        }
        bool operator()(const BaseboardTemplate::U& u) const {
            if (!finite_point(u.origin) || !positive(u.width) || !positive(u.depth) || !positive(u.arm) ||
                !positive(u.base)) {
                return false;
            }
            // Open at the top or bottom, the base spans the depth; open at a side, the width.
            const bool base_fits = u.orientation % 180 == 0 ? u.base < u.depth && 2.0 * u.arm < u.width
                                                            : u.base < u.width && 2.0 * u.arm < u.depth;
            // An orientation such as 45 takes the sideways branch above, but is still refused
            // here.
            return base_fits && right_angle(u.orientation);
        }
    };
    return std::visit(Check{}, t.shape);
}

bool margin_acceptable(const std::optional<double>& m) { return !m || (std::isfinite(*m) && *m >= 0.0); }

double cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// Bounding-box test that proves contact only for a point already known to lie on the line through
// m and o; the callers check for a zero cross product first.
bool in_box(const Point& p, const Point& m, const Point& o) {
    return std::min(m.x, o.x) <= p.x && p.x <= std::max(m.x, o.x) && std::min(m.y, o.y) <= p.y &&
           p.y <= std::max(m.y, o.y);
}

// Compares signs instead of multiplying, since the product of two tiny values could underflow to
// zero and hide a crossing.
bool opposite(double a, double b) { return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0); }

}  // namespace

// Checks each corner for a fold and each pair of non-adjacent edges for contact, so the work grows
// with the square of the corner count, which validate_baseboard caps first.
bool outline_self_intersects(std::span<const Point> c) {
    const std::size_t n = c.size();
    if (n < 2) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = c[i];
        const Point& b = c[(i + 1) % n];
        const Point& e = c[(i + 2) % n];
        const bool collinear = cross(b.x - a.x, b.y - a.y, e.x - a.x, e.y - a.y) == 0.0;
        // A positive dot product means both edges leave corner b the same way. With a (0,0) and b
        // (10,0), e (4,0) gives (-6)(-10) = 60, a fold; e (15,0) gives -50, a straight run, which
        // is allowed.
        if (collinear && (e.x - b.x) * (a.x - b.x) + (e.y - b.y) * (a.y - b.y) > 0.0) return true;

        // Starts two edges on, because edge i + 1 shares corner b and would always count as
        // touching; the fold test above covers that pair.
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // they share corner 0
            const Point& m = c[j];
            const Point& o = c[(j + 1) % n];
            // d1 and d2 tell on which side of the line m-o the ends a and b lie, d3 and d4 the
            // same for m and o against a-b; zero means on the line.
            const double d1 = cross(o.x - m.x, o.y - m.y, a.x - m.x, a.y - m.y);
            const double d2 = cross(o.x - m.x, o.y - m.y, b.x - m.x, b.y - m.y);
            const double d3 = cross(b.x - a.x, b.y - a.y, m.x - a.x, m.y - a.y);
            const double d4 = cross(b.x - a.x, b.y - a.y, o.x - a.x, o.y - a.y);
            if (opposite(d1, d2) && opposite(d3, d4)) return true;
            // No clean crossing, but an end lying on the other edge still counts, which also
            // catches overlapping collinear edges.
            if ((d1 == 0.0 && in_box(a, m, o)) || (d2 == 0.0 && in_box(b, m, o)) || (d3 == 0.0 && in_box(m, a, b)) ||
                (d4 == 0.0 && in_box(o, a, b))) {
                return true;
            }
        }
    }
    return false;
}

Result<Terrain> regrid_terrain(const Terrain& old, std::span<const Point> outline) {
    double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
    double max_x = -min_x, max_y = -min_x;
    for (const Point& p : outline) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        max_x = std::max(max_x, p.x);
        max_y = std::max(max_y, p.y);
    }
    const double c = old.cell_size;
    // A stored grid is taken as read; its spacing is only checked here, where it divides.
    if (!std::isfinite(c) || c < 2.0 || c > 100.0) return Err("terrain.error.invalid_cell_size");
    const double ox = old.origin.x;
    const double oy = old.origin.y;
    // All in doubles: a stored terrain far from the outline, or with an odd cell
    // size, must not overflow an integer before new_terrain refuses it.
    const double c0 = std::floor((min_x - ox) / c + kGridTolerance);
    const double r0 = std::floor((min_y - oy) / c + kGridTolerance);
    const double start_x = ox + c0 * c;
    const double start_y = oy + r0 * c;
    // Counts grid points, hence the extra one. With c = 10, ox = 0 and an outline from x = -25 to
    // 42, c0 is -3, start_x is -30 and cols is ceil(7.2) + 1 = 9, so the last point lies at 50.
    double cols = std::ceil((max_x - start_x) / c - kGridTolerance) + 1.0;
    double rows = std::ceil((max_y - start_y) / c - kGridTolerance) + 1.0;
    // The negated test also turns a NaN into 2, which a plain "less than" would let through to the
    // integer cast.
    if (!(cols >= 2.0)) cols = 2.0;
    if (!(rows >= 2.0)) rows = 2.0;
    // Both counts are at least 2, so passing this also caps each at half the limit before the
    // casts narrow them.
    if (cols * rows > static_cast<double>(kMaxTerrainPoints)) return Err("terrain.error.too_large");

    auto fresh = new_terrain(start_x, start_y, c, static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows));
    if (!fresh) return fresh;
    Terrain t = std::move(fresh).value();

    // Measured from the origin new_terrain returned, not from c0, so the copy below matches the
    // grid that was really built.
    const double dc = std::round((t.origin.x - ox) / c);
    const double dr = std::round((t.origin.y - oy) / c);
    // Recomputed from the old origin plus whole cells, so copied heights keep their place on the
    // plan up to the rounding to a tenth.
    const auto x = round_to_tenth(ox + dc * c);
    const auto y = round_to_tenth(oy + dr * c);
    if (!x || !y) return Err("terrain.error.invalid_size");
    t.origin = Point{*x, *y};

    // Offsets beyond any grid leave nothing to copy; keeping them out of the
    // integer range also keeps the conversions below defined.
    constexpr double kFar = 4.0e9;
    if (std::fabs(dc) < kFar && std::fabs(dr) < kFar) {
        const auto off_c = static_cast<std::int64_t>(dc);
        const auto off_r = static_cast<std::int64_t>(dr);
        const std::int64_t old_cols = old.cols;
        const std::int64_t old_rows = old.rows;
        // The new grid's columns that have a source column, copied row by row.
        const std::int64_t first_col = std::max<std::int64_t>(0, -off_c);
        // New column k reads old column k + off_c. With off_c = -3, 5 old columns and 9 new ones,
        // new columns 3 to 7 take old columns 0 to 4, and the others keep the heights from
        // new_terrain.
        const std::int64_t end_col = std::min<std::int64_t>(t.cols, old_cols - off_c);
        // Flags only when the old grid has any: most grids have none.
        const bool old_flags = old.any_free();
        bool flagged = false;
        std::vector<std::uint8_t> free(old_flags ? t.heights.size() : 0, 0);
        // An empty column range ends the loop at once, so the unsigned count below is never formed
        // from a negative difference.
        for (std::int64_t k = 0; k < t.rows && first_col < end_col; ++k) {
            const std::int64_t src_row = k + off_r;
            if (src_row < 0 || src_row >= old_rows) continue;
            const auto src = static_cast<std::size_t>(src_row * old_cols + first_col + off_c);
            const auto dst = static_cast<std::size_t>(k * t.cols + first_col);
            const auto count = static_cast<std::size_t>(end_col - first_col);
            // A stored grid is never shorter than cols × rows, but guard the reads anyway.
            if (src < old.heights.size()) {
                const std::size_t n = std::min(count, old.heights.size() - src);
                std::copy_n(old.heights.begin() + static_cast<std::ptrdiff_t>(src), n,
                            t.heights.begin() + static_cast<std::ptrdiff_t>(dst));
            }
            if (!old_flags) continue;
            // The flag list has its own bound, as it may be shorter than the heights; points
            // beyond its end stay unflagged.
            for (std::size_t i = 0; i < count && src + i < old.free.size(); ++i) {
                if (old.free[src + i] != 0) {
                    free[dst + i] = 1;
                    flagged = true;
                }
            }
        }
        // Stored only when a set flag was carried over; if the cut removed all flagged points, no
        // list of zeros is kept.
        if (flagged) t.free = std::move(free);
    }
    return t;
}

Result<CheckedBaseboard> validate_baseboard(const std::optional<Baseboard>& requested,
                                            const std::optional<Terrain>& terrain) {
    if (!requested) {
        if (terrain) return Err("baseboard.error.terrain_needs_it");
        return CheckedBaseboard{};
    }
    Baseboard b = *requested;
    const std::size_t n = b.outline.size();
    if (n < kMinCorners || n > kMaxCorners) return Err("baseboard.error.corners");
    for (const Point& p : b.outline) {
        if (!finite_point(p)) return Err("baseboard.error.invalid");
    }
    if (b.template_ && !template_acceptable(*b.template_)) return Err("baseboard.error.invalid");
    // An empty list means no edge has its own margin; filling it up gives the reversal below an
    // entry for each edge.
    if (b.edge_margins.empty()) {
        b.edge_margins.assign(n, std::nullopt);
    } else if (b.edge_margins.size() != n) {
        return Err("baseboard.error.invalid");
    }
    if (!margin_acceptable(b.margin)) return Err("baseboard.error.invalid_margin");
    for (const auto& m : b.edge_margins) {
        if (!margin_acceptable(m)) return Err("baseboard.error.invalid_margin");
    }
    for (Point& p : b.outline) {
        const auto x = round_to_tenth(p.x);
        const auto y = round_to_tenth(p.y);
        if (!x || !y) return Err("baseboard.error.invalid");
        p = Point{*x, *y};
    }
    // Distances are taken between rounded corners: (0,0) and (0.74,0.74) are 1.05 apart, but
    // become (0.7,0.7) at 0.99 and are refused.
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = b.outline[i];
        const Point& z = b.outline[(i + 1) % n];
        if (std::hypot(z.x - a.x, z.y - a.y) < 1.0) return Err("baseboard.error.degenerate");
    }
    if (outline_self_intersects(b.outline)) return Err("baseboard.error.self_intersecting");

    double twice_area = 0.0;
    // Shoelace sum, positive for counter-clockwise corners: (0,0), (10,0), (10,5), (0,5) add up to
    // 0 + 50 + 50 + 0 = 100, twice the area of 50.
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = b.outline[i];
        const Point& q = b.outline[(i + 1) % n];
        twice_area += p.x * q.y - q.x * p.y;
    }
    // Corners near the largest doubles overflow the sum; such an outline has no
    // orientation to speak of and is refused rather than stored unturned.
    if (!std::isfinite(twice_area)) return Err("baseboard.error.invalid");
    // Refuses an area below 1 mm², which also rules out a zero sum that has no direction to turn.
    if (std::fabs(twice_area) < 2.0) return Err("baseboard.error.degenerate");
    if (twice_area < 0.0) {
        std::reverse(b.outline.begin(), b.outline.end());
        // Each margin follows its edge: reversed, edge i runs between the old corners n-1-i and n-2-i.
        std::vector<std::optional<double>> margins(n);
        // For n = 4 the new margins are old 2, 1, 0, 3. Starting from 2n keeps the unsigned index
        // from wrapping below zero when i is n - 1.
        for (std::size_t i = 0; i < n; ++i) margins[i] = b.edge_margins[(2 * n - i - 2) % n];
        b.edge_margins = std::move(margins);
    }

    CheckedBaseboard result;
    if (terrain) {
        auto regridded = regrid_terrain(*terrain, b.outline);
        if (!regridded) return Err(std::move(regridded).error());
        result.terrain = std::move(regridded).value();
    }
    result.baseboard = std::move(b);
    return result;
}

}  // namespace ferrovanta
