// The audit and the repair of stale ports through the headless program: a
// load that replies its issues, the audit's reply, log entries and event, the
// repair's count, what it rewrote and what it left, and a clean project.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "catalog/track_catalog.h"
#include "project/project.h"
#include "support/headless_program.h"
#include "support/page_records.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::connectivity_audit_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeadlessProgram;
using testing::end_json;
using testing::page_links;
using testing::ProgramEvent;
using testing::SmallLayout;

// The log entries of one key since the program started, as (severity, params).
json logged(HeadlessProgram& program, const std::string& key) {
    json out = json::array();
    for (const json& entry : json::parse(program.invoke("get_log_history").body)) {
        if (entry["key"] == key) out.push_back({entry["severity"], entry["params"]});
    }
    return out;
}

// Three stale ports on straights whose ends are A (first in the piece) and B:
// port 5 of `loose`, the only port it uses, held by a joint; port 7 of
// `limited`, the Start limit of block "Yard"; and port 5 of `crowded`, whose
// A end is joined too, so 5 would land on A and stays.
struct StaleLayout {
    StaleLayout() {
        loose = l.straight(100);
        limited = l.straight(100);
        crowded = l.straight(100);
        other = l.straight(100);
        j_loose = l.join({loose, PortID(5)}, l.end(other, 0));
        j_crowded = l.join({crowded, PortID(5)}, l.end(other, 1));
        j_crowded_a = l.join(l.end(crowded, 0), l.end(limited, 1));
        (void)l.block("Yard", {limited, PortID(7)}, l.end(limited, 1));
        file = data.path() / "stale.fvx";
        l.save(file);
    }

    PortID first_free(TrackID t) const {
        const PortReference a = l.end(t, 0), b = l.end(t, 1);
        return std::min(a.port, b.port);
    }
    json issue(std::uint32_t id, TrackID t, std::uint64_t port, PortID suggestion, const std::string& head) {
        return {{"id", id},
                {"track_id", t.value},
                {"port_id", port},
                {"suggested_port_id", suggestion.value},
                {"message", head + "Port " + std::to_string(port) + " not found on track " + std::to_string(t.value) +
                                " (reference " + l.infra().tracks.get(t)->reference + ")"}};
    }

    testing::TempDir data;
    SmallLayout l;
    TrackID loose, limited, crowded, other;
    std::uint32_t j_loose = 0, j_crowded = 0, j_crowded_a = 0;
    fs::path file;
};

TEST(ConnectivityAuditProgram, ListRepairAndListAgain) {
    StaleLayout k;
    const json crowded_issue = k.issue(k.j_crowded, k.crowded, 5, k.l.end(k.crowded, 1).port, "Connection: ");
    const json issues = json::array({
        k.issue(k.j_loose, k.loose, 5, k.first_free(k.loose), "Connection: "),
        crowded_issue,
        k.issue(4294967295u, k.limited, 7, k.l.end(k.limited, 0).port, "Block 'Yard' boundary: "),
    });
    auto messages = [](const json& list) {
        json out = json::array();
        for (const json& issue : list) out.push_back({"Error", {{"message", issue["message"]}}});
        return out;
    };

    HeadlessProgram program(k.data.path());
    ASSERT_TRUE(program.ready());
    const auto loaded = program.invoke("load_project", json{{"path", k.file.string()}});
    EXPECT_EQ(json::parse(loaded.body), issues);
    EXPECT_EQ(logged(program, "log.infrastructure.connectivity_issue"), messages(issues));
    (void)program.events();

    const auto audited = program.invoke("audit_infrastructure");
    EXPECT_EQ(json::parse(audited.body), issues);
    EXPECT_EQ(program.events(), (std::vector<ProgramEvent>{{"infra.connectivityIssues", issues}}));
    json twice = messages(issues);
    for (const json& m : messages(issues)) twice.push_back(m);
    EXPECT_EQ(logged(program, "log.infrastructure.connectivity_issue"), twice);
    EXPECT_EQ(program.undo_item(), "");
    EXPECT_EQ(program.title(), "Ferrovanta - stale.fvx");

    // 5 of `loose` takes A, 7 of `limited` takes its A; `crowded` keeps 5.
    const auto repaired = program.invoke("apply_infrastructure_fix");
    EXPECT_EQ(repaired.status, 200);
    EXPECT_EQ(repaired.body, "2");
    EXPECT_EQ(logged(program, "log.infrastructure.repaired"), json::array({{"Info", {{"count", "2"}}}}));
    const json joints = page_links({{k.l.end(k.loose, 0), k.l.end(k.other, 0)},
                               {{k.crowded, PortID(5)}, k.l.end(k.other, 1)},
                               {k.l.end(k.crowded, 0), k.l.end(k.limited, 1)}});
    const auto events = program.events();
    const auto connections = std::find_if(events.begin(), events.end(),
                                          [](const ProgramEvent& e) { return e.first == "infra.connections"; });
    ASSERT_NE(connections, events.end());
    // Compared as sets: the page does not depend on the order of the list.
    std::vector<json> reported(connections->second.begin(), connections->second.end());
    std::vector<json> expected(joints.begin(), joints.end());
    std::sort(reported.begin(), reported.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const ProgramEvent& e) { return e.first == "infra.connectivityIssues"; }),
              0);
    EXPECT_EQ(json::parse(program.invoke("get_all_connections").body), joints);
    const json blocks = json::parse(program.invoke("get_all_blocks").body);
    EXPECT_EQ(blocks[0]["from"], end_json(k.l.end(k.limited, 0)));
    EXPECT_EQ(program.undo_item(), "");
    EXPECT_EQ(program.title(), "Ferrovanta - stale.fvx*");

    EXPECT_EQ(json::parse(program.invoke("audit_infrastructure").body), json::array({crowded_issue}));
    const auto again = program.invoke("apply_infrastructure_fix");
    EXPECT_EQ(again.body, "0");
    EXPECT_EQ(logged(program, "log.infrastructure.no_issues"), json::array({{"Info", json::object()}}));
}

TEST(ConnectivityAuditProgram, ACleanProjectStaysClean) {
    testing::TempDir data;
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100);
    l.chain({a, b});
    (void)l.block("Main", l.end(a, 0), l.end(b, 1));
    const fs::path file = data.path() / "clean.fvx";
    l.save(file);

    HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    EXPECT_EQ(program.invoke("load_project", json{{"path", file.string()}}).body, "[]");
    (void)program.events();
    EXPECT_EQ(program.invoke("audit_infrastructure").body, "[]");
    EXPECT_EQ(program.events(), (std::vector<ProgramEvent>{{"infra.connectivityIssues", json::array()}}));
    EXPECT_EQ(logged(program, "log.infrastructure.connectivity_issue"), json::array());
    EXPECT_EQ(program.invoke("apply_infrastructure_fix").body, "0");
    EXPECT_EQ(program.events(), std::vector<ProgramEvent>{});
    EXPECT_EQ(logged(program, "log.infrastructure.no_issues"), json::array({{"Info", json::object()}}));
    EXPECT_EQ(program.undo_item(), "");
    EXPECT_EQ(program.title(), "Ferrovanta - clean.fvx");
}

}  // namespace
}  // namespace ferrovanta::connectivity_audit_program_test
