// Saving the bill's CSV when the file system fails part-way: the reply is the
// system's text and the earlier file stays exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands/misc.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace ferrovanta::bill_of_materials_save_test {
namespace {

// Fails the named call once it is reached, the way a full disk or a
// vanished folder would.
class FailingCalls : public FileSystemCalls {
public:
    enum class Fail { Write, Fsync, Rename };
    explicit FailingCalls(Fail fail) : fail_(fail) {}
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (fail_ == Fail::Write) {
            // Half the bytes get out before the disk is full.
            (void)FileSystemCalls::write(fd, data, size / 2);
            errno = ENOSPC;
            return -1;
        }
        return FileSystemCalls::write(fd, data, size);
    }
    int fsync(int fd) override {
        if (fail_ == Fail::Fsync) {
            errno = EIO;
            return -1;
        }
        return FileSystemCalls::fsync(fd);
    }
    int rename(const char* from, const char* to) override {
        if (fail_ == Fail::Rename) {
            errno = EACCES;
            return -1;
        }
        return FileSystemCalls::rename(from, to);
    }

private:
    Fail fail_;
};

TEST(SaveBillOfMaterials, AFailedWriteOrRenameLeavesTheEarlierFile) {
    testing::TempDir dir;
    const auto target = dir.path() / "plan.csv";
    ASSERT_TRUE(save_bill_of_materials(target.string(), "old;contents\r\n"));
    const std::string before = testing::read_file(target);
    ASSERT_EQ(before, "\xEF\xBB\xBFold;contents\r\n");

    struct Case {
        const char* name;
        FailingCalls::Fail fail;
        int err;
    };
    const Case cases[] = {
        {"write", FailingCalls::Fail::Write, ENOSPC},
        {"flush", FailingCalls::Fail::Fsync, EIO},
        {"rename", FailingCalls::Fail::Rename, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingCalls calls(c.fail);
        const auto saved = save_bill_of_materials(target.string(), std::string(4096, 'x'), calls);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), "\"" + std::string(std::strerror(c.err)) + "\"");
        EXPECT_EQ(testing::read_file(target), before);
        // No temporary file is left beside it.
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 1u);
    }
}

TEST(SaveBillOfMaterials, TheExtensionIsTheFileNamesOwn) {
    struct Case {
        const char* path;
        bool csv;
    };
    const Case cases[] = {
        {"plan.csv", true},        {"/a/b/PLAN.CSV", true},   {"..csv", true},        {"dir.csv/", true},
        {"dir/plan.csv/.", true},  {"dir.csv/plan", false},   {".csv", false},        {"/a/.csv", false},
        {"..", false},             {"a/..", false},           {"", false},            {"/", false},
        {"plan.cs", false},        {"plan.csv ", false},      {"plan.c\xC3\xA9v", false}, {"plan.\xFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(has_csv_extension(c.path), c.csv);
    }
    // The refusal names the path exactly as sent, and nothing is written.
    const auto refused = save_bill_of_materials("notes.txt", "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "\"Not a CSV file: notes.txt\"");
    EXPECT_FALSE(std::filesystem::exists("notes.txt"));
}

}  // namespace
}  // namespace ferrovanta::bill_of_materials_save_test
