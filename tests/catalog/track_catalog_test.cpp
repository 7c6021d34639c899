/*
 * Tests the catalogue as a store of records found by id, and the built-in catalogue that reloading
 * hands out. A reload replaces a catalogue's contents with the built-in records and shares them;
 * the first edit afterwards separates the two, so the shared records stay as they were. Adding a
 * piece writes its definition, ports and path under ids derived from vendor and reference, which
 * is why adding it again replaces them.
 */
#include "catalog/track_catalog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "catalog/catalog_id.h"
#include "catalog/shapes.h"

namespace ferrovanta::track_catalog_test {
namespace {

TEST(TrackCatalog, UnknownIdsGiveNothing) {
    TrackCatalog empty;
    EXPECT_EQ(empty.definition(0), nullptr);
    EXPECT_EQ(empty.port(PortID{0}), nullptr);
    EXPECT_EQ(empty.path(PathID{0}), nullptr);
    EXPECT_TRUE(empty.definition_ids().empty());

    // Id 0 has to stay unknown in the full catalogue too, not just in an empty one.
    const TrackCatalog& builtin = builtin_track_catalog();
    EXPECT_EQ(builtin.definition(0), nullptr);
    EXPECT_EQ(builtin.port(PortID{0}), nullptr);
    EXPECT_EQ(builtin.path(PathID{0}), nullptr);
    // A port id is not a definition id.
    EXPECT_EQ(builtin.definition(catalog_id("Generic:001:port:A")), nullptr);
}

TEST(TrackCatalog, AddingAPieceAgainReplacesItAndDropsItsSeries) {
    TrackCatalog catalog;
    PieceIdentity first{Vendor::Peco, "ST-1", "First", Scale::N};
    // Only vendor and reference enter the key, so a different name and scale still give the same
    // id.
    PieceIdentity second{Vendor::Peco, "ST-1", "Second", Scale::HO};
    std::uint64_t id = add_straight_piece(catalog, first, 87);
    set_series(catalog, std::vector<std::uint64_t>{id}, "Code 80");
    ASSERT_EQ(catalog.definition(id)->series, "Code 80");

    EXPECT_EQ(add_straight_piece(catalog, second, 58), id);
    EXPECT_EQ(catalog.definitions().size(), 1u);
    EXPECT_EQ(catalog.definition(id)->name, "Second");
    EXPECT_EQ(catalog.definition(id)->scale, Scale::HO);
    EXPECT_EQ(catalog.definition(id)->series, std::nullopt);
    // Same keys, so the ports and path were replaced in place too.
    EXPECT_EQ(catalog.ports().size(), 2u);
    EXPECT_EQ(catalog.path(catalog.definition(id)->paths[0])->length, 58.0);

    // Adding a piece writes a whole new definition without a series, so a series has to be set
    // after the last add of that piece.
    set_series(catalog, std::vector<std::uint64_t>{id}, "Code 55");
    EXPECT_EQ(catalog.definition(id)->series, "Code 55");
}

TEST(TrackCatalog, SetSeriesSkipsUnknownIds) {
    TrackCatalog catalog;
    std::uint64_t id = add_straight_piece(catalog, {Vendor::Generic, "001", "Straight 50mm", std::nullopt}, 50);
    // Unknown ids stand on both sides of the known one: an unknown id must neither stop the loop
    // nor create a definition.
    set_series(catalog, std::vector<std::uint64_t>{12345, id, 0}, "Lone");
    EXPECT_EQ(catalog.definitions().size(), 1u);
    EXPECT_EQ(catalog.definition(id)->series, "Lone");
    EXPECT_EQ(catalog.definition(12345), nullptr);
}

TEST(TrackCatalog, ReloadEmptiesThenFillsWithTheSameRecordsEveryTime) {
    TrackCatalog catalog;
    std::uint64_t stray = add_straight_piece(catalog, {Vendor::Jouef, "X1", "Not built in", std::nullopt}, 10);
    reload_track_catalog(catalog);
    EXPECT_EQ(catalog.definition(stray), nullptr);
    EXPECT_EQ(catalog.definitions().size(), 325u);

    TrackCatalog again;
    reload_track_catalog(again);
    // A second reload must leave the same records, not add to the first. The comparison is with a
    // catalogue that held a stray piece before its reload.
    reload_track_catalog(again);
    EXPECT_EQ(catalog, again);
    // A fresh build gives equal records, not just the same shared handle.
    EXPECT_EQ(build_track_catalog(), catalog);
    EXPECT_EQ(build_track_catalog().definition_ids(), catalog.definition_ids());
}

TEST(TrackCatalog, EditingAReloadedCatalogueLeavesTheSharedOneAlone) {
    TrackCatalog project_catalog;
    reload_track_catalog(project_catalog);
    EXPECT_TRUE(project_catalog.shares_records_with(builtin_track_catalog()));

    std::uint64_t id = catalog_id("Generic:001");
    // The first change to the project's catalogue must give it records of its own. The built-in
    // one is checked afterwards for both edits, the series and the added piece.
    set_series(project_catalog, std::vector<std::uint64_t>{id}, "Edited");
    add_straight_piece(project_catalog, {Vendor::Jouef, "X1", "Extra", std::nullopt}, 10);

    EXPECT_FALSE(project_catalog.shares_records_with(builtin_track_catalog()));
    EXPECT_EQ(project_catalog.definition(id)->series, "Edited");
    EXPECT_EQ(builtin_track_catalog().definition(id)->series, std::nullopt);
    EXPECT_EQ(builtin_track_catalog().definitions().size(), 325u);

    // A later reload must hand out the original records, not the edited ones.
    TrackCatalog other;
    reload_track_catalog(other);
    EXPECT_EQ(other.definition(id)->series, std::nullopt);
}

TEST(TrackCatalog, TheBuiltInCatalogueIsBuiltOnceForAllThreads) {
    // Sized before the threads start, so each thread writes its own element and the vector is not
    // resized while they run.
    std::vector<const TrackCatalog*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            TrackCatalog mine;
            reload_track_catalog(mine);
            seen[i] = &builtin_track_catalog();
            EXPECT_TRUE(mine.shares_records_with(*seen[i]));
        });
    }
    // The results may be read only once the threads have finished writing them.
    for (auto& t : threads) t.join();
    for (const TrackCatalog* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(TrackCatalog, FindsADefinitionByVendorAndReference) {
    const TrackCatalog& catalog = builtin_track_catalog();
    const TrackDefinition* def = catalog.find_definition(Vendor::Maerklin, "24611");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->name, "Turnout Left 24.3°");
    EXPECT_EQ(catalog.find_definition(Vendor::Peco, "24611"), nullptr);
    EXPECT_EQ(catalog.find_definition(Vendor::Jouef, "24611"), nullptr);
}

}  // namespace
}  // namespace ferrovanta::track_catalog_test
