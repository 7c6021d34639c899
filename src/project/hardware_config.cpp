/*
 * Supplies the default command station list, checks a list before use and converts it to and from
 * JSON. Validation stops at the first problem and returns it as a translatable message, while the
 * reading functions accept any values that fit the types. The station kind is a variant whose
 * position decides the name written, the name recognised and the struct read, so those three
 * orders have to agree.
 */
#include "project/hardware_config.h"

#include <array>
#include <charconv>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "json/record_json.h"

namespace ferrovanta {

// Goes by position in the CommandStationKind variant; reordering the variant without changing this
// switch would write stations under the wrong name.
std::string_view command_station_kind_name(const CommandStationKind& kind) {
    switch (kind.index()) {
        case 0: return "Z21";
        case 1: return "ECoS";
        default: return "Lenz";
    }
}

std::vector<CommandStationConfig> default_command_stations() {
    return {CommandStationConfig{kDefaultStationId, Z21Station{kDefaultZ21Host, kDefaultZ21Port}}};
}

HardwareConfig default_hardware_config() { return HardwareConfig{default_command_stations()}; }

// ---------------------------------------------------------------- validation

namespace {

// Unicode White_Space, so a no-break or ideographic space pasted into a
// field is caught like a plain blank. Bytes that are not UTF-8 are not space.
bool is_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

bool has_space_anywhere(std::string_view s) {
    const auto n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        // Advances i past a whole code point, and gives a negative c for ill-formed bytes, which
        // is_space turns down.
        U8_NEXT(s.data(), i, n, c);
        if (is_space(c)) return true;
    }
    return false;
}

// True for empty text, which is how check_station refuses an empty serial port.
bool is_all_space(std::string_view s) {
    const auto n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        if (!is_space(c)) return false;
    }
    return true;
}

// Whether trimming would change the text: white space at either end.
bool has_space_at_an_end(std::string_view s) {
    // Both macros below read a byte without checking for an empty range, so empty text has to
    // leave here.
    if (s.empty()) return false;
    const auto n = static_cast<std::int32_t>(s.size());
    std::int32_t i = 0;
    UChar32 first;
    U8_NEXT(s.data(), i, n, first);
    std::int32_t j = n;
    UChar32 last;
    // Steps back from the end to the start of the last code point, so a multi-byte space there is
    // seen whole. With a single character, first and last are the same one.
    U8_PREV(s.data(), 0, j, last);
    return is_space(first) || is_space(last);
}

std::string decimal_text(unsigned v) {
    // Eight digits are ample for the only caller, whose 8-bit address has at most three.
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::optional<I18nMessage> check_network_station(const std::string& host, std::uint16_t port) {
    if (host.empty() || has_space_anywhere(host)) return I18nMessage("hardware.error.invalid_host", {{"host", host}});
    // The host is tested first, so a station with both faults reports the host. Zero is the only
    // port refused, hence the fixed text in the message.
    if (port == 0) return I18nMessage("hardware.error.invalid_port", {{"port", "0"}});
    return std::nullopt;
}

std::optional<I18nMessage> check_station(const CommandStationKind& kind) {
    if (const auto* z21 = std::get_if<Z21Station>(&kind)) return check_network_station(z21->host, z21->port);
    if (const auto* ecos = std::get_if<EcosStation>(&kind)) return check_network_station(ecos->host, ecos->port);
    const LenzStation& lenz = std::get<LenzStation>(kind);
    // Blanks inside a port name are fine; at its ends they are a typing slip.
    if (is_all_space(lenz.serial_port) || has_space_at_an_end(lenz.serial_port))
        return I18nMessage("hardware.error.invalid_serial_port", {{"port", lenz.serial_port}});
    // An absent address passes; of the set ones, 1 and 31 are accepted while 0 and 32 are refused.
    if (lenz.xpressnet_address && (*lenz.xpressnet_address < 1 || *lenz.xpressnet_address > 31))
        return I18nMessage("hardware.error.invalid_xpressnet_address",
                           {{"address", decimal_text(*lenz.xpressnet_address)}});
    return std::nullopt;
}

}  // namespace

// Each station is compared with the earlier ones before its own fields are checked. With ids a, b,
// a and a bad host in b, the host is reported, because the walk stops at b before it reaches the
// second a.
std::optional<I18nMessage> validate_hardware_config(const std::vector<CommandStationConfig>& stations) {
    if (stations.empty()) return I18nMessage("hardware.error.no_station");
    for (std::size_t i = 0; i < stations.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (stations[j].id == stations[i].id)
                return I18nMessage("hardware.error.duplicate_id", {{"id", stations[i].id}});
        }
        if (auto problem = check_station(stations[i].kind)) return problem;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- JSON form

namespace {

// The order must match the cases in json_read, which receives a position in this list.
constexpr std::array<std::string_view, 3> kStationKindNames = {"Z21", "ECoS", "Lenz"};

// A station's members as read: "id", then its kind's rows.
template <class Station>
constexpr auto station_fields() {
    constexpr auto rows = JsonDescription<Station>::record.fields();
    // One slot longer than the kind's rows, with "id" in front. For a Z21 station that makes id 0,
    // host 1 and port 2.
    std::array<JsonField, rows.size() + 1> out{JsonField{"id"}};
    for (std::size_t i = 0; i < rows.size(); ++i) out[i + 1] = rows[i];
    return out;
}
template <class Station>
constexpr auto kStationFields = station_fields<Station>();
template <class Station>
constexpr JsonRecordSpec kStationSpec{"struct CommandStationConfig", kStationFields<Station>, false};

template <class Station>
JsonResult<void> read_station(JsonIn& in, CommandStationConfig& out) {
    Station st;
    FV_JSON_TRY(in.read_record(kStationSpec<Station>, [&](JsonIn& f, std::size_t field) -> JsonResult<void> {
        if (field == 0) return f.read(out.id);
        // Takes off the slot used by "id": field 1, the host of a Z21 station, is row 0 of its
        // description.
        return record_detail::read_row(f, st, field - 1, record_detail::Rows<Station>{});
    }));
    // Assigned only once the whole record has been read, so a failure leaves the old kind in
    // place; the id is read straight into out and may already have changed.
    out.kind = std::move(st);
    return {};
}

}  // namespace

void json_write(JsonWriter& w, const CommandStationConfig& station) {
    w.begin_object();
    w.field_string("id", station.id);
    w.field_string("kind", command_station_kind_name(station.kind));
    std::visit([&](const auto& st) { write_described_fields(w, st); }, station.kind);
    w.end_object();
}

JsonValue json_value(const CommandStationConfig& station) {
    // The kind's rows create the object, and the two members common to all stations are then set
    // on it.
    JsonValue out = std::visit([](const auto& st) { return described_value(st); }, station.kind);
    out.set("id", JsonValue(station.id));
    out.set("kind", JsonValue(command_station_kind_name(station.kind)));
    return out;
}

JsonResult<void> json_read(JsonIn& in, CommandStationConfig& station) {
    // One flat object with "kind" anywhere among its keys; unlike most records
    // a station has no positional form.
    if (in.peek() == JsonPeek::Array)
        return Err(in.custom_error(json_error::invalid_type("sequence", "struct CommandStationConfig")));
    return in.read_tagged("kind", "struct CommandStationConfig", kStationKindNames,
                          [&](JsonIn& in, std::size_t kind) -> JsonResult<void> {
                              // Position 2, Lenz, is handled by the default case, so a fourth kind
                              // needs a case of its own as well as a name in the list.
                              switch (kind) {
                                  case 0: return read_station<Z21Station>(in, station);
                                  case 1: return read_station<EcosStation>(in, station);
                                  default: return read_station<LenzStation>(in, station);
                              }
                          });
}

FV_JSON_RECORD_CODEC(HardwareConfig)

Result<HardwareConfig> read_hardware_config(std::string_view text) { return from_json_text<HardwareConfig>(text); }

Result<HardwareConfig> hardware_config_from_value(const JsonValue& v) { return from_json_value<HardwareConfig>(v); }

Result<HardwareConfig> parse_hardware_config_arg(const CommandArgs& args) { return args.get<HardwareConfig>("config"); }

JsonValue hardware_config_to_value(const HardwareConfig& config) { return json_value(config); }

}  // namespace ferrovanta
