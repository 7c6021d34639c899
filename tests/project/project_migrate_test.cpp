// The older layouts and the steps that complete a record read from a file.

#include <string>

#include <gtest/gtest.h>

#include "catalog/track_catalog.h"
#include "json/value.h"
#include "terrain/terrain.h"
#include "project/install.h"
#include "project/project_file.h"
#include "project/shared_project.h"
#include "services/services.h"
#include "project_test_support.h"

namespace ferrovanta::project_migrate_test {
namespace {

using testing::dec;
using testing::fixture_path;
using testing::kMinimalProject;

// A plain piece of the built-in catalogue and the id of one of its paths.
struct RealPiece {
    // Points into the built-in catalogue and is not owned. Null means that no piece matched, so
    // the tests assert it before using it.
    const TrackDefinition* def = nullptr;
    std::string vendor;
};

// Returns the first piece, in the order of definition_ids(), that has exactly two ports and at
// least one path. Picking it at run time keeps the tests free of a fixed reference that a change
// of the catalogue could remove.
RealPiece real_piece() {
    const TrackCatalog& c = builtin_track_catalog();
    for (std::uint64_t id : c.definition_ids()) {
        const TrackDefinition* d = c.definition(id);
        if (d->ports.size() == 2 && !d->paths.empty()) return {d, std::string(vendor_name(d->vendor))};
    }
    return {};
}

// Writes one member of "entities" without a comma after it. Vendor and reference go in unescaped,
// so they must hold no quotes. The "definition" of 1 is a filler: the read has to find the
// definition by vendor and reference.
std::string track_json(std::uint32_t id, const std::string& vendor, const std::string& reference) {
    return "\"" + dec(id) + R"(":{"id":)" + dec(id) + R"(,"vendor":")" + vendor +
           R"(","reference":")" + reference +
           R"(","definition":1,"position":{"x":0,"y":0},"rotation":0,"active_path_id":0,"port_offsets":{}})";
}

// ---------------------------------------------------------------- train-less files

struct LengthCase {
    // This and the scale are raw JSON spliced into the document, so a string has to bring its own
    // quotes.
    const char* representation;
    const char* scale;
    double length_mm;
};

// The expected length is the full-size length in millimetres divided by the scale ratio: 21200 /
// 87 = 243.678 in HO, 21200 / 160 = 132.5 in N and 21200 / 220 = 96.36 in Z for the same model. A
// missing or unlisted model, or a representation without one, counts as 20000, and an unknown
// scale divides by 87 as HO does.
TEST(TrainlessMigration, LocomotiveLengthFromModelAndScale) {
    const LengthCase cases[] = {
        {R"({"type":"Glb","model":"EAD-X"})", R"("HO")", 243.67816091954023},
        {R"({"type":"Glb","model":"EAD-X"})", R"("N")", 132.5},
        {R"({"type":"Glb","model":"EAD-X"})", R"("Z")", 96.36363636363636},
        {R"({"type":"Glb","model":"BB67000"})", R"("N")", 106.8125},
        {R"({"type":"Glb","model":"141-R"})", R"("HO")", 277.35632183908046},
        {R"({"type":"Default","color":"#fff"})", R"("Z")", 90.9090909090909},
        {R"({"type":"Glb","model":"other"})", R"("HO")", 20000.0 / 87},
        {R"({"type":"Glb"})", R"("unknown")", 20000.0 / 87},
    };
    for (const LengthCase& c : cases) {
        // The stored length of 1 is there to be overwritten: a migration that filled in the length
        // only where it was absent would fail. The four closing braces end the locomotive, the
        // entities, the locomotives and the document.
        auto root = parse_json(std::string(R"({"infra":{},"mode":"Normal","locomotives":{"next_id":4,"entities":{"3":)") +
                               R"({"id":3,"name":"BB","address":3,"max_speed":100,"acceleration":30,"length_mm":1,)" +
                               R"("representation":)" + c.representation + R"(,"scale":)" + c.scale + "}}}}");
        ASSERT_TRUE(root);
        migrate_trainless_project(*root);
        const JsonValue* loco = root->find("locomotives")->find("entities")->find("3");
        // Compares without a tolerance, so the migration has to reach the same double as the
        // listed value.
        EXPECT_EQ(*loco->find("length_mm"), JsonValue(c.length_mm)) << c.representation << " " << c.scale;
        // Acceleration belongs to the train after the migration, so it must be gone here and not
        // merely copied.
        EXPECT_EQ(loco->find("acceleration"), nullptr);
    }
}

TEST(TrainlessMigration, EachLocomotiveGetsItsTrain) {
    auto r = read_project_file(fixture_path("trainless.fvx"));
    ASSERT_TRUE(r) << r.error();
    // A train takes the id of its locomotive, so the train counter must continue from the
    // locomotive counter, or a later train could be given an id already in use.
    EXPECT_EQ(r->trains.next_id(), r->locomotives.next_id());
    ASSERT_EQ(r->trains.size(), 3u);
    const Train* t = r->trains.get(3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "Crocodile");
    EXPECT_EQ(t->acceleration, 30.0);
    ASSERT_EQ(t->composition.size(), 1u);
    // The train consists of its own locomotive, facing forwards: the false is the reversed flag.
    EXPECT_EQ(t->composition[0], Vehicle(LocomotiveVehicle{LocomotiveID(3), false}));
    // Running fields left the locomotive; the reader then stops every train.
    EXPECT_EQ(t->speed, 0.0);
    EXPECT_EQ(t->status, TrainStatus::off_network());
    // Locomotive 10 shows the fallbacks: an empty name for the train and 20000 / 87 for the
    // length.
    EXPECT_EQ(r->trains.get(10)->name, "");
    EXPECT_EQ(r->locomotives.get(LocomotiveID(10))->length_mm, 20000.0 / 87);
    // The migration alone does not mark the project as changed, unlike the loss of unknown tracks.
    EXPECT_FALSE(r->dirty);
}

TEST(TrainlessMigration, LeavesOtherDocumentsAlone) {
    // The "trains" key decides: though it is empty and locomotive 0 still has a "speed", the
    // document counts as current and the speed stays where it is.
    const std::string with_trains =
        R"({"locomotives":{"next_id":1,"entities":{"0":{"id":0,"speed":5}}},"trains":{"next_id":0,"entities":{}}})";
    auto a = parse_json(with_trains);
    ASSERT_TRUE(a);
    // The migration works in place, so a copy is needed to compare with.
    const JsonValue before = *a;
    migrate_trainless_project(*a);
    EXPECT_EQ(*a, before);

    // The first three texts have no "locomotives" and must come back unchanged, the array
    // included. The last has the key with a value that is no object.
    for (const char* text : {"{}", "[]", R"({"infra":{}})", R"({"locomotives":7})"}) {
        auto v = parse_json(text);
        ASSERT_TRUE(v);
        migrate_trainless_project(*v);
        // Here an empty "trains" is added, because the key "locomotives" is present, even though
        // there is nothing in it to build trains from. The writer puts "entities" before
        // "next_id".
        if (std::string(text) == R"({"locomotives":7})")
            EXPECT_EQ(to_json_text(*v), R"({"locomotives":7,"trains":{"entities":{},"next_id":0}})");
        else
            EXPECT_EQ(to_json_text(*v), text);
    }

    // Entry 1 is a number and gets no train. Entry 2 has neither name nor counter beside it, so
    // its train has an empty name and "next_id" falls back to 0 and is not worked out from the ids
    // in use.
    auto skip = parse_json(R"({"locomotives":{"entities":{"1":5,"2":{"id":2}}}})");
    ASSERT_TRUE(skip);
    migrate_trainless_project(*skip);
    EXPECT_EQ(to_json_text(*skip->find("trains")),
              R"({"entities":{"2":{"composition":[{"id":2,"reversed":false,"type":"Locomotive"}],)"
              R"("id":2,"name":""}},"next_id":0})");
}

TEST(TrainlessMigration, UnreadableRepresentationFailsTheLoad) {
    // The migration accepts a "Glb" without a model and gives it the fallback length; it is the
    // typed read afterwards that refuses it. The text has no line or column, as the fault is not
    // one of syntax.
    auto r = read_project_text(
        R"({"infra":{},"mode":"Normal","locomotives":{"next_id":1,"entities":{"0":)"
        R"({"id":0,"name":"A","address":3,"max_speed":100,"representation":{"type":"Glb"}}}}})",
        "p");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "missing field `model`");
}

// ---------------------------------------------------------------- post-read steps

TEST(ProjectPostRead, UnknownTracksAreTakenOutWithTheirLinks) {
    const RealPiece piece = real_piece();
    ASSERT_NE(piece.def, nullptr);
    // Connection 0 uses a port that the piece really has, so the unknown track at its other end is
    // what gets it removed.
    const std::string ports0 = dec(piece.def->ports[0].value);
    // Connection 0 and actuator 0 hang on the unknown tracks 9 and 4 and have to go with them.
    // Connection 1 and actuator 1 touch track 1 alone and have to stay, which shows that the
    // removal is not wholesale.
    const std::string text =
        R"({"mode":"Simulation","locomotives":{"next_id":0,"entities":{}},"infra":{"tracks":{"next_id":10,"entities":{)" +
        track_json(1, piece.vendor, piece.def->reference) + "," + track_json(9, "Peco", "NO-SUCH") + "," +
        track_json(4, "Generic", "ALSO-MISSING") +
        R"(}},"connectivities":{"next_id":2,"entities":{"0":{"id":0,"a":{"track":1,"port":)" + ports0 +
        R"(},"b":{"track":9,"port":1}},"1":{"id":1,"a":{"track":1,"port":1},"b":{"track":1,"port":2}}}},)"
        R"("actuators":{"next_id":2,"entities":{"0":{"id":0,"track_id":4,"role":"t","kind":"Binary","label":"",)"
        R"("address":1,"state":"Straight"},"1":{"id":1,"track_id":1,"role":"t","kind":"Binary","label":"",)"
        R"("address":2,"state":"Straight"}}}}})";
    auto r = read_project_text(text, "p");
    ASSERT_TRUE(r) << r.error();
    // The project in memory now lacks what the file still holds, so it must count as unsaved.
    EXPECT_TRUE(r->dirty);
    ASSERT_EQ(r->infra.skipped_tracks.size(), 2u);
    // Skipped tracks are listed by id, 4 before 9, although the file has 9 first.
    EXPECT_EQ(r->infra.skipped_tracks[0], (SkippedTrack{TrackID(4), Vendor::Generic, "ALSO-MISSING"}));
    EXPECT_EQ(r->infra.skipped_tracks[1], (SkippedTrack{TrackID(9), Vendor::Peco, "NO-SUCH"}));
    EXPECT_EQ(r->infra.tracks.size(), 1u);
    EXPECT_EQ(r->infra.tracks.get(TrackID(1))->definition, piece.def->id);  // the stored 1 is replaced
    EXPECT_FALSE(r->infra.connectivities.contains(0));
    EXPECT_TRUE(r->infra.connectivities.contains(1));
    EXPECT_FALSE(r->infra.actuators.contains(ActuatorID(0)));
    EXPECT_TRUE(r->infra.actuators.contains(ActuatorID(1)));
}

TEST(ProjectPostRead, TrainsStopAndLoseWhatTheyCannotKeep) {
    const RealPiece piece = real_piece();
    ASSERT_NE(piece.def, nullptr);
    // A path id of the real piece, so that a train placed on it has a position the read can
    // accept.
    const std::string path = dec(piece.def->paths[0].value);
    // Track, path and status are passed as JSON text, because a status is either a quoted name or
    // an object such as {"Derailed":"x"}. Both speeds are set above zero so that resetting them
    // can be seen.
    auto train = [&](int id, const std::string& track, const std::string& path_id, const std::string& status) {
        return "\"" + dec(id) + R"(":{"id":)" + dec(id) +
               R"(,"speed":80,"target_speed":90,"position":{"track_id":)" + track + R"(,"path_id":)" + path_id +
               R"(,"abscissa":1.5},"status":)" + status + "}";
    };
    const std::string text =
        R"({"mode":"Simulation","infra":{"tracks":{"next_id":2,"entities":{)" +
        track_json(1, piece.vendor, piece.def->reference) +
        R"(}},"blocks":{"next_id":3,"entities":{"0":{"id":0,"from":{"track":1,"port":1},"to":{"track":1,"port":2},)"
        R"("occupied":true,"reserved_by":0},"1":{"id":1,"from":{"track":1,"port":1},"to":{"track":1,"port":2},)"
        R"("occupied":false,"reserved_by":77}}}},)"
        R"("locomotives":{"next_id":1,"entities":{"0":{"id":0,"name":"L","address":3,"max_speed":100,)"
        R"("active_functions":[0,4]}}},"trains":{"next_id":5,"entities":{)" +
        train(0, "1", path, R"("Running")") + "," + train(1, "1", "12345", R"("Running")") + "," +
        train(2, "7", path, R"({"Derailed":"too fast"})") + "," + train(3, "1", path, R"({"Derailed":"x"})") + "," +
        train(4, "1", path, R"("OffNetwork")") + "}}}";
    auto r = read_project_text(text, "p");
    ASSERT_TRUE(r) << r.error();
    // Indexed by train id. Trains 0 and 3 stand on an existing path and become stopped, be they
    // running or derailed. Train 1 names a path assumed absent from the piece and train 2 a track
    // that does not exist, so both leave the network. Train 4 was off it and stays off, good
    // position or not.
    const TrainStatus expected[] = {TrainStatus::stopped(), TrainStatus::off_network(), TrainStatus::off_network(),
                                    TrainStatus::stopped(), TrainStatus::off_network()};
    for (std::uint32_t id = 0; id < 5; ++id) {
        const Train* t = r->trains.get(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->status, expected[id]) << id;
        EXPECT_EQ(t->speed, 0.0);
        EXPECT_EQ(t->target_speed, 0.0);
    }
    EXPECT_TRUE(r->locomotives.get(LocomotiveID(0))->active_functions.empty());
    // Train 0 exists, so its reservation survives. Zero is a real train id here: the comparison
    // also fails if the optional is empty.
    EXPECT_EQ(r->infra.blocks.get(BlockID(0))->reserved_by, 0u);
    EXPECT_FALSE(r->infra.blocks.get(BlockID(1))->reserved_by);  // train 77 does not exist
}

TEST(ProjectPostRead, BaseboardFromTheTerrain) {
    // Builds a project with a flat terrain of the given grid. The cell size is text so that "-10"
    // can be written as it stands. One factor is widened before the multiplication, which keeps
    // the product from overflowing 32 bits.
    auto read_with = [&](const std::string& cell, std::uint32_t cols, std::uint32_t rows) {
        const std::string heights = encode_heights(std::vector<std::int16_t>(std::size_t{cols} * rows, 0));
        return read_project_text(R"({"infra":{},"locomotives":{"next_id":0,"entities":{}},"mode":"Simulation",)"
                                 R"("scenery":{"terrain":{"origin":{"x":0,"y":0},"cell_size":)" +
                                     cell + R"(,"cols":)" + dec(cols) + R"(,"rows":)" + dec(rows) + R"(,"heights":")" +
                                     heights + R"("}}})",
                                 "p");
    };
    auto r = read_with("10", 11, 6);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->baseboard);
    const Baseboard& b = *r->baseboard;
    // Grid points are counted, not cells: 11 columns span (11 - 1) * 10 = 100 and 6 rows span (6 -
    // 1) * 10 = 50.
    EXPECT_EQ(b.outline, (std::vector<Point>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}));
    ASSERT_TRUE(b.template_);
    EXPECT_EQ(b.template_->shape, (std::variant<BaseboardRectangle, BaseboardL, BaseboardU>(
                                      BaseboardRectangle{Point{0, 0}, 100.0, 50.0})));
    EXPECT_EQ(b.margin, 0.0);
    // One entry for each of the four edges, each empty: no edge has a margin of its own.
    EXPECT_EQ(b.edge_margins, std::vector<std::optional<double>>(4));

    // Grids without an area: a cell size of zero or less, a single column, and no rows at all. The
    // counts are unsigned, so taking one from 0 rows unchecked would wrap round to a huge depth.
    for (auto [cell, cols, rows] : {std::tuple{"0", 11u, 6u}, std::tuple{"-10", 11u, 6u},
                                    std::tuple{"10", 1u, 6u}, std::tuple{"10", 11u, 0u}}) {
        auto flat = read_with(cell, cols, rows);
        // Either outcome is accepted, a refused read or a project without a baseboard. What must
        // not appear is a baseboard with no area.
        if (flat) {
            EXPECT_FALSE(flat->baseboard) << cell << " " << cols << " " << rows;
        }
    }
}

// The read asks nothing of the neighbours and keeps the null station; the
// install rebuilds the derived data, then simulates the sensors, and only then
// starts the station.
TEST(ProjectPostRead, NeighboursRunInOrderAtTheInstallAndTheReadKeepsTheNullStation) {
    auto neighbours = std::make_shared<testing::RecordingNeighbours>();
    // The mode is "Normal" so that the install has a station to start; the read itself must still
    // leave it alone.
    auto r = read_project_text(std::string(R"({"infra":{},"locomotives":{"next_id":0,"entities":{}},"mode":"Normal"})"),
                               "p");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(neighbours->calls().empty());
    EXPECT_TRUE(r->command_station->station_statuses().empty());
    ASSERT_TRUE(r->infra.catalog);
    // The read attaches a filled catalogue, so the project can look up its tracks before any
    // install.
    EXPECT_FALSE(r->infra.catalog->empty());

    Services services(neighbours, neighbours);
    SharedProject shared;
    (void)install_project(services, shared, std::move(*r), InstallKind::Load);
    const auto calls = neighbours->calls();
    // Guards the iterator arithmetic below, which needs at least four calls. Later calls are left
    // open here.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"recompute", "simulate_sensors", "page_listener", "start z21"}));
}

}  // namespace
}  // namespace ferrovanta::project_migrate_test
