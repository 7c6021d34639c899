/*
 * Edits to the project's scenery are checked, normalised and applied here, then reported to the
 * listener. Kinds are dispatched to KindCheck, while positions, rotations and altitudes have their
 * own checks and are rounded on their way into storage. A command takes its undo snapshot before
 * it changes anything, emits once the change is stored, because the emitters read the live
 * scenery, and sets the project's dirty flag last. Refusals leave the stored objects as they were;
 * only duplication has to undo work for that, when ids run out part-way.
 */
#include "scenery/scenery_edit.h"

#include <cmath>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/rounding.h"
#include "json/record_json.h"
#include "project/history.h"
#include "project/project.h"
#include "scenery/scenery_json.h"

namespace ferrovanta {

FV_JSON_RECORD_CODEC(SceneryMove)

namespace {

// For replies that do not say which object is missing; check_ids_known builds the text that
// carries the id.
constexpr const char* kNotFound = "Scenery object not found";

// Zero, negative, NaN and infinite sizes all fail. There is no upper limit, and accepted sizes are
// stored without rounding.
bool positive_size(double v) { return std::isfinite(v) && v > 0.0; }

// The limit itself passes with either sign. It is a multiple of the 0.1 mm rounding step, so
// rounding an accepted height afterwards cannot carry it past the limit: 9999.96 becomes 10000.
bool altitude_acceptable(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxSceneryAltitude; }

// Only finiteness matters here. Any finite rotation will do because normalise_scenery_rotation
// folds it into one turn later, but an infinite one would turn into NaN in its fmod.
Result<void> check_position(const Point& position, double rotation) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(rotation)) {
        return Err("scenery.error.invalid_position");
    }
    return {};
}

Result<void> check_altitude(double altitude) {
    if (!altitude_acceptable(altitude)) return Err("scenery.error.invalid_altitude");
    return {};
}

Result<void> size_check(bool ok) {
    if (!ok) return Err("scenery.error.invalid_size");
    return {};
}

// std::visit picks the overload for the alternative held, so a kind added to the variant without
// an overload here does not compile. Each overload returns at its first failure, which makes the
// order of its checks decide the error the user sees.
struct KindCheck {
    Result<void> operator()(const SceneryHouse& h) const {
        if (!positive_size(h.width) || !positive_size(h.depth) || !positive_size(h.floor_height)) {
            return Err("scenery.error.invalid_size");
        }
        // Both bounds are allowed: 1 and 60 floors pass, 0 and 61 do not.
        if (h.floors < 1 || h.floors > 60) return Err("scenery.error.invalid_floors");
        // A flat roof, pitch 0, is valid, while 90 degrees is excluded because a vertical roof has
        // no finite height over its width.
        if (!std::isfinite(h.roof_pitch) || h.roof_pitch < 0.0 || h.roof_pitch >= 90.0) {
            return Err("scenery.error.invalid_roof_pitch");
        }
        return {};
    }
    Result<void> operator()(const SceneryTree& t) const { return size_check(positive_size(t.height)); }
    Result<void> operator()(const SceneryForest& f) const {
        // An outline needs three points to enclose an area; the lines of roads, fences and rivers
        // get by with two.
        if (auto points = validate_scenery_points(f.outline, 3); !points) return points;
        if (!std::isfinite(f.density) || f.density <= 0.0 || f.density > 1000.0) {
            return Err("scenery.error.invalid_density");
        }
        if (f.variants.empty()) return Err("scenery.error.no_variant");
        // Equal heights are accepted, giving a forest of uniform height. Both must be positive on
        // their own, so a minimum of 0 is refused even below a valid maximum.
        return size_check(positive_size(f.min_height) && positive_size(f.max_height) && f.min_height <= f.max_height);
    }
    Result<void> operator()(const SceneryRoad& r) const {
        if (auto points = validate_scenery_points(r.points, 2); !points) return points;
        return size_check(positive_size(r.width));
    }
    Result<void> operator()(const SceneryFence& f) const {
        if (auto points = validate_scenery_points(f.points, 2); !points) return points;
        return size_check(positive_size(f.height) && positive_size(f.post_spacing));
    }
    Result<void> operator()(const SceneryRiver& r) const {
        if (auto points = validate_scenery_points(r.points, 2); !points) return points;
        return size_check(positive_size(r.width) && positive_size(r.depth));
    }
    Result<void> operator()(const SceneryLake& l) const {
        if (auto points = validate_scenery_points(l.outline, 3); !points) return points;
        return size_check(positive_size(l.depth));
    }
};

// The points of a point kind, or null for a House or a Tree.
std::vector<SceneryPoint>* kind_points(SceneryKind& kind) {
    // The result points into `kind` itself, so writing through it edits the object, and it must
    // not be kept after the kind is replaced. The branches are `if constexpr` because each names a
    // member that the other alternatives may lack.
    return std::visit(
        [](auto& k) -> std::vector<SceneryPoint>* {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, SceneryForest> || std::is_same_v<K, SceneryLake>) return &k.outline;
            else if constexpr (std::is_same_v<K, SceneryRoad> || std::is_same_v<K, SceneryFence> ||
                               std::is_same_v<K, SceneryRiver>)
                return &k.points;
            else return nullptr;
        },
        kind.value);
}

// Forest, Road, Fence and River carry their heights in their points; House,
// Tree and Lake stand at the object's altitude.
bool heights_in_points(const SceneryKind& kind) {
    return std::holds_alternative<SceneryForest>(kind.value) || std::holds_alternative<SceneryRoad>(kind.value) ||
           std::holds_alternative<SceneryFence>(kind.value) || std::holds_alternative<SceneryRiver>(kind.value);
}

// Unicode's white space, as a name is trimmed of it: the code point's UTF-8
// length at the start of `s`, or 0.
std::size_t white_space_at(std::string_view s) {
    if (s.empty()) return 0;
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and never equal
    // constants such as 0xE2. The conversion makes the comparisons below hold on every platform.
    const auto b = static_cast<unsigned char>(s[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    // substr shortens to what is left of `s`, so a prefix longer than the remaining text compares
    // unequal instead of reading past the end.
    auto starts = [&](std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; };
    if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") ||
        starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) {
        return 3;
    }
    // U+2000 to U+200A.
    if (s.size() >= 3 && b == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
        static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A) {
        return 3;
    }
    return 0;
}

// The same at the end of `s`: the length of a white-space code point ending there.
std::size_t white_space_before_end(std::string_view s) {
    // The match must be exactly n bytes long, or white space followed by other text would count.
    // For " a" the two-byte tail starts with a space, but the length found is 1, not 2, so nothing
    // is trimmed. For a name ending in C2 A0, the single byte A0 gives 0 and the two-byte tail
    // gives 2.
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (s.size() >= n && white_space_at(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

// A name made up of white space alone becomes no name, so the saved object leaves the field out.
// The view refers to the argument's text; the returned string is a fresh copy, which lets a caller
// assign the result back to the same field.
std::optional<std::string> trimmed_name(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string_view s = *name;
    while (std::size_t n = white_space_at(s)) s.remove_prefix(n);
    while (std::size_t n = white_space_before_end(s)) s.remove_suffix(n);
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

// Every listed id must name an object: "Scenery object <id> not found" for the first that does not.
Result<void> check_ids_known(const Scenery& scenery, const std::vector<std::uint32_t>& ids) {
    for (std::uint32_t id : ids) {
        if (!scenery.objects.contains(id)) return Err(fmt::format("Scenery object {} not found", id));
    }
    return {};
}

// Call this after all changes are made, since each emit looks the object up again. An id listed
// twice is reported twice.
void emit_objects(const Project& project, const std::vector<std::uint32_t>& ids) {
    for (std::uint32_t id : ids) emit_scenery_object(project.scenery, *project.listener, id);
}

}  // namespace

Result<void> validate_scenery_points(const std::vector<SceneryPoint>& points, std::size_t minimum) {
    if (points.size() < minimum || points.size() > kMaxSceneryPoints) return Err("scenery.error.invalid_points");
    // Two passes, so that a bad x or y anywhere wins over a bad height: with z = 20000 in the
    // first point and a NaN x in the second, the reply is invalid_points, not invalid_altitude.
    for (const SceneryPoint& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return Err("scenery.error.invalid_points");
    }
    for (const SceneryPoint& p : points) {
        if (!altitude_acceptable(p.z)) return Err("scenery.error.invalid_altitude");
    }
    return {};
}

Result<void> validate_scenery_kind(const SceneryKind& kind) { return std::visit(KindCheck{}, kind.value); }

// The 10.0 is the number of steps per millimetre: 12.34 becomes 12.3 and 12.36 becomes 12.4.
double round_scenery_coordinate(double v) { return round_to_step_kept(v, 10.0); }

double normalise_scenery_rotation(double degrees) {
    // fmod keeps the sign of its argument, so -450 gives -90 and the next line lifts it to 270.
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    r = std::round(r * 100.0) / 100.0;
    // Rounding can reach a full turn again: -0.001 is lifted to 359.999, rounds to 360 and has to
    // wrap to 0 to stay inside the half-open range.
    if (r >= 360.0) r = 0.0;
    // A rotation of -0 is stored as 0.
    return r + 0.0;
}

// A House or a Tree has no points and passes through unchanged. Heights are rounded as well as
// plan coordinates.
void round_scenery_points(SceneryKind& kind) {
    if (std::vector<SceneryPoint>* points = kind_points(kind)) {
        for (SceneryPoint& p : *points) {
            p.x = round_scenery_coordinate(p.x);
            p.y = round_scenery_coordinate(p.y);
            p.z = round_scenery_coordinate(p.z);
        }
    }
}

// The checks see the raw request and rounding comes after them. The new object has no name, since
// the request carries none, and the dirty flag is set only once the object has been added.
Result<std::uint32_t> add_scenery(Project& project, const NewSceneryObject& request) {
    if (auto kind = validate_scenery_kind(request.kind); !kind) return Err(std::move(kind).error());
    push_undo_snapshot(project, "history.add_scenery");
    if (auto position = check_position(request.position, request.rotation); !position) {
        return Err(std::move(position).error());
    }
    if (auto altitude = check_altitude(request.altitude); !altitude) return Err(std::move(altitude).error());

    SceneryObject object;
    object.position = Point{round_scenery_coordinate(request.position.x), round_scenery_coordinate(request.position.y)};
    object.rotation = normalise_scenery_rotation(request.rotation);
    object.altitude = round_scenery_coordinate(request.altitude);
    object.on_terrain = request.on_terrain.value_or(false);
    object.kind = request.kind;
    // The request is const, so its kind is copied first and the copy's points are rounded in
    // place.
    round_scenery_points(object.kind);
    auto id = project.scenery.objects.add_entity(std::move(object));
    if (!id) return Err(std::move(id).error());
    emit_scenery_object(project.scenery, *project.listener, *id);
    project.dirty = true;
    return *id;
}

// The kind is not validated here: the caller must have passed it through validate_scenery_kind.
// `stored` points into the collection, so nothing may be added or removed between the lookup and
// the assignment. All checks precede that assignment, and a refusal leaves the old object whole.
Result<void> update_scenery(Project& project, SceneryObject object) {
    SceneryObject* stored = project.scenery.objects.get(object.id);
    if (!stored) return Err(kNotFound);
    if (auto position = check_position(object.position, object.rotation); !position) return position;
    if (auto altitude = check_altitude(object.altitude); !altitude) return altitude;
    object.name = trimmed_name(object.name);
    object.position = Point{round_scenery_coordinate(object.position.x), round_scenery_coordinate(object.position.y)};
    object.rotation = normalise_scenery_rotation(object.rotation);
    object.altitude = round_scenery_coordinate(object.altitude);
    round_scenery_points(object.kind);
    const std::uint32_t id = object.id;
    *stored = std::move(object);
    emit_scenery_object(project.scenery, *project.listener, id);
    return {};
}

// The kind is judged before the snapshot, so an invalid kind leaves no undo step. An unknown id or
// a bad position is found only after it, in update_scenery.
Result<void> update_scenery_object(Project& project, SceneryObject object) {
    if (auto kind = validate_scenery_kind(object.kind); !kind) return kind;
    push_undo_snapshot(project, "history.edit_scenery");
    if (auto updated = update_scenery(project, std::move(object)); !updated) return updated;
    project.dirty = true;
    return {};
}

Result<void> move_scenery_objects(Project& project, const std::vector<SceneryMove>& moves) {
    push_undo_snapshot(project, "history.move_scenery");
    auto& objects = project.scenery.objects;
    // The first pass changes nothing, so one bad move refuses the whole batch. It also makes the
    // unchecked dereference in the second pass valid.
    for (const SceneryMove& m : moves) {
        if (!objects.contains(m.id)) return Err(kNotFound);
        if (auto position = check_position(m.position, m.rotation); !position) return position;
    }
    std::vector<std::uint32_t> moved;
    moved.reserve(moves.size());
    for (const SceneryMove& m : moves) {
        // Altitude and a point kind's own points stay untouched. If an id occurs twice, its last
        // move stands.
        SceneryObject& o = *objects.get(m.id);
        o.position = Point{round_scenery_coordinate(m.position.x), round_scenery_coordinate(m.position.y)};
        o.rotation = normalise_scenery_rotation(m.rotation);
        moved.push_back(m.id);
    }
    emit_objects(project, moved);
    project.dirty = true;
    return {};
}

void delete_scenery_objects(Project& project, const std::vector<std::uint32_t>& ids) {
    push_undo_snapshot(project, "history.delete_scenery");
    for (std::uint32_t id : ids) {
        // The emit follows the removal on purpose: the lookup then finds nothing and sends null,
        // which tells the listener that the object is gone. A repeated id is reported once, as its
        // second removal finds nothing.
        if (project.scenery.objects.remove_entity(id)) emit_scenery_object(project.scenery, *project.listener, id);
    }
    project.dirty = true;
}

// The caller must keep `next` below ids.size(); the index is not checked. The object is returned
// by value, so changing the copy leaves the original alone.
Result<SceneryObject> duplicate_next(const Scenery& scenery, const std::vector<std::uint32_t>& ids, std::size_t next) {
    const SceneryObject* o = scenery.objects.get(ids[next]);
    if (!o) return Err(kNotFound);
    return *o;
}

Result<std::vector<std::uint32_t>> duplicate_scenery_objects(Project& project, const std::vector<std::uint32_t>& ids,
                                                             Point offset) {
    push_undo_snapshot(project, "history.add_scenery");
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return Err("scenery.error.invalid_position");
    // All copies are built before any is added, so an unknown id or an overflowing position is
    // refused while the collection is still unchanged. Only the position takes the offset; a point
    // kind's points are copied as they are.
    std::vector<SceneryObject> copies;
    copies.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto copy = duplicate_next(project.scenery, ids, i);
        if (!copy) return Err(std::move(copy).error());
        // Two large finite numbers can add up to infinity, which would be saved
        // as null and make the project unreadable.
        const double x = copy->position.x + offset.x;
        const double y = copy->position.y + offset.y;
        if (!std::isfinite(x) || !std::isfinite(y)) return Err("scenery.error.invalid_position");
        copy->position = Point{round_scenery_coordinate(x), round_scenery_coordinate(y)};
        copies.push_back(std::move(*copy));
    }

    auto& objects = project.scenery.objects;
    // Remembered so that a failed run can put the counter back too; removing the copies alone
    // would not restore the ids they used up.
    const std::uint32_t next_id = objects.next_id();
    std::vector<std::uint32_t> added;
    added.reserve(copies.size());
    for (SceneryObject& copy : copies) {
        auto id = objects.add_entity(std::move(copy));
        if (!id) {
            // Out of ids part-way: the copies made so far go again, so the
            // refusal adds nothing.
            for (std::uint32_t a : added) (void)objects.remove_entity(a);
            objects.set_next_id(next_id);
            return Err(std::move(id).error());
        }
        added.push_back(*id);
    }
    emit_objects(project, added);
    project.dirty = true;
    return added;
}

// Ids are checked as a whole before the first object changes, so an unknown one cannot leave the
// list half edited.
Result<void> set_scenery_altitude(Project& project, const std::vector<std::uint32_t>& ids, double altitude) {
    push_undo_snapshot(project, "history.edit_scenery");
    if (auto checked = check_altitude(altitude); !checked) return checked;
    if (auto known = check_ids_known(project.scenery, ids); !known) return known;
    const double v = round_scenery_coordinate(altitude);
    for (std::uint32_t id : ids) {
        SceneryObject& o = *project.scenery.objects.get(id);
        o.on_terrain = false;
        if (heights_in_points(o.kind)) {
            // The dereference relies on every kind accepted by heights_in_points also having
            // points in kind_points. The reverse does not hold: a Lake has an outline but takes
            // the else branch, and the z values of its outline stay as they are.
            for (SceneryPoint& p : *kind_points(o.kind)) p.z = v;
        } else {
            o.altitude = v;
        }
    }
    emit_objects(project, ids);
    project.dirty = true;
    return {};
}

Result<void> set_scenery_on_terrain(Project& project, const std::vector<std::uint32_t>& ids) {
    push_undo_snapshot(project, "history.edit_scenery");
    if (auto known = check_ids_known(project.scenery, ids); !known) return known;
    // Only the flag changes. The object's own heights are kept, and set_scenery_altitude is what
    // clears the flag again.
    for (std::uint32_t id : ids) project.scenery.objects.get(id)->on_terrain = true;
    emit_objects(project, ids);
    project.dirty = true;
    return {};
}

void set_track_structures(Project& project, const std::vector<std::uint32_t>& tracks,
                          std::optional<StructureKind> choice) {
    push_undo_snapshot(project, "history.edit_structures");
    auto& structures = project.scenery.structures;
    for (std::uint32_t raw : tracks) {
        const TrackID track(raw);
        // Leaving a track to the automatic choice means having no entry, so "none" erases instead
        // of storing a value. Erasing a track that has no entry does nothing.
        if (choice) structures[track] = *choice;
        else structures.erase(track);
    }
    emit_structures(project.scenery, *project.listener);
    project.dirty = true;
}

}  // namespace ferrovanta
