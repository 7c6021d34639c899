/*
 * Checks how example files on disk become numbered groups with ordered entries. Folder names
 * decide which groups exist and where they stand, file names give the scale prefix and the maker,
 * and the JSON inside supplies the label. Most tests build their own temporary tree with
 * put_example and read it through read_example_groups or an ExampleShelf, which remembers what it
 * read. The last test looks instead at the folders placed beside the built program.
 */
#include "examples/example_projects.h"

#include <gtest/gtest.h>

#include <fstream>

#include "i18n/translate.h"
#include "support/temp_dir.h"

namespace ferrovanta::example_projects_test {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A small project file that names itself (or not, with an empty name).
void put_example(const fs::path& file, std::string_view name) {
    // Makes the group folder when needed, so callers can pass a nested path straight away.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    // An empty name leaves the member out altogether instead of writing an empty string. A given
    // name goes into the JSON unescaped, so it must not hold quotes or backslashes.
    if (name.empty()) out << R"({"metadata": {"id": "x"}, "infra": {}})";
    else out << R"({"metadata": {"id": "x", "name": ")" << name << R"("}, "infra": {}})";
}

std::vector<std::string> names_of(const ExampleGroup& g) {
    std::vector<std::string> out;
    for (const auto& e : g.examples) out.push_back(e.name);
    return out;
}

// Groups sort by value: 2 comes before 10, although "10-advanced" is the smaller text. A bare
// number and a leading plus are accepted too, the latter shown as "3. Plus".
TEST(ExampleProjects, GroupsAreFoundByNumberAndOrdered) {
    TempDir dir;
    put_example(dir / "10-advanced" / "HO-maerklin.fvx", "Advanced");
    put_example(dir / "2-stations" / "HO-maerklin-c.fvx", "Stations");
    put_example(dir / "1-basics" / "N-rokuhan.fvx", "Basics");
    put_example(dir / "7" / "Z-rokuhan.fvx", "Seven");
    put_example(dir / "+3-plus" / "Z-rokuhan.fvx", "Plus");
    // None of these yields a group: no number, a minus sign, two signs, a number one above what 32
    // unsigned bits hold, and a letter straight after the digit.
    for (const char* skipped : {"notes", "-x", "+-x", "4294967296-big", "1a-mixed"})
        put_example(dir / skipped / "HO-maerklin.fvx", "Skipped");
    // A valid number is not enough. A folder without an example file, one whose only example has
    // no name to serve as label, and a plain file are all left out.
    put_example(dir / "5-empty" / "notes.txt", "");
    put_example(dir / "6-nameless" / "HO-maerklin.fvx", "");
    std::ofstream(dir / "8-file") << "a plain file";

    auto groups = read_example_groups(dir.path());
    std::vector<std::string> labels;
    for (const auto& g : groups) labels.push_back(g.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"1. Basics", "2. Stations", "3. Plus", "7. Seven", "10. Advanced"}));
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[1].number, 2u);
    // An example's name is its folder and file stem joined by a slash, without the extension.
    // find_example looks entries up by this text.
    EXPECT_EQ(names_of(groups[1]), (std::vector<std::string>{"2-stations/HO-maerklin-c"}));
    EXPECT_EQ(groups[1].examples[0].path, dir / "2-stations" / "HO-maerklin-c.fvx");
}

// The scales run HO, N, Z, which is not alphabetical overall; the other prefixes, A and G, follow
// after Z. "A-.fvx" has nothing behind the dash and still counts, with an empty maker.
TEST(ExampleProjects, ExamplesAreOrderedByScaleThenPrefixThenMaker) {
    TempDir dir;
    const fs::path group = dir / "4-mixed";
    for (const char* f : {"Z-rokuhan.fvx", "N-peco-code-55.fvx", "HO-maerklin-c.fvx", "HO-fleischmann.fvx",
                          "G-other.fvx", "A-.fvx"})
        put_example(group / f, "");
    // The only accepted file with a name, so the group label must come from it even though three
    // examples sort before it.
    put_example(group / "N-peco-code-80.fvx", "Named by the third");
    // Each of these has a name but the wrong file name: no dash, an extension in capitals, a
    // further extension, or nothing before the extension.
    for (const char* f : {"HO.fvx", "HO-maerklin.FVX", "HO-maerklin.fvx.bak", ".fvx"}) put_example(group / f, "Not one");

    auto groups = read_example_groups(dir.path());
    ASSERT_EQ(groups.size(), 1u);
    struct Row {
        std::string prefix, maker;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    for (const auto& e : groups[0].examples) rows.push_back({e.prefix, e.maker_label});
    EXPECT_EQ(rows, (std::vector<Row>{{"HO", "Fleischmann"},
                                      {"HO", "M\xC3\xA4rklin C Track"},
                                      {"N", "Peco Code 55"},
                                      {"N", "Peco Code 80"},
                                      {"Z", "Rokuhan"},
                                      {"A", ""},
                                      {"G", "other"}}));
    // The label comes from the first example in that order that has a name.
    EXPECT_EQ(groups[0].label, "4. Named by the third");
}

// A slug without a label of its own, such as kato-unitrack, comes back unchanged, and an empty one
// stays empty.
TEST(ExampleProjects, MakerLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"rokuhan", "Rokuhan"},
        {"maerklin", "M\xC3\xA4rklin"},
        {"maerklin-c", "M\xC3\xA4rklin C Track"},
        {"fleischmann", "Fleischmann"},
        {"peco-code-55", "Peco Code 55"},
        {"peco-code-80", "Peco Code 80"},
        {"peco-code-100", "Peco Code 100"},
        {"Rokuhan", "Rokuhan"},
        {"kato-unitrack", "kato-unitrack"},
    };
    for (const auto& [slug, label] : cases) EXPECT_EQ(maker_label(slug), label) << slug;
}

// Between the two calls one group is added and the other loses its only file, yet the same shelf
// must return its first list.
TEST(ExampleProjects, TheListIsReadOncePerFolderAndShelf) {
    TempDir dir;
    put_example(dir / "1-basics" / "HO-maerklin.fvx", "Basics");
    ExampleShelf shelf;
    auto first = shelf.groups(dir.path());
    ASSERT_EQ(first.size(), 1u);
    put_example(dir / "2-stations" / "HO-maerklin.fvx", "Stations");
    fs::remove(dir / "1-basics" / "HO-maerklin.fvx");
    EXPECT_EQ(shelf.groups(dir.path()), first);
    // Another shelf (another back end) reads the folder as it is now.
    auto now = ExampleShelf().groups(dir.path());
    // Only the stations remain, as the basics folder no longer holds an example.
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].label, "2. Stations");

    // A folder that does not exist gives an empty list, not an error. The file put there
    // afterwards stays unseen by this shelf.
    EXPECT_TRUE(shelf.groups(dir / "missing").empty());
    put_example(dir / "missing" / "1-late" / "HO-maerklin.fvx", "Late");
    EXPECT_TRUE(shelf.groups(dir / "missing").empty()) << "an empty list is kept too";
}

// Names contain the translated folder, so an English name is not found in the French list even
// though the file stem is the same. Letter case counts as well.
TEST(ExampleProjects, FindByExactName) {
    TempDir dir;
    put_example(dir / "en" / "2-stations" / "HO-maerklin-c.fvx", "Stations");
    put_example(dir / "fr" / "2-gares" / "HO-maerklin-c.fvx", "Gares");
    auto en = read_example_groups(dir / "en");
    auto fr = read_example_groups(dir / "fr");
    const ExampleProject* found = find_example(en, "2-stations/HO-maerklin-c");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->path, dir / "en" / "2-stations" / "HO-maerklin-c.fvx");
    EXPECT_EQ(find_example(fr, "2-stations/HO-maerklin-c"), nullptr);
    EXPECT_EQ(find_example(en, "2-stations/ho-maerklin-c"), nullptr);
}

TEST(ExampleProjects, TheBuildPutsTheExamplesBesideTheExecutable) {
    auto en = example_projects_dir(kEnglish);
    auto fr = example_projects_dir(kFrench);
    // Either result may be empty, so the test stops here before they are dereferenced.
    ASSERT_TRUE(en && fr);
    EXPECT_EQ(en->parent_path(), resource_dir()->parent_path() / resource_dir()->filename() / "example-projects");
    EXPECT_EQ(en->filename(), "en");
    EXPECT_EQ(fr->filename(), "fr");
    // The path checks above would pass with nothing on disk; these need both folders to be there.
    EXPECT_TRUE(fs::is_directory(*en)) << *en;
    EXPECT_TRUE(fs::is_directory(*fr)) << *fr;
}

}  // namespace
}  // namespace ferrovanta::example_projects_test
