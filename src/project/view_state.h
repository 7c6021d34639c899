#pragma once
// What the page parks in the project and the back end only keeps: the last
// camera of the layout view and the throttle windows detached from the side bar.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "infra/point.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

using Vec3 = std::array<float, 3>;

struct CameraState {
    bool is_3d = false;
    Vec3 position{};
    Vec3 target{};
    float zoom = 1.0f;

    friend bool operator==(const CameraState&, const CameraState&) = default;
};

struct FloatingLocomotiveState {
    std::uint32_t id = 0;  // the locomotive's
    Point position;        // window position on the page

    friend bool operator==(const FloatingLocomotiveState&, const FloatingLocomotiveState&) = default;
};

// The zooms a view can have: the plan view allows 5 to 1000 and its fit goes
// past that for very small or very large layouts, the 3-D view sends 1. A
// value far outside (zero, negative, astronomically large) can only come from
// elsewhere, and would leave the page a camera that shows nothing.
inline constexpr float kMinCameraZoom = 1e-4f;
inline constexpr float kMaxCameraZoom = 1e6f;
// Why the page could not have sent this camera (the reader's wording), or
// none when it could.
std::optional<std::string> camera_state_out_of_range(const CameraState& c);

// Three numbers, each to the nearest 32-bit float.
JsonResult<void> read_vec3(JsonIn& in, Vec3& out);
Result<Vec3> vec3_from_value(const JsonValue& v);
// Reads without taking the value over (command arguments).
Result<Vec3> vec3_from_value_ref(const JsonValue& v);

template <>
struct JsonDescription<CameraState> {
    static constexpr auto record = json_record("struct CameraState",  //
                                               json_field("is_3d", &CameraState::is_3d),
                                               json_field("position", &CameraState::position),
                                               json_field("target", &CameraState::target),
                                               json_field("zoom", &CameraState::zoom))
                                       .read_whole();
};
FV_JSON_RECORD(CameraState);

// `write_camera_state_json`: the record, or null for none.
void write_camera_state_json(JsonWriter& w, const std::optional<CameraState>& c);
Result<CameraState> camera_state_from_value(const JsonValue& v);
// null gives none.
Result<std::optional<CameraState>> read_camera_state_str(std::string_view text);

template <>
struct JsonDescription<FloatingLocomotiveState> {
    static constexpr auto record = json_record("struct FloatingLocomotiveState",  //
                                               json_field("id", &FloatingLocomotiveState::id),
                                               json_field("position", &FloatingLocomotiveState::position))
                                       .read_whole();
};
FV_JSON_RECORD(FloatingLocomotiveState);

inline void write_floating_locomotives_json(JsonWriter& w, const std::vector<FloatingLocomotiveState>& list) {
    w.begin_array();
    for (const auto& f : list) json_write(w, f);
    w.end_array();
}
Result<std::vector<FloatingLocomotiveState>> floating_locomotives_from_value(const JsonValue& v);
Result<std::vector<FloatingLocomotiveState>> read_floating_locomotives_str(std::string_view text);

}  // namespace ferrovanta
