/*
 * Reads and writes the camera and floating locomotive records, with the record code coming from
 * one codec macro line for each type. The remaining functions are thin entry points over the
 * shared JSON helpers, for a parsed value or for text. The zoom check stands apart from reading,
 * so a caller that needs it must ask for it.
 */
#include "project/view_state.h"

#include "json/record_json.h"

namespace ferrovanta {

JsonResult<void> read_vec3(JsonIn& in, Vec3& out) { return json_read(in, out); }

Result<Vec3> vec3_from_value(const JsonValue& v) { return vec3_from_value_ref(v); }

Result<Vec3> vec3_from_value_ref(const JsonValue& v) {
    Vec3 out{};
    auto r = read_json_value(v, [&](JsonIn& in) { return read_vec3(in, out); });
    // On an error the vector is dropped, even if some of its numbers were already read.
    if (!r) return Err(std::move(r).error());
    return out;
}

FV_JSON_RECORD_CODEC(CameraState)
FV_JSON_RECORD_CODEC(FloatingLocomotiveState)

void write_camera_state_json(JsonWriter& w, const std::optional<CameraState>& c) {
    if (c) json_write(w, *c);
    else w.null();
}

Result<CameraState> camera_state_from_value(const JsonValue& v) { return from_json_value<CameraState>(v); }

std::optional<std::string> camera_state_out_of_range(const CameraState& c) {
    // Written as a test for being inside the range, so NaN, which fails both comparisons, is
    // reported too.
    if (c.zoom >= kMinCameraZoom && c.zoom <= kMaxCameraZoom) return std::nullopt;
    return json_error::invalid_value(json_error::describe_float(c.zoom), "a zoom from 0.0001 to 1000000");
}

Result<std::optional<CameraState>> read_camera_state_str(std::string_view text) {
    return from_json_text<std::optional<CameraState>>(text);
}

Result<std::vector<FloatingLocomotiveState>> floating_locomotives_from_value(const JsonValue& v) {
    return from_json_value<std::vector<FloatingLocomotiveState>>(v);
}

Result<std::vector<FloatingLocomotiveState>> read_floating_locomotives_str(std::string_view text) {
    return from_json_text<std::vector<FloatingLocomotiveState>>(text);
}

}  // namespace ferrovanta
