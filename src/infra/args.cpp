/*
 * Gives typed access to command arguments: each helper fixes the type for CommandArgs::get and
 * hands its result, value or error, straight to the caller. It also reads a PlacementConnection
 * from a pair.
 */
#include "infra/args.h"

namespace ferrovanta {

JsonResult<void> json_read(JsonIn& in, PlacementConnection& c) {
    // Position alone picks the member: the first element fills `existing`, the second `port`.
    // Swapping the branches would change the accepted JSON.
    return in.read_tuple(2, "a tuple of size 2", [&](JsonIn& e, std::size_t i) -> JsonResult<void> {
        if (i == 0) return e.read(c.existing);
        return e.read(c.port);
    });
}

Result<Point> point_arg(const CommandArgs& args, std::string_view key) { return args.get<Point>(key); }

Result<PortReference> port_reference_arg(const CommandArgs& args, std::string_view key) {
    return args.get<PortReference>(key);
}

Result<NetworkPosition> network_position_from_value(const CommandArgs& args, std::string_view key) {
    return args.get<NetworkPosition>(key);
}

Result<SensorAddress> sensor_address_from_value(const CommandArgs& args, std::string_view key) {
    return args.get<SensorAddress>(key);
}

Result<Vendor> vendor_from_value(const CommandArgs& args, std::string_view key) { return args.get<Vendor>(key); }

Result<std::vector<PlacementConnection>> connections_from_value(const CommandArgs& args, std::string_view key) {
    return args.get<std::vector<PlacementConnection>>(key);
}

}  // namespace ferrovanta
