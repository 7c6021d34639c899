#pragma once
// Which page events travel to the page together. The execution step sends a
// "project-update" for every train and locomotive it moves, some 2,000 a second;
// one message, one parse and one task per event cost the page more than
// applying them. So both hosts hand a run of consecutive "project-update"
// events to the page as one batch: a JSON array of [name, payload] pairs, in
// order. Every other event, and a large payload, still travels on its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ferrovanta {

// The event-stream message type of a batch. The dot keeps it apart from every
// legal event name.
inline constexpr std::string_view kEventBatchStreamName = "ferrovanta.batch";

// A payload above this travels alone: a terrain is megabytes, and keeping it out
// of a batch spares a reader from scanning it for the batch's seams.
inline constexpr std::size_t kEventBatchPayloadLimit = 64 * 1024;

// Whether an event may join a batch: a "project-update" with a compact payload
// (no line break, which the event stream could not carry in one data line).
bool joins_event_batch(std::string_view name, const std::optional<std::string>& payload_json);

// Appends one [name, payload] pair to a batch's text: the first opens the
// array, the others follow a comma; the caller closes it with ']'. The name is
// a legal event name, so it needs no escaping.
void append_batch_entry(std::string& out, std::string_view name, std::string_view payload_json, bool first);

}  // namespace ferrovanta
