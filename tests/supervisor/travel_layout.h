#pragma once
// The layout the automatic-running tests drive trains on: three blocks in a
// line and a turnout between B and C whose diverging track is a block of its
// own, so that a train in C reaches D only by turning back in B.
//
//   a (300) - b (300) - t - c (300)
//                        \- s (300)
//
// (Straights of 220 mm instead are built-in pieces: such a layout survives a
// save and a load.)
// Blocks "A" over a, "B" over b, "C" over c and "D" over s; the turnout
// (straight towards c, thrown towards s) is in no block. Train 0 "Train 1"
// (one 80 mm locomotive) stands with its head at a@200, heading for b. The
// routes are built, reports go to `reports` and travel times to `clock`.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "execution/execution_command.h"
#include "network/occupancy.h"
#include "rolling/footprint.h"
#include "supervisor/queue.h"
#include "supervisor/routes.h"
#include "supervisor/supervisor.h"
#include "support/manual_clock.h"
#include "support/report_recorder.h"
#include "support/small_layout.h"

namespace ferrovanta {

inline void PrintTo(const I18nMessage& m, std::ostream* os) {
    *os << m.key;
    for (const auto& [name, value] : m.params) *os << " " << name << "=" << value;
}

}  // namespace ferrovanta

namespace ferrovanta::testing {

struct TravelLayout {
    SmallLayout l;
    TrackID a, b, t, c, s;
    BlockID A, B, C, D;
    LocomotiveID loco;
    std::uint32_t train = 0;
    ActuatorID motor;
    ReportRecorder reports;
    ManualClock clock;

    double len;

    explicit TravelLayout(const std::string& turnout_state = "Straight", double length_mm = 300) : len(length_mm) {
        a = l.straight(len), b = l.straight(len), t = l.turnout(turnout_state), c = l.straight(len);
        s = l.straight(len);
        l.chain({a, b, t, c});
        l.join(l.end(t, 2), l.end(s, 0));
        A = l.block("A", l.end(a, 0), l.end(a, 1));
        B = l.block("B", l.end(b, 0), l.end(b, 1));
        C = l.block("C", l.end(c, 0), l.end(c, 1));
        D = l.block("D", l.end(s, 0), l.end(s, 1));
        for (const auto& [id, actuator] : l.infra().actuators) motor = id;
        loco = l.locomotive(80);
        train = l.train({LocomotiveVehicle{loco}}, l.at(a, 200));
        NullEventListener quiet;
        rebuild_routes(l.infra(), quiet);
        l.project().listener = reports.listener();
    }

    Project& p() { return l.project(); }
    Infrastructure& infra() { return l.infra(); }
    Supervisor& sv() { return l.project().supervisor; }
    EventListener& listener() { return *l.project().listener; }
    Log& log() { return *l.project().log; }
    Block& block(BlockID id) { return *l.infra().blocks.get(id); }
    Train& record(std::uint32_t id) { return l.train_record(id); }
    Train& record() { return l.train_record(train); }

    std::uint32_t route(BlockID from, BlockSide fs, BlockID to, BlockSide ts) {
        for (const auto& [id, r] : l.infra().routes)
            if (r.from == BlockEnd{from, fs} && r.to == BlockEnd{to, ts}) return id;
        ADD_FAILURE() << "no route from block " << from.value << " to block " << to.value;
        return 0;
    }

    // Another train of one locomotive of `length_mm`, head at `head`.
    std::uint32_t add_train(NetworkPosition head, double length_mm = 80, bool forward = true) {
        return l.train({LocomotiveVehicle{l.locomotive(length_mm)}}, head, forward);
    }
    void refresh_footprint(std::uint32_t id) { refresh_train_footprint(record(id), infra(), p().locomotives); }

    // Registers and queues a request as the travel commands do.
    TravelRequestID request(std::uint32_t train_id, BlockID target, std::optional<BlockSide> target_side = {},
                            std::optional<BlockSide> exit_side = {}) {
        const TravelRequestID id = register_travel_request(sv(), train_id, exit_side, target, target_side);
        NullEventListener quiet;
        enqueue_travel_request(sv(), sv().requests.at(id), quiet, clock);
        return id;
    }

    void reserve(BlockID id, std::optional<std::uint32_t> by, bool occupied = false) {
        block(id).reserved_by = by;
        block(id).occupied = occupied;
    }
    std::vector<std::optional<std::uint32_t>> reservations() {
        return {block(A).reserved_by, block(B).reserved_by, block(C).reserved_by, block(D).reserved_by};
    }

    // The instant the clock stands at, as travel records write it.
    std::string now_text() { return format_utc_time(utc_now(clock)); }
};

// Orders as short texts: "speed <train> <mm/s>", "switch <actuator> <state>",
// "function".
inline std::vector<std::string> describe(const std::vector<ExecutionCommand>& orders) {
    std::vector<std::string> out;
    for (const ExecutionCommand& order : orders) {
        if (const auto* speed = std::get_if<SetTrainSpeed>(&order)) {
            out.push_back(fmt::format("speed {} {}", speed->train_id, speed->speed));
        } else if (const auto* sw = std::get_if<SwitchActuator>(&order)) {
            out.push_back(fmt::format("switch {} {}", sw->actuator_id.value, sw->state));
        } else {
            out.push_back("function");
        }
    }
    return out;
}

}  // namespace ferrovanta::testing
