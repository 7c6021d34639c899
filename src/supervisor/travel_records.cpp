/*
 * Turns travel records into JSON in two forms: text streamed through a JsonWriter, and JsonValue
 * trees for events. Both take side names from block_side_name and instants from format_utc_time,
 * so these agree by construction. The key lists, however, are spelled out once per form, so a
 * field added to a record has to go into its writer and its value function alike. The functions
 * keep no state between calls; whoever calls them owns the writer and the records.
 */
#include "supervisor/travel_records.h"

#include <array>
#include <map>

#include <fmt/format.h>

#include "commands/command_args.h"
#include "event_listener/event_listener.h"
#include "json/reader.h"

namespace ferrovanta {

namespace {

// The position is the meaning: block_side_name picks index 0 for Start and 1 for End, and
// json_read maps the matched index back the same way. Swapping the entries would still round-trip
// here, but would flip the sides for whoever is at the other end of the JSON.
constexpr std::array<std::string_view, 2> kBlockSideNames = {"Start", "End"};

std::string_view block_side_name(BlockSide side) { return kBlockSideNames[side == BlockSide::End ? 1 : 0]; }

// An absent side becomes an explicit null rather than a missing key, as write_optional_side does
// in the text form.
JsonValue side_value(const std::optional<BlockSide>& side) {
    return side ? JsonValue(block_side_name(*side)) : JsonValue(nullptr);
}

JsonValue time_value(const std::optional<UtcTime>& t) { return t ? JsonValue(format_utc_time(*t)) : JsonValue(nullptr); }

// The key is followed by exactly one value on either branch, so the object stays well formed when
// there is no instant.
void write_time(JsonWriter& w, std::string_view key, const std::optional<UtcTime>& t) {
    w.key(key);
    if (t) w.string(format_utc_time(*t));
    else w.null();
}

void write_optional_side(JsonWriter& w, std::string_view key, const std::optional<BlockSide>& side) {
    w.key(key);
    if (side) write_block_side_json(w, *side);
    else w.null();
}

}  // namespace

// The cast gives nanoseconds whatever tick system_now() counts in. Digits that a coarser clock
// lacks come out as zeros, which format_utc_time then shortens to 3 or 6 places or drops.
UtcTime utc_now(Clock& clock) { return std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.system_now()); }

std::string format_utc_time(UtcTime t) {
    using namespace std::chrono;
    // floor rounds toward the past, so in_day is never negative, even before 1970. One nanosecond
    // before the epoch gives 1969-12-31 and 23:59:59.999999999; a truncating cast would give
    // 1970-01-01 with a negative time of day.
    const auto day = floor<days>(t);
    const year_month_day date{day};
    const nanoseconds in_day = t - day;
    // With in_day not negative, truncating to seconds leaves a remainder of 0 to 999'999'999
    // nanoseconds.
    const auto seconds_in_day = duration_cast<seconds>(in_day).count();
    const auto nanos = (in_day - seconds(seconds_in_day)).count();
    // For 67'544 seconds into the day: 67'544 / 3600 = 18, 67'544 / 60 = 1'125 and 1'125 % 60 =
    // 45, 67'544 % 60 = 44, so 18:45:44.
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                  seconds_in_day / 3600, seconds_in_day / 60 % 60, seconds_in_day % 60);
    // The coarsest unit that divides the nanoseconds sets the digit count, so milliseconds are
    // tried first: 250'000'000 also divides by 1'000 and would otherwise read .250000 instead of
    // .250. 1'500'000 gives .001500 and 1'500 gives .000001500. Zero passes both remainder tests,
    // hence the extra comparison that keeps whole seconds free of a fraction.
    if (nanos % 1'000'000 == 0 && nanos != 0) out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0 && nanos != 0) out += fmt::format(".{:06}", nanos / 1'000);
    else if (nanos != 0) out += fmt::format(".{:09}", nanos);
    out += 'Z';
    return out;
}

std::string debug_text(TravelRequestID id) { return fmt::format("TravelRequestID({})", id.value); }
std::string debug_text(TravelID id) { return fmt::format("TravelID({})", id.value); }

// ---------------------------------------------------------------- JSON text

void write_block_side_json(JsonWriter& w, BlockSide side) { w.string(block_side_name(side)); }

void serialize_block_end(JsonWriter& w, std::string_view key, const BlockEnd& end) {
    w.key(key);
    json_write(w, end);
}

void write_request_status_json(JsonWriter& w, const TravelRequest& request) {
    w.key("status");
    if (request.status) json_write(w, *request.status);
    else w.null();
}

// Also writes the original_request nested in a travel, so a change of keys here shows in both
// places.
void write_travel_request_json(JsonWriter& w, const TravelRequest& request) {
    w.begin_object();
    w.field_u64("id", request.id.value);
    w.field_u64("locomotive_id", request.locomotive_id);
    write_optional_side(w, "exit_side", request.exit_side);
    w.field_u64("target_block_id", request.target_block_id.value);
    write_optional_side(w, "target_side", request.target_side);
    write_request_status_json(w, request);
    write_time(w, "submitted_at", request.submitted_at);
    w.end_object();
}

void write_travel_json(JsonWriter& w, const Travel& travel) {
    w.begin_object();
    w.field_u64("id", travel.id.value);
    serialize_block_end(w, "from", travel.from);
    serialize_block_end(w, "to", travel.to);
    w.key("routes");
    json_write(w, travel.routes);
    w.field_u64("current_route_index", travel.current_route_index);
    w.key("original_request");
    if (travel.original_request) write_travel_request_json(w, *travel.original_request);
    else w.null();
    write_time(w, "start_time", travel.start_time);
    write_time(w, "end_time", travel.end_time);
    w.field_bool("paused", travel.paused);
    w.end_object();
}

void json_write(JsonWriter& w, BlockSide side) { write_block_side_json(w, side); }

void json_write(JsonWriter& w, const BlockEnd& end) {
    w.begin_object();
    w.field_u64("block_id", end.block_id.value);
    w.key("side");
    write_block_side_json(w, end.side);
    w.end_object();
}

void json_write(JsonWriter& w, const TravelRequest& request) { write_travel_request_json(w, request); }
void json_write(JsonWriter& w, const Travel& travel) { write_travel_json(w, travel); }

JsonResult<void> json_read(JsonIn& in, BlockSide& side) {
    // The result is an index into kBlockSideNames. A failed read returns before the assignment, so
    // `side` keeps its earlier value.
    auto index = in.read_unit_enum(kBlockSideNames);
    if (!index) return Err(std::move(index).error());
    side = *index == 1 ? BlockSide::End : BlockSide::Start;
    return {};
}

// ---------------------------------------------------------------- event values

JsonValue block_end_value(const BlockEnd& end) {
    return JsonValue::object({{"block_id", JsonValue(end.block_id.value)}, {"side", JsonValue(block_side_name(end.side))}});
}

// Carries the same fields as write_travel_request_json and must change with it. The entries stand
// in alphabetical order, not in the declaration order of the text form.
JsonValue travel_request_value(const TravelRequest& request) {
    return JsonValue::object({
        {"exit_side", side_value(request.exit_side)},
        {"id", JsonValue(request.id.value)},
        {"locomotive_id", JsonValue(request.locomotive_id)},
        {"status", request.status ? write_i18n_message(*request.status) : JsonValue(nullptr)},
        {"submitted_at", time_value(request.submitted_at)},
        {"target_block_id", JsonValue(request.target_block_id.value)},
        {"target_side", side_value(request.target_side)},
    });
}

JsonValue travel_value(const Travel& travel) {
    JsonValue::Array routes;
    routes.reserve(travel.routes.size());
    // The order is kept, so a position in travel.routes is the same position in the emitted array.
    for (std::uint32_t id : travel.routes) routes.emplace_back(id);
    return JsonValue::object({
        {"current_route_index", JsonValue(static_cast<std::uint64_t>(travel.current_route_index))},
        {"end_time", time_value(travel.end_time)},
        {"from", block_end_value(travel.from)},
        {"id", JsonValue(travel.id.value)},
        {"original_request",
         travel.original_request ? travel_request_value(*travel.original_request) : JsonValue(nullptr)},
        {"paused", JsonValue(travel.paused)},
        {"routes", JsonValue(std::move(routes))},
        {"start_time", time_value(travel.start_time)},
        {"to", block_end_value(travel.to)},
    });
}

// Keeps the queue's order; an empty queue gives an empty array, not null.
JsonValue travel_queue_value(const std::vector<TravelRequest>& queue) {
    JsonValue::Array out;
    out.reserve(queue.size());
    for (const TravelRequest& request : queue) out.push_back(travel_request_value(request));
    return JsonValue(std::move(out));
}

// JSON keys are text, so each train number becomes its decimal string. The map yields 2 before 10,
// while sorted as text "10" comes before "2", so entries are to be found by key, not by position.
JsonValue active_travels_value(const std::map<std::uint32_t, Travel>& travels) {
    JsonValue::Object out;
    out.reserve(travels.size());
    for (const auto& [train, travel] : travels) out.emplace_back(std::to_string(train), travel_value(travel));
    return JsonValue::object(std::move(out));
}

// Like the queue, an array in the order of the vector, with each travel in the same form as an
// active one.
JsonValue finished_travels_value(const std::vector<Travel>& history) {
    JsonValue::Array out;
    out.reserve(history.size());
    for (const Travel& travel : history) out.push_back(travel_value(travel));
    return JsonValue(std::move(out));
}

// ---------------------------------------------------------------- arguments

Result<std::optional<BlockSide>> read_block_side_argument(const CommandArgs& args, std::string_view key) {
    return args.get_optional<BlockSide>(key);
}

}  // namespace ferrovanta
