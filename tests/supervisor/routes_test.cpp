// The route table: which pairs of block ends get a route, with which ids and
// paths, what the page receives, and that the one-search-per-source rebuild
// gives exactly what a search per pair gives, on random small networks.
#include "supervisor/routes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "network/blocks.h"
#include "support/report_recorder.h"
#include "support/small_layout.h"

namespace ferrovanta::routes_test {
namespace {

using nlohmann::json;
using testing::ReportRecorder;
using testing::SmallLayout;

constexpr BlockSide S = BlockSide::Start;
constexpr BlockSide E = BlockSide::End;

using Steps = std::vector<std::pair<TrackID, PathID>>;

Route route(std::uint32_t id, BlockID from, BlockSide from_side, BlockID to, BlockSide to_side, Steps path = {}) {
    return Route{id, {from, from_side}, {to, to_side}, std::move(path)};
}

std::vector<Route> table(const Infrastructure& infra) {
    std::vector<Route> out;
    for (const auto& [id, r] : infra.routes.sorted()) out.push_back(*r);
    return out;
}

std::string text(const Route& r) {
    std::string s = std::to_string(r.id) + ": " + std::to_string(r.from.block_id.value) +
                    (r.from.side == S ? "S" : "E") + " > " + std::to_string(r.to.block_id.value) +
                    (r.to.side == S ? "S" : "E") + " [";
    for (const auto& [t, p] : r.path) s += " " + std::to_string(t.value) + "/" + std::to_string(p.value);
    return s + " ]";
}

std::vector<std::string> texts(const std::vector<Route>& routes) {
    std::vector<std::string> out;
    for (const Route& r : routes) out.push_back(text(r));
    return out;
}

void rebuild(SmallLayout& l, EventListener& listener) {
    l.refresh();
    rebuild_routes(l.infra(), listener);
}

TEST(RouteTable, WhichEndsAreJoinedAndBy) {
    struct Case {
        std::string name;
        // Builds the layout and returns the routes it must get.
        std::function<std::vector<Route>(SmallLayout&)> build;
    };
    const std::vector<Case> cases = {
        {"no blocks", [](SmallLayout& l) {
             l.chain({l.straight(100), l.straight(100)});
             return std::vector<Route>{};
         }},
        {"two blocks joined end to start, both ways, with empty paths", [](SmallLayout& l) {
             const TrackID a = l.straight(100), b = l.straight(100);
             l.chain({a, b});
             const BlockID x = l.block("X", l.end(a, 0), l.end(a, 1)), y = l.block("Y", l.end(b, 0), l.end(b, 1));
             return std::vector<Route>{route(0, x, E, y, S), route(1, y, S, x, E)};
         }},
        {"free track between; a third block is never crossed", [](SmallLayout& l) {
             const TrackID a = l.straight(100), f = l.straight(50), b = l.straight(100), c = l.straight(100);
             l.chain({a, f, b, c});
             const BlockID x = l.block("X", l.end(a, 0), l.end(a, 1)), y = l.block("Y", l.end(b, 0), l.end(b, 1)),
                           z = l.block("Z", l.end(c, 0), l.end(c, 1));
             return std::vector<Route>{route(0, x, E, y, S, {{f, l.path(f)}}), route(1, y, S, x, E, {{f, l.path(f)}}),
                                       route(2, y, E, z, S), route(3, z, S, y, E)};
         }},
        {"a turnout outside the blocks takes the path toward each target", [](SmallLayout& l) {
             const TrackID a = l.straight(100), t = l.turnout(), b = l.straight(100), c = l.straight(100);
             l.join(l.end(a, 1), l.end(t, 0));
             l.join(l.end(t, 1), l.end(b, 0));
             l.join(l.end(t, 2), l.end(c, 0));
             const BlockID x = l.block("X", l.end(a, 0), l.end(a, 1)), y = l.block("Y", l.end(b, 0), l.end(b, 1)),
                           z = l.block("Z", l.end(c, 0), l.end(c, 1));
             const Steps straight{{t, l.path(t, 0)}}, diverging{{t, l.path(t, 1)}};
             return std::vector<Route>{route(0, x, E, y, S, straight), route(1, x, E, z, S, diverging),
                                       route(2, y, S, x, E, straight), route(3, z, S, x, E, diverging)};
         }},
        {"a loop back to the block's own far end, both ways round", [](SmallLayout& l) {
             const TrackID a = l.straight(100), f = l.straight(100), g = l.straight(100);
             l.chain({a, f, g});
             l.join(l.end(g, 1), l.end(a, 0));
             const BlockID x = l.block("X", l.end(a, 0), l.end(a, 1));
             return std::vector<Route>{route(0, x, S, x, E, {{g, l.path(g)}, {f, l.path(f)}}),
                                       route(1, x, E, x, S, {{f, l.path(f)}, {g, l.path(g)}})};
         }},
        {"a piece without definition ends the search of a pair that meets it", [](SmallLayout& l) {
             // x, straight on, is met before c on the diverging branch.
             const TrackID a = l.straight(100), t = l.turnout(), x = l.straight(100), c = l.straight(100),
                           b = l.straight(100);
             l.join(l.end(a, 1), l.end(t, 0));
             l.join(l.end(t, 1), l.end(x, 0));
             l.join(l.end(t, 2), l.end(c, 0));
             l.join(l.end(c, 1), l.end(b, 0));
             l.infra().tracks.get(x)->definition = 12345;
             const BlockID p = l.block("P", l.end(a, 0), l.end(a, 1)), q = l.block("Q", l.end(b, 0), l.end(b, 1));
             return std::vector<Route>{route(0, q, S, p, E, {{c, l.path(c)}, {t, l.path(t, 1)}})};
         }},
        {"an open block end has no route", [](SmallLayout& l) {
             const TrackID a = l.straight(100), b = l.straight(100);
             l.block("X", l.end(a, 0), l.end(a, 1));
             l.block("Y", l.end(b, 0), l.end(b, 1));
             return std::vector<Route>{};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallLayout l;
        const std::vector<Route> expected = c.build(l);
        ReportRecorder reports;
        rebuild(l, *reports.listener());
        EXPECT_EQ(texts(table(l.infra())), texts(expected));
        // One report, the whole table, keyed by id.
        ASSERT_EQ(reports.paths(), std::vector<std::string>{"infra.routes.entities"});
        json keyed = json::object();
        for (const Route& r : expected) keyed[std::to_string(r.id)] = json::parse(to_json(r));
        EXPECT_EQ(reports.last_value("infra.routes.entities"), keyed);
    }
}

TEST(RouteTable, ARebuildThatSearchesGivesNewIdsAndTheJsonForm) {
    SmallLayout l;
    const TrackID a = l.straight(100), f = l.straight(50), b = l.straight(100);
    l.chain({a, f, b});
    const BlockID x = l.block("X", l.end(a, 0), l.end(a, 1)), y = l.block("Y", l.end(b, 0), l.end(b, 1));
    ReportRecorder reports;
    rebuild(l, *reports.listener());
    const Steps via{{f, l.path(f)}};
    const std::vector<Route> first{route(0, x, E, y, S, via), route(1, y, S, x, E, via)};
    EXPECT_EQ(table(l.infra()), first);
    // Over the same network the table stays, ids and all, and nothing is sent.
    rebuild(l, *reports.listener());
    EXPECT_EQ(table(l.infra()), first);
    EXPECT_EQ(reports.paths(), std::vector<std::string>{"infra.routes.entities"});
    // A table that must be searched again: the same ways under new ids.
    l.infra().routes.clear();
    rebuild(l, *reports.listener());
    EXPECT_EQ(table(l.infra()), (std::vector<Route>{route(2, x, E, y, S, via), route(3, y, S, x, E, via)}));
    EXPECT_EQ(l.infra().routes.next_id(), 4u);
    EXPECT_EQ(reports.paths().size(), 2u);
    const std::string p = std::to_string(l.path(f).value);
    EXPECT_EQ(write_routes_json(l.infra()),
              "[{\"id\":2,\"from\":{\"block_id\":" + std::to_string(x.value) + ",\"side\":\"End\"},\"to\":{\"block_id\":" +
                  std::to_string(y.value) + ",\"side\":\"Start\"},\"path\":[[" + std::to_string(f.value) + "," + p +
                  "]]},{\"id\":3,\"from\":{\"block_id\":" + std::to_string(y.value) +
                  ",\"side\":\"Start\"},\"to\":{\"block_id\":" + std::to_string(x.value) + ",\"side\":\"End\"},\"path\":[[" +
                  std::to_string(f.value) + "," + p + "]]}]");
}

// A binary tree of turnouts, 14 levels below the root turnout, with a
// straight on every end of the last level: going down it, the search queues
// more than 10,000 entries before it reaches "Deep", on the last of those
// ends, so that pair gets no route. "Mid", off the root turnout, is found
// first, and the way up from Deep is a single line.
TEST(RouteTable, APairWhoseSearchQueuesMoreThanTenThousandEntriesHasNoRoute) {
    SmallLayout l;
    const TrackID r = l.straight(100), m = l.straight(100), d = l.straight(100);
    const TrackID root = l.piece(Vendor::Generic, "020");
    l.join(l.end(r, 1), l.end(root, 0));
    l.join(l.end(root, 2), l.end(m, 0));
    std::vector<PortReference> exits{l.end(root, 1)};
    for (int level = 1; level <= 14; ++level) {
        std::vector<PortReference> next;
        next.reserve(exits.size() * 2);
        for (const PortReference& exit : exits) {
            const TrackID t = l.piece(Vendor::Generic, "020");
            l.join(exit, l.end(t, 0));
            next.push_back(l.end(t, 1));
            next.push_back(l.end(t, 2));
        }
        exits = std::move(next);
    }
    for (std::size_t i = 0; i + 1 < exits.size(); ++i) l.join(exits[i], l.end(l.straight(100), 0));
    l.join(exits.back(), l.end(d, 0));
    const BlockID top = l.block("Root", l.end(r, 0), l.end(r, 1));
    const BlockID mid = l.block("Mid", l.end(m, 0), l.end(m, 1));
    const BlockID deep = l.block("Deep", l.end(d, 0), l.end(d, 1));
    NullEventListener quiet;
    rebuild(l, quiet);
    std::vector<std::string> pairs;
    for (const Route& route : table(l.infra()))
        pairs.push_back(l.infra().blocks.get(route.from.block_id)->name + (route.from.side == S ? ".S" : ".E") + ">" +
                        l.infra().blocks.get(route.to.block_id)->name + (route.to.side == S ? ".S" : ".E") + " " +
                        std::to_string(route.path.size()));
    EXPECT_EQ(pairs, (std::vector<std::string>{"Root.E>Mid.S 1", "Mid.S>Root.E 1", "Deep.S>Root.E 15"}));
    EXPECT_FALSE(find_route_path(l.infra(), {top, E}, {deep, S}));
    (void)mid;
}

// Random networks of straights, turnouts and crossings with random joints,
// blocks on one or two pieces or between any two ends, some pieces without
// definition and stale entries in the track -> block table: the rebuild must
// give the routes, ids and paths of a search per pair in enumeration order,
// and a second rebuild after a random change (or none) those of a rebuild
// that searches again.
TEST(RouteTable, OneSearchPerSourceEndMatchesTheSearchPerPair) {
    std::mt19937 rng(20261218);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SmallLayout l;
        std::vector<TrackID> tracks;
        std::vector<PortReference> ends;
        const std::size_t pieces = 3 + pick(14);
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::size_t kind = pick(6);
            const TrackID t = kind < 3 ? l.straight(50.0 + 10.0 * static_cast<double>(pick(10)))
                              : kind < 5 ? l.turnout(pick(2) == 0 ? "Straight" : "Thrown")
                                         : l.crossing();
            tracks.push_back(t);
            const std::size_t n = kind < 3 ? 2 : kind < 5 ? 3 : 4;
            for (std::size_t e = 0; e < n; ++e) ends.push_back(l.end(t, e));
        }
        std::vector<PortReference> open = ends;
        std::shuffle(open.begin(), open.end(), rng);
        const std::size_t joints = open.size() / 2 - pick(open.size() / 4 + 1);
        for (std::size_t j = 0; j < joints; ++j) l.join(open[2 * j], open[2 * j + 1]);
        // A port may also be joined to a second partner on one side only.
        if (pick(4) == 0) l.join(ends[pick(ends.size())], ends[pick(ends.size())]);

        const std::size_t blocks = 1 + pick(5);
        for (std::size_t b = 0; b < blocks; ++b) {
            const TrackID t = tracks[pick(tracks.size())];
            switch (pick(3)) {
                case 0: l.block("B", l.end(t, 0), l.end(t, 1)); break;
                case 1: {
                    const TrackID u = tracks[pick(tracks.size())];
                    l.block("B", l.end(t, 0), l.end(u, 1));
                    break;
                }
                default: l.block("B", ends[pick(ends.size())], ends[pick(ends.size())]); break;
            }
        }
        l.refresh();
        if (pick(5) == 0) l.infra().tracks.get(tracks[pick(tracks.size())])->definition = 777;
        if (pick(5) == 0) l.infra().derived.track_to_block[tracks[pick(tracks.size())]] = BlockID(999);

        NullEventListener quiet;
        rebuild_routes(l.infra(), quiet);

        std::vector<Route> expected;
        std::uint32_t next = 0;
        const std::vector<BlockID> ids = l.infra().blocks.sorted_ids();
        for (BlockID from : ids)
            for (BlockSide fs : {S, E})
                for (BlockID to : ids)
                    for (BlockSide ts : {S, E}) {
                        if (from == to && fs == ts) continue;
                        if (auto path = find_route_path(l.infra(), {from, fs}, {to, ts}))
                            expected.push_back(route(next++, from, fs, to, ts, *path));
                    }
        ASSERT_EQ(texts(table(l.infra())), texts(expected));

        // The next rebuild, after a change that may or may not reach the
        // graph the searches walk, gives what a rebuild that searches gives:
        // the table as it stood, ids and all, when the searches would find
        // it again, or the new network's routes under new ids.
        switch (pick(9)) {
            case 0: case 1: break;
            case 2: l.infra().tracks.get(tracks[pick(tracks.size())])->position.x += 25.0; break;
            case 3: l.join(ends[pick(ends.size())], ends[pick(ends.size())]); break;
            case 4: l.infra().tracks.get(tracks[pick(tracks.size())])->definition = 777; break;
            case 5: l.infra().derived.track_to_block[tracks[pick(tracks.size())]] = BlockID(pick(3) + 1); break;
            case 6: l.infra().blocks.get(ids[pick(ids.size())])->to = ends[pick(ends.size())]; break;
            case 7: l.infra().routes.clear(); break;
            default:
                // A table changed since its rebuild, same ids and size.
                if (!l.infra().routes.empty()) l.infra().routes.begin()->second.path.emplace_back(tracks[0], PathID(5));
                break;
        }
        Infrastructure searched = l.infra();
        searched.routes.clear();  // an empty table is always searched for
        rebuild_routes(searched, quiet);
        const std::vector<Route> before = table(l.infra());
        ReportRecorder reports;
        rebuild_routes(l.infra(), *reports.listener());
        const std::vector<std::string> paths = reports.paths();
        const auto sent = std::count(paths.begin(), paths.end(), "infra.routes.entities");
        const std::vector<Route> after = table(l.infra());
        auto without_ids = [](std::vector<Route> routes) {
            for (Route& r : routes) r.id = 0;
            return texts(routes);
        };
        if (!after.empty() && texts(after) == texts(before)) {
            ASSERT_EQ(without_ids(after), without_ids(table(searched)));
            EXPECT_EQ(sent, 0);
        } else {
            ASSERT_EQ(texts(after), texts(table(searched)));
            EXPECT_EQ(sent, 1);
        }
    }
}

}  // namespace
}  // namespace ferrovanta::routes_test
