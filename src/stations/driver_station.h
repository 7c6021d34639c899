#pragma once
// The common base of the real stations: the shared driver state, the worker
// that serves it, and the queries every driver answers the same way. Each
// station kind registers one builder; a restart asks the builder of the
// configured kind for a station whose worker waits at its gate.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "project/hardware_config.h"
#include "stations/command_station.h"
#include "stations/driver_state.h"
#include "stations/sensor_event.h"
#include "stations/station_worker.h"

namespace ferrovanta {

class DriverStation : public CommandStation {
public:
    // Releasing the station stops it: a driver's own destructor does its stop
    // work (a logoff, closing its connection); this one then sets the stop
    // flag and waits for the worker to end.
    ~DriverStation() override;

    // Lets the worker run. Called once the station it replaces has stopped.
    void open_gate() { worker_.open_gate(); }

    // {id: status}, by the state's clock.
    std::map<std::string, ConnectionStatus> station_statuses() const override;

    const DriverState& state() const { return *state_; }

protected:
    DriverStation(std::shared_ptr<DriverState> state, StationWorker worker)
        : state_(std::move(state)), worker_(std::move(worker)) {}

private:
    std::shared_ptr<DriverState> state_;
    StationWorker worker_;
};

// The numbers of the configured kinds: Z21 0, ECoS 1, Lenz 2.
enum class StationKind : std::uint8_t { Z21 = 0, ECoS = 1, Lenz = 2 };
inline StationKind station_kind_of(const CommandStationKind& kind) { return StationKind(kind.index()); }

// What a builder is given beside the configured station.
struct StationContext {
    Clock& clock;
    ThreadLauncher& threads;
    // The station's own copy of the hardware event channel, when there is one.
    std::optional<SensorEventSender> events;
    DriverTiming timing;
    // The log the driver writes to; null: one of its own.
    std::shared_ptr<Log> log;
};

// Builds the driver's state and its worker, waiting at its gate. Fails only
// when the thread cannot be made, with the system's text.
using StationBuilder =
    std::function<Result<std::unique_ptr<DriverStation>>(const CommandStationConfig&, const StationContext&)>;

// The builders of the station kinds the program has drivers for, with what
// they are built from.
class StationKinds {
public:
    explicit StationKinds(Clock& clock = system_clock(), ThreadLauncher& threads = system_thread_launcher())
        : clock_(clock), threads_(threads) {}

    // One builder per kind; a second one for the same kind replaces the first.
    void add(StationKind kind, StationBuilder builder);
    bool has(StationKind kind) const { return static_cast<bool>(builders_[index(kind)]); }

    // Every station built afterwards gets a copy.
    void set_event_sender(std::optional<SensorEventSender> sender) { events_ = std::move(sender); }
    void set_timing(DriverTiming timing) { timing_ = timing; }

    // The station of `config` with its worker at the gate; null when its kind
    // has no builder. The error is the one to log: "cannot start the Z21
    // thread: " followed by the system's text.
    Result<std::unique_ptr<DriverStation>> build(const CommandStationConfig& config,
                                                 std::shared_ptr<Log> log = nullptr) const;

private:
    static std::size_t index(StationKind kind) { return static_cast<std::size_t>(kind); }

    Clock& clock_;
    ThreadLauncher& threads_;
    std::optional<SensorEventSender> events_;
    DriverTiming timing_;
    std::array<StationBuilder, 3> builders_;
};

// "z21-", "ecos-" or "lenz-" and the station id (the system keeps 15 bytes).
std::string station_thread_name(const CommandStationConfig& config);

// For builders: the worker of `state`, named after its station, stopped by
// its stop flag, made by the context's launcher.
Result<StationWorker> start_station_worker(const DriverState& state, std::function<void(std::stop_token)> body,
                                           const StationContext& context);

}  // namespace ferrovanta
