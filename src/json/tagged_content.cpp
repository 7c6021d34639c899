/*
 * Words a field count for length errors; 0 fields gives "0 elements in sequence".
 */
#include "json/tagged_content.h"

#include <fmt/format.h>

namespace ferrovanta {

std::string elements_in_sequence(std::size_t fields) {
    return fmt::format("{} element{} in sequence", fields, fields == 1 ? "" : "s");
}

}  // namespace ferrovanta
