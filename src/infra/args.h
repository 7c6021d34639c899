#pragma once
// Command arguments that are network records. Each reads the argument `key` on
// the value route; a missing or malformed argument gives the complete argument
// error ("invalid args `key` for command `name`: reason"), and the command does
// nothing.

#include <string_view>
#include <vector>

#include "common/result.h"
#include "infra/network_position.h"
#include "infra/point.h"
#include "infra/port_reference.h"
#include "infra/sensor.h"
#include "infra/vendor.h"
#include "commands/command_args.h"

namespace ferrovanta {

// One link a placed piece makes: an existing piece's port and the new piece's port.
struct PlacementConnection {
    PortReference existing;
    PortID port;

    friend constexpr bool operator==(const PlacementConnection&, const PlacementConnection&) = default;
};

// [port reference, port id]: exactly two elements ("a tuple of size 2").
JsonResult<void> json_read(JsonIn& in, PlacementConnection& c);

Result<Point> point_arg(const CommandArgs& args, std::string_view key);
Result<PortReference> port_reference_arg(const CommandArgs& args, std::string_view key);
Result<NetworkPosition> network_position_from_value(const CommandArgs& args, std::string_view key);
Result<SensorAddress> sensor_address_from_value(const CommandArgs& args, std::string_view key);
Result<Vendor> vendor_from_value(const CommandArgs& args, std::string_view key);
// The "connections" of a piece being placed, in the order given.
Result<std::vector<PlacementConnection>> connections_from_value(const CommandArgs& args, std::string_view key);

}  // namespace ferrovanta
