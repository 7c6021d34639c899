#pragma once
// The records of automatic travels: one end of a block, a request to bring a
// train to a block, and the travel the supervisor runs for an accepted
// request. They live in the supervisor only (never in a file or an undo
// snapshot) and leave the back end as JSON: command replies and change events.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "i18n/i18n_message.h"
#include "infra/ids.h"
#include "infra/infrastructure.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

class CommandArgs;

// An instant in UTC, to the nanosecond.
using UtcTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The present instant of `clock`, as travel records stamp it.
UtcTime utc_now(Clock& clock);

// RFC 3339 in UTC with "Z": "2026-12-14T18:45:44Z"; a fraction only when the
// nanoseconds are not zero, of 3, 6 or 9 digits (whole milliseconds, whole
// microseconds, else nanoseconds). No locale is involved.
std::string format_utc_time(UtcTime t);

struct TravelRequest {
    TravelRequestID id;
    std::uint32_t locomotive_id = 0;     // the train's id, whatever the key says
    std::optional<BlockSide> exit_side;  // none: either end
    BlockID target_block_id;
    std::optional<BlockSide> target_side;  // none: either end
    std::optional<I18nMessage> status;     // none while only registered
    std::optional<UtcTime> submitted_at;   // none while only registered

    friend bool operator==(const TravelRequest&, const TravelRequest&) = default;
};

struct Travel {
    TravelID id;
    BlockEnd from;
    BlockEnd to;
    std::vector<std::uint32_t> routes;  // route ids in driving order
    std::uint64_t current_route_index = 0;
    std::optional<TravelRequest> original_request;
    std::optional<UtcTime> start_time;
    std::optional<UtcTime> end_time;  // none while it runs
    bool paused = false;

    friend bool operator==(const Travel&, const Travel&) = default;
};

// "TravelRequestID(7)", "TravelID(3)".
std::string debug_text(TravelRequestID id);
std::string debug_text(TravelID id);

// ---------------------------------------------------------------- JSON text
// Every key is written, an absent optional as null; keys in declaration order.

// "Start" or "End".
void write_block_side_json(JsonWriter& w, BlockSide side);
// `key` then {"block_id", "side"}, into the open object.
void serialize_block_end(JsonWriter& w, std::string_view key, const BlockEnd& end);
// "status" then the request's status (an I18nMessage or null), into the open object.
void write_request_status_json(JsonWriter& w, const TravelRequest& request);
void write_travel_request_json(JsonWriter& w, const TravelRequest& request);
void write_travel_json(JsonWriter& w, const Travel& travel);

void json_write(JsonWriter& w, BlockSide side);
void json_write(JsonWriter& w, const BlockEnd& end);
void json_write(JsonWriter& w, const TravelRequest& request);
void json_write(JsonWriter& w, const Travel& travel);
// "Start" or "End", or an object whose only key is one of them, with null.
JsonResult<void> json_read(JsonIn& in, BlockSide& side);

// ---------------------------------------------------------------- event values
// The same keys and values as the text form (objects keep their keys sorted).

JsonValue block_end_value(const BlockEnd& end);
JsonValue travel_request_value(const TravelRequest& request);

// ---------------------------------------------------------------- arguments

// An optional block side from a page command's argument `key`: absent or null
// is none; "Start", "End", {"Start": null} or {"End": null} give the side;
// anything else is the command interface's argument error.
Result<std::optional<BlockSide>> read_block_side_argument(const CommandArgs& args, std::string_view key);

}  // namespace ferrovanta
