#pragma once
// Track manufacturers and model scales, with their names in keys and JSON.

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/reader.h"

namespace ferrovanta {

enum class Vendor : std::uint8_t { Fleischmann = 0, Maerklin = 1, Jouef = 2, Peco = 3, Rokuhan = 4, Generic = 5 };

enum class Scale : std::uint8_t { HO = 0, N = 1, Z = 2 };

// "Fleischmann", "Maerklin", "Jouef", "Peco", "Rokuhan", "Generic".
std::string_view vendor_name(Vendor v);
// Reads a vendor name; "Marklin" is accepted for Maerklin.
std::optional<Vendor> vendor_from_name(std::string_view name);

// "HO", "N", "Z".
std::string_view scale_name(Scale s);
std::optional<Scale> scale_from_name(std::string_view name);

// JSON: the variant name. Read from the name or from {"Name": null}; "Marklin"
// is read as Maerklin, and is listed among the names an unknown one is told.
void json_write(JsonWriter& w, Vendor v);
JsonResult<void> json_read(JsonIn& in, Vendor& v);
JsonValue json_value(Vendor v);
// The member "vendor".
void write_vendor_field(JsonWriter& w, Vendor v);

}  // namespace ferrovanta
