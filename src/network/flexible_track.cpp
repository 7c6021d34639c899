/*
 * Measures a chain of cubic Bézier segments as a sum of short chords, refuses shapes whose numbers
 * are not finite, and stores a shape on a track. The length travels with its nodes inside
 * FlexibleData: measured_flexible_data fills in both, and set_flexible_track_path stores what it
 * receives without measuring again, so its caller must pass a length that already belongs to the
 * path.
 */
#include "network/flexible_track.h"

#include <cmath>
#include <utility>

namespace ferrovanta {

namespace {

constexpr int kChordsPerSegment = 30;

Point bezier(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t) {
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
    return Point{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

}  // namespace

double flex_path_length(std::span<const FlexNode> nodes) {
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const Point p0 = nodes[i].position;
        const Point p3 = nodes[i + 1].position;
        // With both handles missing the control points fall on the nodes; the curve is then the
        // straight line between them and its chords add up to the plain distance.
        const Point p1 = nodes[i].right_handle.value_or(p0);
        const Point p2 = nodes[i + 1].left_handle.value_or(p3);
        Point previous = p0;
        // Starts at 1 because `previous` already holds the point at t = 0; j = 30 gives t = 1, so
        // the last chord ends on p3.
        for (int j = 1; j <= kChordsPerSegment; ++j) {
            const Point next = bezier(p0, p1, p2, p3, static_cast<double>(j) / kChordsPerSegment);
            length += std::hypot(next.x - previous.x, next.y - previous.y);
            previous = next;
        }
    }
    return length;
}

Result<FlexibleData> measured_flexible_data(std::vector<FlexNode> nodes) {
    FlexibleData data;
    data.length = flex_path_length(nodes);
    bool finite = std::isfinite(data.length);
    auto finite_point = [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    // The length alone does not prove the shape finite: the first node's left handle and the last
    // node's right handle are not measured, and a single node has length 0.
    for (const FlexNode& node : nodes) {
        finite = finite && finite_point(node.position) && (!node.left_handle || finite_point(*node.left_handle)) &&
                 (!node.right_handle || finite_point(*node.right_handle));
    }
    if (!finite) return Err(std::string("Invalid flexible track path"));
    data.path = std::move(nodes);
    return data;
}

Result<void> set_flexible_track_path(Infrastructure& infra, EventListener& listener, TrackID id,
                                     FlexibleData data) {
    TrackInstance* track = infra.tracks.get(id);
    if (!track) return Err(std::string("Track not found"));
    track->flexible_data = std::move(data);
    listener.track_updated({*track}, {});
    return {};
}

}  // namespace ferrovanta
