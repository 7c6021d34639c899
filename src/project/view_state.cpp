/*
 * Converts the camera and the floating locomotive windows between their structs and JSON. Each
 * record or vector reader fills a local and copies it to the caller's object only after the whole
 * read succeeded, so a failed read leaves that object as it was. The value and text entry points
 * hand over to the shared JSON helpers for the type they return. The zoom range is a separate
 * check that no reader here makes, so a camera can be read and still be out of range.
 */
#include "project/view_state.h"

namespace ferrovanta {

JsonResult<void> read_vec3(JsonIn& in, Vec3& out) {
    // Filled element by element; an error at the third number must not leave the caller with two
    // new coordinates and an old one.
    Vec3 v{};
    auto r = in.read_tuple(3, "an array of length 3", [&](JsonIn& e, std::size_t i) -> JsonResult<void> {
        auto f = e.read_f32();
        if (!f) return Err(std::move(f).error());
        v[i] = *f;
        return {};
    });
    if (!r) return r;
    out = v;
    return {};
}

Result<Vec3> vec3_from_value(const JsonValue& v) { return vec3_from_value_ref(v); }

Result<Vec3> vec3_from_value_ref(const JsonValue& v) {
    Vec3 out{};
    // The result carries only success or error; the numbers arrive through the captured vector.
    auto r = read_json_value(v, [&](JsonIn& in) { return read_vec3(in, out); });
    if (!r) return Err(std::move(r).error());
    return out;
}

namespace {
void write_vec3(JsonWriter& w, const Vec3& v) {
    w.begin_array();
    for (float f : v) w.f32(f);
    w.end_array();
}
}  // namespace

void json_write(JsonWriter& w, const CameraState& c) {
    w.begin_object();
    w.field_bool("is_3d", c.is_3d);
    w.key("position");
    write_vec3(w, c.position);
    w.key("target");
    write_vec3(w, c.target);
    w.field_f32("zoom", c.zoom);
    w.end_object();
}

void write_camera_state_json(JsonWriter& w, const std::optional<CameraState>& c) {
    if (c) json_write(w, *c);
    else w.null();
}

JsonResult<void> json_read(JsonIn& in, CameraState& out) {
    // The position in this list is the index the switch below receives, so the two must be
    // reordered together; zoom, at index 3, is the default case.
    static constexpr JsonField kFields[] = {{"is_3d"}, {"position"}, {"target"}, {"zoom"}};
    static constexpr JsonRecordSpec kSpec{"struct CameraState", kFields};
    CameraState c;
    auto r = in.read_record(kSpec, [&](JsonIn& f, std::size_t field) -> JsonResult<void> {
        switch (field) {
            case 0: return f.read(c.is_3d);
            case 1: return read_vec3(f, c.position);
            case 2: return read_vec3(f, c.target);
            default: {
                auto z = f.read_f32();
                if (!z) return Err(std::move(z).error());
                c.zoom = *z;
                return {};
            }
        }
    });
    if (!r) return r;
    out = c;
    return {};
}

Result<CameraState> camera_state_from_value(const JsonValue& v) { return from_json_value<CameraState>(v); }

std::optional<std::string> camera_state_out_of_range(const CameraState& c) {
    // Both bounds are allowed. Zoom 0 fails the lower test, and NaN fails any comparison, so both
    // get the message. The limits are spelled out in that text and must be changed there along
    // with the constants.
    if (c.zoom >= kMinCameraZoom && c.zoom <= kMaxCameraZoom) return std::nullopt;
    return json_error::invalid_value(json_error::describe_float(c.zoom), "a zoom from 0.0001 to 1000000");
}

Result<std::optional<CameraState>> read_camera_state_str(std::string_view text) {
    return from_json_text<std::optional<CameraState>>(text);
}

void json_write(JsonWriter& w, const FloatingLocomotiveState& f) {
    w.begin_object();
    w.field_u64("id", f.id);
    w.key("position");
    json_write(w, f.position);
    w.end_object();
}

JsonResult<void> json_read(JsonIn& in, FloatingLocomotiveState& out) {
    static constexpr JsonField kFields[] = {{"id"}, {"position"}};
    static constexpr JsonRecordSpec kSpec{"struct FloatingLocomotiveState", kFields};
    FloatingLocomotiveState s;
    auto r = in.read_record(kSpec, [&](JsonIn& f, std::size_t field) -> JsonResult<void> {
        // Index 0 is the id; the only other field is the position.
        if (field == 0) return f.read(s.id);
        return f.read(s.position);
    });
    if (!r) return r;
    out = s;
    return {};
}

Result<std::vector<FloatingLocomotiveState>> floating_locomotives_from_value(const JsonValue& v) {
    return from_json_value<std::vector<FloatingLocomotiveState>>(v);
}

Result<std::vector<FloatingLocomotiveState>> read_floating_locomotives_str(std::string_view text) {
    return from_json_text<std::vector<FloatingLocomotiveState>>(text);
}

}  // namespace ferrovanta
