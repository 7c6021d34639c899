/*
 * Feeds the members of a record to a sink, through one `fields` overload per record type. Nested
 * records, optionals and collections are passed whole, so the sink decides how to go deeper, and
 * `is_record` tells it at compile time that a type has an overload to call. FiniteSink in finite.h
 * works this way, going from `field` back into `fields` for each nested record. A new record type
 * needs both an overload and an `is_record` line.
 */
#pragma once
// One description per network record: its members in declaration order, with the
// omissions the file format makes. The text writers (files, snapshots, replies)
// and the value builders (page events) both walk these, so the two forms can
// never drift apart. A sink receives `field(key, value)` calls; the value kinds
// are unsigned integers, ids, doubles, bools, texts, optionals (null when
// empty), vectors, id-keyed and text-keyed maps, and nested records.

#include <string_view>

#include "infra/actuator.h"
#include "infra/block.h"
#include "infra/connectivity.h"
#include "infra/connectivity_issue.h"
#include "infra/network_position.h"
#include "infra/path_segment.h"
#include "infra/point.h"
#include "infra/port_reference.h"
#include "infra/sensor.h"
#include "infra/speed_limits.h"
#include "infra/track_instance.h"
#include "infra/vendor.h"

namespace ferrovanta::describe {

// A plain enum written by its variant name.
struct Name {
    // Only a view, so the characters must stay alive until the sink has used them. The wrapper
    // type lets a sink tell a variant name from free text.
    std::string_view text;
};

// The sink comes by non-const reference because it gathers its result across the calls, as
// FiniteSink does with `ok`.
template <class S>
void fields(S& s, const Point& p) {
    s.field("x", p.x);
    s.field("y", p.y);
}

template <class S>
void fields(S& s, const PortReference& r) {
    s.field("track", r.track);
    s.field("port", r.port);
}

template <class S>
void fields(S& s, const Connectivity& c) {
    s.field("id", c.id);
    // Each end is handed over whole; a sink that sees `is_record` true for it calls the
    // PortReference overload and gets a nested track and port.
    s.field("a", c.a);
    s.field("b", c.b);
}

template <class S>
void fields(S& s, const NetworkPosition& p) {
    s.field("track_id", p.track_id);
    s.field("path_id", p.path_id);
    s.field("abscissa", p.abscissa);
}

template <class S>
void fields(S& s, const Block& b) {
    s.field("id", b.id);
    s.field("name", b.name);
    s.field("from", b.from);
    s.field("to", b.to);
    // Passed even when no train holds the block, so the key stays and its value is null.
    s.field("reserved_by", b.reserved_by);
    s.field("occupied", b.occupied);
}

template <class S>
void fields(S& s, const SensorAddress& a) {
    s.field("type", Name{sensor_bus_tag(a.bus)});
    // The keys of the two numbers below depend on the bus, so "type" is the one fixed key of an
    // address. A sink must take the keys as they come rather than expect certain names.
    s.field(sensor_address_first_key(a.bus), a.first);
    s.field(sensor_address_second_key(a.bus), a.second);
}

template <class S>
void fields(S& s, const Sensor& x) {
    s.field("id", x.id);
    s.field("address", x.address);
    s.field("is_inverted", x.is_inverted);
    s.field("from", x.from);
    s.field("to", x.to);
    s.field("block_id", x.block_id);
    s.field("state", x.state);
}

template <class S>
void fields(S& s, const Actuator& a) {
    s.field("id", a.id);
    s.field("track_id", a.track_id);
    s.field("role", a.role);
    s.field("kind", Name{actuator_kind_name(a.kind)});
    s.field("label", a.label);
    s.field("address", a.address);
    s.field("address_chosen", a.address_chosen);
    s.field("state", a.state);
    s.field("is_inverted", a.is_inverted);
    s.field("mapping", a.mapping);
}

template <class S>
void fields(S& s, const FlexNode& n) {
    s.field("position", n.position);
    s.field("left_handle", n.left_handle);
    s.field("right_handle", n.right_handle);
}

template <class S>
void fields(S& s, const FlexibleData& f) {
    s.field("path", f.path);
    s.field("length", f.length);
}

template <class S>
void fields(S& s, const TrackInstance& t) {
    s.field("id", t.id);
    // The enum becomes its variant name before it reaches the sink, since a bare enum is not among
    // the value kinds a sink has to handle.
    s.field("vendor", Name{vendor_name(t.vendor)});
    s.field("reference", t.reference);
    s.field("definition", t.definition);
    s.field("position", t.position);
    s.field("rotation", t.rotation);
    s.field("active_path_id", t.active_path_id);
    s.field("flexible_data", t.flexible_data);
    s.field("port_offsets", t.port_offsets);
    // An empty map drops the key altogether instead of giving an empty object.
    if (!t.port_altitudes.empty()) s.field("port_altitudes", t.port_altitudes);
    // Dereferenced, so the sink gets the bare value and no null: a track without a real length has
    // no such key. This differs from `suggested_port_id` below, which is passed even when empty.
    if (t.real_length) s.field("real_length", *t.real_length);
}

template <class S>
void fields(S& s, const SpeedLimits& l) {
    // Each map is tested on its own: limits on tracks alone give an object with the single key
    // "tracks", and no limits at all give an object without keys.
    if (!l.tracks.empty()) s.field("tracks", l.tracks);
    if (!l.blocks.empty()) s.field("blocks", l.blocks);
    if (!l.diverging.empty()) s.field("diverging", l.diverging);
}

template <class S>
void fields(S& s, const Level& l) {
    s.field("id", l.id);
    s.field("name", l.name);
    s.field("altitude", l.altitude);
}

template <class S>
void fields(S& s, const ConnectivityIssue& i) {
    s.field("id", i.id);
    s.field("track_id", i.track_id);
    s.field("port_id", i.port_id);
    s.field("suggested_port_id", i.suggested_port_id);
    s.field("message", i.message);
}

template <class S>
void fields(S& s, const SkippedTrack& t) {
    s.field("id", t.id);
    s.field("vendor", Name{vendor_name(t.vendor)});
    s.field("reference", t.reference);
}

// Records that `fields` describes as a JSON object.
template <class T>
inline constexpr bool is_record = false;
// A type missing from this list falls back to false, and the code still compiles. Without the line
// for Point, `finite` would treat a point as a plain value and accept one whose x is NaN.
template <> inline constexpr bool is_record<Point> = true;
template <> inline constexpr bool is_record<PortReference> = true;
template <> inline constexpr bool is_record<Connectivity> = true;
template <> inline constexpr bool is_record<NetworkPosition> = true;
template <> inline constexpr bool is_record<Block> = true;
template <> inline constexpr bool is_record<SensorAddress> = true;
template <> inline constexpr bool is_record<Sensor> = true;
template <> inline constexpr bool is_record<Actuator> = true;
template <> inline constexpr bool is_record<FlexNode> = true;
template <> inline constexpr bool is_record<FlexibleData> = true;
template <> inline constexpr bool is_record<TrackInstance> = true;
template <> inline constexpr bool is_record<SpeedLimits> = true;
template <> inline constexpr bool is_record<Level> = true;
template <> inline constexpr bool is_record<ConnectivityIssue> = true;
template <> inline constexpr bool is_record<SkippedTrack> = true;

}  // namespace ferrovanta::describe
