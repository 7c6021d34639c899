/*
 * Builds the text keys whose hashes become catalogue ids; port and path keys extend the definition
 * key, so changing a vendor name or reference changes every id of that piece.
 */
#include "catalog/catalog_id.h"

#include <charconv>

namespace ferrovanta {

std::string definition_key(Vendor vendor, std::string_view reference) {
    std::string key(vendor_name(vendor));
    key += ':';
    key += reference;
    return key;
}

std::string port_key(Vendor vendor, std::string_view reference, std::string_view port_name) {
    std::string key = definition_key(vendor, reference);
    key += ":port:";
    key += port_name;
    return key;
}

std::string path_key(Vendor vendor, std::string_view reference, std::size_t index) {
    std::string key = definition_key(vendor, reference);
    key += ":path:";
    // Ample for a 64-bit index, which has at most 20 digits.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    key.append(digits, end);
    return key;
}

}  // namespace ferrovanta
