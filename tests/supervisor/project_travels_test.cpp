// Travels across network changes: every rebuild of the route table carries a
// running travel over to the new ids of its routes, or stops and cancels it
// when one of them is gone, giving back the blocks it held.
#include "supervisor/project_travels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands/block_commands.h"
#include "commands/tracks.h"
#include "project/history.h"
#include "project/project.h"
#include "project/shared_project.h"
#include "services/neighbours.h"
#include "supervisor/routes.h"
#include "support/report_recorder.h"
#include "support/small_layout.h"

namespace ferrovanta::project_travels_test {
namespace {

using nlohmann::json;
using testing::ReportRecorder;
using testing::SmallLayout;

constexpr std::uint32_t kTrain = 7;
constexpr BlockSide S = BlockSide::Start;
constexpr BlockSide E = BlockSide::End;

// A B C D in a row and a spare straight e; train 7 travels in Auto from A's
// far end through B into C, holding A, B and C.
struct Running {
    TrackID a, b, c, d, e;
    PortReference e0, e1, c0;
    BlockID A, B, C, D;
    ReportRecorder reports;
    ProjectNeighbours neighbours;
    std::unique_ptr<SharedProject> shared;
    std::vector<Route> held;  // the travel's routes when it started

    explicit Running(ExecutionMode mode = ExecutionMode::Simulation) {
        SmallLayout l;
        a = l.straight(100), b = l.straight(100), c = l.straight(100), d = l.straight(100), e = l.straight(100);
        l.chain({a, b, c, d});
        e0 = l.end(e, 0), e1 = l.end(e, 1), c0 = l.end(c, 0);
        A = l.block("A", l.end(a, 0), l.end(a, 1));
        B = l.block("B", l.end(b, 0), l.end(b, 1));
        C = l.block("C", l.end(c, 0), l.end(c, 1));
        D = l.block("D", l.end(d, 0), l.end(d, 1));
        Project& p = l.project();
        rebuild_routes(p.infra, *p.listener);
        p.mode = mode;
        p.interaction_mode = InteractionMode::Auto;
        Train t;
        t.id = kTrain;
        t.name = "T7";
        t.target_speed = 80.0;
        (void)p.trains.insert_entity(kTrain, t);
        Travel travel;
        travel.id = TravelID(1);
        travel.from = {A, E};
        travel.to = {C, S};
        for (auto [from, to] : {std::pair{BlockEnd{A, E}, BlockEnd{B, S}}, std::pair{BlockEnd{B, E}, BlockEnd{C, S}}}) {
            for (const auto& [id, r] : p.infra.routes)
                if (r.from == from && r.to == to) {
                    travel.routes.push_back(id);
                    held.push_back(r);
                }
        }
        p.supervisor.active_travels[kTrain] = travel;
        for (BlockID id : {A, B, C}) p.infra.blocks.get(id)->reserved_by = kTrain;
        p.listener = reports.listener();
        shared = std::make_unique<SharedProject>(std::move(p));
    }

    template <class F>
    decltype(auto) with(F&& f) {
        return shared->with(std::forward<F>(f));
    }

    // The routes the travel's ids name now, with their ids cleared.
    std::vector<Route> named(Project& p) const {
        std::vector<Route> out;
        const Travel& travel = p.supervisor.active_travels.at(kTrain);
        for (std::uint32_t id : travel.routes) {
            const Route* r = p.infra.routes.get(id);
            out.push_back(r ? Route{0, r->from, r->to, r->path} : Route{});
        }
        return out;
    }
    std::vector<Route> held_without_ids() const {
        std::vector<Route> out;
        for (const Route& r : held) out.push_back(Route{0, r.from, r.to, r.path});
        return out;
    }
    std::optional<std::uint32_t> reserved(Project& p, BlockID id) const {
        const Block* block = p.infra.blocks.get(id);
        return block ? block->reserved_by : std::nullopt;
    }
};

std::vector<std::uint32_t> ids_of(const json& travel) { return travel.at("routes").get<std::vector<std::uint32_t>>(); }

TEST(TravelsAcrossRebuilds, AnEditThatKeepsTheRoutesAndItsUndoAndRedoCarryTheTravelOn) {
    Running r;
    const std::vector<std::uint32_t> before = r.with([&](Project& p) { return p.supervisor.active_travels.at(kTrain).routes; });
    std::vector<std::uint32_t> seen = before;
    auto carried_on = [&](const std::string& step) {
        SCOPED_TRACE(step);
        r.with([&](Project& p) {
            ASSERT_EQ(p.supervisor.active_travels.count(kTrain), 1u);
            const std::vector<std::uint32_t> now = p.supervisor.active_travels.at(kTrain).routes;
            EXPECT_EQ(r.named(p), r.held_without_ids());
            EXPECT_NE(now, seen);
            EXPECT_EQ(ids_of(r.reports.last_value("travels.active.entities.7")), now);
            for (BlockID id : {r.A, r.B, r.C}) EXPECT_EQ(r.reserved(p, id), kTrain) << id.value;
            EXPECT_EQ(p.trains.get(kTrain)->target_speed, 80.0);
            seen = now;
        });
    };
    // A block on the spare piece: every route comes back under a new id.
    r.with([&](Project& p) { ASSERT_TRUE(create_block_body(p, "E", r.e0, r.e1)); });
    carried_on("new block");
    ASSERT_TRUE(undo(r.neighbours, *r.shared));
    carried_on("undo");
    ASSERT_TRUE(redo(r.neighbours, *r.shared));
    carried_on("redo");
}

TEST(TravelsAcrossRebuilds, AnEditThatRemovesOneOfItsRoutesStopsAndCancelsIt) {
    Running r(ExecutionMode::Normal);
    // Parting B from C takes the travel's second route away.
    r.with([&](Project& p) { disconnect_ports_command(p, r.c0); });
    r.with([&](Project& p) {
        EXPECT_TRUE(p.supervisor.active_travels.empty());
        EXPECT_TRUE(p.supervisor.finished_travels.empty());
        // C is only known from the route that is gone.
        for (BlockID id : {r.A, r.B, r.C}) EXPECT_EQ(r.reserved(p, id), std::nullopt) << id.value;
        EXPECT_EQ(p.trains.get(kTrain)->target_speed, 0.0);
        EXPECT_EQ(p.pending_commands, (std::vector<ExecutionCommand>{SetTrainSpeed{kTrain, 0.0}}));
    });
    const auto paths = r.reports.paths();
    const auto routes = std::find(paths.begin(), paths.end(), "infra.routes.entities");
    ASSERT_NE(routes, paths.end());
    EXPECT_EQ(std::vector<std::string>(routes + 1, paths.end()),
              (std::vector<std::string>{"infra.blocks.entities." + std::to_string(r.A.value),
                                        "infra.blocks.entities." + std::to_string(r.B.value),
                                        "infra.blocks.entities." + std::to_string(r.C.value),
                                        "travels.active.entities.7"}));
    EXPECT_EQ(r.reports.last_value("travels.active.entities.7"), nullptr);
}

}  // namespace
}  // namespace ferrovanta::project_travels_test
