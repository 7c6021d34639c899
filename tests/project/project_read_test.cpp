// Reading projects: the file route (parsed tree, error texts with positions
// for syntax only) and the snapshot route (straight from text, strict keys).

#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "json/padded_text.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/snapshot_text.h"
#include "project_test_support.h"
#include "support/peak_memory.h"

namespace ferrovanta::project_read_test {
namespace {

using testing::kMinimalProject;
using testing::ProjectTempDir;

// Leaves out "mode", which callers add themselves. The text has to be empty or begin with a comma,
// since it follows a finished member: with_members("") is the document that lacks its mode.
std::string with_members(const std::string& members) {
    return R"({"infra":{},"locomotives":{"next_id":0,"entities":{}})" + members + "}";
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct ErrorCase {
    const char* name;
    std::string text;
    std::string error;
};

class FileReadErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FileReadErrors, GiveTheirText) {
    // The path handed over here appears in none of the expected texts, so whoever reports the
    // error has to add it.
    auto r = read_project_text(GetParam().text, "x.fvx");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GetParam().error);
}

// Required members are missed in a fixed order: "{}" complains of infra, although locomotives and
// mode are absent too. Positions appear for syntax faults: 200 nested arrays fail at column 129,
// the first bracket beyond a depth of 128. Arrays that are too short and too long have different
// texts. In the world layout the outer metadata is read with the same strictness as the rest.
INSTANTIATE_TEST_SUITE_P(
    Project, FileReadErrors,
    ::testing::Values(
        ErrorCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"empty_object", "{}", "missing field `infra`"},
        ErrorCase{"no_locomotives", R"({"infra":{},"mode":"Normal"})", "missing field `locomotives`"},
        ErrorCase{"no_mode", with_members(""), "missing field `mode`"},
        ErrorCase{"unknown_mode", with_members(R"(,"mode":"Run")"),
                  "unknown variant `Run`, expected one of `Mixed`, `Normal`, `Simulation`"},
        ErrorCase{"mode_map_two_keys", with_members(R"(,"mode":{"Normal":null,"Simulation":null})"),
                  "invalid value: map, expected map with a single key"},
        ErrorCase{"camera_two_numbers",
                  with_members(R"(,"mode":"Normal","camera_state":{"is_3d":true,"position":[1,2],"target":[0,0,0],"zoom":1})"),
                  "invalid length 2, expected an array of length 3"},
        ErrorCase{"camera_four_numbers",
                  with_members(R"(,"mode":"Normal","camera_state":{"is_3d":true,"position":[1,2,3,4],"target":[0,0,0],"zoom":1})"),
                  "invalid length 4, expected fewer elements in array"},
        ErrorCase{"camera_not_array",
                  with_members(R"(,"mode":"Normal","camera_state":{"is_3d":true,"position":7,"target":[0,0,0],"zoom":1})"),
                  "invalid type: integer `7`, expected an array of length 3"},
        ErrorCase{"last_saved_negative",
                  with_members(R"(,"mode":"Normal","metadata":{"id":"a","name":"b","scale":"HO","unit":"Mm","last_saved":-5})"),
                  "invalid value: integer `-5`, expected u64"},
        ErrorCase{"last_saved_fraction",
                  with_members(R"(,"mode":"Normal","metadata":{"id":"a","name":"b","scale":"HO","unit":"Mm","last_saved":1.5})"),
                  "invalid type: floating point `1.5`, expected u64"},
        ErrorCase{"empty_array", "[]", "invalid length 1, expected struct Project with 11 elements"},
        ErrorCase{"trailing", std::string(kMinimalProject) + " x", "trailing characters at line 1 column 76"},
        ErrorCase{"not_utf8", "{\"infra\":\"\xff\"}", "stream did not contain valid UTF-8"},
        ErrorCase{"too_deep", std::string(200, '[') + std::string(200, ']'),
                  "recursion limit exceeded at line 1 column 129"},
        ErrorCase{"world_bad_metadata", R"({"world":)" + std::string(kMinimalProject) + R"(,"metadata":{"id":1}})",
                  "invalid type: integer `1`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both texts are the operating system's own, without the path. A directory is a separate case
// because it exists and fails for another reason.
TEST(ProjectRead, MissingFileGivesTheSystemsText) {
    ProjectTempDir dir;
    auto r = read_project_file(dir.path() + "/absent.fvx");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory");
    auto d = read_project_file(dir.path());
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), "Is a directory");
}

// A file that is not text is refused as it is read, at its first bytes that
// cannot be UTF-8: it never costs the memory of a whole read and a parse.
TEST(ProjectRead, AFileThatIsNotTextIsRefusedAsItIsRead) {
    ProjectTempDir dir;
    const std::string noise = dir.path() + "/noise.fvx";
    // 32 MiB, large enough for the cost of reading the whole file to stand out against the limit
    // checked below.
    constexpr std::size_t kSize = 32u << 20;
    {
        // The inner block closes the stream, so the file is complete on disk and the writing
        // buffer is freed before the measurement starts.
        std::ofstream out(noise, std::ios::binary);
        // A fixed seed gives the same bytes on each run, so the place of the first bad sequence
        // does not vary.
        std::mt19937_64 random(62);
        std::string piece(1u << 20, '\0');
        for (std::size_t written = 0; written < kSize; written += piece.size()) {
            // The cast keeps the low eight bits of each 64-bit number.
            for (char& c : piece) c = static_cast<char>(random());
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    // Reset after the noise is written, so that the writing does not count as part of the read.
    // Skipping ends the test here, which means that the two cut sequences below are not tried
    // either.
    if (!testing::reset_peak_memory()) GTEST_SKIP() << "the peak memory cannot be reset here";
    const std::size_t before = testing::peak_memory_bytes().value();
    auto r = read_project_file(noise);
    // Taken right after the read, before anything else can raise the peak. A peak does not fall,
    // so the unsigned difference below cannot wrap.
    const std::size_t peak = testing::peak_memory_bytes().value();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");
    // A quarter of 32 MiB is 8 MiB: room for buffers, but far too little to hold the file.
    EXPECT_LT(peak - before, kSize / 4) << "the refusal cost " << (peak - before) << " bytes";

    // A sequence cut by the end of the file, and one cut by a read's piece
    // boundary that the next piece completes.
    auto c = read_project_file(dir.file("cut.fvx", std::string(kMinimalProject) + " \xC3"));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "stream did not contain valid UTF-8");
    std::string across = std::string(kMinimalProject);
    // The member goes in before the closing brace, at size - 1. Its opening ,"pad":" takes 8
    // bytes, so the filler starts at size + 7 and, being 2^20 - size - 8 long, ends where C3
    // becomes byte 2^20 - 1, the last of the first MiB. A9 is then the first byte of the next one.
    // The size is read before the insert changes it.
    across.insert(across.size() - 1, ",\"pad\":\"" + std::string((1u << 20) - across.size() - 8, 'p') + "\xC3\xA9\"");
    auto a = read_project_file(dir.file("across.fvx", across));
    EXPECT_TRUE(a) << a.error();
}

TEST(ProjectRead, DefaultsOfAbsentKeys) {
    auto r = read_project_text(kMinimalProject, "/a/b.fvx");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->metadata, default_project_metadata());
    EXPECT_EQ(r->interaction_mode, InteractionMode::Edit);
    EXPECT_FALSE(r->camera_state);
    EXPECT_TRUE(r->floating_locomotives.empty());
    EXPECT_EQ(r->hardware, default_hardware_config());
    EXPECT_TRUE(r->scenery.empty());
    EXPECT_FALSE(r->baseboard);
    // The path is recorded as given. The text comes from the caller, so no such file has to exist.
    EXPECT_EQ(r->file_path, "/a/b.fvx");
    EXPECT_FALSE(r->dirty);
    EXPECT_TRUE(r->command_station->station_statuses().empty());
}

TEST(ProjectRead, ModeNames) {
    struct Case {
        const char* mode;
        ExecutionMode expected;
    };
    // "Mixed" is accepted as another name for Normal, and a mode may also be written as an object
    // with a single key and a null value.
    for (const Case& c : {Case{R"("Mixed")", ExecutionMode::Normal}, Case{R"("Normal")", ExecutionMode::Normal},
                          Case{R"({"Simulation":null})", ExecutionMode::Simulation}}) {
        auto r = read_project_text(with_members(std::string(R"(,"mode":)") + c.mode), "p");
        ASSERT_TRUE(r) << c.mode << ": " << r.error();
        EXPECT_EQ(r->mode, c.expected) << c.mode;
    }
}

TEST(ProjectRead, VersionIsAlwaysCurrentAfterAFileRead) {
    // The value of last_saved is 2^64 - 1, the largest a u64 holds. A reader that went through a
    // double would round it, so the exact comparison shows that it stays an integer. The version
    // "0.9" is replaced, while the other metadata comes through as written.
    auto r = read_project_text(
        with_members(R"(,"mode":"Normal","metadata":{"id":"a","name":"b","scale":"N","unit":"Inch","version":"0.9",)"
                     R"("last_saved":18446744073709551615,"max_grade":2})"),
        "p");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->metadata.version, "1.11");
    EXPECT_EQ(r->metadata.last_saved, 18446744073709551615ull);
    EXPECT_EQ(r->metadata.max_grade, 2.0);
    EXPECT_EQ(r->metadata.scale, Scale::N);
    EXPECT_EQ(r->metadata.unit, LengthUnit::Inch);
}

TEST(ProjectRead, WorldLayoutTakesTheOuterMetadata) {
    // The inner project has complete metadata of its own, so a result with the id "outer" cannot
    // come from filling a gap.
    const std::string inner = R"({"infra":{},"locomotives":{"next_id":0,"entities":{}},"mode":"Normal",)"
                              R"("metadata":{"id":"inner","name":"Inner","scale":"HO","unit":"Mm"}})";
    auto outer = read_project_text(
        R"({"world":)" + inner + R"(,"metadata":{"id":"outer","name":"Outer","scale":"Z","unit":"M"}})", "p");
    ASSERT_TRUE(outer) << outer.error();
    EXPECT_EQ(outer->metadata.id, "outer");
    EXPECT_EQ(outer->metadata.scale, Scale::Z);
    // Only the metadata is taken from outside; the mode still comes from the inner project.
    EXPECT_EQ(outer->mode, ExecutionMode::Normal);

    // Without outer metadata the inner one counts, and with neither, as in the last case, the
    // defaults do.
    auto only_inner = read_project_text(R"({"world":)" + inner + "}", "p");
    ASSERT_TRUE(only_inner) << only_inner.error();
    EXPECT_EQ(only_inner->metadata.id, "inner");

    auto none = read_project_text(R"({"world":)" + std::string(kMinimalProject) + "}", "p");
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(none->metadata.id, "default-id");
}

TEST(ProjectRead, DuplicateKeyInAFileKeepsTheLastValue) {
    // The two values differ, so the result tells which one was kept. The snapshot route refuses a
    // repeated key instead.
    auto r = read_project_text(with_members(R"(,"mode":"Normal","mode":"Simulation")"), "p");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->mode, ExecutionMode::Simulation);
}

// ---------------------------------------------------------------- snapshots

TEST(SnapshotRead, StrictAboutKeysAndNames) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // Unknown members are skipped whatever they contain, nested values included, while a known
    // member must have its proper type: a null zoom fails instead of falling back to a default.
    // "Mixed" is accepted here as in a file, but names are case-sensitive.
    const Case cases[] = {
        {"minimal", kMinimalProject, true},
        {"trailing_whitespace", std::string(kMinimalProject) + " \n", true},
        {"second_value", std::string(kMinimalProject) + " {}", false},
        {"repeated_mode", with_members(R"(,"mode":"Normal","mode":"Normal")"), false},
        {"lower_case_mode", with_members(R"(,"mode":"normal")"), false},
        {"mixed_mode", with_members(R"(,"mode":"Mixed")"), true},
        {"unknown_member", with_members(R"(,"mode":"Normal","colour":[1,{"a":2}])"), true},
        {"null_zoom",
         with_members(R"(,"mode":"Normal","camera_state":{"is_3d":true,"position":[1,2,3],"target":[0,0,0],"zoom":null})"),
         false},
        {"short_position",
         with_members(R"(,"mode":"Normal","camera_state":{"is_3d":true,"position":[1,2],"target":[0,0,0],"zoom":1})"),
         false},
        {"no_mode", with_members(""), false},
        {"empty", "", false},
        {"not_object", "3", false},
    };
    for (const Case& c : cases) {
        auto r = read_project_str(c.text);
        EXPECT_EQ(static_cast<bool>(r), c.ok) << c.name << ": " << (r ? std::string("read") : r.error());
        // An undo snapshot, kept with room after its end, is parsed where it
        // lies: the same outcome, the same error text.
        const std::string kept = padded_json_text(c.text);
        // The in-place read relies on the room after the text, so the test first makes sure that
        // it is there.
        ASSERT_TRUE(has_json_padding(kept));
        auto in_place = read_project_snapshot(kept);
        // Must stop the test on a mismatch: the lines below use the error or the project according
        // to r alone.
        ASSERT_EQ(static_cast<bool>(in_place), static_cast<bool>(r)) << c.name;
        if (!r) {
            // A refused text has no project to write out, so the error is compared and the loop
            // moves on.
            EXPECT_EQ(in_place.error(), r.error()) << c.name;
            continue;
        }
        std::string a, b;
        // The two projects are compared through their compact JSON, which covers what gets written
        // without naming each field.
        ASSERT_TRUE(write_project_json_compact(*in_place, a));
        ASSERT_TRUE(write_project_json_compact(*r, b));
        EXPECT_EQ(a, b) << c.name;
    }
}

TEST(SnapshotRead, KeepsTheVersionAndMigratesNothing) {
    // The file route would raise the version and give locomotive 3 a train, with a train counter
    // of 4. A snapshot is taken as it stands: version "1.2", no trains and a counter of 0. It has
    // no path either, since the call takes none.
    auto r = read_project_str(
        R"({"infra":{},"mode":"Mixed","locomotives":{"next_id":4,"entities":{"3":{"id":3,"name":"A","address":3,)"
        R"("max_speed":100}}},"metadata":{"id":"a","name":"b","scale":"HO","unit":"Mm","version":"1.2"}})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->metadata.version, "1.2");
    EXPECT_EQ(r->mode, ExecutionMode::Normal);
    EXPECT_TRUE(r->trains.empty());
    EXPECT_EQ(r->trains.next_id(), 0u);
    EXPECT_FALSE(r->file_path);
}

}  // namespace
}  // namespace ferrovanta::project_read_test
