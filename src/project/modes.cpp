/*
 * Maps the project's mode and unit enumerations to their JSON names and back. The name tables are
 * indexed by enumerator value, so their order must match the enum declarations. Reading from a
 * parsed value or from text ends in the same json_read overloads, picked by the enum type.
 */
#include "project/modes.h"

#include <array>

namespace ferrovanta {

namespace {

// Names accepted on reading, which are not in enumerator order: "Normal" is at 1 here but has the
// value 0. Writing uses the table below, so a mode read as "Mixed" is written back as "Normal".
constexpr std::array<std::string_view, 3> kExecutionModeRead = {"Mixed", "Normal", "Simulation"};
constexpr std::array<std::string_view, 2> kExecutionModeNames = {"Normal", "Simulation"};
constexpr std::array<std::string_view, 3> kInteractionModeNames = {"Edit", "Manual", "Auto"};
constexpr std::array<std::string_view, 3> kLengthUnitNames = {"Mm", "Inch", "M"};
constexpr std::array<std::string_view, 4> kSpeedUnitNames = {"Percent", "KmH", "MpH", "SpeedSteps"};

// The index of the matched name becomes the enumerator: "Inch" is at 1 in its table, which is
// LengthUnit::Inch. This holds only for tables in enumerator order with no extra names. On an
// error `out` is left as it was.
template <class E, std::size_t N>
JsonResult<void> read_plain(JsonIn& in, E& out, const std::array<std::string_view, N>& names) {
    auto i = in.read_unit_enum(names);
    if (!i) return Err(std::move(i).error());
    out = static_cast<E>(*i);
    return {};
}

// The local starts at the enumerator with value 0, but that never reaches the caller as a result
// of a failed read: the error is returned instead.
template <class E>
Result<E> from_value(const JsonValue& v) {
    E out{};
    auto r = read_json_value(v, [&](JsonIn& in) { return json_read(in, out); });
    if (!r) return Err(std::move(r).error());
    return out;
}

template <class E>
Result<E> from_text(std::string_view text) {
    E out{};
    auto r = read_json_text(text, [&](JsonIn& in) { return json_read(in, out); });
    if (!r) return Err(std::move(r).error());
    return out;
}

}  // namespace

// The value indexes the table directly, so it must be one of the declared enumerators.
std::string_view execution_mode_name(ExecutionMode m) { return kExecutionModeNames[static_cast<std::size_t>(m)]; }
std::string_view interaction_mode_name(InteractionMode m) {
    return kInteractionModeNames[static_cast<std::size_t>(m)];
}
std::string_view length_unit_name(LengthUnit u) { return kLengthUnitNames[static_cast<std::size_t>(u)]; }
std::string_view speed_unit_name(SpeedUnit u) { return kSpeedUnitNames[static_cast<std::size_t>(u)]; }

void json_write(JsonWriter& w, ExecutionMode m) { w.string(execution_mode_name(m)); }
void json_write(JsonWriter& w, InteractionMode m) { w.string(interaction_mode_name(m)); }
void json_write(JsonWriter& w, LengthUnit u) { w.string(length_unit_name(u)); }
void json_write(JsonWriter& w, SpeedUnit u) { w.string(speed_unit_name(u)); }

JsonResult<void> json_read(JsonIn& in, ExecutionMode& m) {
    auto i = in.read_unit_enum(kExecutionModeRead);
    if (!i) return Err(std::move(i).error());
    // Index 0 ("Mixed") and 1 ("Normal") both give Normal, and 2 gives Simulation. Casting the
    // index as read_plain does would turn "Normal" into Simulation.
    m = *i == 2 ? ExecutionMode::Simulation : ExecutionMode::Normal;
    return {};
}
JsonResult<void> json_read(JsonIn& in, InteractionMode& m) { return read_plain(in, m, kInteractionModeNames); }
JsonResult<void> json_read(JsonIn& in, LengthUnit& u) { return read_plain(in, u, kLengthUnitNames); }
JsonResult<void> json_read(JsonIn& in, SpeedUnit& u) { return read_plain(in, u, kSpeedUnitNames); }

Result<ExecutionMode> execution_mode_from_value(const JsonValue& v) { return from_value<ExecutionMode>(v); }
Result<InteractionMode> interaction_mode_from_value(const JsonValue& v) { return from_value<InteractionMode>(v); }
Result<LengthUnit> length_unit_from_value(const JsonValue& v) { return from_value<LengthUnit>(v); }
Result<SpeedUnit> speed_unit_from_value(const JsonValue& v) { return from_value<SpeedUnit>(v); }
Result<ExecutionMode> read_execution_mode_str(std::string_view text) { return from_text<ExecutionMode>(text); }
Result<InteractionMode> read_interaction_mode_str(std::string_view text) {
    return from_text<InteractionMode>(text);
}
Result<LengthUnit> read_length_unit_str(std::string_view text) { return from_text<LengthUnit>(text); }
Result<SpeedUnit> read_speed_unit_str(std::string_view text) { return from_text<SpeedUnit>(text); }

}  // namespace ferrovanta
