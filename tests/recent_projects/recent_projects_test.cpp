/*
 * Checks the list of recently opened projects in memory and on disk, along the path a caller
 * takes: read the file, add a path to the list, save it again. Adding is the step that removes
 * duplicates and cuts the list to five; reading returns what the file holds. Reading and saving
 * report no errors: an absent or damaged file gives an empty list, and a save that cannot be
 * written is dropped. The tests that touch the disk each work in a temporary folder of their own.
 */
#include "recent_projects/recent_projects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace ferrovanta::recent_projects_test {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Paths = std::vector<std::string>;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Old copies are removed first, then the path goes in front, then the tail is cut. With A B A C D
// E F and A added, removal leaves B C D E F, the insert makes six entries and the cut drops F.
// Cutting before removing would leave just A B C D.
TEST(RecentProjects, AddingPutsThePathFirstOnceAndKeepsFive) {
    struct Case {
        const char* name;
        Paths before;
        std::string added;
        Paths after;
    };
    const Case cases[] = {
        {"into an empty list", {}, "A", {"A"}},
        {"again moves it to the front", {"B", "A"}, "A", {"A", "B"}},
        {"a sixth drops the oldest", {"E", "D", "C", "B", "A"}, "F", {"F", "E", "D", "C", "B"}},
        {"no case folding", {"C:\\a.fvx"}, "c:\\A.fvx", {"c:\\A.fvx", "C:\\a.fvx"}},
        {"every copy of the path goes, then the cut",
         {"A", "B", "A", "C", "D", "E", "F"},
         "A",
         {"A", "B", "C", "D", "E"}},
        {"an unlisted path into seven", {"A", "B", "C", "D", "E", "F", "G"}, "H", {"H", "A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecentProjectList list{c.before};
        add_recent_project(list, c.added);
        EXPECT_EQ(list.paths, c.after);
    }
}

TEST(RecentProjects, TheFilePersistsTheListAsWritten) {
    TempDir dir;
    const fs::path file = dir / "recent_projects.json";
    save_recent_projects(RecentProjectList{{"/b.fvx", "/a \"quoted\".fvx"}}, file);
    EXPECT_EQ(read_file(file), "{\n  \"paths\": [\n    \"/b.fvx\",\n    \"/a \\\"quoted\\\".fvx\"\n  ]\n}");
    EXPECT_EQ(read_recent_projects(file).paths, (Paths{"/b.fvx", "/a \"quoted\".fvx"}));
    // After a save no file with the .tmp name may remain beside the real one.
    EXPECT_FALSE(fs::exists(dir / "recent_projects.json.tmp"));

    save_recent_projects(RecentProjectList{}, file);
    EXPECT_EQ(read_file(file), "{\n  \"paths\": []\n}");

    // Seven entries with a duplicate are read unchanged; other keys ignored.
    std::ofstream(file) << R"({"other": 1, "paths": ["a", "b", "a", "c", "d", "e", "f"]})";
    EXPECT_EQ(read_recent_projects(file).paths, (Paths{"a", "b", "a", "c", "d", "e", "f"}));
}

TEST(RecentProjects, ADamagedFileReadsAsEmptyAndIsReplacedAtTheNextChange) {
    TempDir dir;
    const fs::path file = dir / "recent_projects.json";
    EXPECT_TRUE(read_recent_projects(file).paths.empty()) << "missing file";
    // In turn: no JSON at all, an element of the wrong type, a missing key, text after the closing
    // brace, and bytes that are not valid UTF-8. One bad element empties the whole list instead of
    // being skipped.
    for (const char* damaged : {"not json", "{\"paths\": [1]}", "{}", "{\"paths\": []} trailing", "\xff\xfe"}) {
        SCOPED_TRACE(damaged);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_TRUE(read_recent_projects(file).paths.empty());
    }
    // The last damaged text is still on disk here, so the list starts empty and the save
    // overwrites that text.
    RecentProjectList list = read_recent_projects(file);
    add_recent_project(list, "/x.fvx");
    save_recent_projects(list, file);
    EXPECT_EQ(read_recent_projects(file).paths, (Paths{"/x.fvx"}));
}

TEST(RecentProjects, AnUnwritableFileIsIgnored) {
    TempDir dir;
    const fs::path file = dir / "missing-folder" / "recent_projects.json";
    save_recent_projects(RecentProjectList{{"/a.fvx"}}, file);  // reports nothing
    // Saving does not create the parent folder; in the test below, asking for
    // recent_projects_path() does.
    EXPECT_FALSE(fs::exists(file));
}

TEST(RecentProjects, TheFileLiesInTheApplicationDataFolder) {
    TempDir dir;
    ::setenv("FERROVANTA_DATA_DIR", (dir / "data").c_str(), 1);
    EXPECT_EQ(recent_projects_path(), dir / "data" / "recent_projects.json");
    EXPECT_TRUE(fs::is_directory(dir / "data"));
    // Without a path argument the list goes to recent_projects_path(), which is why the variable
    // has to be set before this call.
    save_recent_projects(RecentProjectList{{"/a.fvx"}});
    EXPECT_EQ(read_recent_projects(recent_projects_path()).paths, (Paths{"/a.fvx"}));
}

TEST(RecentProjects, TheSharedListIsGuarded) {
    RecentProjects shared(RecentProjectList{{"a"}});
    {
        auto list = shared.lock();
        add_recent_project(*list, "b");
    }
    EXPECT_EQ(shared.copy().paths, (Paths{"b", "a"}));
}

}  // namespace
}  // namespace ferrovanta::recent_projects_test
