/*
 * Pins down the data of the built-in catalogue: how many records it holds, their ids, product
 * lines, texts and geometry. The tests walk the catalogue's maps, follow the port and path ids of
 * a definition to their records, and recompute ids from keys with catalog_id. Counts and id sums
 * are written out as numbers, so adding or removing a piece means updating them here as well. The
 * lookup helpers report a miss as a test failure and return an empty record.
 */
#include "catalog/catalog_contents.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "catalog/catalog_id.h"
#include "catalog/track_catalog.h"

namespace ferrovanta::catalog_contents_test {
namespace {

const TrackCatalog& catalog() { return builtin_track_catalog(); }

// ADD_FAILURE records the miss without ending the test. The empty definition is static so that the
// returned reference stays valid after the call.
const TrackDefinition& def(Vendor vendor, std::string_view reference) {
    const TrackDefinition* d = catalog().find_definition(vendor, reference);
    if (!d) {
        ADD_FAILURE() << "missing " << vendor_name(vendor) << ":" << reference;
        static const TrackDefinition none{};
        return none;
    }
    return *d;
}

// Searches only the ports of the given piece, since names such as "A" or "Dévié" recur from piece
// to piece. The first match in the definition's order wins.
const DefinitionPort& port_named(const TrackDefinition& d, std::string_view name) {
    for (PortID id : d.ports) {
        if (catalog().port(id)->name == name) return *catalog().port(id);
    }
    ADD_FAILURE() << d.reference << " has no port " << name;
    static const DefinitionPort none{};
    return none;
}

// NFC is the composed form, in which é is one code point and not an e followed by a combining
// accent. ICU reports errors through status, which has to start as U_ZERO_ERROR, and the instance
// it returns belongs to ICU and must not be deleted.
bool is_nfc(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    EXPECT_TRUE(U_SUCCESS(status));
    bool normalized = nfc->isNormalized(icu::UnicodeString::fromUTF8(text), status);
    EXPECT_TRUE(U_SUCCESS(status));
    return normalized;
}

TEST(CatalogContents, HoldsEveryPieceWithDistinctIdsBelowTheLimit) {
    EXPECT_EQ(catalog().definitions().size(), 325u);
    EXPECT_EQ(catalog().ports().size(), 852u);
    EXPECT_EQ(catalog().paths().size(), 520u);

    // One set for all three kinds: 325 + 852 + 520 = 1697 entries remain only if no id is shared,
    // not even between a port and a path.
    std::set<std::uint64_t> all;
    for (const auto& [id, d] : catalog().definitions()) all.insert(id);
    for (const auto& [id, p] : catalog().ports()) all.insert(id.value);
    for (const auto& [id, p] : catalog().paths()) all.insert(id.value);
    EXPECT_EQ(all.size(), 325u + 852u + 520u);
    // The set is sorted, so its last element is the largest id and checking it covers the rest.
    EXPECT_LT(*all.rbegin(), kCatalogIdModulus);

    // Each id is the hash of its record's key, as files expect.
    std::set<std::pair<Vendor, std::string>> identities;
    for (const auto& [id, d] : catalog().definitions()) {
        EXPECT_EQ(id, d.id);
        // The map key, the stored id and the hash of vendor and reference must all agree.
        EXPECT_EQ(id, catalog_id(definition_key(d.vendor, d.reference)));
        identities.emplace(d.vendor, d.reference);
    }
    EXPECT_EQ(identities.size(), 325u);
}

TEST(CatalogContents, EveryPortAndPathBelongsToExactlyOnePiece) {
    std::map<std::uint64_t, int> port_owners, path_owners;
    for (const auto& [id, d] : catalog().definitions()) {
        std::set<std::uint64_t> own_ports;
        for (PortID p : d.ports) {
            // The next line dereferences the port, so an unknown id has to end the test here.
            ASSERT_NE(catalog().port(p), nullptr) << d.reference;
            EXPECT_EQ(p.value, catalog_id(port_key(d.vendor, d.reference, catalog().port(p)->name)));
            own_ports.insert(p.value);
            ++port_owners[p.value];
        }
        for (std::size_t i = 0; i < d.paths.size(); ++i) {
            const DefinitionPath* path = catalog().path(d.paths[i]);
            ASSERT_NE(path, nullptr) << d.reference;
            // A path's key holds its position in the definition, a port's key holds its name.
            // Reordering the paths of a piece or renaming a port therefore changes ids.
            EXPECT_EQ(path->id.value, catalog_id(path_key(d.vendor, d.reference, i)));
            // Both ends must be ports of the same piece; own_ports was filled by the loop above.
            EXPECT_TRUE(own_ports.count(path->from_port.value)) << d.reference << " path " << i;
            EXPECT_TRUE(own_ports.count(path->to_port.value)) << d.reference << " path " << i;
            // Compares two truth values, so it fails both for a turnout path without settings and
            // for a path with settings in any other kind of piece.
            EXPECT_EQ(path->required_settings.empty(), d.kind != TrackType::Turnout) << d.reference;
            ++path_owners[d.paths[i].value];
        }
    }
    // As many owned ids as there are records in the catalogue means that no port or path is left
    // without a piece; the counts of 1 below rule out sharing.
    EXPECT_EQ(port_owners.size(), 852u);
    EXPECT_EQ(path_owners.size(), 520u);
    for (const auto& [id, n] : port_owners) EXPECT_EQ(n, 1) << id;
    for (const auto& [id, n] : path_owners) EXPECT_EQ(n, 1) << id;
}

TEST(CatalogContents, ProductLinesCarryTheirScaleAndSeries) {
    using Line = std::tuple<Vendor, std::optional<Scale>, std::optional<std::string>>;
    std::map<Line, int> counts;
    // A line not met before starts at zero, so the increment makes it 1.
    for (const auto& [id, d] : catalog().definitions()) ++counts[Line{d.vendor, d.scale, d.series}];
    const std::map<Line, int> expected = {
        {{Vendor::Fleischmann, Scale::N, std::nullopt}, 40},
        {{Vendor::Peco, Scale::N, "Code 55"}, 33},
        {{Vendor::Peco, Scale::N, "Code 80"}, 40},
        {{Vendor::Peco, Scale::HO, "Code 100"}, 56},
        {{Vendor::Maerklin, Scale::Z, "mini-club"}, 30},
        {{Vendor::Maerklin, Scale::HO, "C Track"}, 55},
        {{Vendor::Rokuhan, Scale::Z, "Classic Track"}, 44},
        {{Vendor::Rokuhan, Scale::Z, "PC Track"}, 21},
        {{Vendor::Generic, std::nullopt, std::nullopt}, 6},
    };
    // Whole maps are compared, so an unexpected line fails just like a wrong count. The expected
    // counts add up to 325, the number of definitions.
    EXPECT_EQ(counts, expected);

    // References that look alike across lines stay in their own line.
    const std::tuple<Vendor, const char*, const char*> members[] = {
        {Vendor::Peco, "SL-300F", "Code 55"}, {Vendor::Peco, "SL-300", "Code 80"},
        {Vendor::Peco, "SL-100", "Code 100"}, {Vendor::Peco, "SL-E394", "Code 80"},
        {Vendor::Rokuhan, "R078", "Classic Track"}, {Vendor::Rokuhan, "R084", "PC Track"},
        {Vendor::Rokuhan, "R082", "PC Track"}, {Vendor::Maerklin, "8560", "mini-club"},
        {Vendor::Maerklin, "24740", "C Track"},
    };
    for (const auto& [vendor, reference, series] : members) EXPECT_EQ(def(vendor, reference).series, series);
}

TEST(CatalogContents, TextsAreComposedUnicode) {
    for (const auto& [id, d] : catalog().definitions()) {
        EXPECT_TRUE(is_nfc(d.reference)) << d.reference;
        EXPECT_TRUE(is_nfc(d.name)) << d.name;
    }
    // Gathers the distinct names first, so each is checked once and not for each of the 852 ports.
    std::set<std::string> port_names;
    for (const auto& [id, p] : catalog().ports()) port_names.insert(p.name);
    for (const std::string& name : port_names) EXPECT_TRUE(is_nfc(name)) << name;
    // The full list of port names in use; a new or differently spelled name fails here.
    EXPECT_EQ(port_names, (std::set<std::string>{"A", "B", "A1", "A2", "B1", "B2", "Pointe", "Droit", "Dévié",
                                                 "Dévié gauche", "Dévié droit", "Int", "Ext", "Gauche"}));
    EXPECT_EQ(def(Vendor::Fleischmann, "22244").name, "Crossing 30\u00b0");
}

TEST(CatalogContents, PiecesWhoseLabelsMisleadKeepTheirListedGeometry) {
    EXPECT_EQ(port_named(def(Vendor::Fleischmann, "22301"), "Dévié").angle, 12.0);
    EXPECT_EQ(port_named(def(Vendor::Fleischmann, "22303"), "Dévié").angle, -12.0);
    EXPECT_EQ(catalog().path(def(Vendor::Maerklin, "8592").paths[0])->length, 120.0);
    EXPECT_EQ(catalog().path(def(Vendor::Rokuhan, "R031").paths[0])->length, 120.0);
    EXPECT_EQ(port_named(def(Vendor::Peco, "ST-51"), "B2").angle, -22.5);
    // 157.5 is -22.5 + 180, so A2 and B2 face opposite ways.
    EXPECT_EQ(port_named(def(Vendor::Peco, "ST-51"), "A2").angle, 157.5);

    // Twins: same geometry under different references.
    auto geometry = [](const TrackDefinition& d) {
        std::vector<std::tuple<std::string, double, double, double>> g;
        for (PortID p : d.ports) {
            const DefinitionPort& port = *catalog().port(p);
            g.emplace_back(port.name, port.x, port.y, port.angle);
        }
        // Path lengths are put into the same tuple form, padded with zeros, so one vector
        // comparison covers ports and paths, order included. Ids are left out because they differ
        // with the reference.
        for (PathID p : d.paths) g.emplace_back("path", catalog().path(p)->length, 0, 0);
        return g;
    };
    const std::tuple<Vendor, const char*, const char*> twins[] = {
        {Vendor::Rokuhan, "R034", "R035"}, {Vendor::Rokuhan, "R068", "R069"},
        {Vendor::Fleischmann, "22249", "22253"}, {Vendor::Fleischmann, "22251", "22255"},
    };
    for (const auto& [vendor, a, b] : twins) {
        EXPECT_EQ(geometry(def(vendor, a)), geometry(def(vendor, b))) << a << " " << b;
    }
    // This pair shares its name too, so only the reference can tell the two apart in a lookup.
    EXPECT_EQ(def(Vendor::Fleischmann, "22249").name, def(Vendor::Fleischmann, "22253").name);
}

TEST(CatalogContents, GenericTurnoutMatchesTheFileFormat) {
    const TrackDefinition& d = def(Vendor::Generic, "020");
    EXPECT_EQ(d.id, catalog_id("Generic:020"));
    EXPECT_EQ(d.name, "Turnout Left 100mm");
    EXPECT_EQ(d.kind, TrackType::Turnout);
    EXPECT_EQ(d.scale, std::nullopt);
    EXPECT_EQ(d.series, std::nullopt);
    ASSERT_EQ(d.ports.size(), 3u);
    // Written as a number on purpose: a check against catalog_id would change on both sides if the
    // hash changed, while this one fails.
    EXPECT_EQ(d.ports[2].value, 6120078454737764ULL);  // Generic:020:port:Dévié
    const DefinitionPort& thrown = port_named(d, "Dévié");
    EXPECT_EQ(std::make_tuple(thrown.x, thrown.y, thrown.angle), std::make_tuple(100.0, 25.0, 0.0));
    ASSERT_EQ(d.paths.size(), 2u);
    EXPECT_EQ(catalog().path(d.paths[1])->length, 120.0);
    EXPECT_EQ(d.paths[1].value, catalog_id("Generic:020:path:1"));

    const TrackDefinition& straight = def(Vendor::Generic, "001");
    // Vectors compare in order, so swapping the two ports would fail as well.
    EXPECT_EQ(straight.ports, (std::vector<PortID>{PortID{7020653452419262ULL}, PortID{7017354917534629ULL}}));
    EXPECT_EQ(straight.paths, (std::vector<PathID>{PathID{7885643293590229ULL}}));
    // This id has 14 digits where the ones above have 16, so ids have no fixed width.
    EXPECT_NE(catalog().path(PathID{98769980448906ULL}), nullptr);  // Peco:SL-E391F:path:1
}

// Guards the transcription of the lists: every path is at least as long as
// the straight line between its ends and not much longer than a half circle
// over it, and every exit lies ahead of the toe.
TEST(CatalogContents, PathLengthsFitTheirEnds) {
    for (const auto& [id, d] : catalog().definitions()) {
        for (PathID p : d.paths) {
            const DefinitionPath& path = *catalog().path(p);
            const DefinitionPort& from = *catalog().port(path.from_port);
            const DefinitionPort& to = *catalog().port(path.to_port);
            // The straight distance between the ends is the lower bound for the length. A half
            // circle over it is pi / 2, about 1.571 times as long, hence the factor 1.6. For a
            // chord of 100 the length may lie between 99.999 and 160.
            double chord = std::hypot(to.x - from.x, to.y - from.y);
            EXPECT_GE(path.length, chord - 1e-3) << d.reference << " " << from.name << "-" << to.name;
            EXPECT_LE(path.length, chord * 1.6) << d.reference << " " << from.name << "-" << to.name;
            // Paths run towards larger x; the tiny allowance absorbs rounding.
            EXPECT_GT(to.x, from.x - 1e-9) << d.reference;
        }
    }
}

// The ids saved layouts refer to, summed per map (wrapping). The sums were
// checked against an independent computation from the piece lists; a change
// here breaks every existing file.
TEST(CatalogContents, IdsNeverChange) {
    // Unsigned addition wraps modulo 2^64 by definition, and the sum does not depend on the order
    // in which the maps are walked.
    std::uint64_t definitions = 0, ports = 0, paths = 0;
    for (const auto& [id, d] : catalog().definitions()) definitions += id;
    for (const auto& [id, p] : catalog().ports()) ports += id.value;
    for (const auto& [id, p] : catalog().paths()) paths += id.value;
    // Separate sums show which kind of id moved. Adding a piece changes them too, even though the
    // existing ids stay as they were.
    EXPECT_EQ(definitions, 1385070055240010703ULL);
    EXPECT_EQ(ports, 3939492175240583863ULL);
    EXPECT_EQ(paths, 2210422424750874110ULL);
}

}  // namespace
}  // namespace ferrovanta::catalog_contents_test
