#pragma once
// Catalogue identifiers: ids stored in project files are hashes of text keys,
// so the same piece gets the same id on every run and every machine.

#include <cstdint>
#include <string>
#include <string_view>

#include "infra/vendor.h"

namespace ferrovanta {

// Ids stay below 2^53 - 1 so the page can hold them in doubles without loss.
inline constexpr std::uint64_t kCatalogIdModulus = 9007199254740991ULL;

// 64-bit FNV-1a of the key's bytes, reduced modulo 2^53 - 1. The bytes are
// hashed as given: keys must already be UTF-8 in composed form (NFC), or a
// port such as "Dévié" would get a different id than the one in saved files.
constexpr std::uint64_t catalog_id(std::string_view key) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash % kCatalogIdModulus;
}

// "Vendor:reference"
std::string definition_key(Vendor vendor, std::string_view reference);
// "Vendor:reference:port:name"
std::string port_key(Vendor vendor, std::string_view reference, std::string_view port_name);
// "Vendor:reference:path:n", n in decimal
std::string path_key(Vendor vendor, std::string_view reference, std::size_t index);

}  // namespace ferrovanta
