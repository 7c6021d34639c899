/*
 * Checks a drag's kind and turns a drag into one line of compact JSON.
 */
#include "shell/file_drop.h"

#include <nlohmann/json.hpp>

namespace ferrovanta {

bool is_file_drop_kind(std::string_view kind) {
    return kind == "enter" || kind == "over" || kind == "leave" || kind == "drop";
}

std::string file_drop_payload(std::string_view kind, const std::vector<std::string>& paths) {
    nlohmann::json payload = {{"kind", std::string(kind)}, {"paths", paths}};
    // Native paths need not be UTF-8: bad bytes become U+FFFD, where the default handler would
    // throw.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ferrovanta
