/*
 * Checks the JSON text that the catalogue commands return for the built-in catalogue and for small
 * ones built on the spot. Some tests compare a reply as exact text, so field order, spacing and
 * number format count; others parse it and look at single values. The replies for single records
 * also serve as the yardstick for the whole-catalogue reply, which must equal, character for
 * character, what read_one_by_one assembles from them.
 */
#include "catalog/catalog_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalog/catalog_id.h"
#include "json/reader.h"
#include "json/value.h"

namespace ferrovanta::catalog_commands_test {
namespace {

const TrackCatalog& catalog() { return builtin_track_catalog(); }

TEST(CatalogCommands, ListsEveryDefinitionIdAscending) {
    auto parsed = parse_json(get_track_definitions(catalog()));
    // Stops the test here if parsing failed, because the lines below dereference the result.
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->is_array());
    const auto& ids = parsed->as_array();
    ASSERT_EQ(ids.size(), 325u);
    // Strictly less, so a repeated id fails as well as a misplaced one.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1].as_uint(), ids[i].as_uint());
    EXPECT_EQ(get_track_definitions(TrackCatalog{}), "[]");
}

TEST(CatalogCommands, RepliesTheExactCompactRecords) {
    const std::uint64_t pointe = catalog_id("Generic:020:port:Pointe");
    const std::uint64_t droit = catalog_id("Generic:020:port:Droit");
    const std::uint64_t devie = catalog_id("Generic:020:port:Dévié");
    const std::uint64_t path0 = catalog_id("Generic:020:path:0");
    const std::uint64_t path1 = catalog_id("Generic:020:path:1");
    const std::uint64_t turnout = catalog_id("Generic:020");

    // The replies are compared as text: ports and paths keep the definition's own order, and a
    // missing scale or series is written as null instead of being left out. Doubled braces are
    // fmt's way of writing one literal brace.
    EXPECT_EQ(track_definition_reply(catalog(), turnout),
              fmt::format(R"({{"id":{},"vendor":"Generic","reference":"020","label":"Turnout Left 100mm",)"
                          R"("track_type":"Turnout","ports":[{},{},{}],"paths":[{},{}],"scale":null,"series":null}})",
                          turnout, pointe, droit, devie, path0, path1));
    // No fmt here, so the braces stand single. Whole numbers keep one decimal, as in 50.0.
    EXPECT_EQ(port_reply(catalog(), 7017354917534629ULL),
              R"({"id":7017354917534629,"label":"B","position":{"x":50.0,"y":0.0},"rotation":0.0})");
    EXPECT_EQ(path_reply(catalog(), path1),
              fmt::format(R"({{"id":{},"from_port":{},"to_port":{},"length":120.0,"required_settings":{{"Motor":"Thrown"}}}})",
                          path1, pointe, devie));
    EXPECT_EQ(port_reply(catalog(), devie),
              fmt::format(R"({{"id":{},"label":"Dévié","position":{{"x":100.0,"y":25.0}},"rotation":0.0}})", devie));
}

TEST(CatalogCommands, SeriesScaleAndSettingsOrder) {
    const TrackDefinition& slip = *catalog().find_definition(Vendor::Rokuhan, "R078");
    auto definition = parse_json(track_definition_reply(catalog(), slip.id));
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->find("scale")->as_string(), "Z");
    EXPECT_EQ(definition->find("series")->as_string(), "Classic Track");
    EXPECT_EQ(definition->find("track_type")->as_string(), "Turnout");
    EXPECT_EQ(definition->find("vendor")->as_string(), "Rokuhan");

    std::string crossing_path = path_reply(catalog(), slip.paths[2].value);
    // Matched as a text fragment, so the settings must also come in the order M1 to M4.
    EXPECT_NE(crossing_path.find(R"("required_settings":{"M1":"Thrown","M2":"Straight","M3":"Straight","M4":"Thrown"})"),
              std::string::npos)
        << crossing_path;
    // A plain piece's path has an empty settings object, not null.
    std::string plain = path_reply(catalog(), catalog_id("Generic:001:path:0"));
    EXPECT_NE(plain.find(R"("required_settings":{})"), std::string::npos) << plain;
    // Headings are written unreduced, negative ones included.
    const TrackDefinition& crossing = *catalog().find_definition(Vendor::Peco, "ST-51");
    // A heading of -22.5 must stay so and not become 337.5.
    EXPECT_NE(port_reply(catalog(), crossing.ports[3].value).find(R"("rotation":-22.5)"), std::string::npos);
}

TEST(CatalogCommands, UnknownIdsReplyNull) {
    // Zero, one and the largest 64-bit value, 2^64 - 1.
    for (std::uint64_t id : {0ULL, 1ULL, 18446744073709551615ULL}) {
        EXPECT_EQ(track_definition_reply(catalog(), id), "null");
        EXPECT_EQ(port_reply(catalog(), id), "null");
        EXPECT_EQ(path_reply(catalog(), id), "null");
    }
    // A port id asked for as a definition is unknown there.
    EXPECT_EQ(track_definition_reply(catalog(), 7017354917534629ULL), "null");
}

// The page's read of the catalogue one record at a time (web/src/bridge/catalogue.ts),
// as the text of the records it keeps: definitions in the order listed,
// then each definition's paths and ports in its order, unknown ids left out,
// a port named twice kept where it came first.
std::string read_one_by_one(const TrackCatalog& c) {
    auto ids = parse_json(get_track_definitions(c));
    std::string definitions, paths, ports;
    // Shared by all definitions, as ports are keyed by their id alone. The set for paths starts
    // afresh for each definition, because the key of a path includes the definition's id.
    std::set<std::uint64_t> ports_seen;
    // Skips unknown records before the comma is written, so a left-out record leaves no stray
    // comma behind.
    auto add = [](std::string& to, const std::string& key, const std::string& record) {
        if (record == "null") return;
        to += fmt::format(R"({}"{}":{})", to.empty() ? "" : ",", key, record);
    };
    for (const auto& id_value : ids->as_array()) {
        const std::uint64_t id = id_value.as_uint();
        std::string definition = track_definition_reply(c, id);
        add(definitions, std::to_string(id), definition);
        // The text null has no "paths" or "ports" to look up below.
        if (definition == "null") continue;
        auto parsed = parse_json(definition);
        std::set<std::uint64_t> paths_seen;
        for (const auto& path : parsed->find("paths")->as_array()) {
            // insert().second is true only the first time an id is seen, so a repeat is neither
            // asked for nor added.
            if (paths_seen.insert(path.as_uint()).second)
                add(paths, fmt::format("{}_{}", id, path.as_uint()), path_reply(c, path.as_uint()));
        }
        for (const auto& port : parsed->find("ports")->as_array()) {
            if (ports_seen.insert(port.as_uint()).second) add(ports, std::to_string(port.as_uint()), port_reply(c, port.as_uint()));
        }
    }
    return fmt::format(R"({{"definitions":{{{}}},"paths":{{{}}},"ports":{{{}}}}})", definitions, paths, ports);
}

TEST(CatalogCommands, TheWholeCatalogueInOneReplyIsWhatTheReadsOneByOneKeep) {
    const std::string whole = track_catalogue_reply(catalog());
    EXPECT_EQ(whole, read_one_by_one(catalog()));
    auto parsed = parse_json(whole);
    ASSERT_TRUE(parsed);
    // Equal texts alone would also pass if both sides were empty, so the count is checked too.
    EXPECT_EQ(parsed->find("definitions")->as_object().size(), 325u);
    EXPECT_EQ(track_catalogue_reply(TrackCatalog{}), R"({"definitions":{},"paths":{},"ports":{}})");
}

TEST(CatalogCommands, TheWholeCatalogueLeavesOutUnknownIdsAndKeysEachRecordOnce) {
    // Inserted out of order; the second definition names a path the
    // catalogue lacks, a port twice and the first definition's port.
    TrackCatalog c;
    c.insert_port(DefinitionPort{PortID{5}, "A", 1.0, 0.0, 180.0});
    c.insert_port(DefinitionPort{PortID{6}, "B", 2.5, 0.0, 0.0});
    c.insert_path(DefinitionPath{PathID{8}, PortID{5}, PortID{6}, 1.5, {}});
    // Goes in first although its id, 40, is the higher one; the reply must still list 3 before 40.
    TrackDefinition later;
    later.id = 40;
    later.reference = "b";
    // Definition 3 is read first and keeps port 5. Of these four, only the first 6 is then new:
    // the second 6 and the 5 are already seen, and 99 is unknown.
    later.ports = {PortID{6}, PortID{6}, PortID{5}, PortID{99}};
    later.paths = {PathID{77}, PathID{8}};
    c.insert_definition(later);
    TrackDefinition first;
    first.id = 3;
    first.reference = "a";
    first.ports = {PortID{5}};
    // Path 8 twice gives one entry, 3_8. Definition 40 names it as well and gets its own entry,
    // 40_8, with the same record.
    first.paths = {PathID{8}, PathID{8}};
    c.insert_definition(first);

    const std::string whole = track_catalogue_reply(c);
    EXPECT_EQ(whole, read_one_by_one(c));
    EXPECT_EQ(whole, fmt::format(R"({{"definitions":{{"3":{},"40":{}}},"paths":{{"3_8":{},"40_8":{}}},"ports":{{"5":{},"6":{}}}}})",
                                 track_definition_reply(c, 3), track_definition_reply(c, 40), path_reply(c, 8),
                                 path_reply(c, 8), port_reply(c, 5), port_reply(c, 6)));
}

}  // namespace
}  // namespace ferrovanta::catalog_commands_test
