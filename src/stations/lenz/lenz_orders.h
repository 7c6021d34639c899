#pragma once
// What the Lenz worker sends: the orders waiting in the station's queues and
// what each request waits for once it is written.

#include <cstdint>
#include <variant>
#include <vector>

#include "stations/command_station.h"

namespace ferrovanta::lenz {

struct ExpectNothing {
    bool operator==(const ExpectNothing&) const = default;
};
struct ExpectStatus {
    bool operator==(const ExpectStatus&) const = default;
};
struct ExpectFeedback {
    bool operator==(const ExpectFeedback&) const = default;
};
// The state read of function groups 0 to 2 of a locomotive.
struct ExpectLocoInfo {
    std::uint16_t address;
    bool operator==(const ExpectLocoInfo&) const = default;
};
// The state read of function groups 3 and 4 (F13 to F28).
struct ExpectFunctionStatus {
    std::uint16_t address;
    bool operator==(const ExpectFunctionStatus&) const = default;
};
struct ExpectInterfaceAddress {
    bool operator==(const ExpectInterfaceAddress&) const = default;
};

using ReplyExpectation = std::variant<ExpectNothing, ExpectStatus, ExpectFeedback, ExpectLocoInfo,
                                      ExpectFunctionStatus, ExpectInterfaceAddress>;

using Message = std::vector<std::uint8_t>;

// One XpressNet message with its check byte, sent once its turn comes.
struct Send {
    Message message;
    ReplyExpectation expectation;
    bool operator==(const Send&) const = default;
};
// A request the interface refused for a passing reason, written again.
struct Resend {
    std::uint8_t attempt;  // 2 or 3
    Message message;
    ReplyExpectation expectation;
    bool operator==(const Resend&) const = default;
};
// One decoder function; the worker turns it into a function-group command
// once it knows the group's other functions.
struct SetFunction {
    std::uint8_t index;
    FunctionValue value;
    std::uint16_t address;
    bool operator==(const SetFunction&) const = default;
};

using LenzOrder = std::variant<Send, Resend, SetFunction>;

}  // namespace ferrovanta::lenz
