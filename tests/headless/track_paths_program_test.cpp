// The page's two path searches through the headless program, on layouts saved
// as project files and opened with load_project: the exact replies and error
// texts, both argument forms, and no trace left in the project.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "project/project.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/loopback_http.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::track_paths_program_test {
namespace {

namespace fs = std::filesystem;
using testing::SmallLayout;

// Doubled braces are fmt's escape for literal ones: track 7 with port 2 gives
// {"track":7,"port":2}. This is the object form of an end; the rows in array form write theirs by
// hand.
std::string port_json(PortReference p) { return fmt::format(R"({{"track":{},"port":{}}})", p.track.value, p.port.value); }
std::string position_json(const NetworkPosition& p) {
    return fmt::format(R"({{"track_id":{},"path_id":{},"abscissa":{}}})", p.track_id.value, p.path_id.value,
                       p.abscissa);
}

// The fatal assertion leaves this helper, not the test that called it; a project that could not be
// written then shows up when load_project is checked.
void save(SmallLayout& layout, const fs::path& path) {
    std::string text;
    ASSERT_TRUE(write_project_json_pretty(layout.project(), text));
    testing::write_file(path, text);
}

// a - turnout (set straight; Droit: b | Dévié: c); d - crossing (A1 to B1) - e;
// f (trimmed at B) - g (trimmed at A); a flexible piece whose end lies at
// infinity (trims that cannot be added up) - k.
struct Junction {
    Junction() {
        a = l.straight(100);
        t = l.turnout();
        b = l.straight(100);
        c = l.straight(50);
        l.chain({a, t, b});
        // End 2 of the turnout is the diverging one, reached over its second path, which is why
        // the expected replies ask for path index 1 there.
        l.join(l.end(t, 2), l.end(c, 0));
        d = l.straight(100);
        x = l.crossing();
        e = l.straight(100);
        // Both sides of the crossing are joined, so the refused simple path from d to e is down to
        // the crossing and not to a gap.
        l.join(l.end(d, 1), l.end(x, 0));
        l.join(l.end(x, 2), l.end(e, 0));
        f = l.straight(100);
        g = l.straight(100);
        // With these trims f ends at 100 - 10 = 90 and g begins at 5, so a simple path over the
        // joint reads 50 to 90 on f and 5 to 50 on g.
        l.trim(f, 1, 10.0);
        l.trim(g, 0, 5.0);
        l.chain({f, g});
        h = l.flexible(1.5e308);
        // A negative trim lengthens the piece: 1.5e308 - (-1.5e308) exceeds the largest double and
        // becomes infinity. JSON has no infinity, so the reply holds null in that place.
        l.trim(h, 1, -1.5e308);
        k = l.straight(100);
        l.chain({h, k});
    }
    SmallLayout l;
    TrackID a, t, b, c, d, x, e, f, g, h, k;
};

// Two rings of four: one with a short side, one even.
struct Ovals {
    Ovals() {
        // The uneven ring is laid first so that its first piece gets track id 0, which the ring
        // cases depend on.
        for (auto* ring : {&uneven, &even}) {
            for (int i = 0; i < 4; ++i) ring->push_back(l.straight(ring == &uneven && i == 3 ? 50 : 100));
            // Naming the first piece again at the end closes the ring.
            l.chain({(*ring)[0], (*ring)[1], (*ring)[2], (*ring)[3], (*ring)[0]});
        }
    }
    SmallLayout l;
    std::vector<TrackID> uneven, even;
};

// Runs the searches twice: first comparing the replies exactly, then with an event stream open, to
// show that they neither mark the project as changed, nor leave an undo step, nor report an edit.
TEST(TrackPathsProgram, SearchesOnLoadedProjectsReplyExactlyAndChangeNothing) {
    testing::TempDir data;
    Junction j;
    Ovals o;
    const fs::path junction_file = data.path() / "junction.fvx";
    const fs::path ovals_file = data.path() / "ovals.fvx";
    save(j.l, junction_file);
    save(o.l, ovals_file);

    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());

    auto& l = j.l;
    auto path = [](SmallLayout& layout, TrackID t, std::size_t i = 0) { return layout.path(t, i).value; };
    auto track_args = [&](PortReference from, PortReference to, bool allow) {
        return fmt::format(R"({{"from":{},"to":{},"allowTurnouts":{}}})", port_json(from), port_json(to), allow);
    };
    auto simple_args = [](const NetworkPosition& from, const NetworkPosition& to) {
        return fmt::format(R"({{"from":{},"to":{}}})", position_json(from), position_json(to));
    };
    struct Case {
        const char* name;
        // Held by reference, since the loop below tells projects apart by the address of this
        // path; the two path variables must outlive the table.
        const fs::path& project;
        std::string command;
        std::string args;
        int status;
        std::string body;
    };
    // A successful find_track_path answers with [track, path] pairs, find_simple_path with [track,
    // path, from, to], where from exceeds to when a piece is run backward. On the uneven ring,
    // from the middle of piece 0 to the middle of piece 2, the way over the short piece is 50 + 50
    // + 50 = 150 against 50 + 100 + 50 = 200. On the even ring both ways measure 200 and the one
    // leaving through abscissa 0 wins. A start at abscissa 0 still lists its piece, with a stretch
    // from 0.0 to 0.0.
    std::vector<Case> cases = {
        {"across a turnout, turnouts refused", junction_file, "find_track_path",
         track_args(l.end(j.a, 0), l.end(j.c, 1), false), 400, R"("No path found")"},
        {"across a turnout, turnouts allowed", junction_file, "find_track_path",
         track_args(l.end(j.a, 0), l.end(j.c, 1), true), 200,
         fmt::format("[[{},{}],[{},{}],[{},{}]]", j.a.value, path(l, j.a), j.t.value, path(l, j.t, 1), j.c.value,
                     path(l, j.c))},
        {"to on the far side of a joint", junction_file, "find_track_path",
         track_args(l.end(j.a, 0), l.end(j.t, 0), false), 200, fmt::format("[[{},{}]]", j.a.value, path(l, j.a))},
        {"the same end twice", junction_file, "find_track_path", track_args(l.end(j.a, 1), l.end(j.a, 1), true), 400,
         R"("No path found within single track")"},
        {"one turnout, turnouts refused", junction_file, "find_track_path",
         track_args(l.end(j.t, 0), l.end(j.t, 2), false), 400, R"x("No path found (track disallowed by validator)")x"},
        {"one turnout, turnouts allowed", junction_file, "find_track_path",
         track_args(l.end(j.t, 0), l.end(j.t, 2), true), 200, fmt::format("[[{},{}]]", j.t.value, path(l, j.t, 1))},
        {"ends in array form over trimmed pieces", junction_file, "find_track_path",
         fmt::format(R"({{"from":[{},{}],"to":[{},{}],"allowTurnouts":false}})", j.f.value, l.end(j.f, 0).port.value,
                     j.g.value, l.end(j.g, 1).port.value),
         200, fmt::format("[[{},{}],[{},{}]]", j.f.value, path(l, j.f), j.g.value, path(l, j.g))},
        {"unknown track", junction_file, "find_track_path",
         track_args(PortReference{TrackID(999), PortID(1)}, l.end(j.a, 0), true), 400, R"("Track not found")"},
        {"allowTurnouts missing", junction_file, "find_track_path",
         fmt::format(R"({{"from":{},"to":{}}})", port_json(l.end(j.a, 0)), port_json(l.end(j.a, 1))), 400,
         R"("invalid args `allowTurnouts` for command `find_track_path`: command find_track_path missing required key allowTurnouts")"},
        {"one piece", junction_file, "find_simple_path", simple_args(l.at(j.a, 60.5), l.at(j.a, 10)), 200,
         fmt::format("[[{},{},60.5,10.0]]", j.a.value, path(l, j.a))},
        {"positions in array form", junction_file, "find_simple_path",
         fmt::format(R"({{"from":[{0},{1},10],"to":[{0},{1},60]}})", j.a.value, path(l, j.a)), 200,
         fmt::format("[[{},{},10.0,60.0]]", j.a.value, path(l, j.a))},
        {"through a turnout", junction_file, "find_simple_path", simple_args(l.at(j.a, 10), l.at(j.b, 10)), 400,
         R"("No simple path found")"},
        {"through a crossing", junction_file, "find_simple_path", simple_args(l.at(j.d, 10), l.at(j.e, 10)), 400,
         R"("No simple path found")"},
        {"on a turnout", junction_file, "find_simple_path", simple_args(l.at(j.t, 10), l.at(j.a, 10)), 400,
         R"("No simple path found")"},
        {"trimmed ends", junction_file, "find_simple_path", simple_args(l.at(j.f, 50), l.at(j.g, 50)), 200,
         fmt::format("[[{},{},50.0,90.0],[{},{},5.0,50.0]]", j.f.value, path(l, j.f), j.g.value, path(l, j.g))},
        {"an end at infinity", junction_file, "find_simple_path", simple_args(l.at(j.h, 10), l.at(j.k, 20)), 200,
         fmt::format("[[{},{},10.0,null],[{},{},0.0,20.0]]", j.h.value, path(l, j.h), j.k.value, path(l, j.k))},
        {"an oval, the shorter way", ovals_file, "find_simple_path",
         simple_args(o.l.at(o.uneven[0], 50), o.l.at(o.uneven[2], 50)), 200,
         fmt::format("[[{},{},50.0,0.0],[{},{},50.0,0.0],[{},{},100.0,50.0]]", o.uneven[0].value,
                     path(o.l, o.uneven[0]), o.uneven[3].value, path(o.l, o.uneven[3]), o.uneven[2].value,
                     path(o.l, o.uneven[2]))},
        {"an even oval, leaving through the from end", ovals_file, "find_simple_path",
         simple_args(o.l.at(o.even[0], 50), o.l.at(o.even[2], 50)), 200,
         fmt::format("[[{},{},50.0,0.0],[{},{},100.0,0.0],[{},{},100.0,50.0]]", o.even[0].value, path(o.l, o.even[0]),
                     o.even[3].value, path(o.l, o.even[3]), o.even[2].value, path(o.l, o.even[2]))},
        {"an even oval starting on a touch of its piece", ovals_file, "find_simple_path",
         simple_args(o.l.at(o.even[0], 0), o.l.at(o.even[2], 50)), 200,
         fmt::format("[[{},{},0.0,0.0],[{},{},100.0,0.0],[{},{},100.0,50.0]]", o.even[0].value, path(o.l, o.even[0]),
                     o.even[3].value, path(o.l, o.even[3]), o.even[2].value, path(o.l, o.even[2]))},
        {"an oval, entering backward, to beyond a joint", ovals_file, "find_track_path",
         track_args(o.l.end(o.uneven[0], 1), o.l.end(o.uneven[2], 1), false), 200,
         fmt::format("[[{},{}],[{},{}]]", o.uneven[0].value, path(o.l, o.uneven[0]), o.uneven[3].value,
                     path(o.l, o.uneven[3]))},
    };
    // Round the short-sided ring, whose first piece is track 0: starting on it, ending
    // on it, and elsewhere, each with turnouts refused and allowed.
    auto ring_pairs = [&](std::initializer_list<int> at) {
        std::string out = "[";
        for (int i : at) {
            if (out.size() > 1) out += ",";
            out += fmt::format("[{},{}]", o.uneven[i].value, path(o.l, o.uneven[i]));
        }
        return out + "]";
    };
    // Fatal, because the array-form row below writes 0 as a literal track id and would name
    // another piece if the laying order changed.
    ASSERT_EQ(o.uneven[0], TrackID(0)) << "the ring must start on track 0";
    struct RingCase {
        const char* name;
        // The way enters its first piece at the from end: end 0 runs the piece forward, end 1
        // backward.
        PortReference from, to;
        std::string body;
    };
    // Entering piece 0 at end 0 leads over 1 to 2, entering it at end 1 leads over 3. End 0 of
    // piece 2 is the joint with piece 1, so a way arriving there from piece 1 stops at piece 1 and
    // does not list piece 2.
    const std::vector<RingCase> ring = {
        {"a ring from track 0, forward", o.l.end(o.uneven[0], 0), o.l.end(o.uneven[2], 1), ring_pairs({0, 1, 2})},
        {"a ring from track 0, backward", o.l.end(o.uneven[0], 1), o.l.end(o.uneven[2], 0), ring_pairs({0, 3, 2})},
        {"a ring from track 0, to beyond a joint", o.l.end(o.uneven[0], 0), o.l.end(o.uneven[2], 0),
         ring_pairs({0, 1})},
        {"a ring from another piece to track 0", o.l.end(o.uneven[2], 0), o.l.end(o.uneven[0], 1),
         ring_pairs({2, 3, 0})},
        {"a ring from another piece past track 0", o.l.end(o.uneven[3], 0), o.l.end(o.uneven[1], 1),
         ring_pairs({3, 0, 1})},
    };
    // The ring has no turnout, so both settings of allowTurnouts must give the same reply.
    for (const RingCase& r : ring)
        for (bool allow : {false, true})
            cases.push_back(Case{r.name, ovals_file, "find_track_path", track_args(r.from, r.to, allow), 200, r.body});
    cases.push_back(Case{"a ring from track 0, ends in array form", ovals_file, "find_track_path",
                         fmt::format(R"({{"from":[0,{}],"to":[{},{}],"allowTurnouts":true}})",
                                     o.l.end(o.uneven[0], 0).port.value, o.uneven[2].value,
                                     o.l.end(o.uneven[2], 1).port.value),
                         200, ring_pairs({0, 1, 2})});

    const fs::path* loaded = nullptr;
    for (const Case& c : cases) {
        // Opens a project when the row names another one than the row before; the searches leave
        // no trace, so neighbouring rows can share it.
        if (loaded != &c.project) {
            const auto reply = program.invoke("load_project", fmt::format(R"({{"path":"{}"}})", c.project.string()));
            ASSERT_EQ(reply.status, 200) << reply.body;
            ASSERT_EQ(reply.body, "[]") << "every piece of the fixture is in the catalogue";
            loaded = &c.project;
        }
        const auto reply = program.invoke(c.command, c.args);
        // Not fatal, so one wrong reply does not hide those after it.
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
    }

    // Nothing unsaved, nothing to undo, and the first change report after the
    // searches is the one of a change made on purpose afterwards.
    // The execution step's first pass reports the station values whenever it
    // comes: the stream opens after it has run and a command on the main
    // thread has let its reports out.
    program.await_step();
    ASSERT_EQ(program.invoke("is_project_dirty", "{}").status, 200);
    // Opened before the second round, so that a report caused by a search would reach the stream
    // ahead of the deliberate change below.
    testing::EventStreamClient events(program.port(), program.token());
    ASSERT_EQ(events.status(), 200);
    // No project is opened here, so the junction rows too run on the ovals left open last. Their
    // replies are ignored: this round is about side effects.
    for (const Case& c : cases) (void)program.invoke(c.command, c.args);
    EXPECT_EQ(program.invoke("is_project_dirty", "{}").body, "false");
    EXPECT_EQ(program.invoke("undo", "{}").body, "false");
    EXPECT_EQ(program.invoke("set_interaction_mode", R"({"mode":"Manual"})").status, 200);
    std::optional<testing::StreamEvent> first_change;
    // Bounds the loop as a whole; the wait given to next applies to one event, so a steady flow of
    // other events could otherwise keep the loop going.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (auto e = events.next(30000)) {
        if (std::chrono::steady_clock::now() > give_up) break;
        // An infra-updated event ahead of the deliberate change would mean that a search altered
        // the track. Other event names are passed over.
        EXPECT_NE(e->name, "infra-updated") << e->data;
        if (e->name == "project-update") {
            first_change = e;
            break;
        }
    }
    // Empty when no project-update came before the stream or the time ran out; that has to stop
    // the test before the value is read.
    ASSERT_TRUE(first_change);
    EXPECT_EQ(first_change->data, R"({"path":"interaction_mode","value":"Manual"})");
}

}  // namespace
}  // namespace ferrovanta::track_paths_program_test
