/*
 * Gives stations their common base and builds them by kind. StationKinds::build picks the builder
 * by the index of the configured kind and hands it a context; start_station_worker ties a worker
 * to the stop source of its state.
 */
#include "stations/driver_station.h"

namespace ferrovanta {

// Runs before the members are destroyed, so the flag is already set when worker_ is released;
// worker_ goes before state_, being declared after it.
DriverStation::~DriverStation() { state_->request_stop(); }

std::map<std::string, ConnectionStatus> DriverStation::station_statuses() const {
    return {{state_->id(), state_->status()}};
}

void StationKinds::add(StationKind kind, StationBuilder builder) { builders_[index(kind)] = std::move(builder); }

Result<std::unique_ptr<DriverStation>> StationKinds::build(const CommandStationConfig& config,
                                                         std::shared_ptr<Log> log) const {
    const StationBuilder& builder = builders_[index(station_kind_of(config.kind))];
    // A kind without a builder is a success holding null, not an error.
    if (!builder) return std::unique_ptr<DriverStation>();
    const StationContext context{clock_, threads_, events_, timing_, std::move(log)};
    auto station = builder(config, context);
    if (!station) {
        return Err("cannot start the " + std::string(command_station_kind_name(config.kind)) +
                   " thread: " + station.error());
    }
    return station;
}

std::string station_thread_name(const CommandStationConfig& config) {
    // The order must follow StationKind: index 1 gives "ecos-".
    static constexpr const char* kPrefixes[] = {"z21-", "ecos-", "lenz-"};
    return kPrefixes[config.kind.index()] + config.id;
}

Result<StationWorker> start_station_worker(const DriverState& state, std::function<void(std::stop_token)> body,
                                           const StationContext& context) {
    return StationWorker::start(station_thread_name(state.config), state.stop_source(), std::move(body),
                                context.threads);
}

}  // namespace ferrovanta
