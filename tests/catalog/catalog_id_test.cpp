/*
 * Pins the ids that catalogue keys hash to, and the text of the keys that go into the hash, so
 * that a change to the hash or to the layout of a key shows up as a literal that no longer
 * matches.
 */
#include "catalog/catalog_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ferrovanta::catalog_id_test {
namespace {

// The hash is computed at compile time too, so tables can use it.
static_assert(catalog_id("") == 5239054864099716ULL);

TEST(CatalogId, KnownKeysGiveTheIdsSavedFilesHold) {
    struct Case {
        std::string key;
        std::uint64_t id;
    };
    const Case cases[] = {
        {"", 5239054864099716ULL},
        {"Generic:001", 2963632454223666ULL},
        {"Generic:001:port:A", 7020653452419262ULL},
        {"Generic:001:port:B", 7017354917534629ULL},
        {"Generic:001:path:0", 7885643293590229ULL},
        {"Generic:020:port:Dévié", 6120078454737764ULL},
        {"Peco:SL-E391F:path:1", 98769980448906ULL},
    };
    for (const Case& c : cases) EXPECT_EQ(catalog_id(c.key), c.id) << c.key;
}

TEST(CatalogId, KeysAreBuiltFromVendorNameAndReference) {
    EXPECT_EQ(definition_key(Vendor::Peco, "SL-E391F"), "Peco:SL-E391F");
    EXPECT_EQ(port_key(Vendor::Generic, "001", "A"), "Generic:001:port:A");
    EXPECT_EQ(path_key(Vendor::Generic, "001", 0), "Generic:001:path:0");
    EXPECT_EQ(path_key(Vendor::Maerklin, "24630", 12), "Maerklin:24630:path:12");
    // Composed "é" is two bytes: the key is 24 bytes long.
    EXPECT_EQ(port_key(Vendor::Generic, "020", "Dévié").size(), 24u);
}

TEST(CatalogId, HashesBytesAsGivenSoDecomposedTextGivesAnotherId) {
    // The escapes fix the composed spelling whatever form an editor gives to accented letters in
    // the source. The id is the one the table above expects for the same key.
    const std::string composed = "Generic:020:port:D\u00e9vi\u00e9";
    // Each é is now an e followed by U+0301, three bytes instead of two, so the key grows from 24
    // to 26 bytes.
    const std::string decomposed = "Generic:020:port:De\u0301vie\u0301";
    EXPECT_EQ(catalog_id(composed), 6120078454737764ULL);
    EXPECT_NE(catalog_id(decomposed), catalog_id(composed));
}

}  // namespace
}  // namespace ferrovanta::catalog_id_test
