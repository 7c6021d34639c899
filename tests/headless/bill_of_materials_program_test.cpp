// The bill of materials through the headless program: the exact reply on a
// new project and on a project file with tracks, locomotives and trains, and
// the CSV file the page saves, byte for byte. Neither command leaves a trace
// in the project.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/track_catalog.h"
#include "json/writer.h"
#include "project/project.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/loopback_http.h"
#include "support/small_layout.h"
#include "support/temp_dir.h"

namespace ferrovanta::bill_of_materials_program_test {
namespace {

namespace fs = std::filesystem;
using testing::SmallLayout;

// Uses the program's own escaping, so paths and names with quotes, backslashes or non-ASCII
// letters match the reply byte for byte.
std::string quoted(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

Locomotive loco(const std::string& name, std::uint16_t address, Scale scale, VehicleRepresentation look,
                double length_mm) {
    Locomotive l;
    l.name = name;
    l.address = address;
    l.scale = scale;
    l.representation = std::move(look);
    l.length_mm = length_mm;
    return l;
}

Wagon box(const std::string& color, double length_mm, bool triggers) {
    return Wagon{VehicleRepresentation::with_color(color), length_mm, triggers};
}
Wagon modelled(const std::string& model, double length_mm) {
    return Wagon{VehicleRepresentation::with_model(model), length_mm, false};
}

// The assertion leaves this helper only and not its caller: a failure is recorded, and the fixture
// goes on building.
void add_train(Project& p, const std::string& name, std::vector<Vehicle> composition) {
    Train t;
    t.name = name;
    t.composition = std::move(composition);
    ASSERT_TRUE(p.trains.add_entity(std::move(t)));
}

// A trimmed straight, a flexible piece one and a half bars long, five
// locomotives and five trains whose wagons fall into five kinds.
struct Fixture {
    Fixture() {
        straight = l.straight(100);
        // The trim makes the straight a cut piece, which the expected line shows as
        // "cut_pieces":1.
        l.trim(straight, 0, 2.0);
        // The bar length is read from the catalog, so the expected numbers follow the definition
        // and need no constant here.
        flex_bar = l.catalog().path(l.catalog().find_definition(Vendor::Fleischmann, "22200")->paths.front())->length;
        flex = l.flexible(1.5 * flex_bar);
        Project& p = l.project();
        // The locomotives get the ids 0 to 4 in this order, which differs from the sorted order of
        // the bill. The trains below refer to 0 and 1.
        for (Locomotive lo : {loco("alpha", 3, Scale::HO, VehicleRepresentation::with_color("#123456"), 200.0),
                              loco("Alpha", 4, Scale::N, VehicleRepresentation::with_model("br01"), 180.5),
                              loco("beta", 5, Scale::Z, VehicleRepresentation::with_color("#000000"), 100.0),
                              loco("\xC3\x89lan", 6, Scale::HO, VehicleRepresentation::with_color("#ffffff"), 90.0),
                              loco("Zed", 7, Scale::HO, VehicleRepresentation::with_color("#ffffff"), 90.0)}) {
            // A constructor has no return value to leave by, so the check has to be one that
            // carries on after a failure.
            EXPECT_TRUE(p.locomotives.add_entity(std::move(lo)));
        }
        // The trains are chosen to test the grouping: colours that differ only in case, lengths a
        // few hundredths apart, a differing sensor flag, two trains of one name and one without a
        // name.
        add_train(p, "Goods",
                  {LocomotiveVehicle{LocomotiveID{0}, false}, box("#FF0000", 40.0, true), modelled("boxcar", 120.0),
                   modelled("boxcar", 120.0)});
        add_train(p, "Express", {box("#ff0000", 40.04, true), box("#ff0000", 40.0, false)});
        // The literal is split after the escape because C is a hexadecimal digit and would
        // otherwise be read as part of it.
        add_train(p, "", {box("#FF0000", 40.06, true), box("\xC3\x89" "CRU", 50.0, true)});
        add_train(p, "Goods", {modelled("boxcar", 120.04)});
        add_train(p, "Locomotives only", {LocomotiveVehicle{LocomotiveID{1}, false}});
    }

    // Fills in what comes from the catalog definition, writing null for a missing series or scale;
    // the caller adds the members that depend on the pieces.
    std::string track_line(TrackID id, const std::string& rest) {
        const TrackInstance& t = *l.infra().tracks.get(id);
        const TrackDefinition& d = *l.catalog().definition(t.definition);
        return fmt::format(R"({{"vendor":"{}","reference":{},"label":{},"track_type":"{}","series":{},"scale":{},{}}})",
                           vendor_name(d.vendor), quoted(d.reference), quoted(d.name), track_type_name(d.kind),
                           d.series ? quoted(*d.series) : "null",
                           d.scale ? quoted(std::string(scale_name(*d.scale))) : "null", rest);
    }

    std::string expected_reply() {
        // One and a half bars need two: the first is used whole with no offcut, the second gives
        // the remaining half and leaves the other half. The rest is found by subtraction and not
        // written as 0.5 × flex_bar, because the text shows every digit of the result.
        const double length = 1.5 * flex_bar, rest = length - flex_bar;
        const std::string n = format_json_f64(flex_bar), half = format_json_f64(rest);
        std::vector<std::string> tracks = {
            track_line(straight, R"("pieces":1,"cut_pieces":1,"total_length_mm":null,"nominal_length_mm":null,)"
                                 R"("cutting_plan":null,"quantity_to_buy":1)"),
            track_line(flex, fmt::format(R"("pieces":1,"cut_pieces":0,"total_length_mm":{0},"nominal_length_mm":{1},)"
                                         R"("cutting_plan":[{{"cuts":[{{"track_id":{2},"length_mm":{1},"part":1,)"
                                         R"("parts":2}}],"offcut_mm":0.0}},{{"cuts":[{{"track_id":{2},)"
                                         R"("length_mm":{3},"part":2,"parts":2}}],"offcut_mm":{4}}}],)"
                                         R"("quantity_to_buy":2)",
                                         format_json_f64(length), n, flex.value, half,
                                         format_json_f64(flex_bar - rest))),
        };
        // The flexible piece is Fleischmann's, the first vendor: the straight
        // comes first only when it is Fleischmann's too (fixed before flexible).
        const Vendor straight_vendor = l.infra().tracks.get(straight)->vendor;
        if (straight_vendor != Vendor::Fleischmann) std::swap(tracks[0], tracks[1]);
        // The order ignores case: "alpha" and "Alpha" tie and follow their ids, and "beta" comes
        // before "Zed". The name with the accented letter comes last, since its first byte lies
        // above those of ASCII letters.
        const std::string locomotives =
            R"([{"id":0,"name":"alpha","address":3,"scale":"HO","model":null,"length_mm":200.0},)"
            R"({"id":1,"name":"Alpha","address":4,"scale":"N","model":"br01","length_mm":180.5},)"
            R"({"id":2,"name":"beta","address":5,"scale":"Z","model":null,"length_mm":100.0},)"
            R"({"id":4,"name":"Zed","address":7,"scale":"HO","model":null,"length_mm":90.0},)"
            "{\"id\":3,\"name\":\"\xC3\x89lan\",\"address\":6,\"scale\":\"HO\",\"model\":null,\"length_mm\":90.0}]";
        // 40.04 joins 40.0 and 120.04 joins 120.0, while 40.06 stays a kind of its own. Colours
        // are compared in lower case, the accented letter included. The wagons of the unnamed
        // train count in the quantities but add no name, and the two trains called "Goods" are
        // listed once, so three boxcars name a single train.
        const std::string wagons =
            R"([{"model":null,"color":"#ff0000","length_mm":40.0,"triggers_sensors":true,"quantity":2,)"
            R"("trains":["Express","Goods"]},)"
            R"({"model":null,"color":"#ff0000","length_mm":40.0,"triggers_sensors":false,"quantity":1,)"
            R"("trains":["Express"]},)"
            R"({"model":null,"color":"#ff0000","length_mm":40.06,"triggers_sensors":true,"quantity":1,"trains":[]},)"
            "{\"model\":null,\"color\":\"\xC3\xA9" "cru\",\"length_mm\":50.0,\"triggers_sensors\":true,"
            R"("quantity":1,"trains":[]},)"
            R"({"model":"boxcar","color":null,"length_mm":120.0,"triggers_sensors":false,"quantity":3,)"
            R"("trains":["Goods"]}])";
        return "{\"tracks\":[" + tracks[0] + "," + tracks[1] + "],\"locomotives\":" + locomotives +
               ",\"wagons\":" + wagons + "}";
    }

    SmallLayout l;
    TrackID straight, flex;
    double flex_bar = 0.0;
};

TEST(BillOfMaterialsProgram, RepliesTheBillExactlyAndLeavesNoTrace) {
    testing::TempDir data;
    Fixture f;
    std::string text;
    ASSERT_TRUE(write_project_json_pretty(f.l.project(), text));
    const fs::path file = data.path() / "layout.fvx";
    testing::write_file(file, text);

    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());

    // A new project gives three empty lists, not null and not missing members.
    EXPECT_EQ(program.invoke("get_bill_of_materials").body, R"({"tracks":[],"locomotives":[],"wagons":[]})");
    ASSERT_EQ(program.invoke("load_project", fmt::format(R"({{"path":{}}})", quoted(file.string()))).status, 200);
    // Opened after the load, whose own reports are not this test's concern.
    testing::EventStreamClient events(program.port(), program.token());
    ASSERT_EQ(events.status(), 200);
    const auto reply = program.invoke("get_bill_of_materials");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, f.expected_reply());

    // Arguments it does not take are ignored.
    EXPECT_EQ(program.invoke("get_bill_of_materials", R"({"x":1})").body, reply.body);
    // The bill neither marks the project as changed nor adds an undo step.
    EXPECT_EQ(program.invoke("is_project_dirty").body, "false");
    EXPECT_EQ(program.invoke("undo").body, "false");
    // No event: the first one after the bill is the one a later edit causes.
    std::optional<testing::StreamEvent> e;
    // The refused edit comes first: had it sent an update, that would arrive ahead of the one
    // expected below.
    ASSERT_EQ(program.invoke("set_block_speed_limit", R"({"id":99,"speed":10})").body, R"("Block not found")");
    ASSERT_EQ(program.invoke("set_track_speed_limit", fmt::format(R"({{"id":{},"speed":10}})", f.straight.value)).body,
              "null");
    // Skips other events and the updates that the running execution steps send by themselves. An
    // update caused by the bill would pass this filter, come first and fail the comparison.
    do {
        e = events.next(20000);
        ASSERT_TRUE(e.has_value());
    } while (e->name != "project-update" || testing::from_execution_step(*e));
    EXPECT_EQ(e->data, fmt::format(R"({{"path":"infra.speedLimits","value":{{"tracks":{{"{}":10.0}}}}}})",
                                   f.straight.value));
}

TEST(BillOfMaterialsProgram, SavesTheCsvWithAByteOrderMarkUnderCsvNamesOnly) {
    testing::TempDir data;
    testing::HeadlessProgram program(data.path());
    ASSERT_TRUE(program.ready());
    const fs::path dir = data.path() / "out";
    fs::create_directories(dir);
    // The three bytes of the UTF-8 byte order mark, which the command itself puts in front of the
    // contents.
    const std::string bom = "\xEF\xBB\xBF";
    // Semicolons, doubled quotes, CRLF line ends and letters beyond ASCII must all reach the file
    // unchanged.
    const std::string contents = "Reference;Label\r\n\"22200\";\"Flex \"\"1\"\"\"\r\n\xC3\xA9t\xC3\xA9;x\r\n";

    struct Case {
        std::string name;
        bool accepted;
    };
    // The name needs an extension equal to .csv in any case. "..csv" has one, after a stem of a
    // single dot, whereas ".csv" is a bare name with a leading dot and no extension. In
    // "sub.csv/.." the last part is "..", so the .csv before it does not count.
    const std::vector<Case> cases = {
        {"plan.csv", true},  {"plan.CSV", true}, {"plan.Csv", true},  {"..csv", true},
        {"a.b.csv", true},   {"plan.txt", false}, {"plan", false},    {".csv", false},
        {"plan.csv.txt", false}, {"plan.csvx", false}, {"plan.", false}, {"sub.csv/..", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / c.name;
        const std::string path = target.string();
        const auto reply = program.invoke(
            "save_bill_of_materials", fmt::format(R"({{"path":{},"contents":{}}})", quoted(path), quoted(contents)));
        if (c.accepted) {
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, "null");
            // The comparison covers the whole file, so a converted line end or a second mark would
            // show.
            EXPECT_EQ(testing::read_file(target), bom + contents);
        } else {
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(reply.body, quoted("Not a CSV file: " + path));
            // Holds both for a path where nothing exists and for one that names a folder, which a
            // plain check for existence would not.
            EXPECT_FALSE(fs::is_regular_file(target));
        }
    }

    // Empty contents: the mark alone; a second save replaces the first.
    const fs::path target = dir / "again.csv";
    auto save = [&](const std::string& text) {
        return program.invoke("save_bill_of_materials",
                              fmt::format(R"({{"path":{},"contents":{}}})", quoted(target.string()), quoted(text)));
    };
    // Writes something longer first, so that a save which appended or did not truncate would leave
    // more than the mark behind.
    EXPECT_EQ(save("a;b\r\n1;2\r\n").body, "null");
    EXPECT_EQ(save("").body, "null");
    EXPECT_EQ(testing::read_file(target), bom);
    EXPECT_EQ(fs::file_size(target), 3u);

    // A folder that does not exist: the system's text.
    const auto missing = program.invoke(
        "save_bill_of_materials",
        fmt::format(R"({{"path":{},"contents":"x"}})", quoted((dir / "nowhere" / "plan.csv").string())));
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, quoted("No such file or directory"));

    // Arguments the dispatcher refuses.
    EXPECT_EQ(program.invoke("save_bill_of_materials", R"({"path":"x.csv"})").status, 400);
    // A missing member and one of the wrong type are both refused with 400.
    EXPECT_EQ(program.invoke("save_bill_of_materials", R"({"path":1,"contents":""})").status, 400);
    // Saving the list writes a file beside the project and must not make the project count as
    // changed, whether the saves succeed or fail.
    EXPECT_EQ(program.invoke("is_project_dirty").body, "false");
}

}  // namespace
}  // namespace ferrovanta::bill_of_materials_program_test
