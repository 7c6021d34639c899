// Exporting a report as a ZIP archive: the project entry's name, the summary
// line by line, entry order and dates read back with libzip, and a failed
// save that leaves the earlier file untouched.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "common/base64.h"
#include "common/safe_save.h"
#include "project/shared_project.h"
#include "support/files.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "user_feedback/feedback_export.h"
#include "user_feedback/gzip.h"
#include "user_feedback/zip_reader.h"

namespace ferrovanta::feedback_export_test {
namespace {

namespace fs = std::filesystem;

// 1980-01-01 00:00:00 as libzip reads it back under the tests' TZ=UTC.
constexpr std::time_t kDosEpoch = 315532800;

// Each name goes through three steps whose order shows in the rows: characters other than letters,
// numbers and hyphens become underscores, underscores at both ends are trimmed, and the rest is
// cut to sixty characters. When nothing is left, the stem falls back to "project", so an entry
// always has a usable name.
TEST(SanitizeFileName, KeepsUnicodeLettersDigitsAndHyphens) {
    struct Case {
        std::optional<std::string> name;
        std::string stem;
    };
    // Underscores are not merged, so the colon and space in "Süd: Gleis" give two. The last row
    // pins trimming before cutting: 59 letters, a space and a "z" make 61 characters with the
    // underscore inside, and the cut then leaves that underscore at the end. Numbers include
    // fractions, Roman numeral signs and non-Latin digits, while a no-break or zero-width space is
    // replaced like any other character.
    const Case cases[] = {
        {std::nullopt, "project"},
        {"", "project"},
        {"Main Layout v2.3", "Main_Layout_v2_3"},
        {"--", "--"},
        {"***", "project"},
        {"_Gare_", "Gare"},
        {"Gare du Nord !", "Gare_du_Nord"},
        {"Bahnhof Köln/Süd: Gleis ½ Ⅻ", "Bahnhof_Köln_Süd__Gleis_½_Ⅻ"},
        {"東京駅 ٣", "東京駅_٣"},
        {"a\u00a0b\u200bc", "a_b_c"},
        {std::string(100, 'x'), std::string(60, 'x')},
        {std::string(59, 'y') + " z", std::string(59, 'y') + "_"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.name), c.stem) << c.name.value_or("<none>");
    // Sixty characters, not bytes.
    std::string accented;
    // In UTF-8 this letter takes two bytes, so the name is 140 bytes long. A limit of sixty bytes
    // would leave only thirty letters.
    for (int i = 0; i < 70; ++i) accented += "é";
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "é";
    EXPECT_EQ(sanitize_file_name(accented), sixty);
}

// Name, email, project name and the three attachments stay unset, so each test adds just the parts
// it checks.
FeedbackReport sample_report() {
    FeedbackReport r;
    r.id = "20260314-092653-0011223344556677";
    r.created_at = "2026-03-14T09:26:53+01:00";
    r.kind = FeedbackKind::Suggestion;
    r.message = "First line\n\nthird line";
    r.lang = "en";
    r.app_version = "2.6.1";
    r.os = "linux";
    r.arch = "x86_64";
    return r;
}

TEST(FeedbackSummary, ReadsLineByLine) {
    FeedbackReport r = sample_report();
    // An empty name or email keeps its line with nothing after the colon, whereas a missing
    // project name shows as a hyphen. The blank line inside the message has to survive as a line
    // of its own.
    EXPECT_EQ(testing::lines_of(feedback_summary_text(r, "help@example.org")),
              (std::vector<std::string>{"Ferrovanta - Suggestion",
                                        "Send this file to help@example.org. / Envoyez ce fichier à help@example.org.",
                                        "", "Report: 20260314-092653-0011223344556677",
                                        "Date: 2026-03-14T09:26:53+01:00", "Name: ", "Email: ", "Project: -",
                                        "Version: 2.6.1", "System: linux x86_64", "", "First line", "", "third line"}));
    r.kind = FeedbackKind::Bug;
    r.name = "Ann";
    r.email = "ann@example.org";
    r.project_name = "Yard";
    const std::string text = feedback_summary_text(r, "x@y");
    EXPECT_TRUE(text.starts_with("Ferrovanta - Bug\n"));
    // The leading and closing newlines in the searched text prove that the three lines stand whole
    // and next to each other.
    EXPECT_NE(text.find("\nName: Ann\nEmail: ann@example.org\nProject: Yard\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("third line\n"));
}

TEST(FeedbackArchive, EntriesInOrderWithFixedDates) {
    FeedbackReport r = sample_report();
    r.project_name = "Main Layout v2.3";
    // The report holds base64 of gzip data, but the archive entry must hold the decoded text, as
    // the expected list below shows.
    r.project_gz = gzip_base64(std::string_view("{\n  \"metadata\": {}\n}"));
    // An empty log is still an attachment: its gzip form is not empty, so console.log appears in
    // the archive with zero bytes.
    r.logs_gz = gzip_base64(std::string_view(""));
    r.screenshot_png = base64_encode(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0, 1, 2});
    auto bytes = feedback_archive(r, "help@example.org");
    ASSERT_TRUE(bytes) << bytes.error();
    testing::TempDir dir;
    testing::write_file(dir / "a.zip", *bytes);
    const auto entries = testing::read_zip((dir / "a.zip").string());
    // This must stop the test on a mismatch, because the loop below uses the same index for the
    // expected list of five.
    ASSERT_EQ(entries.size(), 5u);
    // The screenshot's length is given as 7 because its bytes contain a zero, at which a plain C
    // string would end.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"report.txt", feedback_summary_text(r, "help@example.org")},
        {"report.json", write_feedback_report_json(r)},
        {"Main_Layout_v2_3.fvx", "{\n  \"metadata\": {}\n}"},
        {"console.log", ""},
        {"screenshot.png", std::string("\x89PNG\0\1\2", 7)},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].bytes, expected[i].second) << expected[i].first;
        EXPECT_EQ(entries[i].mtime, kDosEpoch) << expected[i].first;
        EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << expected[i].first;
    }
    // The same report gives the same bytes.
    EXPECT_EQ(feedback_archive(r, "help@example.org").value(), *bytes);

    // Attachments that do not decode are left out without a word.
    r.project_gz = "H4sIAAAA";
    r.logs_gz = "not base64";
    r.screenshot_png = "iVBORw0KGgo";  // no padding
    // Each of the three attachments is broken in its own way, and the export must still succeed
    // with the two entries that are always written.
    auto plain = feedback_archive(r, "help@example.org");
    ASSERT_TRUE(plain) << plain.error();
    testing::write_file(dir / "b.zip", *plain);
    const auto two = testing::read_zip((dir / "b.zip").string());
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].name, "report.txt");
    EXPECT_EQ(two[1].name, "report.json");
}

// Writes fail for lack of space.
class FullDisk : public FileSystemCalls {
public:
    // Only this call is replaced; the rest come from the base class. It reports failure as POSIX
    // does, with -1 and errno, from which the expected error text is derived.
    ssize_t write(int, const void*, std::size_t) override {
        errno = ENOSPC;
        return -1;
    }
};

TEST(ExportFeedback, AFailedSaveLeavesTheEarlierFileAsItWas) {
    testing::TempDir dir;
    SharedProject shared;
    FeedbackInput input;
    input.message = "hello";
    // With the project but no logs or screenshot, the archive has three entries: the two report
    // files and the project.
    input.include_project = true;
    const fs::path target = dir / "feedback.zip";
    ASSERT_TRUE(export_feedback(shared, input, target.string()));
    const std::string first = testing::read_file(target);
    ASSERT_EQ(testing::read_zip(target.string()).size(), 3u);

    FullDisk full;
    // The message differs from the first export, so a target that had been overwritten could not
    // compare equal to the bytes kept above.
    input.message = "a different report";
    auto failed = export_feedback(shared, input, target.string(), full);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), std::error_code(ENOSPC, std::generic_category()).message());
    EXPECT_EQ(testing::read_file(target), first);
    // The folder may hold nothing but the target, so a temporary file left by the failed save
    // would be caught here.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "feedback.zip") << "left behind: " << e.path();

    // A second export to the same path replaces the first archive.
    ASSERT_TRUE(export_feedback(shared, input, target.string()));
    const auto entries = testing::read_zip(target.string());
    ASSERT_EQ(entries.size(), 3u);
    // The first entry is report.txt, which carries the message of the second export.
    EXPECT_NE(entries[0].bytes.find("a different report"), std::string::npos);
}

TEST(ExportFeedback, AnUnwritableFolderGivesTheSystemsText) {
    testing::TempDir dir;
    SharedProject shared;
    auto failed = export_feedback(shared, FeedbackInput{}, (dir / "missing" / "f.zip").string());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), std::error_code(ENOENT, std::generic_category()).message());
    // The export must not create the missing parent folder on its way to the error.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace ferrovanta::feedback_export_test
