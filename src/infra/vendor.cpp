/*
 * Converts vendors and scales to and from their names, and vendors to and from JSON. Writing uses
 * the one spelling given by vendor_name, while reading accepts seven names for six vendors, so a
 * document with the old spelling is written back with the current one.
 */
#include "infra/vendor.h"

#include <array>

namespace ferrovanta {

namespace {
// Reading order of the names; position 2 is the old spelling of Maerklin.
constexpr std::array<std::string_view, 7> kVendorReadNames = {"Fleischmann", "Maerklin", "Marklin", "Jouef",
                                                               "Peco",        "Rokuhan",  "Generic"};
// Runs parallel to kVendorReadNames: the index of the matched name picks the vendor here. Indexes
// 1 and 2 give the same one, which is why the index cannot simply stand for the vendor.
constexpr std::array<Vendor, 7> kVendorReadValues = {Vendor::Fleischmann, Vendor::Maerklin, Vendor::Maerklin,
                                                     Vendor::Jouef,       Vendor::Peco,     Vendor::Rokuhan,
                                                     Vendor::Generic};
}  // namespace

void json_write(JsonWriter& w, Vendor v) { w.string(vendor_name(v)); }

JsonResult<void> json_read(JsonIn& in, Vendor& v) {
    auto index = in.read_unit_enum(kVendorReadNames);
    // On an unknown name the error is passed on and v keeps its value.
    if (!index) return Err(std::move(index).error());
    v = kVendorReadValues[*index];
    return {};
}

JsonValue json_value(Vendor v) { return JsonValue(vendor_name(v)); }

void write_vendor_field(JsonWriter& w, Vendor v) {
    w.key("vendor");
    json_write(w, v);
}

std::string_view vendor_name(Vendor v) {
    switch (v) {
        case Vendor::Fleischmann: return "Fleischmann";
        case Vendor::Maerklin: return "Maerklin";
        case Vendor::Jouef: return "Jouef";
        case Vendor::Peco: return "Peco";
        case Vendor::Rokuhan: return "Rokuhan";
        case Vendor::Generic: return "Generic";
    }
    return "Generic";
}

// Knows the same spellings as kVendorReadNames but in its own list, so a new vendor has to be
// added to both.
std::optional<Vendor> vendor_from_name(std::string_view name) {
    if (name == "Fleischmann") return Vendor::Fleischmann;
    if (name == "Maerklin" || name == "Marklin") return Vendor::Maerklin;
    if (name == "Jouef") return Vendor::Jouef;
    if (name == "Peco") return Vendor::Peco;
    if (name == "Rokuhan") return Vendor::Rokuhan;
    if (name == "Generic") return Vendor::Generic;
    return std::nullopt;
}

std::string_view scale_name(Scale s) {
    switch (s) {
        case Scale::HO: return "HO";
        case Scale::N: return "N";
        case Scale::Z: return "Z";
    }
    return "HO";
}

// Unlike scale_name, which falls back to "HO", an unknown name is reported as nullopt.
std::optional<Scale> scale_from_name(std::string_view name) {
    if (name == "HO") return Scale::HO;
    if (name == "N") return Scale::N;
    if (name == "Z") return Scale::Z;
    return std::nullopt;
}

}  // namespace ferrovanta
