/*
 * Works out how fast a train may run from the limits set on tracks, blocks and turnouts.
 * track_speed_limit settles the limit of one path; look_ahead_speed_limit applies it first to the
 * tracks under the train, then to those along the way it will take, and keeps the lowest limit
 * that already matters. remaining_route_paths turns a travel into the path choices that can steer
 * that walk. Nothing is kept between calls: the results depend on the arguments alone.
 */
#include "supervisor/limits_ahead.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "network/lookups.h"
#include "rolling/train.h"

namespace ferrovanta {

namespace {

// Walked on top of the braking distance, and the least distance a limit ahead
// is noticed within.
constexpr double kLookAheadMarginMm = 10.0;

}  // namespace

bool is_diverging_path(const Infrastructure& infra, TrackID track, PathID path) {
    const TrackDefinition* definition = network_detail::definition_of(infra, track);
    if (!definition || definition->kind != TrackType::Turnout) return false;
    const std::optional<double> r = path_turn_radius(infra, path);
    if (!r) return false;
    double widest = 0.0;
    for (PathID id : definition->paths) {
        if (const std::optional<double> radius = path_turn_radius(infra, id)) widest = std::max(widest, *radius);
    }
    if (std::isinf(widest)) return std::isfinite(*r);
    // Without a straight path the widest curve counts as the main one. With a widest radius of 600
    // the bound is 597, so 500 diverges and 598 does not.
    return *r < 0.995 * widest;
}

EffectiveLimit track_speed_limit(const Infrastructure& infra, TrackID track, PathID path,
                                 std::optional<double> diverging_speed) {
    // Later candidates replace `current` on a strictly lower value. With track 80, block 60 and
    // diverging 60 the result is 60 with Block as its source.
    EffectiveLimit current;
    const SpeedLimits& limits = infra.speed_limits;
    if (auto it = limits.tracks.find(track); it != limits.tracks.end())
        current = EffectiveLimit{it->second, SpeedLimitSource::Track, track.value};
    if (auto b = infra.derived.track_to_block.find(track); b != infra.derived.track_to_block.end()) {
        if (auto it = limits.blocks.find(b->second); it != limits.blocks.end()) {
            if (!current.source || current.limit > it->second)
                current = EffectiveLimit{it->second, SpeedLimitSource::Block, b->second.value};
        }
    }
    // The path's geometry is looked up only when a diverging limit could apply.
    const bool own_limit = limits.diverging.count(track) != 0;
    if ((own_limit || diverging_speed) && is_diverging_path(infra, track, path)) {
        if (auto it = limits.diverging.find(track); it != limits.diverging.end()) {
            if (!current.source || it->second < current.limit)
                current = EffectiveLimit{it->second, SpeedLimitSource::DivergingTrack, track.value};
        }
        if (diverging_speed && (!current.source || *diverging_speed < current.limit))
            current = EffectiveLimit{*diverging_speed, SpeedLimitSource::Diverging, track.value};
    }
    return current;
}

PreferredPaths remaining_route_paths(const Travel& travel, const Infrastructure& infra) {
    PreferredPaths out;
    // An index past the end is clamped to the size, which gives an empty result.
    for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(travel.current_route_index, travel.routes.size()));
         i < travel.routes.size(); ++i) {
        const Route* route = infra.routes.get(travel.routes[i]);
        if (!route) continue;
        for (const auto& [track, path] : route->path) out.emplace(track, path);
    }
    return out;
}

LookAheadLimit look_ahead_speed_limit(const Supervisor& s, const Train& train, bool reverse,
                                      const PreferredPaths& preferred, const Infrastructure& infra) {
    const double v = cruise_speed(s, train.id);
    const std::optional<double> d = s.diverging_speed;
    LookAheadLimit result;
    result.speed = v;
    auto take = [&](const EffectiveLimit& e, bool ahead) {
        result.speed = e.limit;
        result.source = e.source;
        result.source_id = e.source_id;
        result.limit = e.limit;
        result.ahead = ahead;
    };
    // A limit at or above the cruise speed restricts nothing. The strict comparison also keeps
    // `ahead` false when the walk meets a limit already taken under the train.
    auto lower = [&](const EffectiveLimit& e) {
        return e.source && v > e.limit && (!result.source || e.limit < result.limit);
    };

    if (train.status.kind != TrainStatus::Kind::OffNetwork) {
        auto under = [&](TrackID track, PathID path) {
            const EffectiveLimit e = track_speed_limit(infra, track, path, d);
            if (lower(e)) take(e, false);
        };
        // Without a footprint the head's position stands in for it.
        if (train.footprint.empty()) under(train.position.track_id, train.position.path_id);
        for (const TrackSpan& span : train.footprint) under(span.track_id, span.path_id);
    }

    const double a = train.acceleration;
    const double braking = a > 0.0 ? v * v / (2.0 * a) : 0.0;
    // A grade factor below 1 never shortens the braking distance.
    const double factor = std::max(train.grade_factor, 1.0);

    NetworkPosition start = train.position;
    bool forward = reverse != train.forward_direction;
    // Running backwards, the tail leads: the walk starts at the last span's `from` and heads away
    // from its `to`. A span of no length gives no direction, so the head is used then.
    if (reverse && !train.footprint.empty() && train.footprint.back().to != train.footprint.back().from) {
        const TrackSpan& tail = train.footprint.back();
        start = NetworkPosition{tail.track_id, tail.path_id, tail.from};
        forward = tail.from > tail.to;
    }
    // Braking to a standstill is the longest distance a limit can need, so the walk covers all
    // that the loop below may take.
    const std::vector<TrackSpan> way =
        advance_along_tracks(infra, start, forward, braking * factor + kLookAheadMarginMm, preferred);

    // A looping way can return to the same path; its first, nearest meeting decides.
    std::vector<std::pair<TrackID, PathID>> seen;
    seen.reserve(way.size());
    double s_mm = 0.0;
    for (const TrackSpan& span : way) {
        const std::pair<TrackID, PathID> key{span.track_id, span.path_id};
        if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
            seen.push_back(key);
            const EffectiveLimit e = track_speed_limit(infra, span.track_id, span.path_id, d);
            if (e.source) {
                // From 100 mm/s with acceleration 50 and factor 1, a limit of 60 needs (10000 -
                // 3600) / 100 + 10 = 74 mm: it is taken when it starts 70 mm ahead, not yet at 80.
                const double needed =
                    a > 0.0 ? std::max(v * v - e.limit * e.limit, 0.0) / (2.0 * a) * factor + kLookAheadMarginMm
                            : kLookAheadMarginMm;
                if (s_mm <= needed && lower(e)) take(e, true);
            }
        }
        // Added after the test, so `s_mm` is the distance to the start of the span being judged.
        s_mm += span.length_scale * std::abs(span.to - span.from);
    }
    return result;
}

}  // namespace ferrovanta
