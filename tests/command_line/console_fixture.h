#pragma once
// The console's interpreter on a small layout, with a recording bridge and
// recording operations in its state. The doubles act as the main thread
// would: they take the project lock themselves (a console that still held it
// would hang there) and note every call.
//
//   Main station [a] - turnout [t] - Yard [b]; the turnout's diverging end
//   leads to Yard sidings [c]. Locomotives "BR218" (DCC 3, in train "ICE" on
//   a), "V100" (DCC 12, in train "Cargo" on b), "Spare" (DCC 5, no train).
//   One sensor on each bus; a route table; one queued request.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_setup/main_thread_bridge.h"
#include "command_line/console.h"
#include "command_line/interpreter.h"
#include "command_line/operations.h"
#include "project/shared_project.h"
#include "stations/command_station.h"
#include "support/small_layout.h"

namespace ferrovanta::testing {

// Notes every call and answers what the test set.
class RecordingConsoleBridge final : public MainThreadBridge {
public:
    RecordingConsoleBridge(std::shared_ptr<SharedProject> project, const ConsoleState* state)
        : project_(std::move(project)), state_(state) {}

    std::vector<std::string> calls;
    Result<void> reply;  // of every operation that answers

    Result<void> request_open_project(std::string path) override;
    Result<void> request_execution_mode(std::uint8_t mode) override;
    void request_interaction_mode(std::uint8_t mode) override;
    Result<void> request_switch_actuator(std::uint32_t actuator_id, std::string state) override;
    Result<void> request_locomotive_function(std::uint32_t locomotive_id, std::uint8_t function, bool on) override;

private:
    void note(std::string call);
    std::shared_ptr<SharedProject> project_;
    const ConsoleState* state_;
};

class RecordingConsoleOperations final : public ConsoleOperations {
public:
    explicit RecordingConsoleOperations(const ConsoleState* state) : state_(state) {}

    std::vector<std::string> calls;
    Result<void> reply;
    Result<void, I18nMessage> place_reply;

    Result<void> apply_locomotive_speed(SharedProject& shared, LocomotiveID locomotive, double speed_mms) override;
    Result<void> submit_travel_request(SharedProject& shared, TravelRequestID request) override;
    Result<void, I18nMessage> place_train_at_position(SharedProject& shared, LocomotiveID locomotive,
                                                      NetworkPosition position, bool forward) override;

private:
    void note(SharedProject& shared, std::string call);
    const ConsoleState* state_;
};

// The station's orders as text.
class OrderStation final : public CommandStation {
public:
    mutable std::vector<std::string> orders;
    std::map<std::string, ConnectionStatus> statuses;
    std::map<std::string, TrackPowerState> powers;
    std::map<std::string, std::optional<std::uint8_t>> addresses;
    std::optional<std::set<std::uint16_t>> known;

    void set_power(PowerOrder order) const override;
    void drive_locomotive(std::uint16_t address, std::uint8_t speed, DriveDirection direction,
                          std::uint16_t speed_steps) const override;
    void set_function(std::uint16_t, std::uint8_t, FunctionValue) const override {}
    void set_turnout(std::uint16_t, std::uint32_t, TurnoutOrder) const override {}
    std::map<std::string, ConnectionStatus> station_statuses() const override { return statuses; }
    std::map<std::string, TrackPowerState> track_powers() const override { return powers; }
    std::map<std::string, std::optional<std::uint8_t>> interface_addresses() const override { return addresses; }
    std::optional<std::set<std::uint16_t>> known_locomotive_addresses() const override { return known; }
    std::uint16_t max_accessory_address() const override { return 2048; }
};

// One console line and what it must give, for the tables of the console tests.
struct ConsoleCase {
    std::string line;
    ConsoleOutcome::Kind kind;
    std::string text;
};

// Runs every line in order on `state`, each one's outcome compared exactly.
void expect_console_cases(ConsoleState& state, const std::vector<ConsoleCase>& cases);

class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest();

    ConsoleOutcome run(std::string_view line) { return interpret_console_command(state, line); }
    // The answer's text; a failure when the line gives an error.
    std::string answer(std::string_view line);
    // The error's text; a failure when the line gives an answer.
    std::string error(std::string_view line);
    // With the project locked.
    template <class F>
    decltype(auto) with(F&& f) {
        return shared->with(std::forward<F>(f));
    }

    SmallLayout layout;
    TrackID a, t, b, c;
    // Path 0 of each piece; the turnout's diverging path.
    PathID path_a, path_t, path_b, path_c, path_diverging;
    BlockID main_station, yard, sidings;
    SensorID zeno, rbus, s88, rs;
    LocomotiveID br218, v100, spare;
    std::uint32_t ice = 0, cargo = 0;
    ActuatorID motor;

    std::shared_ptr<SharedProject> shared;
    OrderStation* station = nullptr;
    ConsoleState state;
    std::shared_ptr<RecordingConsoleBridge> bridge;
    std::unique_ptr<RecordingConsoleOperations> operations;
};

}  // namespace ferrovanta::testing
