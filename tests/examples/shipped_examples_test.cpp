// The example layouts shipped in example-projects/, as the program offers and
// opens them: the File menu's Examples submenu in both languages, and each
// example opened through ferrovanta-headless with nothing to repair, only its
// own product line, its blocks sensed and its train ready to travel.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_program.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace ferrovanta::shipped_examples_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Program = testing::HeadlessProgram;

// One product line, found by its stem, the file name without .fvx. Scale, vendor and series are
// held against the bill of materials, while scale and maker are also held against the menu.
struct Line {
    std::string stem, scale, vendor;
    std::set<std::string> series;  // empty: the line has none
    std::string maker;             // the menu's label
};

// Built once and kept for the whole run, so the references line_of hands out stay valid.
const std::vector<Line>& lines() {
    static const std::vector<Line> all{
        {"HO-maerklin-c", "HO", "Maerklin", {"C Track"}, "M\xC3\xA4rklin C Track"},
        {"HO-peco-code-100", "HO", "Peco", {"Code 100"}, "Peco Code 100"},
        {"N-fleischmann", "N", "Fleischmann", {}, "Fleischmann"},
        {"N-peco-code-55", "N", "Peco", {"Code 55"}, "Peco Code 55"},
        {"N-peco-code-80", "N", "Peco", {"Code 80"}, "Peco Code 80"},
        {"Z-maerklin", "Z", "Maerklin", {"mini-club"}, "M\xC3\xA4rklin"},
        {"Z-rokuhan", "Z", "Rokuhan", {"Classic Track", "PC Track"}, "Rokuhan"},
    };
    return all;
}

// A stem listed in groups() but missing from lines() throws here. cases() calls this too, so such
// a slip shows up while the parameters are built, before any example is opened.
const Line& line_of(const std::string& stem) {
    for (const Line& l : lines())
        if (l.stem == stem) return l;
    throw std::runtime_error("no line " + stem);
}

// One numbered folder with its label in each language. The labels must equal the metadata name
// inside the files as well as the menu text.
struct Group {
    std::string folder, en, fr;
    std::vector<std::string> stems;
};

// The order of groups and stems matters twice: the menu test expects its rows in this order, and
// cases() picks the first stem of each scale for the full run. One literal is split after \xA9
// because the next letter, b, is a hex digit and would be read as part of the escape.
const std::vector<Group>& groups() {
    static const std::vector<Group> all{
        {"1-starter",
         "Starter oval",
         "Ovale pour d\xC3\xA9""buter",
         {"HO-maerklin-c", "HO-peco-code-100", "N-fleischmann", "N-peco-code-55", "N-peco-code-80", "Z-maerklin",
          "Z-rokuhan"}},
        {"2-station",
         "Station with a siding yard",
         "Gare et faisceau de garage",
         {"HO-maerklin-c", "HO-peco-code-100", "N-fleischmann", "N-peco-code-80"}},
        {"3-shelf", "Shelf layout", "R\xC3\xA9seau sur \xC3\xA9tag\xC3\xA8re", {"N-fleischmann", "N-peco-code-55"}},
        {"4-case", "Layout in a case", "R\xC3\xA9seau en valise", {"Z-maerklin", "Z-rokuhan"}},
    };
    return all;
}

// A file that cannot be opened leaves the text empty, and parse throws on that, so a missing
// example ends the test instead of comparing as an empty value.
json read_json(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// The menu's Examples submenu as (group label, scale, maker label, item id) rows.
std::vector<std::vector<std::string>> example_rows(const json& menu) {
    std::vector<std::vector<std::string>> rows;
    for (const json& top : menu)
        for (const json& item : top["children"]) {
            // Plain items are passed over, so only submenus are searched, down through group,
            // scale and maker.
            if (item["kind"] != "submenu") continue;
            for (const json& group : item["children"]) {
                bool examples = false;
                for (const json& scale : group["children"])
                    for (const json& maker : scale["children"]) {
                        const std::string id = maker["id"];
                        // Searching backwards from position 0 can match only at the start, which
                        // makes this a prefix test.
                        if (id.rfind("example:", 0) != 0) continue;
                        examples = true;
                        rows.push_back({group["label"], scale["label"], maker["label"], id});
                    }
                // A child without example entries means that the rest of this submenu is not
                // looked at; the search goes on with the next item.
                if (!examples) break;
            }
        }
    return rows;
}

TEST(ShippedExamples, TheMenuListsTheGroupsWithTheirLabelsScalesAndMakersInBothLanguages) {
    // Created before the program, so the folder outlives the process that uses it.
    testing::TempDir data;
    Program program(data.path());
    ASSERT_TRUE(program.ready());
    // One program serves both passes, so the French pass also shows that a change of locale
    // reaches the menu.
    for (const char* lang : {"en", "fr"}) {
        ASSERT_EQ(program.invoke("set_locale", json{{"lang", lang}}).status, 200);
        std::vector<std::vector<std::string>> expected;
        for (const Group& g : groups()) {
            // Takes the text before the first dash: "1-starter" gives "1", and the English label
            // becomes "1. Starter oval".
            const std::string number = g.folder.substr(0, g.folder.find('-'));
            for (const std::string& stem : g.stems) {
                const Line& l = line_of(stem);
                // lang is a char pointer; comparing it with a std::string compares the letters and
                // not the addresses.
                expected.push_back({number + ". " + (lang == std::string("en") ? g.en : g.fr), l.scale,
                                    l.maker, "example:" + g.folder + "/" + stem});
            }
        }
        EXPECT_EQ(example_rows(program.shell_get("menu")), expected) << lang;
    }
}

// Every name and label a project holds left out: what the French file shares with the English one.
json without_names(json value) {
    // Works on its own copy, so the caller's two documents keep their names for the comparison
    // that follows.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The key stays with an empty text, so a name present in only one of the two files
            // still counts as a difference. A name or label that is not a string is walked through
            // like other values.
            if ((it.key() == "name" || it.key() == "label") && it->is_string()) *it = "";
            else *it = without_names(*it);
        }
    } else if (value.is_array()) {
        for (json& v : value) v = without_names(v);
    }
    return value;
}

TEST(ShippedExamples, EachFrenchFileIsItsEnglishFileWithFrenchNames) {
    // Reads from the source tree, so this test starts no program.
    const fs::path root = fs::path(testing::source_dir()) / "example-projects";
    for (const Group& g : groups())
        for (const std::string& stem : g.stems) {
            const json en = read_json(root / "en" / g.folder / (stem + ".fvx"));
            const json fr = read_json(root / "fr" / g.folder / (stem + ".fvx"));
            EXPECT_EQ(en["metadata"]["name"], g.en) << stem;
            EXPECT_EQ(fr["metadata"]["name"], g.fr) << stem;
            // With the names blanked, ids, geometry and settings must be equal; a layout edited in
            // one language only fails here.
            EXPECT_EQ(without_names(en), without_names(fr)) << g.folder << "/" << stem;
            EXPECT_NE(en, fr) << stem;
        }
}

// The name is folder and stem, as open_example takes it. The stem is kept on its own for looking
// up the product line.
struct Case {
    std::string lang, name, stem;
    // The first example of each scale runs its train to its target.
    bool to_arrival;
};

// Each of the 15 examples appears once per language, which gives 30 cases.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (const char* lang : {"en", "fr"}) {
        std::set<std::string> scales;
        for (const Group& g : groups())
            for (const std::string& stem : g.stems) {
                // insert reports true only when the scale is new. In English that marks
                // HO-maerklin-c, N-fleischmann and Z-maerklin, all from 1-starter; the set starts
                // afresh for French, so the language test is what keeps those cases unmarked.
                const bool first = scales.insert(line_of(stem).scale).second;
                out.push_back({lang, g.folder + "/" + stem, stem, first && lang == std::string("en")});
            }
    }
    return out;
}

// googletest finds this by argument lookup and prints a failing case as "en
// 1-starter/HO-maerklin-c" instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.lang << " " << c.name; }

class ShippedExample : public ::testing::TestWithParam<Case> {};

TEST_P(ShippedExample, OpensWithNothingToRepairItsOwnLineSensedBlocksAndATrainThatTravels) {
    const Case& c = GetParam();
    const Line& l = line_of(c.stem);
    // Each case gets its own data folder and program, so an opened project or a changed mode
    // cannot affect the next one.
    testing::TempDir data;
    Program program(data.path());
    ASSERT_TRUE(program.ready());
    ASSERT_EQ(program.invoke("set_locale", json{{"lang", c.lang}}).status, 200);

    // The example is opened before the other reads, as they ask about the loaded project. An empty
    // array here, for the skipped tracks and for the audit means that nothing was reported.
    EXPECT_EQ(program.read("open_example", json{{"name", c.name}}.dump()), json::array());
    EXPECT_EQ(program.read("get_skipped_tracks"), json::array());
    EXPECT_EQ(program.read("audit_infrastructure"), json::array());
    EXPECT_EQ(program.read("get_project_metadata")["scale"], l.scale);
    EXPECT_EQ(program.read("get_interaction_mode"), "Edit");
    EXPECT_EQ(program.read("get_execution_mode"), "Simulation");

    // Only the line's pieces; flexible track comes with its cutting plan.
    const json bill = program.read("get_bill_of_materials");
    // An empty list would let the loop below pass without checking a piece.
    ASSERT_FALSE(bill["tracks"].empty());
    for (const json& piece : bill["tracks"]) {
        EXPECT_EQ(piece["vendor"], l.vendor) << piece;
        EXPECT_EQ(piece["scale"], l.scale) << piece;
        // N-fleischmann has no series, so its pieces must say null. Z-rokuhan accepts either of
        // its two. The string test comes first because get would throw on null.
        if (l.series.empty()) EXPECT_TRUE(piece["series"].is_null()) << piece;
        else EXPECT_TRUE(piece["series"].is_string() && l.series.count(piece["series"].get<std::string>())) << piece;
        if (piece["track_type"] == "Flexible") EXPECT_FALSE(piece["cutting_plan"].is_null()) << piece;
    }

    // Every block sensed; no two sensors and no two turnouts on one address.
    const json blocks = program.read("get_all_blocks");
    ASSERT_GE(blocks.size(), 3u);
    std::map<int, int> sensed;
    std::set<std::string> addresses;
    for (const json& sensor : program.read("get_all_sensors")) {
        EXPECT_EQ(sensor["address"]["type"], "RBus");
        // The address object as text is the key, so two sensors clash only when every part of
        // their addresses agrees. A sensor without a block is still checked here, though it is not
        // counted below.
        EXPECT_TRUE(addresses.insert(sensor["address"].dump()).second) << sensor;
        if (sensor["block_id"].is_number()) sensed[sensor["block_id"].get<int>()] += 1;
    }
    // Exactly two sensors are required per block. Indexing the map yields 0 for a block that no
    // sensor names, so that block fails too.
    for (const json& block : blocks) EXPECT_EQ(sensed[block["id"].get<int>()], 2) << block;
    std::set<int> turnouts;
    // Turnout addresses have a set of their own: they must differ from each other but may repeat a
    // number used by a sensor.
    for (const json& actuator : program.read("get_all_actuators")) {
        EXPECT_TRUE(actuator["address_chosen"].get<bool>()) << actuator;
        EXPECT_TRUE(turnouts.insert(actuator["address"].get<int>()).second) << actuator;
    }

    // The trains stand stopped in blocks; in Auto each is sent to another block and gets its route.
    const json trains = program.read("get_all_trains");
    ASSERT_FALSE(trains.empty());
    // The project opened in Edit, as checked above; the switch to Auto comes before the first
    // goto.
    ASSERT_EQ(program.invoke("set_interaction_mode", json{{"mode", "Auto"}}).status, 200);
    std::set<json> held;
    for (const json& train : trains) {
        // Finds the block under the front of each train. All of them are gathered before a target
        // is chosen, so no train is sent to where another one stands.
        const json at = program.read("get_block_at_position", json{{"trackId", train["front"]["track_id"]}}.dump());
        ASSERT_TRUE(at.is_object()) << train;
        held.insert(at["id"]);
    }
    // Each train to a block of its own, taken from the end of the list: the way
    // round from its station, clear of the others' ways.
    std::set<json> taken = held;
    for (const json& train : trains) {
        EXPECT_EQ(train["status"], "Stopped") << train;
        json target;
        // Walks back from the last block to the first one not taken. With blocks 1 to 4 and trains
        // in 1 and 2, the first train gets 4 and the second 3. If every block is taken the target
        // stays null and the test stops.
        for (auto block = blocks.rbegin(); block != blocks.rend() && target.is_null(); ++block)
            if (!taken.count((*block)["id"])) target = (*block)["id"];
        ASSERT_FALSE(target.is_null());
        taken.insert(target);
        // This call yields only the number of the request; goto then takes that number.
        const json id = program.read("create_travel_request", json{{"trainId", train["id"]}, {"targetBlockId", target}}.dump());
        ASSERT_TRUE(id.is_number()) << id;
        ASSERT_EQ(program.invoke("goto", json{{"id", id}}).status, 200);
        json travel;
        // The travel need not be active at once, so the list is polled for up to 30 seconds. Its
        // keys are train ids as text, hence the dump. On a timeout travel stays null and the
        // assertion below prints the queue.
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
            const json active = program.read("get_active_travels");
            if (active.contains(train["id"].dump())) {
                travel = active[train["id"].dump()];
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(travel.is_object()) << program.read("get_queued_travels");
        EXPECT_FALSE(travel["routes"].empty()) << travel;
        EXPECT_EQ(travel["to"]["block_id"], target);
    }
    // Unmarked cases end here, once each train has an active travel with a route to its target.
    if (!c.to_arrival) return;
    json finished;
    // Waits up to three minutes for one finished travel per train. If some are lacking, the
    // assertion below prints those still active.
    for (auto until = std::chrono::steady_clock::now() + 180s; std::chrono::steady_clock::now() < until;) {
        finished = program.read("get_finished_travels");
        if (finished.size() == trains.size()) break;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(finished.size(), trains.size()) << program.read("get_active_travels");
    for (const json& travel : finished) EXPECT_TRUE(travel["end_time"].is_string()) << travel;
}

INSTANTIATE_TEST_SUITE_P(Examples, ShippedExample, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.lang + "_" + info.param.name;
                             // Test names may hold only letters, digits and underscores, so the
                             // slash and dashes are replaced: "en_1_starter_HO_maerklin_c". The
                             // cast is needed because isalnum is undefined for negative char
                             // values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace ferrovanta::shipped_examples_test
