// export_feedback through the headless program: the archive reopened with
// libzip, entry by entry, for several project names.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/reader.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "user_feedback/feedback_report.h"
#include "support/headless_program.h"
#include "user_feedback/zip_reader.h"

namespace ferrovanta::export_feedback_program_test {
namespace {

namespace fs = std::filesystem;

// 1980-01-01 00:00:00 under the tests' TZ=UTC.
constexpr std::time_t kDosEpoch = 315532800;

// Adds the quotes and escapes, for arguments sent and for error texts expected, since the program
// answers a failure with a JSON string.
std::string json_quoted(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

// Starts a fresh program for each test, drives it through its commands and leaves the archives in
// a folder apart from the program's data. A failed start in SetUp keeps the test body from
// running.
class ExportProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program_.ready()); }

    void rename_project(const std::string& name) {
        auto metadata = parse_json(program_.invoke("get_project_metadata").body);
        ASSERT_TRUE(metadata);
        // The update takes all four fields, so the other three are read first and sent back
        // unchanged. The reply spells the key "speed_unit", the argument "speedUnit".
        const std::string args = "{\"name\":" + json_quoted(name) + ",\"scale\":" + json_quoted(metadata->find("scale")->as_string()) +
                                 ",\"unit\":" + json_quoted(metadata->find("unit")->as_string()) +
                                 ",\"speedUnit\":" + json_quoted(metadata->find("speed_unit")->as_string()) + "}";
        ASSERT_EQ(program_.invoke("update_project_metadata", args).status, 200);
    }

    // `input` is JSON text and is pasted in as it stands; only the path is quoted here.
    testing::HttpReply export_to(const fs::path& path, const std::string& input) {
        return program_.invoke("export_feedback", "{\"input\":" + input + ",\"path\":" + json_quoted(path.string()) + "}");
    }

    // Declared before the program, which needs the path when it is built. Members are destroyed in
    // reverse, so the program goes before its folders.
    testing::TempDir data_;
    testing::TempDir out_;
    testing::HeadlessProgram program_{data_.path(), {.feedback_contact = "help@example.org"}};
};

TEST_F(ExportProgram, FullArchiveEntryByEntry) {
    rename_project("Main Layout v2.3");
    const fs::path path = out_ / "feedback.zip";
    const auto reply = export_to(
        path, R"({"kind":"bug","name":"","email":"","message":"Line one\nline two","include_project":true,)"
              R"("include_logs":true,"screenshot_png":"data:image/png;base64,iVBORw0KGgo="})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
    std::string why;
    const auto entries = testing::read_zip(path.string(), &why);
    ASSERT_EQ(entries.size(), 5u) << why;
    // Order matters as well as names. In the project's entry, blanks and the dot of "v2.3" have
    // become underscores.
    const std::vector<std::string> names = {"report.txt", "report.json", "Main_Layout_v2_3.fvx", "console.log",
                                            "screenshot.png"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_EQ(entries[i].mtime, kDosEpoch) << names[i];
        EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << names[i];
    }
    // The id and the date are not known beforehand, so they are taken from report.json and
    // expected again in report.txt.
    auto report = read_feedback_report_json(entries[1].bytes);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(testing::lines_of(entries[0].bytes),
              (std::vector<std::string>{"Ferrovanta - Bug",
                                        "Send this file to help@example.org. / Envoyez ce fichier à help@example.org.",
                                        "", "Report: " + report->id, "Date: " + report->created_at, "Name: ", "Email: ",
                                        "Project: Main Layout v2.3", "Version: 2.6.1", "System: linux x86_64", "",
                                        "Line one", "line two"}));
    // Looks at the raw bytes, because the comparison by lines does not show whether the last line
    // is ended.
    EXPECT_TRUE(entries[0].bytes.ends_with("line two\n"));
    // Inside the project file the name keeps its blanks and its dot.
    EXPECT_NE(entries[2].bytes.find("\"name\": \"Main Layout v2.3\""), std::string::npos);
    EXPECT_NE(entries[3].bytes.find(" [Info] [System] log.system.started\n"), std::string::npos);
    EXPECT_EQ(entries[4].bytes, std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(ExportProgram, ProjectEntryNamesAndLeftOutAttachments) {
    struct Case {
        std::string project;
        std::string entry;
        std::string summary_project;
    };
    // Underscores at the ends are dropped, the name is cut to 60 characters, and "project" stands
    // in when nothing usable is left, as with "***". The summary keeps the name as typed except
    // for blanks at its ends, and shows "-" for an empty one.
    const Case cases[] = {
        {"  --  ", "--.fvx", "--"},
        {"***", "project.fvx", "***"},
        {"", "project.fvx", "-"},
        {std::string(100, 'a'), std::string(60, 'a') + ".fvx", std::string(100, 'a')},
        {"_Gare_", "Gare.fvx", "_Gare_"},
        {"Gare du Nord !", "Gare_du_Nord.fvx", "Gare du Nord !"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        rename_project(c.project);
        const fs::path path = out_ / ("f" + std::to_string(n++) + ".zip");
        // A screenshot that does not decode is left out and the export still succeeds. With the
        // logs off, the two reports and the project remain.
        ASSERT_EQ(export_to(path, R"({"kind":"suggestion","name":"A","email":"a@b","message":"m","include_project":true,)"
                                  R"("include_logs":false,"screenshot_png":"not base64!"})")
                      .body,
                  "null");
        const auto entries = testing::read_zip(path.string());
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[2].name, c.entry);
        EXPECT_NE(entries[0].bytes.find("\nProject: " + c.summary_project + "\n"), std::string::npos);
    }
}

TEST_F(ExportProgram, PlainFormAndFailures) {
    const fs::path path = out_ / "plain.zip";
    // The export must replace this file; anything but a fresh archive would not read as exactly
    // two entries.
    testing::write_file(path, "an older file");
    ASSERT_EQ(export_to(path, R"({"kind":"bug","name":"","email":"","message":"m","include_project":false,"include_logs":false})")
                  .body,
              "null");
    const auto entries = testing::read_zip(path.string());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "report.txt");
    EXPECT_EQ(entries[1].name, "report.json");

    // The target's folder is not created: the system's own text for a missing path comes back as a
    // 400.
    const auto failed = export_to(out_ / "no-such-folder" / "x.zip",
                                  R"({"kind":"bug","name":"","email":"","message":"m","include_project":false,"include_logs":false})");
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(failed.body, json_quoted(std::error_code(ENOENT, std::generic_category()).message()));

    // Both the path and most of the input are absent; the first missing field of `input` is the
    // one reported.
    const auto bad = program_.invoke("export_feedback", std::string(R"({"input":{"kind":"bug"}})"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, R"("invalid args `input` for command `export_feedback`: missing field `name`")");
}

}  // namespace
}  // namespace ferrovanta::export_feedback_program_test
