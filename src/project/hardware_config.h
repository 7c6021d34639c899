#pragma once
// The project's configured command stations. Only the first one is ever
// started; the others are kept, validated and written back as they are.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"
#include "commands/command_args.h"
#include "i18n/i18n_message.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

namespace ferrovanta {

struct Z21Station {
    std::string host;
    std::uint16_t port = 0;  // UDP
    bool operator==(const Z21Station&) const = default;
};

struct EcosStation {
    std::string host;
    std::uint16_t port = 0;  // TCP
    bool operator==(const EcosStation&) const = default;
};

struct LenzStation {
    std::string serial_port;
    std::optional<std::uint8_t> xpressnet_address;
    bool operator==(const LenzStation&) const = default;
};

template <>
struct JsonDescription<Z21Station> {
    static constexpr auto record = json_record("Z21", json_field("host", &Z21Station::host),
                                               json_field("port", &Z21Station::port));
};
template <>
struct JsonDescription<EcosStation> {
    static constexpr auto record = json_record("ECoS", json_field("host", &EcosStation::host),
                                               json_field("port", &EcosStation::port));
};
template <>
struct JsonDescription<LenzStation> {
    static constexpr auto record =
        json_record("Lenz", json_field("serial_port", &LenzStation::serial_port),
                    json_field("xpressnet_address", &LenzStation::xpressnet_address, JsonFieldKind::Optional,
                               JsonOmit::WhenEmpty));
};

using CommandStationKind = std::variant<Z21Station, EcosStation, LenzStation>;

// "Z21", "ECoS", "Lenz".
std::string_view command_station_kind_name(const CommandStationKind& kind);

struct CommandStationConfig {
    std::string id;
    CommandStationKind kind;
    bool operator==(const CommandStationConfig&) const = default;
};

inline constexpr const char* kDefaultStationId = "z21";
inline constexpr const char* kDefaultZ21Host = "192.168.0.111";
inline constexpr std::uint16_t kDefaultZ21Port = 21105;

// One Z21 "z21" at 192.168.0.111:21105.
std::vector<CommandStationConfig> default_command_stations();

struct HardwareConfig {
    std::vector<CommandStationConfig> command_stations = default_command_stations();
    bool operator==(const HardwareConfig&) const = default;
};

// The configuration of a new project and of one read without "hardware".
HardwareConfig default_hardware_config();

// The first problem of the list, in list order, as a message for the page:
// "hardware.error.no_station", "hardware.error.duplicate_id" {id},
// "hardware.error.invalid_host" {host}, "hardware.error.invalid_port" {port},
// "hardware.error.invalid_serial_port" {port}, or
// "hardware.error.invalid_xpressnet_address" {address}. Reading never
// validates: a stored file may hold any of these and is used as it is.
std::optional<I18nMessage> validate_hardware_config(const std::vector<CommandStationConfig>& stations);

// ---------------------------------------------------------------- JSON form
// {"command_stations":[{"id":…,"kind":"Z21","host":…,"port":…}, …]}: each
// station one flat object, "xpressnet_address" only when set. Read with the
// keys in any order, "command_stations" missing giving the default list, or
// from [stations].

// A station is one flat object: "id", "kind", then its kind's rows (above).
void json_write(JsonWriter& w, const CommandStationConfig& station);
JsonResult<void> json_read(JsonIn& in, CommandStationConfig& station);
JsonValue json_value(const CommandStationConfig& station);

template <>
struct JsonDescription<HardwareConfig> {
    static constexpr auto record =
        json_record("struct HardwareConfig",
                    json_field("command_stations", &HardwareConfig::command_stations, JsonFieldKind::Defaulted))
            .read_whole();
};
FV_JSON_RECORD(HardwareConfig);
inline void write_hardware_config_json(JsonWriter& w, const HardwareConfig& config) { json_write(w, config); }

// Snapshot text, parsed project value, and the "config" argument of the
// command that stores a configuration (its error is the complete argument error).
Result<HardwareConfig> read_hardware_config(std::string_view text);
Result<HardwareConfig> hardware_config_from_value(const JsonValue& v);
Result<HardwareConfig> parse_hardware_config_arg(const CommandArgs& args);

// The "hardware" change pushed to the page.
JsonValue hardware_config_to_value(const HardwareConfig& config);

}  // namespace ferrovanta
