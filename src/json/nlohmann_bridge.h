#pragma once
// nlohmann::json as a container of parsed values (event payloads, whose
// object members come out in ascending name order): built with the program's
// parser and written with the program's writer, never with dump(), so the
// number notation and error texts stay the file format's. Include only where
// nlohmann::json is already used: the header is heavy.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "json/value.h"

namespace ferrovanta {

class JsonWriter;

nlohmann::json to_nlohmann(const JsonValue& v);
JsonValue from_nlohmann(const nlohmann::json& j);
// Parses with the program's parser (its errors) into nlohmann::json.
Result<nlohmann::json> parse_json_nlohmann(std::string_view text);
// Writes with the file format's notation; objects in nlohmann's (byte) order.
void write_nlohmann(JsonWriter& w, const nlohmann::json& j);
std::string to_json_text(const nlohmann::json& j);

}  // namespace ferrovanta
