#include "catalog/catalog_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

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
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->is_array());
    const auto& ids = parsed->as_array();
    ASSERT_EQ(ids.size(), 325u);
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

    EXPECT_EQ(track_definition_reply(catalog(), turnout),
              fmt::format(R"({{"id":{},"vendor":"Generic","reference":"020","label":"Turnout Left 100mm",)"
                          R"("track_type":"Turnout","ports":[{},{},{}],"paths":[{},{}],"scale":null,"series":null}})",
                          turnout, pointe, droit, devie, path0, path1));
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
    EXPECT_NE(crossing_path.find(R"("required_settings":{"M1":"Thrown","M2":"Straight","M3":"Straight","M4":"Thrown"})"),
              std::string::npos)
        << crossing_path;
    // A plain piece's path has an empty settings object, not null.
    std::string plain = path_reply(catalog(), catalog_id("Generic:001:path:0"));
    EXPECT_NE(plain.find(R"("required_settings":{})"), std::string::npos) << plain;
    // Headings are written unreduced, negative ones included.
    const TrackDefinition& crossing = *catalog().find_definition(Vendor::Peco, "ST-51");
    EXPECT_NE(port_reply(catalog(), crossing.ports[3].value).find(R"("rotation":-22.5)"), std::string::npos);
}

TEST(CatalogCommands, UnknownIdsReplyNull) {
    for (std::uint64_t id : {0ULL, 1ULL, 18446744073709551615ULL}) {
        EXPECT_EQ(track_definition_reply(catalog(), id), "null");
        EXPECT_EQ(port_reply(catalog(), id), "null");
        EXPECT_EQ(path_reply(catalog(), id), "null");
    }
    // A port id asked for as a definition is unknown there.
    EXPECT_EQ(track_definition_reply(catalog(), 7017354917534629ULL), "null");
}

}  // namespace
}  // namespace ferrovanta::catalog_commands_test
