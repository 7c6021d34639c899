/*
 * Picks the events that may share a batch and builds the batch's JSON text piece by piece.
 */
#include "shell/event_batch.h"

namespace ferrovanta {

bool joins_event_batch(std::string_view name, const std::optional<std::string>& payload_json) {
    if (name != "project-update" || !payload_json || payload_json->size() > kEventBatchPayloadLimit) return false;
    std::string_view p = *payload_json;
    return p.find('\n') == std::string_view::npos && p.find('\r') == std::string_view::npos;
}

void append_batch_entry(std::string& out, std::string_view name, std::string_view payload_json, bool first) {
    // Two entries named a with payload 1 give [["a",1],["a",1] until the caller adds the last
    // bracket.
    out += first ? "[[\"" : ",[\"";
    out += name;
    out += "\",";
    out += payload_json;
    out += ']';
}

}  // namespace ferrovanta
