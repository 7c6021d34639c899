// Joining and parting track ends through the headless program, on a small
// layout saved as a project file and opened afresh for every case: each
// case's reply, the events the page receives, the Undo item of the Edit menu
// and the title's "*".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "project/project.h"
#include "project/project_file.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::joints_program_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::SmallLayout;

using Event = testing::ProgramEvent;
using Program = testing::HeadlessProgram;

// The index i picks an end of the piece, but what is written is the port value the layout gives
// that end, so the cases do not assume that index and port are the same number.
json end_json(const SmallLayout& l, TrackID t, std::size_t i) {
    return json{{"track", t.value}, {"port", l.end(t, i).port.value}};
}

// The connections list as the page receives it: ordered by end (track, then port).
json links(std::vector<std::pair<json, json>> pairs) {
    // Both numbers are taken out as a pair because comparing the JSON objects themselves would go
    // by key name, and "port" would then rank before "track".
    auto key = [](const json& end) {
        return std::pair{end["track"].get<std::uint64_t>(), end["port"].get<std::uint64_t>()};
    };
    std::sort(pairs.begin(), pairs.end(), [&](const auto& x, const auto& y) { return key(x.first) < key(y.first); });
    json out = json::array();
    for (const auto& [end, partner] : pairs) out.push_back(json::array({end, partner}));
    return out;
}

// One row of the table below, run against a freshly loaded file. An empty reply means that the
// body is not compared.
struct Case {
    std::string name;
    std::string command;
    json args;
    int status;
    std::string reply;  // exact text
    std::vector<Event> events;
    std::string undo;  // the Undo item's label, "" when disabled
    bool dirty;
};

// The file is written once and loaded again before each row, so a row may break or add joints
// without touching the next one. Rows differ only in data; the loop at the end does the checking.
TEST(JointsProgram, JoinPartAndList) {
    testing::TempDir data;
    // a - b joined, c loose.
    SmallLayout l;
    const TrackID a = l.straight(100), b = l.straight(100), c = l.straight(100);
    // Leaves exactly one joint, from a's end 1 to b's end 0, so a0, b1 and c0 are open ends for
    // the cases to use.
    l.join(l.end(a, 1), l.end(b, 0));
    std::string text;
    ASSERT_TRUE(write_project_json_pretty(l.project(), text));
    const fs::path file = data.path() / "joints.fvx";
    testing::write_file(file, text);
    Program program(data.path());
    ASSERT_TRUE(program.ready());

    const json a0 = end_json(l, a, 0), a1 = end_json(l, a, 1), b0 = end_json(l, b, 0), b1 = end_json(l, b, 1),
               c0 = end_json(l, c, 0);
    const json no_blocks = json::object();
    const Event open_table{"infra.trackToBlock", no_blocks};
    const Event none{"infra.connections", json::array()};
    // One joint is two entries, one seen from each end.
    const json a_b = links({{a1, b0}, {b0, a1}});
    // Joining b0 to c0 while b0 still holds a1 gives four events: the table and an empty list for
    // the parting, then the table and the new list. An end joined to itself is listed once, not
    // twice.
    const std::vector<Case> cases = {
        {"joining an end joined elsewhere parts it first", "connect_ports", {{"a", b0}, {"b", c0}}, 200, "null",
         {open_table, none, open_table,
          {"infra.connections", links({{b0, c0}, {c0, b0}})}},
         "Undo Connect Tracks", true},
        {"an end joined to itself", "connect_ports", {{"a", b1}, {"b", b1}}, 200, "null",
         {open_table, {"infra.connections", links({{a1, b0}, {b0, a1}, {b1, b1}})}},
         "Undo Connect Tracks", true},
        {"parting with a placeholder for the far end", "disconnect_ports",
         {{"a", a1}, {"b", {{"track", 0}, {"port", 0}}}}, 200, "null", {open_table, none}, "Undo Disconnect Tracks",
         true},
        {"parting an open end", "disconnect_ports", {{"a", a0}, {"b", b0}}, 200, "null", {},
         "Undo Disconnect Tracks", true},
        {"parting a whole piece", "disconnect_track", {{"id", b.value}}, 200, "null", {open_table, none},
         "Undo Disconnect Track", true},
        {"parting a missing piece", "disconnect_track", {{"id", 999}}, 400, R"("Track not found")", {},
         "Undo Disconnect Track", false},
        {"an unreadable end", "connect_ports", {{"a", a1}, {"b", "x"}}, 400, "", {}, "", false},
        {"every joint from both ends", "get_all_connections", json::object(), 200, a_b.dump(), {}, "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(program.invoke("load_project", json{{"path", file.string()}}.dump()).status, 200);
        (void)program.events();
        const auto reply = program.invoke(k.command, k.args.dump());
        EXPECT_EQ(reply.status, k.status);
        if (!k.reply.empty()) {
            // Parsing without exceptions turns a body that is not JSON into a discarded value, so
            // the case fails here instead of throwing out of the test.
            EXPECT_EQ(json::parse(reply.body, nullptr, false), json::parse(k.reply, nullptr, false));
        }
        // The route table every joint change rebuilds has tests of its own.
        auto events = program.events();
        std::erase_if(events, [](const auto& e) { return e.first.starts_with("infra.routes."); });
        EXPECT_EQ(events, k.events);
        EXPECT_EQ(program.undo_item(), k.undo);
        // Rows expecting no "*" follow rows that set it, so this also relies on load_project
        // clearing the mark.
        EXPECT_EQ(program.shell_get("title"), "Ferrovanta - joints.fvx" + std::string(k.dirty ? "*" : ""));
    }
}

}  // namespace
}  // namespace ferrovanta::joints_program_test
