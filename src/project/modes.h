#pragma once
// The project's plain enumerations: execution and interaction modes and the
// display units of its metadata, with their names in files and replies.

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

// Normal drives the configured command station; Simulation the null station.
enum class ExecutionMode : std::uint8_t { Normal = 0, Simulation = 1 };
enum class InteractionMode : std::uint8_t { Edit = 0, Manual = 1, Auto = 2 };
enum class LengthUnit : std::uint8_t { Mm = 0, Inch = 1, M = 2 };
enum class SpeedUnit : std::uint8_t { Percent = 0, KmH = 1, MpH = 2, SpeedSteps = 3 };

std::string_view execution_mode_name(ExecutionMode m);
std::string_view interaction_mode_name(InteractionMode m);
std::string_view length_unit_name(LengthUnit u);
std::string_view speed_unit_name(SpeedUnit u);

// `write_execution_mode_json` and friends: the variant name.
void json_write(JsonWriter& w, ExecutionMode m);
void json_write(JsonWriter& w, InteractionMode m);
void json_write(JsonWriter& w, LengthUnit u);
void json_write(JsonWriter& w, SpeedUnit u);
inline void write_execution_mode_json(JsonWriter& w, ExecutionMode m) { json_write(w, m); }
inline void write_interaction_mode_json(JsonWriter& w, InteractionMode m) { json_write(w, m); }

// The name, or {"Name": null}. Older files wrote "Mixed", which runs as Normal.
JsonResult<void> json_read(JsonIn& in, ExecutionMode& m);
JsonResult<void> json_read(JsonIn& in, InteractionMode& m);
JsonResult<void> json_read(JsonIn& in, LengthUnit& u);
JsonResult<void> json_read(JsonIn& in, SpeedUnit& u);

Result<ExecutionMode> execution_mode_from_value(const JsonValue& v);
Result<InteractionMode> interaction_mode_from_value(const JsonValue& v);
Result<LengthUnit> length_unit_from_value(const JsonValue& v);
Result<SpeedUnit> speed_unit_from_value(const JsonValue& v);
Result<ExecutionMode> read_execution_mode_str(std::string_view text);
Result<InteractionMode> read_interaction_mode_str(std::string_view text);
Result<LengthUnit> read_length_unit_str(std::string_view text);
Result<SpeedUnit> read_speed_unit_str(std::string_view text);

}  // namespace ferrovanta
