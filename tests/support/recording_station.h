#pragma once
// Test station kinds. A recording kind whose stations write what happens to
// them (built, worker running with its thread name, stopped, orders) into one
// journal shared by every station it builds; and a fixed station that answers
// its queries with values the test sets.

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stations/driver_station.h"

namespace ferrovanta::testing {

class StationJournal {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        cv_.notify_all();
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Waits (really, up to 20 s) until `line` has been written `times` times.
    bool await(const std::string& line, std::size_t times = 1) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            std::size_t seen = 0;
            for (const auto& l : lines_) {
                if (l == line) ++seen;
            }
            return seen >= times;
        });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

// Where a recording station writes its lines.
using StationNote = std::function<void(std::string)>;

class RecordingStation final : public DriverStation {
public:
    RecordingStation(std::shared_ptr<DriverState> state, StationWorker worker, StationNote note)
        : DriverStation(std::move(state), std::move(worker)), note_(std::move(note)) {}
    ~RecordingStation() override { note_("stop " + state().id()); }

    void set_power(PowerOrder order) const override {
        note_("set_power " + state().id() + (order == PowerOrder::On ? " on" : " off"));
    }
    void drive_locomotive(std::uint16_t, std::uint8_t, DriveDirection, std::uint16_t) const override {}
    void set_function(std::uint16_t, std::uint8_t, FunctionValue) const override {}
    void set_turnout(std::uint16_t, std::uint32_t, TurnoutOrder) const override {}
    std::map<std::string, TrackPowerState> track_powers() const override { return {}; }
    std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const override { return {}; }
    std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const override { return std::nullopt; }
    std::uint16_t max_accessory_address() const override { return 2048; }

private:
    StationNote note_;
};

// Writes "build <id>" when it builds; the worker writes "run <id> <thread
// name>" once past the gate, then waits for its stop and writes "end <id>".
inline StationBuilder recording_station_builder(StationNote note) {
    return [note](const CommandStationConfig& config,
                  const StationContext& context) -> Result<std::unique_ptr<DriverStation>> {
        note("build " + config.id);
        auto state = std::make_shared<DriverState>(config, context.clock, context.events, context.timing);
        auto worker = start_station_worker(
            *state,
            [state, note](std::stop_token stop) {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                note("run " + state->id() + " " + name);
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock lock(m);
                cv.wait(lock, stop, [] { return false; });
                note("end " + state->id());
            },
            context);
        if (!worker) return Err(worker.error());
        return std::unique_ptr<DriverStation>(std::make_unique<RecordingStation>(state, std::move(*worker), note));
    };
}

inline StationBuilder recording_station_builder(std::shared_ptr<StationJournal> journal) {
    return recording_station_builder([journal](std::string line) { journal->add(std::move(line)); });
}

// The same builder for every kind.
inline void add_recording_kinds(StationKinds& kinds, const StationNote& note) {
    for (StationKind kind : {StationKind::Z21, StationKind::ECoS, StationKind::Lenz})
        kinds.add(kind, recording_station_builder(note));
}

// A launcher that cannot make threads, as a system out of them would.
class FailingThreadLauncher final : public ThreadLauncher {
public:
    Result<std::jthread> launch(std::function<void()>) override { return Err("Resource temporarily unavailable"); }
};

// Queries answer what the test put in; power orders are counted and the
// other orders written as lines: "drive 3 18 forward 28", "function 3 0 On",
// "turnout 5 1 on".
class FixedStation final : public CommandStation {
public:
    std::map<std::string, ConnectionStatus> statuses;
    std::map<std::string, TrackPowerState> powers;
    std::map<std::string, std::optional<std::uint8_t>> addresses;
    std::optional<std::set<std::uint16_t>> known;
    std::uint16_t max_address = 1024;
    mutable std::vector<PowerOrder> power_orders;
    mutable std::vector<std::string> orders;

    void set_power(PowerOrder order) const override { power_orders.push_back(order); }
    void drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                          std::uint16_t speed_steps) const override {
        orders.push_back("drive " + std::to_string(address) + " " + std::to_string(speed) +
                         (direction == DriveDirection::Forward ? " forward " : " reverse ") +
                         std::to_string(speed_steps));
    }
    void set_function(std::uint16_t address, std::uint8_t index, FunctionValue value) const override {
        orders.push_back("function " + std::to_string(address) + " " + std::to_string(index) + " " +
                         std::string(function_value_name(value)));
    }
    void set_turnout(std::uint16_t address, std::uint32_t output, TurnoutOrder order) const override {
        orders.push_back("turnout " + std::to_string(address) + " " + std::to_string(output) +
                         (order == TurnoutOrder::Activate ? " on" : " off"));
    }
    std::map<std::string, ConnectionStatus> station_statuses() const override { return statuses; }
    std::map<std::string, TrackPowerState> track_powers() const override { return powers; }
    std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const override { return addresses; }
    std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const override { return known; }
    std::uint16_t max_accessory_address() const override { return max_address; }
};

}  // namespace ferrovanta::testing
