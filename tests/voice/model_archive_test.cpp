// The model archive's unpacker against archives from outside: what it
// writes, and every archive it refuses before writing anything.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/voice/scripted_voice_model.h"
#include "support/voice/zip_builder.h"
#include "voice/model_archive.h"

namespace ferrovanta::model_archive_test {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::ZipItem;
using Kind = ZipItem::Kind;

// Every path below `folder`, relative and sorted.
std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    // With an error code the walk ends instead of throwing, so a folder that is missing or
    // unreadable lists as empty. Links to folders are listed but not entered.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.push_back(std::filesystem::relative(it->path(), folder).string());
    // Directory order is unspecified, so the comparisons with fixed lists need the sort.
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test an empty destination and, beside it, a folder that must stay untouched. They are
// siblings so that an entry named ../outside/x.txt would really land in the second one if it were
// let through, and the listing would show it.
class ModelArchive : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dest_);
        std::filesystem::create_directories(outside_);
    }
    Result<void> unpack(const std::vector<ZipItem>& items, const ArchiveLimits& limits = {}) {
        EXPECT_TRUE(testing::write_zip(archive_, items));
        return unpack_zip_archive(archive_, dest_, limits);
    }

    // Declared first because the paths below are built from it, and members are initialised in
    // order of declaration.
    TempDir dir_;
    std::filesystem::path archive_ = dir_ / "model.zip";
    std::filesystem::path dest_ = dir_ / "base" / "dest";
    std::filesystem::path outside_ = dir_ / "base" / "outside";
};

TEST_F(ModelArchive, WritesFilesAndFoldersAndReplacesOldFiles) {
    // Longer than the replacement, so writing over it without truncating would leave a tail of the
    // old text behind "new".
    write_file(dest_ / "c.txt", "old contents that are longer");
    auto r = unpack({{"a/", "", Kind::Folder},
                     {"a/b.txt", "bee"},
                     {"c.txt", "new"},
                     {"d\\e.txt", "backslash is a separator"},
                     {"./f//g.txt", "dots and empty parts"},
                     {"empty/", "", Kind::Folder},
                     {"zero.bin", ""}});
    ASSERT_TRUE(r) << r.error();
    // The folders "d" and "f" have no entry of their own: they are made for the files inside them.
    EXPECT_EQ(listing(dest_), (std::vector<std::string>{"a", "a/b.txt", "c.txt", "d", "d/e.txt", "empty", "f",
                                                          "f/g.txt", "zero.bin"}));
    EXPECT_EQ(read_file(dest_ / "c.txt"), "new");
    EXPECT_EQ(read_file(dest_ / "d/e.txt"), "backslash is a separator");
    EXPECT_EQ(std::filesystem::file_size(dest_ / "zero.bin"), 0u);
}

TEST_F(ModelArchive, RefusesTheWholeArchiveBeforeWritingAnything) {
    struct Case {
        const char* name;
        ZipItem bad;
        ArchiveLimits limits;
    };
    // Each bad entry comes second, after a sound "first.txt" of 4 bytes. Two entries exceed a
    // limit of 1, 4 + 5 = 9 bytes exceed a total of 8, and the 4 bytes of "four" exceed that
    // file's own cap of 3.
    const std::vector<Case> cases = {
        {"a parent step", {"../outside/x.txt", "x"}, {}},
        {"a parent step after a folder", {"qwen2.5-0.5b-q4/../../outside/x.txt", "x"}, {}},
        {"a parent step written with backslashes", {"a\\..\\..\\outside\\x.txt", "x"}, {}},
        {"an absolute name", {"@OUTSIDE@/x.txt", "x"}, {}},
        {"an absolute name with backslashes", {"@OUTSIDE_BACKSLASHED@\\x.txt", "x"}, {}},
        {"a drive letter", {"C:/x.txt", "x"}, {}},
        {"a drive-relative name", {"c:x.txt", "x"}, {}},
        {"a symbolic link", {"link", "../outside", Kind::Symlink}, {}},
        {"more entries than allowed", {"two.txt", "2"}, ArchiveLimits{1, 1000}},
        {"sizes that add up to too much", {"two.txt", "22222"}, ArchiveLimits{10, 8}},
        {"a file over its own cap", {"d/capped.txt", "four"}, ArchiveLimits{10, 1000, {{"d/capped.txt", 3}}}},
    };
    std::string backslashed = outside_.string();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // Copied, not referenced, because the marker in the name is replaced by this run's temporary
    // path.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // 9 and 21 are the lengths of the two markers. The shorter one does not match the longer,
        // which has an underscore where the shorter has its closing @.
        if (c.bad.name.starts_with("@OUTSIDE@")) c.bad.name.replace(0, 9, outside_.string());
        if (c.bad.name.starts_with("@OUTSIDE_BACKSLASHED@")) c.bad.name.replace(0, 21, backslashed);
        EXPECT_FALSE(unpack({{"first.txt", "fine"}, c.bad}, c.limits));
        // Even the sound first entry must be absent, which shows that the whole list is checked
        // before the first write.
        EXPECT_TRUE(listing(dest_).empty());
        EXPECT_TRUE(listing(outside_).empty());
    }
}

TEST_F(ModelArchive, StopsAtAnEntryThatLiesAndLeavesNoPartialFile) {
    const std::string data(4000, 'w');
    struct Case {
        const char* name;
        std::uint32_t declared;
    };
    // The entry really holds 4000 bytes, so the two claims miss on either side. The lie comes out
    // only while unpacking, when a file may already have been started, and it must be gone
    // afterwards.
    for (const Case& c : {Case{"more bytes than declared", 100}, Case{"fewer bytes than declared", 5000}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing::write_zip(archive_, {{"model.safetensors", data}}));
        ASSERT_TRUE(testing::declare_first_entry_size(archive_, c.declared));
        EXPECT_FALSE(unpack_zip_archive(archive_, dest_));
        EXPECT_TRUE(listing(dest_).empty());
    }

    // A damaged byte inside the compressed data fails its check.
    std::string noise;
    for (int i = 0; i < 3000; ++i) noise += static_cast<char>((i * 7919) % 251);
    ASSERT_TRUE(testing::write_zip(archive_, {{"model.safetensors", noise}}));
    std::string bytes = read_file(archive_);
    // A zip entry starts with 30 fixed bytes and its name, here the 17 characters of
    // "model.safetensors", so this lands 100 bytes into the data. XOR with a nonzero value is sure
    // to change the byte.
    bytes[30 + 17 + 100] ^= 0x55;
    write_file(archive_, bytes);
    EXPECT_FALSE(unpack_zip_archive(archive_, dest_));
    EXPECT_TRUE(listing(dest_).empty());
}

TEST_F(ModelArchive, NeverFollowsALinkInTheDestination) {
    // A folder of the archive that is a link to elsewhere.
    std::filesystem::create_directory_symlink(outside_, dest_ / "qwen2.5-0.5b-q4");
    EXPECT_FALSE(unpack({{"qwen2.5-0.5b-q4/model.safetensors", "weights"}}));
    EXPECT_TRUE(listing(outside_).empty());
    // Removes the link itself, not the folder it points to.
    std::filesystem::remove(dest_ / "qwen2.5-0.5b-q4");

    // A file of the archive whose name is a link: the link is replaced.
    write_file(outside_ / "target.txt", "keep me");
    std::filesystem::create_symlink(outside_ / "target.txt", dest_ / "c.txt");
    ASSERT_TRUE(unpack({{"c.txt", "archive"}}));
    EXPECT_FALSE(std::filesystem::is_symlink(dest_ / "c.txt"));
    EXPECT_EQ(read_file(dest_ / "c.txt"), "archive");
    EXPECT_EQ(read_file(outside_ / "target.txt"), "keep me");
}

TEST_F(ModelArchive, RefusesWhatIsNotAZipArchive) {
    // Nothing at all, plain text, and the four-byte signature of a zip end record with the rest of
    // the record cut off. Both the file and the in-memory entry points must refuse each of them.
    for (const std::string& bytes : {std::string(), std::string("not a zip at all"), std::string("PK\x05\x06", 4)}) {
        write_file(archive_, bytes);
        EXPECT_FALSE(unpack_zip_archive(archive_, dest_));
        EXPECT_FALSE(unpack_zip_bytes(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                                      dest_));
    }
    EXPECT_FALSE(unpack_zip_archive(dir_ / "missing.zip", dest_));
    EXPECT_TRUE(listing(dest_).empty());
}

// Not a check of its own: the page's browser test asks for the scripted
// model as an archive (FERROVANTA_VOICE_ARCHIVE_OUT names the file) and
// installs it through the program's own install path.
TEST(ScriptedModelArchive, WrittenWhereTheBrowserTestAsks) {
    const char* out = std::getenv("FERROVANTA_VOICE_ARCHIVE_OUT");
    // An empty value counts as unset, and null is tested before the pointer is read. Skipping
    // keeps an ordinary test run from failing or writing anything.
    if (out == nullptr || *out == '\0') GTEST_SKIP() << "only written for the browser test";
    TempDir model;
    testing::write_scripted_voice_model(model.path());
    ASSERT_TRUE(testing::write_zip(out, testing::model_archive_items(model.path())));
}

}  // namespace
}  // namespace ferrovanta::model_archive_test
